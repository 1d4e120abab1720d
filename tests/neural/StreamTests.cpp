/*
 * Tests for the stream readers: counted strings, little-endian values, a checked stream that
 * raises on any short read, and the file stream's reading, seeking and writing. Bytes are built
 * with ByteWriter or bytesOf and read back from a MemoryStream or from a temporary file. Each test
 * checks the value read and, where it matters, where the stream stands afterwards. This shows how
 * much input a good read consumes and how much a refused one consumes.
 */
#include "MemoryStream.h"
#include "support/ModelFiles.h"

#include "neural/CheckedInputStream.h"
#include "neural/FileStream.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorv {
namespace {

using modelwriter::ByteWriter;
using test::MemoryStream;
using test::TempModelFile;

// Keeps only the low byte of each value, so character literals and small counts can be mixed
// freely in one list.
std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// positionAfter counts the four count bytes plus only the string bytes actually present, not the
// count itself.
struct StringCase {
    char const* name;
    std::vector<std::uint8_t> bytes;
    std::string expected;
    long long positionAfter;
};

TEST(ReadStringTest, ReadsCountedBytesAsTheyAre)
{
    std::string const longText(70000, 'q');  // spans more than one internal read
    // "header text" reads 4 + 11 = 15 bytes and leaves the following int32 unread. "short data"
    // asks for 5 bytes but finds 2, so the text is 5 long and the stream stops at 6.
    StringCase const cases[] = {
        {"header text", ByteWriter().string("QUORV.model").int32(7).data(), "QUORV.model", 15},
        {"zero count consumes only the count", bytesOf({0, 0, 0, 0, 'x', 'y'}), "", 4},
        {"embedded zero stays", bytesOf({3, 0, 0, 0, 'a', 0, 'b'}), std::string("a\0b", 3), 7},
        {"short data is zero-filled", bytesOf({5, 0, 0, 0, 'a', 'b'}), std::string("ab\0\0\0", 5), 6},
        {"long text", ByteWriter().string(longText).data(), longText, 70004},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.bytes);
        EXPECT_EQ(stream.readString(), c.expected);
        EXPECT_EQ(stream.getPosition(), c.positionAfter);
    }
}

TEST(ReadStringTest, HugeCountInShortStreamIsZeroFilledToTheCount)
{
    // The count claims 200000 bytes, but only three follow it.
    MemoryStream stream(ByteWriter().stringWithCount(200000, "abc").data());
    std::string const text = stream.readString();
    ASSERT_EQ(text.size(), 200000u);
    EXPECT_EQ(text.substr(0, 3), "abc");
    // Every character after the three present ones is zero.
    EXPECT_EQ(text.find_first_not_of('\0', 3), std::string::npos);
}

TEST(ReadStringTest, NegativeCountRaisesLengthErrorAfterFourBytes)
{
    MemoryStream stream(ByteWriter().stringWithCount(-1, "abc").data());
    EXPECT_THROW(stream.readString(), std::length_error);
    // The four count bytes are consumed before the negative count is refused.
    EXPECT_EQ(stream.getPosition(), 4);
}

TEST(ReadStringTest, CountCutShortRaises)
{
    // Only two of the count's four bytes are present; unlike short string data, a short count
    // raises.
    MemoryStream stream(bytesOf({5, 0}));
    EXPECT_THROW(stream.readString(), std::runtime_error);
}

TEST(ReadLittleEndianTest, ReadsSignedAndFloatingValues)
{
    MemoryStream stream(ByteWriter().int8(-3).int16(-2).int32(-70000).float32(-1.5f).float64(44100.25).data());
    EXPECT_EQ(readLittleEndian<std::int8_t>(stream), -3);
    EXPECT_EQ(readLittleEndian<std::int16_t>(stream), -2);
    EXPECT_EQ(readLittleEndian<std::int32_t>(stream), -70000);
    EXPECT_EQ(readLittleEndian<float>(stream), -1.5f);
    EXPECT_EQ(readLittleEndian<double>(stream), 44100.25);
    // All 1 + 2 + 4 + 4 + 8 = 19 bytes are used up, so even a single byte more raises.
    EXPECT_THROW(readLittleEndian<std::int8_t>(stream), std::runtime_error);
}

TEST(CheckedInputStreamTest, RaisesOnAnyShortRead)
{
    CheckedInputStream stream(MemoryStream::of(bytesOf({1, 2, 3})));
    char buffer[4] = {};
    EXPECT_EQ(stream.read(buffer, 2), 2);
    // A zero-length read returns 0 without raising, although only one byte remains.
    EXPECT_EQ(stream.read(buffer, 0), 0);
    EXPECT_THROW(stream.read(buffer, 2), std::runtime_error);
}

TEST(FileStreamTest, ReadsSeeksAndReportsLength)
{
    TempModelFile file(ByteWriter().string("QUORV.model").int32(4100).data());
    FileStream stream;
    ASSERT_TRUE(stream.open(file.path().c_str(), "rb"));
    // The length is 4 count bytes + 11 characters + 4 bytes of int32 = 19, and reading does not
    // change it.
    EXPECT_EQ(stream.getLength(), 19);
    EXPECT_EQ(stream.readString(), "QUORV.model");
    EXPECT_EQ(stream.getPosition(), 15);
    EXPECT_EQ(stream.getLength(), 19);
    EXPECT_EQ(readLittleEndian<std::int32_t>(stream), 4100);

    char rest[8];
    EXPECT_EQ(stream.read(rest, 8), 0);  // at the end: nothing, no error
    EXPECT_TRUE(stream.setPosition(0));
    // Back at position 0 the first int32 is the string's own count, 11.
    EXPECT_EQ(readLittleEndian<std::int32_t>(stream), 11);
    EXPECT_TRUE(stream.canSeek());

    stream.close();
    EXPECT_EQ(stream.file, nullptr);
    // A second close on a closed stream must do nothing harmful.
    stream.close();
}

TEST(FileStreamTest, MissingPathIsNotOpened)
{
    FileStream stream;
    EXPECT_FALSE(stream.open("/nonexistent/quorv/model.bin", "rb"));
    EXPECT_EQ(stream.file, nullptr);
}

TEST(FileStreamTest, WritesThroughTheOutputSide)
{
    TempModelFile file(std::vector<std::uint8_t>{});
    {
        FileStream stream;
        ASSERT_TRUE(stream.open(file.path().c_str(), "wb"));
        OutputStream& out = stream;
        // A four-byte little-endian count of 2 followed by the two characters, which is exactly
        // one counted string.
        EXPECT_EQ(out.write("\x02\x00\x00\x00hi", 6), 6);
        EXPECT_TRUE(out.flush());
        EXPECT_EQ(out.getPosition(), 6);
    }
    FileStream stream;
    ASSERT_TRUE(stream.open(file.path().c_str(), "rb"));
    EXPECT_EQ(stream.readString(), "hi");
}

} // namespace
} // namespace quorv
