#pragma once

// Reading side of the byte streams through which model files arrive.

#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace quorv {

// Model files are little-endian; their values are taken over as they lie in memory.
static_assert(std::endian::native == std::endian::little);

class BinaryInputStream {
public:
    virtual ~BinaryInputStream() = default;
    // Reads up to count bytes; returns how many arrived (fewer at the end of the data).
    virtual int read(void* buffer, int count) = 0;
    virtual bool setPosition(long long position) = 0;
    virtual long long getPosition() const = 0;
    virtual long long getLength() const = 0;
    virtual bool canSeek() const { return true; }
    virtual void close() = 0;
};

class InputStream : public BinaryInputStream {
public:
    // Counted string: int32 little-endian byte count, then the bytes as they are (zero bytes
    // included, no terminator). Bytes the stream does not deliver stay zero, so a short stream
    // still yields a string of the whole count; only a stream that throws on a short read
    // (CheckedInputStream) stops before the count is allocated. Throws std::length_error for a
    // negative count and std::runtime_error when the count itself is cut short.
    std::string readString();

    // Up to count bytes, read in pieces of at most 64 KiB and stopping after the first piece
    // that arrives short, so that memory follows what the stream delivers rather than what it
    // claims. Returns the bytes that arrived.
    std::string readInPieces(int count);
};

// Reads one little-endian value of an arithmetic type; throws std::runtime_error when the
// stream delivers fewer bytes than the value needs.
template <typename T>
T readLittleEndian(BinaryInputStream& stream)
{
    static_assert(std::is_arithmetic_v<T>);
    std::array<unsigned char, sizeof(T)> bytes{};
    if (stream.read(bytes.data(), static_cast<int>(sizeof(T))) != static_cast<int>(sizeof(T)))
        throw std::runtime_error("stream ends inside a value");
    return std::bit_cast<T>(bytes);
}

} // namespace quorv
