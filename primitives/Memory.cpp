#include "primitives/AddressSanitizer.h"
#include "primitives/Alignment.h"
#include "primitives/Primitives.h"

#include <cstdlib>
#include <new>

using quorv::memory::alignment;

void* ippMalloc(int length)
{
    if (length < 1)
        return nullptr;
#if defined(QUORV_ADDRESS_SANITIZER)
    // Exactly the bytes asked for, so that the sanitizer reports an access past them where the
    // rounding below would hide up to 63 bytes. Not aligned_alloc: the sanitizer reports a size
    // that is not a multiple of the alignment.
    void* p = nullptr;
    if (posix_memalign(&p, alignment, static_cast<std::size_t>(length)) != 0)
        throw std::bad_alloc();
#else
    // aligned_alloc wants a size that is a multiple of the alignment.
    void* p = std::aligned_alloc(alignment, quorv::memory::alignUp(static_cast<std::size_t>(length)));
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
