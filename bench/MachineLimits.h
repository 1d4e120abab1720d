#pragma once

// What one core of this machine can do, measured in the run that reports against it: the
// multiply+add peak of an instruction-set path and the bandwidth of reading from memory.

#include "primitives/InstructionSet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace quorv::bench {

// The multiply+add loop of one path (see MachineKernels.h).
struct MultiplyAddLoop {
    float (*run)(std::int64_t rounds, float seed);
    double flopsPerRound;
};
MultiplyAddLoop multiplyAddLoop(isa::Path path);

using ReadSumLoop = float (*)(float const* values, std::size_t count);
ReadSumLoop readSumLoop(isa::Path path);

// A buffer far larger than the last-level cache a core can use, written once so that its pages
// are in place before it is read.
class ReadBuffer {
public:
    static constexpr std::size_t bytes = std::size_t{256} << 20;
    static constexpr std::size_t count = bytes / sizeof(float);

    ReadBuffer();
    float const* data() const { return values_.get(); }

private:
    struct Free {
        void operator()(float* p) const { std::free(p); }
    };
    std::unique_ptr<float[], Free> values_;
};

// Best rate of several timed runs on the calling thread.
double measureMultiplyAddPeak(isa::Path path); // FLOP/s
double measureReadBandwidth(isa::Path path);   // bytes/s

} // namespace quorv::bench
