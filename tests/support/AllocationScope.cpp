/*
 * Counts heap allocations and their requested bytes on the calling thread while at least one
 * AllocationScope is open on it. Each scope snapshots the thread's running totals when it is built
 * and reports the difference, so nested scopes each see everything since their own start. Under
 * AddressSanitizer a malloc hook feeds note; otherwise the replaced operator new forms and
 * aligned_alloc feed it.
 */
#include "support/AllocationScope.h"

#include "support/LiveHeap.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace quorv::test {

namespace {

// Per thread, so that allocations of other threads never count; trivial, so that reaching
// them from inside an allocation allocates nothing.
thread_local int openScopes = 0;
thread_local std::uint64_t allocations = 0;
thread_local std::uint64_t allocatedBytes = 0;

// Adds only while a scope is open, so allocations outside every scope leave the totals unchanged.
void note(std::size_t size)
{
    if (openScopes > 0) {
        ++allocations;
        allocatedBytes += size;
    }
}

} // namespace

#ifdef QUORV_ADDRESS_SANITIZER

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(void const volatile*, std::size_t),
                                                         void (*)(void const volatile*));

namespace {

void onAllocation(void const volatile*, std::size_t size)
{
    note(size);
}

void onRelease(void const volatile*) {}

} // namespace

AllocationScope::AllocationScope()
{
    // A function-local static, so the hooks are installed once, by the first scope that any thread
    // opens.
    [[maybe_unused]] static int const installed = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);
    ++openScopes;
    start_ = allocations;
    startBytes_ = allocatedBytes;
}

#else

AllocationScope::AllocationScope()
{
    ++openScopes;
    start_ = allocations;
    startBytes_ = allocatedBytes;
}

#endif

AllocationScope::~AllocationScope()
{
    --openScopes;
}

std::uint64_t AllocationScope::count() const
{
    return allocations - start_;
}

std::uint64_t AllocationScope::bytes() const
{
    return allocatedBytes - startBytes_;
}

} // namespace quorv::test

#ifndef QUORV_ADDRESS_SANITIZER

// The allocating forms without and with alignment and their releasing forms; the array and
// nothrow forms of the standard library call these.
namespace {

template <typename Allocate>
void* allocateOrThrow(std::size_t size, Allocate allocate)
{
    // Follows operator new's required loop: on failure the new handler runs and the allocation is
    // retried, and with no handler bad_alloc is thrown; only a successful attempt is noted.
    for (;;) {
        if (void* pointer = allocate()) {
            quorv::test::note(size);
            return pointer;
        }
        std::new_handler const handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

} // namespace

void* operator new(std::size_t size)
{
    // A zero-byte request asks malloc for one byte, since malloc(0) may return null, which would
    // count as failure; the noted size stays zero.
    return allocateOrThrow(size, [size] { return std::malloc(size == 0 ? 1 : size); });
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateOrThrow(size, [size, alignment]() -> void* {
        void* pointer = nullptr;
        // posix_memalign needs an alignment of at least sizeof(void*), so smaller requested
        // alignments are raised to it.
        std::size_t const align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
        return posix_memalign(&pointer, align, size == 0 ? 1 : size) == 0 ? pointer : nullptr;
    });
}

// Every allocating form here ends in the C library, so each release form, sized or aligned, just
// frees.
void operator delete(void* pointer) noexcept
{
    std::free(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}

void operator delete(void* pointer, std::align_val_t) noexcept
{
    std::free(pointer);
}

void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    std::free(pointer);
}

// The kit's aligned buffers; glibc's free releases what its memalign gives.
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    void* pointer = __libc_memalign(alignment, size);
    // A null result is returned without being counted, since aligned_alloc reports failure without
    // throwing.
    if (pointer != nullptr)
        quorv::test::note(size);
    return pointer;
}

#endif
