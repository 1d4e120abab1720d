/*
 * Builds counted strings on top of read. The length comes first, then readInPieces grows the
 * buffer piece by piece, and readString pads any shortfall with zero bytes.
 */
#include "neural/InputStream.h"

#include <algorithm>

namespace quorv {

std::string InputStream::readString()
{
    auto const count = readLittleEndian<std::int32_t>(*this);
    if (count < 0)
        throw std::length_error("negative string length");
    std::string text = readInPieces(count);
    text.resize(static_cast<std::size_t>(count)); // what did not arrive stays zero
    return text;
}

std::string InputStream::readInPieces(int count)
{
    constexpr int piece = 1 << 16;
    std::string bytes;
    while (static_cast<int>(bytes.size()) < count) {
        int const wanted = std::min(piece, count - static_cast<int>(bytes.size()));
        std::size_t const offset = bytes.size();
        bytes.resize(offset + static_cast<std::size_t>(wanted));
        // A negative result counts as nothing, and min caps a result above what was asked.
        // Example: count 100000 reads 65536, then 34464; if the second read gives only 10, 65546
        // bytes return.
        int const got = std::max(read(bytes.data() + offset, wanted), 0);
        bytes.resize(offset + static_cast<std::size_t>(std::min(got, wanted)));
        if (got < wanted)
            break;
    }
    return bytes;
}

} // namespace quorv
