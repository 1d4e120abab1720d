#include "primitives/AddressSanitizer.h"
#include "primitives/Primitives.h"

#include <cstdlib>
#include <new>

namespace {
constexpr std::size_t kAlignment = 64;
}

void* ippMalloc(int length)
{
    if (length < 1)
        return nullptr;
#if defined(QUORV_ADDRESS_SANITIZER)
    // Exactly the bytes asked for, so that the sanitizer reports an access past them where the
    // rounding below would hide up to 63 bytes. Not aligned_alloc: the sanitizer reports a size
    // that is not a multiple of the alignment.
    void* p = nullptr;
    if (posix_memalign(&p, kAlignment, static_cast<std::size_t>(length)) != 0)
        throw std::bad_alloc();
#else
    // aligned_alloc wants a size that is a multiple of the alignment.
    std::size_t const bytes = (static_cast<std::size_t>(length) + kAlignment - 1) / kAlignment * kAlignment;
    void* p = std::aligned_alloc(kAlignment, bytes);
    if (p == nullptr)
        throw std::bad_alloc();
#endif
    return p;
}

void ippFree(void* ptr)
{
    std::free(ptr);
}

void ippsFree(void* ptr)
{
    std::free(ptr);
}
