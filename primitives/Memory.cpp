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
    // aligned_alloc wants a size that is a multiple of the alignment.
    std::size_t const bytes = (static_cast<std::size_t>(length) + kAlignment - 1) / kAlignment * kAlignment;
    void* p = std::aligned_alloc(kAlignment, bytes);
    if (p == nullptr)
        throw std::bad_alloc();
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
