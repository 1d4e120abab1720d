#pragma once

// The kit's blocks start on 64-byte boundaries, and so do the arrays laid out inside them.

#include <cstddef>

namespace quorv::memory {

inline constexpr std::size_t alignment = 64;

// bytes rounded up to a whole number of alignments.
constexpr std::size_t alignUp(std::size_t bytes)
{
    return (bytes + alignment - 1) / alignment * alignment;
}

} // namespace quorv::memory
