// Bytes the process holds on the heap right now, for tests that check that memory stays flat.
#pragma once

#include "primitives/AddressSanitizer.h"

#include <cstddef>

#ifdef QUORV_ADDRESS_SANITIZER
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace quorv::test {

// Everything allocated and not yet freed: operator new, malloc and the aligned buffers alike.
// The sanitizer counts the bytes asked for; the C library counts whole chunks, so that a freed
// chunk taken again for a slightly smaller request reads a few dozen bytes more.
inline std::size_t liveHeapBytes()
{
#ifdef QUORV_ADDRESS_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 const info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace quorv::test
