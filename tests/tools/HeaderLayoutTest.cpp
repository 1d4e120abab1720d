/*
 * Checks the bytes that `ByteWriter::header` and `ModelBuilder::bytes` produce for a model header.
 * One test compares the full byte image for a fixed header. A parameterized test reads every field
 * back at an offset that depends on the header text length and on whether the input and output
 * feature modes equal 2. Two smaller tests check that the header text goes out exactly as given
 * and that the default header's values agree with each other. Fields are read back with
 * `ByteCursor`, so an encoding mistake in the writer cannot cancel itself out.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ByteCursor.h"
#include "tools/modelwriter/ModelWriter.h"

namespace quorv::modelwriter {
namespace {

using test::ByteCursor;

// Input mode 1 writes one `inputBins` int16 and output mode 0 writes only `outputExtra[0]`, so the
// header ends at byte 42. With no layers added, only a zero layer count and the output record
// follow.
TEST(HeaderLayout, MagnitudeModesGiveTheExactDocumentedBytes) {
    ModelHeader h;
    h.version = 4100;
    h.modelId = -2;
    h.sampleRate = 48000.0;
    h.inputChannels = 2;
    h.inputFeatureMode = 1;
    h.inputBins = 257;
    h.outputMode = 1;
    h.outputChannels = 3;
    h.outputFeatureMode = 0;
    h.outputExtra[0] = 0x1234;
    h.outputExtra[1] = 0x5678;  // not written outside output feature mode 2
    h.frameSize = 1024;
    h.hopSize = 256;

    // The 11-byte text plus its 4-byte count fill bytes 0..14, and every later offset is counted
    // from there. The trailing output record holds "input" even though `setOutput` is never
    // called.
    std::vector<uint8_t> const expected = {
        0x0B, 0x00, 0x00, 0x00, 'Q', 'U', 'O', 'R', 'V', '.', 'm', 'o', 'd', 'e', 'l',  // text, 0..14
        0x04, 0x10, 0x00, 0x00,                                                          // version 4100 at 15
        0xFE, 0xFF,                                                                      // model id -2 at 19
        0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xE7, 0x40,                                  // 48000.0 at 21
        0x02,                                                                            // input channels at 29
        0x01,                                                                            // input mode at 30
        0x01, 0x01,                                                                      // input bins 257 at 31
        0x01,                                                                            // output mode at 33
        0x03,                                                                            // output channels at 34
        0x00,                                                                            // output mode at 35
        0x34, 0x12,                                                                      // skipped int16 at 36
        0x00, 0x04,                                                                      // frame 1024 at 38
        0x00, 0x01,                                                                      // hop 256 at 40
        0x00, 0x00, 0x00, 0x00,                                                          // layer count at 42
        0x05, 0x00, 0x00, 0x00, 'i', 'n', 'p', 'u', 't',                                 // output record at 46
    };
    EXPECT_EQ(ModelBuilder(h).bytes(), expected);
}

// Offsets of every header field for each combination of header text and feature modes.
struct LayoutCase {
    char const* text;
    int8_t inputMode;
    int8_t outputMode;
    // Equals 4 plus the text length: 15 for "QUORV.model" and 14 for "Wexa.model".
    std::size_t h;  // just after the text
    // Equals h + 18, or h + 20 when the input mode is 2, because mode 2 writes two bin counts
    // instead of one.
    std::size_t p;  // output mode byte
    // Equals p + 5, or p + 7 when the output mode is 2. For example, with input mode 2 and output
    // mode 1: h = 15, p = 35, q = 40.
    std::size_t q;  // frame size
};

// `int{}` prints the int8 modes as numbers rather than as characters in gtest's case names.
void PrintTo(LayoutCase const& c, std::ostream* os) {
    *os << c.text << ", input mode " << int{c.inputMode} << ", output mode " << int{c.outputMode};
}

class HeaderLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HeaderLayouts, EveryFieldSitsAtItsOffset) {
    LayoutCase const c = GetParam();
    ModelHeader h;
    h.headerText = c.text;
    h.version = 4101;
    h.modelId = 0x0102;
    h.sampleRate = 44100.5;
    // A negative channel count checks that the signed byte reads back as -3 and not 253.
    h.inputChannels = -3;
    h.inputFeatureMode = c.inputMode;
    h.inputBins = 300;
    h.complexInputBins = 24;
    h.magnitudeBins = 233;
    h.outputMode = 2;
    h.outputChannels = 4;
    h.outputFeatureMode = c.outputMode;
    h.outputExtra[0] = -7;
    h.outputExtra[1] = 9;
    h.frameSize = 2048;
    h.hopSize = 512;
    // `setLayerCount(-5)` replaces the record count, which would otherwise be 0 here.
    std::vector<uint8_t> const bytes = ModelBuilder(h).setLayerCount(-5).bytes();

    EXPECT_EQ(ByteCursor(bytes, 0).str(), c.text);
    EXPECT_EQ(ByteCursor(bytes, c.h).i32(), 4101);
    EXPECT_EQ(ByteCursor(bytes, c.h + 4).i16(), 0x0102);
    EXPECT_EQ(ByteCursor(bytes, c.h + 6).f64(), 44100.5);
    EXPECT_EQ(ByteCursor(bytes, c.h + 14).i8(), -3);
    EXPECT_EQ(ByteCursor(bytes, c.h + 15).i8(), c.inputMode);
    // Only mode 2 swaps `inputBins` for the complex and magnitude pair; mode 3 in the last case
    // takes the single-field branch.
    if (c.inputMode == 2) {
        EXPECT_EQ(ByteCursor(bytes, c.h + 16).i16(), 24);
        EXPECT_EQ(ByteCursor(bytes, c.h + 18).i16(), 233);
    } else {
        EXPECT_EQ(ByteCursor(bytes, c.h + 16).i16(), 300);
    }
    EXPECT_EQ(ByteCursor(bytes, c.p).i8(), 2);
    EXPECT_EQ(ByteCursor(bytes, c.p + 1).i8(), 4);
    EXPECT_EQ(ByteCursor(bytes, c.p + 2).i8(), c.outputMode);
    EXPECT_EQ(ByteCursor(bytes, c.p + 3).i16(), -7);
    // Only output mode 2 writes the second extra int16, which shifts frame and hop by 2 bytes.
    if (c.outputMode == 2) {
        EXPECT_EQ(ByteCursor(bytes, c.p + 5).i16(), 9);
    }
    EXPECT_EQ(ByteCursor(bytes, c.q).i16(), 2048);
    EXPECT_EQ(ByteCursor(bytes, c.q + 2).i16(), 512);
    EXPECT_EQ(ByteCursor(bytes, c.q + 4).i32(), -5);

    // The header writer alone stops just before the layer count; the output record follows it.
    EXPECT_EQ(ByteWriter().header(h).size(), c.q + 4);
    // Bytes from q to q + 3 hold the layer count, so the output record starts at q + 8 and must
    // end the file.
    ByteCursor rest(bytes, c.q + 8);
    EXPECT_EQ(rest.str(), "input");
    EXPECT_EQ(rest.remaining(), 0u);
}

// The cases cover each bin branch, both extra-field branches and two text lengths, so a wrong
// offset formula fails at least one case.
INSTANTIATE_TEST_SUITE_P(ModelWriter, HeaderLayouts,
                         ::testing::Values(LayoutCase{"QUORV.model", 1, 1, 15, 33, 38},
                                           LayoutCase{"QUORV.model", 2, 1, 15, 35, 40},
                                           LayoutCase{"QUORV.model", 0, 2, 15, 33, 40},
                                           LayoutCase{"Wexa.model", 2, 2, 14, 34, 41},
                                           LayoutCase{"Wexa.model", 3, 0, 14, 32, 37}));

// The embedded NUL counts as text: the count is 12, the NUL sits at byte 4 + 11 = 15, and the
// version moves to 16.
TEST(HeaderLayout, HeaderTextIsWrittenAsGivenWithoutTerminator) {
    ModelHeader h;
    h.headerText = std::string("QUORV.model\0", 12);
    std::vector<uint8_t> const bytes = ByteWriter().header(h).data();
    EXPECT_EQ(ByteCursor(bytes).i32(), 12);
    EXPECT_EQ(bytes[15], 0x00);
    EXPECT_EQ(ByteCursor(bytes, 16).i32(), 4100);
}

TEST(HeaderLayout, DefaultHeaderDescribesAWorkingOneChannelModel) {
    ModelHeader const h;
    EXPECT_EQ(h.headerText, "QUORV.model");
    EXPECT_GE(h.version, 4100);
    EXPECT_GT(h.sampleRate, 0.0);
    EXPECT_EQ(h.inputChannels, 1);
    EXPECT_EQ(h.outputChannels, 1);
    // For example, a frame of 1024 would need 513 bins.
    EXPECT_EQ(h.inputBins, h.frameSize / 2 + 1);  // one feature per bin of the frame's spectrum
    EXPECT_GE(h.frameSize, 2 * h.hopSize);
}

}  // namespace
}  // namespace quorv::modelwriter
