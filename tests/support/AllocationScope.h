// Heap allocations made by the calling thread while a scope is open, for tests that check that
// steady-state processing does not allocate.
#pragma once

#include <cstdint>

namespace quorv::test {

// Counts from construction. Without AddressSanitizer it counts calls of the global operator
// new and of aligned_alloc (the kit's aligned buffers), which the test programs replace by ones
// that forward to the C library and count only inside a scope; every Tensor storage comes with
// one of each. Under AddressSanitizer, whose allocators stay in place, it counts every
// allocation the sanitizer sees, malloc included.
class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(AllocationScope const&) = delete;
    AllocationScope& operator=(AllocationScope const&) = delete;

    // Allocations since construction.
    std::uint64_t count() const;
    // Bytes those allocations asked for.
    std::uint64_t bytes() const;

private:
    std::uint64_t start_;
    std::uint64_t startBytes_;
};

} // namespace quorv::test
