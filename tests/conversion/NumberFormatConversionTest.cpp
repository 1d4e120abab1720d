/*
 * Checks NumberFormatConversion between float and Int16, Int24, Int32 and Float32 samples.
 * Single-value cases pin down each integer writer's scaling, saturation, ties-to-even rounding and
 * NaN handling, and each reader's divisor. Round trips show that integers a float holds exactly
 * come back byte for byte. A parameterised fixture shows that strided access to one interleaved
 * channel leaves the other channels alone. The last cases cover odd addresses, sample sizes, an
 * unsupported format and a converter with no format yet.
 */
#include "conversion/NumberFormatConversion.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace quorv {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// A NaN whose payload would leave bits behind in a rounding that does not look for NaN.
float const payloadNan = std::bit_cast<float>(0xFFC0FFFFu);

template <typename T>
T writeOne(NumberFormat format, float value)
{
    // A fresh converter per call, so no state from an earlier case carries over.
    NumberFormatConversion conversion(format);
    // Zero-initialised, so bytes a writer leaves alone compare as 0.
    T result{};
    conversion.fromFloat(&value, &result, 1);
    return result;
}

template <typename T>
float readOne(NumberFormat format, T value)
{
    NumberFormatConversion conversion(format);
    // -99 marks a result the conversion never wrote.
    float result = -99.0f;
    conversion.toFloat(&value, &result, 1);
    return result;
}

using Bytes3 = std::array<std::uint8_t, 3>;

TEST(NumberFormatConversion, Int16WriterScalesSaturatesAndRoundsTiesToEven)
{
    struct Case {
        float in;
        std::int16_t out;
    };
    // The writer scales by 32768 and rounds ties to even: 1.5/32768 scales to 1.5 and goes to 2,
    // 2.5 also goes to 2, and 3.5 goes to 4. 1.0 scales to 32768 and saturates at 32767, while
    // -1.0 reaches -32768 exactly.
    Case const cases[] = {
        {0.0f, 0},
        {0.5f, 16384},
        {1.0f, 32767},
        {-1.0f, -32768},
        {2.0f, 32767},
        {-3.0f, -32768},
        {inf, 32767},
        {-inf, -32768},
        {1.5f / 32768, 2},
        {2.5f / 32768, 2},
        {3.5f / 32768, 4},
        {-1.5f / 32768, -2},
        {-2.5f / 32768, -2},
        {0.49f / 32768, 0},
        {0.51f / 32768, 1},
        {32766.5f / 32768, 32766},
        {nan, 0},
        {payloadNan, 0},
    };
    for (auto const& c : cases)
        EXPECT_EQ(writeOne<std::int16_t>(NumberFormat::Int16, c.in), c.out) << "input " << c.in;
}

TEST(NumberFormatConversion, Int16ReaderDividesBy32768)
{
    // The reader does not mirror the writer's saturation: full-scale positive 32767 reads back
    // just below 1, while -32768 reads as exactly -1.
    EXPECT_EQ(readOne<std::int16_t>(NumberFormat::Int16, 32767), 32767.0f / 32768.0f);
    EXPECT_EQ(readOne<std::int16_t>(NumberFormat::Int16, -32768), -1.0f);
    EXPECT_EQ(readOne<std::int16_t>(NumberFormat::Int16, 1), 0x1p-15f);
    EXPECT_EQ(readOne<std::int16_t>(NumberFormat::Int16, 0), 0.0f);
}

TEST(NumberFormatConversion, Int24WriterStoresTopThreeBytesOfTheInt32Result)
{
    struct Case {
        float in;
        Bytes3 out;
    };
    // Values are scaled by 2^31 and the low byte is dropped, which floors rather than rounds.
    // 0x1p-23 scales to 256 and stores 01 00 00. ±0.75·2^-23 scales to ±192, which leaves 00 00 00
    // on the positive side and FF FF FF on the negative side.
    Case const cases[] = {
        {1.0f, {0xFF, 0xFF, 0x7F}},
        {-1.0f, {0x00, 0x00, 0x80}},
        {-0.5f, {0x00, 0x00, 0xC0}},
        {0.75f * 0x1p-23f, {0x00, 0x00, 0x00}},
        {-0.75f * 0x1p-23f, {0xFF, 0xFF, 0xFF}},
        {0x1p-23f, {0x01, 0x00, 0x00}},
        {0x1p-8f, {0x00, 0x80, 0x00}},
        {inf, {0xFF, 0xFF, 0x7F}},
        {-inf, {0x00, 0x00, 0x80}},
        {nan, {0x00, 0x00, 0x00}},
        {payloadNan, {0x00, 0x00, 0x00}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(writeOne<Bytes3>(NumberFormat::Int24, c.in), c.out) << "input " << c.in;
}

TEST(NumberFormatConversion, Int24ReaderSignExtendsLittleEndianBytes)
{
    struct Case {
        Bytes3 in;
        float out;
    };
    // The third byte carries the sign bit; for example 00 00 40 is 0x400000, half of 2^23, so it
    // reads as 0.5.
    Case const cases[] = {
        {{0x00, 0x00, 0x80}, -1.0f},
        {{0x01, 0x00, 0x00}, 0x1p-23f},
        {{0xFF, 0xFF, 0xFF}, -0x1p-23f},
        {{0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608.0f},
        {{0x00, 0x00, 0x40}, 0.5f},
        {{0x56, 0x34, 0x12}, float(0x123456) / 8388608.0f},
    };
    for (auto const& c : cases)
        EXPECT_EQ(readOne<Bytes3>(NumberFormat::Int24, c.in), c.out);
}

TEST(NumberFormatConversion, Int32WriterScalesInDoubleSaturatesAndRoundsTiesToEven)
{
    struct Case {
        float in;
        std::int32_t out;
    };
    // Scaling is by 2^31: 0.5 gives 2^30, 1.0 gives 2^31 and saturates to 2147483647, and
    // 2.5·2^-31 scales to 2.5 and rounds to the even 2.
    Case const cases[] = {
        {0.5f, 1073741824},
        {1.0f, 2147483647},
        {-1.0f, std::numeric_limits<std::int32_t>::min()},
        {4.0f, 2147483647},
        {-inf, std::numeric_limits<std::int32_t>::min()},
        {0.5f * 0x1p-31f, 0},
        {1.5f * 0x1p-31f, 2},
        {2.5f * 0x1p-31f, 2},
        {-2.5f * 0x1p-31f, -2},
        {-3.5f * 0x1p-31f, -4},
        {nan, 0},
        {payloadNan, 0},
    };
    for (auto const& c : cases)
        EXPECT_EQ(writeOne<std::int32_t>(NumberFormat::Int32, c.in), c.out) << "input " << c.in;
}

TEST(NumberFormatConversion, Int32ReaderRoundsToFloatThenScales)
{
    // The reader divides by 2^31, so the most negative value maps to exactly -1.
    EXPECT_EQ(readOne<std::int32_t>(NumberFormat::Int32, std::numeric_limits<std::int32_t>::min()), -1.0f);
    EXPECT_EQ(readOne<std::int32_t>(NumberFormat::Int32, 1), 0x1p-31f);
    EXPECT_EQ(readOne<std::int32_t>(NumberFormat::Int32, 1073741824), 0.5f);
    // Too many bits for a float: rounds to the nearest, here 2^31.
    EXPECT_EQ(readOne<std::int32_t>(NumberFormat::Int32, 2147483647), 1.0f);
    // 2^24 + 1 is a tie between 2^24 and 2^24 + 2: goes to the even mantissa.
    EXPECT_EQ(readOne<std::int32_t>(NumberFormat::Int32, (1 << 24) + 1), 0x1p-7f);
}

// Reads the foreign samples into floats and writes them back.
std::vector<std::uint8_t> roundTrip(NumberFormat format, std::vector<std::uint8_t> const& foreign)
{
    NumberFormatConversion conversion(format);
    // n counts whole samples; for example, the 65536 Int16 values packed as 131072 bytes give n
    // 65536.
    int const n = static_cast<int>(foreign.size()) / conversion.getBytesPerSample();
    std::vector<float> floats(n);
    std::vector<std::uint8_t> back(foreign.size());
    conversion.toFloat(foreign.data(), floats.data(), n);
    conversion.fromFloat(floats.data(), back.data(), n);
    return back;
}

// Little-endian bytes of each value, the low `width` bytes of it.
std::vector<std::uint8_t> packed(std::vector<std::int32_t> const& values, int width)
{
    std::vector<std::uint8_t> bytes;
    for (std::int32_t v : values)
        for (int b = 0; b < width; ++b)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
    return bytes;
}

TEST(NumberFormatConversion, IntegersThatAFloatHoldsSurviveARoundTrip)
{
    // All 65536 Int16 values are used, since each one divided by 32768 is exact in float.
    std::vector<std::int32_t> all16;
    for (int v = -32768; v <= 32767; ++v)
        all16.push_back(v);
    // Every 24-bit value would be slow under the sanitizers; a prime step plus the ends.
    std::vector<std::int32_t> some24 = {-8388608, -8388607, -1, 0, 1, 8388606, 8388607};
    for (int v = -8388608; v <= 8388607; v += 9973)
        some24.push_back(v);
    // 32-bit values with at most 24 significant bits are held exactly.
    std::vector<std::int32_t> const exact32 = {std::numeric_limits<std::int32_t>::min(), -1, 0, 1, 0x7FFFFF80,
                                               -0x7FFFFF80, 0x00FFFFFF, 0x12345600};

    struct Case {
        NumberFormat format;
        std::vector<std::uint8_t> foreign;
    };
    Case const cases[] = {
        {NumberFormat::Int16, packed(all16, 2)},
        {NumberFormat::Int24, packed(some24, 3)},
        {NumberFormat::Int32, packed(exact32, 4)},
    };
    // Comparing bytes rather than floats shows that the writer lands on exactly the same integer,
    // including the negative ends such as -32768 and -8388608.
    for (auto const& c : cases)
        EXPECT_EQ(roundTrip(c.format, c.foreign), c.foreign) << "format " << static_cast<int>(c.format);
}

// One channel of an interleaved foreign buffer.
class StridedChannel : public ::testing::TestWithParam<NumberFormat> {
protected:
    // Channel 1 of 3 is the middle one, so there are untouched bytes on both sides of each of its
    // samples.
    static constexpr int channels = 3;
    static constexpr int frames = 5;
    static constexpr int channel = 1;
    // Fill byte that any stray write would overwrite.
    static constexpr std::uint8_t untouched = 0xA5;

    void SetUp() override
    {
        conversion.setFormat(GetParam());
        bytes = conversion.getBytesPerSample();
        // One byte run of channels × frames × bytes; for Int24 that is 3 × 5 × 3 = 45 bytes, all
        // set to untouched.
        storage.assign(channels * frames * bytes, untouched);
    }

    // Channel 1 starts one sample in, and a stride of 3 samples then steps by whole frames.
    std::uint8_t* channelStart() { return storage.data() + channel * bytes; }

    // Example with 3-byte samples: byte 7 lies in sample 2, and 2 mod 3 is 2, so it is not in
    // channel 1; byte 4 lies in sample 1, which is channel 1.
    bool isSampleOfChannel(std::size_t byte) const { return (byte / bytes) % channels == channel; }

    NumberFormatConversion conversion;
    int bytes = 0;
    std::vector<std::uint8_t> storage;
};

TEST_P(StridedChannel, WriterFillsOnlyItsChannelAndReaderGetsItBack)
{
    // Values every format holds exactly.
    std::vector<float> const samples = {0.5f, -0.25f, 0.0f, -1.0f, 0.125f};
    // The stride counts samples, not bytes: channels, here 3, selects every third sample of the
    // interleaved run.
    conversion.fromFloat(samples.data(), channelStart(), frames, channels);

    for (std::size_t i = 0; i < storage.size(); ++i) {
        if (!isSampleOfChannel(i)) {
            EXPECT_EQ(storage[i], untouched) << "byte " << i;
        }
    }

    std::vector<float> read(frames, -99.0f);
    conversion.toFloat(channelStart(), read.data(), frames, channels);
    EXPECT_EQ(read, samples);
}

TEST_P(StridedChannel, NothingIsConvertedForAnEmptyCountOrAStrideBelowOne)
{
    std::vector<float> const samples(frames, 0.5f);
    std::vector<float> read(frames, -99.0f);
    struct Call {
        int n;
        int stride;
    };
    // A zero stride would hit one sample repeatedly, and a negative stride would walk before
    // channelStart; like the empty and negative counts, each must convert nothing.
    for (Call call : {Call{0, 1}, Call{0, 3}, Call{-2, 1}, Call{frames, 0}, Call{frames, -1}}) {
        conversion.fromFloat(samples.data(), channelStart(), call.n, call.stride);
        conversion.toFloat(channelStart(), read.data(), call.n, call.stride);
    }
    for (std::uint8_t b : storage)
        EXPECT_EQ(b, untouched);
    for (float v : read)
        EXPECT_EQ(v, -99.0f);
}

// Runs the fixture once per format, and the name generator gives each run a readable suffix.
INSTANTIATE_TEST_SUITE_P(EveryFormat, StridedChannel,
                         ::testing::Values(NumberFormat::Int16, NumberFormat::Int24, NumberFormat::Int32,
                                           NumberFormat::Float32),
                         [](auto const& info) {
                             // The default branch names Float32, the only other value listed.
                             switch (info.param) {
                             case NumberFormat::Int16: return "Int16";
                             case NumberFormat::Int24: return "Int24";
                             case NumberFormat::Int32: return "Int32";
                             default: return "Float32";
                             }
                         });

// Integer samples from a byte stream need not be aligned to their size.
TEST(NumberFormatConversion, IntegerSamplesAtAnOddAddressConvert)
{
    std::vector<float> const samples = {0.5f, -0.25f, -1.0f};
    for (NumberFormat format : {NumberFormat::Int16, NumberFormat::Int24, NumberFormat::Int32}) {
        NumberFormatConversion conversion(format);
        // Two channels of three samples plus one leading byte. Writing from storage.data() + 1
        // with stride 2 puts every sample at an odd address; Int16 samples sit at bytes 1, 5 and
        // 9.
        std::vector<std::uint8_t> storage(1 + 2 * 3 * conversion.getBytesPerSample());
        conversion.fromFloat(samples.data(), storage.data() + 1, 3, 2);
        std::vector<float> read(3);
        conversion.toFloat(storage.data() + 1, read.data(), 3, 2);
        EXPECT_EQ(read, samples) << "format " << static_cast<int>(format);
    }
}

TEST(NumberFormatConversion, Float32PassesValuesThroughUnchanged)
{
    // inf and 1e-30 would change under any scaling or clamping, so equality shows the values are
    // copied unchanged.
    std::vector<float> const samples = {1.5f, -7.0f, inf, 1e-30f, 3.0f};
    std::vector<float> out(samples.size());
    NumberFormatConversion conversion(NumberFormat::Float32);
    conversion.fromFloat(samples.data(), out.data(), 5);
    EXPECT_EQ(out, samples);
    std::vector<float> in(samples.size());
    conversion.toFloat(out.data(), in.data(), 5);
    EXPECT_EQ(in, samples);
}

TEST(NumberFormatConversion, SampleSizeFollowsTheFormat)
{
    struct Case {
        NumberFormat format;
        int bytes;
    };
    NumberFormatConversion conversion;
    // A default converter has no format, and so a sample size of 0.
    EXPECT_EQ(conversion.getBytesPerSample(), 0);
    // Int32 and Float32 share a 4-byte size, so only the reported format tells them apart.
    for (Case c : {Case{NumberFormat::Int16, 2}, Case{NumberFormat::Int24, 3}, Case{NumberFormat::Int32, 4},
                   Case{NumberFormat::Float32, 4}}) {
        conversion.setFormat(c.format);
        EXPECT_EQ(conversion.getBytesPerSample(), c.bytes);
        EXPECT_EQ(conversion.getFormat(), c.format);
    }
}

TEST(NumberFormatConversion, UnsupportedFormatKeepsThePreviousConverters)
{
    NumberFormatConversion conversion(NumberFormat::Int16);
    // 7 is not a listed format: it is stored and the size becomes 0, but the Int16 converters from
    // the constructor stay in use.
    conversion.setFormat(static_cast<NumberFormat>(7));
    EXPECT_EQ(conversion.getBytesPerSample(), 0);
    EXPECT_EQ(conversion.getFormat(), static_cast<NumberFormat>(7));

    float const half = 0.5f;
    std::int16_t written = 0;
    conversion.fromFloat(&half, &written, 1);
    // 16384 is 0.5 × 32768, the Int16 result, which shows the earlier writer ran.
    EXPECT_EQ(written, 16384);
    float read = 0.0f;
    conversion.toFloat(&written, &read, 1);
    EXPECT_EQ(read, 0.5f);
}

TEST(NumberFormatConversion, ConvertsNothingBeforeAFormatIsSet)
{
    NumberFormatConversion conversion;
    float const one = 1.0f;
    // 12345 and -99 are markers; if they are unchanged, nothing was written in either direction.
    std::int32_t target = 12345;
    conversion.fromFloat(&one, &target, 1);
    EXPECT_EQ(target, 12345);
    float read = -99.0f;
    conversion.toFloat(&target, &read, 1);
    EXPECT_EQ(read, -99.0f);
}

} // namespace
} // namespace quorv
