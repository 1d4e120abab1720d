#pragma once

// Shared pieces of the benchmark programs: reproducible test noise and the counters every
// benchmark reports.

#include "bench/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace quorv::bench {

// Reproducible noise, uniform in [-0.5, 0.5).
inline std::vector<float> makeNoise(std::size_t count, unsigned seed)
{
    std::vector<float> samples(count);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (float& sample : samples)
        sample = uniform(generator);
    return samples;
}

// Adds the allocations made since `scope` began, per unit of work: allocs and bytes per unit,
// with unitsPerIteration units done in each iteration of the timed loop.
inline void reportAllocations(benchmark::State& state, AllocationScope const& scope, double unitsPerIteration,
                              char const* unit)
{
    AllocationCount const made = scope.elapsed();
    double const units = static_cast<double>(state.iterations()) * unitsPerIteration;
    std::string const suffix = std::string("/") + unit;
    state.counters["allocs" + suffix] = static_cast<double>(made.calls) / units;
    state.counters["bytes" + suffix] = static_cast<double>(made.bytes) / units;
}

// Wall time per unit of work, as a counter (seconds per unit, shown with an SI prefix).
inline void reportTimePer(benchmark::State& state, double unitsPerIteration, char const* unit)
{
    state.counters[std::string("time/") + unit] = benchmark::Counter(
        static_cast<double>(state.iterations()) * unitsPerIteration, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A rate per second under `name` ("FLOP/s", "bytes/s", ...), given the count of one iteration
// (decimal prefixes).
inline void reportRate(benchmark::State& state, char const* name, double perIteration)
{
    state.counters[name] = benchmark::Counter(perIteration, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace quorv::bench
