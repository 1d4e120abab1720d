#pragma once

// Heap allocations made by this process, counted by replacements of the global operator new
// and of the C allocation functions (the library's aligned buffers come from aligned_alloc, the
// transform library's set-up from malloc). Linking AllocationCounter.cpp into a program turns the
// counting on; the counters only grow.

#include <cstdint>

namespace quorv::bench {

struct AllocationCount {
    std::uint64_t calls = 0; // successful allocations (new, malloc, calloc, realloc, aligned)
    std::uint64_t bytes = 0; // bytes asked for by those calls

    AllocationCount operator-(AllocationCount const& earlier) const
    {
        return {calls - earlier.calls, bytes - earlier.bytes};
    }
};

// Everything allocated so far, operator new and the C functions together.
AllocationCount allocationsSoFar();
// Allocations so far that went through operator new.
AllocationCount operatorNewAllocationsSoFar();

// Allocations made between construction and a call of elapsed().
class AllocationScope {
public:
    AllocationScope() : start_(allocationsSoFar()) {}
    AllocationCount elapsed() const { return allocationsSoFar() - start_; }

private:
    AllocationCount start_;
};

} // namespace quorv::bench
