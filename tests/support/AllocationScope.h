// Heap allocations made by the calling thread while a scope is open, for tests that check that
// steady-state processing does not allocate.
#pragma once

#include <cstdint>

namespace quorv::test {

// Counts from construction. Without AddressSanitizer it counts calls of the global operator
// new, which the test programs replace by one that forwards to malloc and counts only inside a
// scope (every Tensor storage comes with one). Under AddressSanitizer, whose operator new stays
// in place, it counts every allocation the sanitizer sees, malloc included.
class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(AllocationScope const&) = delete;
    AllocationScope& operator=(AllocationScope const&) = delete;

    // Allocations since construction.
    std::uint64_t count() const;

private:
    std::uint64_t start_;
};

} // namespace quorv::test
