/*
 * Replaces the C allocation functions and every form of the global operator new and delete, so
 * that each successful heap allocation in the process adds to one of two atomic counters before
 * glibc's own allocator hands out the block. The operator new forms go through newBlock or
 * newAlignedBlock into operatorNewCounters. malloc, calloc, realloc, aligned_alloc, memalign and
 * posix_memalign record into cAllocationCounters. allocationsSoFar adds the two together, and
 * operatorNewAllocationsSoFar reads only the first. Frees are not counted: every delete form
 * passes the pointer to __libc_free, which can release any of these blocks.
 */
#include "bench/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// glibc's own allocator entry points, which the replacements below forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace quorv::bench {

namespace {

// Each counter pair is two independent relaxed atomics. A reading taken while another thread
// allocates can pair a call count with a byte count from a slightly different moment.
struct Counters {
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> bytes{0};

    void note(void* pointer, std::size_t size)
    {
        // A failed allocation returns null and is not recorded, so calls counts only blocks
        // actually handed out.
        if (pointer == nullptr)
            return;
        calls.fetch_add(1, std::memory_order_relaxed);
        // Records the size that was asked for, not the size glibc reserves. For example, new of 0
        // bytes records 0 bytes even though a 1-byte block is taken.
        bytes.fetch_add(size, std::memory_order_relaxed);
    }

    AllocationCount read() const
    {
        return {calls.load(std::memory_order_relaxed), bytes.load(std::memory_order_relaxed)};
    }
};

// Constant-initialised, so counting works during the static initialisation of every unit.
constinit Counters operatorNewCounters;
constinit Counters cAllocationCounters;

void* newBlock(std::size_t size)
{
    // operator new must return a distinct non-null pointer even for size 0, so a zero request asks
    // glibc for 1 byte while the counter still records the requested 0.
    void* pointer = __libc_malloc(size == 0 ? 1 : size);
    operatorNewCounters.note(pointer, size);
    return pointer;
}

void* newAlignedBlock(std::size_t size, std::align_val_t alignment)
{
    // Same zero-size rule as newBlock; the std::align_val_t enum is passed to glibc as a plain
    // byte count.
    void* pointer = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
    operatorNewCounters.note(pointer, size);
    return pointer;
}

// Used by the throwing forms, which turn a null result into std::bad_alloc; the nothrow forms call
// the block functions directly and pass null back.
template <typename Allocate>
void* orThrow(Allocate allocate)
{
    if (void* pointer = allocate())
        return pointer;
    throw std::bad_alloc();
}

} // namespace

AllocationCount allocationsSoFar()
{
    AllocationCount const viaNew = operatorNewCounters.read();
    AllocationCount const viaC = cAllocationCounters.read();
    // Adds field by field. The two reads are separate, so an allocation made between them can
    // appear in only one of the two parts.
    return {viaNew.calls + viaC.calls, viaNew.bytes + viaC.bytes};
}

AllocationCount operatorNewAllocationsSoFar()
{
    return operatorNewCounters.read();
}

} // namespace quorv::bench

using quorv::bench::cAllocationCounters;
using quorv::bench::newAlignedBlock;
using quorv::bench::newBlock;
using quorv::bench::orThrow;

// C allocation functions. free() stays glibc's: every block below comes from glibc's heap.
extern "C" {

void* malloc(std::size_t size)
{
    void* pointer = __libc_malloc(size);
    cAllocationCounters.note(pointer, size);
    return pointer;
}

void* calloc(std::size_t count, std::size_t size)
{
    void* pointer = __libc_calloc(count, size);
    // If count * size overflows, glibc's calloc fails and returns null, so note skips the call and
    // the wrapped product is never added.
    cAllocationCounters.note(pointer, count * size);
    return pointer;
}

void* realloc(void* old, std::size_t size)
{
    void* pointer = __libc_realloc(old, size);
    // Records realloc as one allocation of the whole new size, not of the growth. For example,
    // growing a 100-byte block to 150 bytes adds one call and 150 bytes.
    cAllocationCounters.note(pointer, size);
    return pointer;
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    void* pointer = __libc_memalign(alignment, size);
    cAllocationCounters.note(pointer, size);
    return pointer;
}

void* memalign(std::size_t alignment, std::size_t size)
{
    void* pointer = __libc_memalign(alignment, size);
    cAllocationCounters.note(pointer, size);
    return pointer;
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    // Accepts only powers of two of at least pointer size; for example, 8 passes on a 64-bit
    // build, while 12 fails because 12 & 11 is 8. On failure the error code is returned, *result
    // is left unchanged and nothing is counted.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    cAllocationCounters.note(pointer, size);
    *result = pointer;
    return 0;
}

} // extern "C"

// Global operator new and delete, every form.
void* operator new(std::size_t size)
{
    return orThrow([&] { return newBlock(size); });
}
void* operator new[](std::size_t size)
{
    return orThrow([&] { return newBlock(size); });
}
void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    return newBlock(size);
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept
{
    return newBlock(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return orThrow([&] { return newAlignedBlock(size, alignment); });
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return orThrow([&] { return newAlignedBlock(size, alignment); });
}
void* operator new(std::size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    return newAlignedBlock(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, std::nothrow_t const&) noexcept
{
    return newAlignedBlock(size, alignment);
}

void operator delete(void* pointer) noexcept
{
    // None of the delete forms use their size or alignment arguments, because glibc's free finds
    // the block itself, including blocks from memalign.
    __libc_free(pointer);
}
void operator delete[](void* pointer) noexcept
{
    __libc_free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    __libc_free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    __libc_free(pointer);
}
void operator delete(void* pointer, std::nothrow_t const&) noexcept
{
    __libc_free(pointer);
}
void operator delete[](void* pointer, std::nothrow_t const&) noexcept
{
    __libc_free(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept
{
    __libc_free(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept
{
    __libc_free(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    __libc_free(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept
{
    __libc_free(pointer);
}
void operator delete(void* pointer, std::align_val_t, std::nothrow_t const&) noexcept
{
    __libc_free(pointer);
}
void operator delete[](void* pointer, std::align_val_t, std::nothrow_t const&) noexcept
{
    __libc_free(pointer);
}
