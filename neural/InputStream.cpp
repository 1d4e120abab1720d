#include "neural/InputStream.h"

#include <algorithm>

namespace quorv {

std::string InputStream::readString()
{
    auto const count = readLittleEndian<std::int32_t>(*this);
    if (count < 0)
        throw std::length_error("negative string length");

    // Read in bounded pieces so that a huge count in a short stream stops at the first short
    // read instead of first committing the whole count to memory.
    constexpr int piece = 1 << 16;
    std::string text;
    while (static_cast<int>(text.size()) < count) {
        int const wanted = std::min(piece, count - static_cast<int>(text.size()));
        std::size_t const offset = text.size();
        text.resize(offset + static_cast<std::size_t>(wanted));
        int const got = read(text.data() + offset, wanted);
        if (got < wanted) {
            text.resize(static_cast<std::size_t>(count));  // the rest stays zero
            break;
        }
    }
    return text;
}

} // namespace quorv
