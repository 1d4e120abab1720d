/*
 * Chooses one path's multiply+add and read-sum loops from the per-path kernels and times them to
 * find a core's FLOP/s peak and read bandwidth. multiplyAddLoop and readSumLoop use isa::select to
 * pick among the baseline, avx2 and avx512 builds. The measure functions pass the loops to
 * bestRate, which keeps the fastest of several runs, so runs slowed by interruptions do not lower
 * the result.
 */
#include "bench/MachineLimits.h"

#include "bench/MachineKernels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <new>

namespace quorv::bench {

namespace {

// The highest rate of `runs` timed calls work(run), each doing `amount` of what is counted.
template <typename Work>
double bestRate(int runs, double amount, Work const& work)
{
    double best = 0.0;
    for (int run = 0; run < runs; ++run) {
        auto const start = std::chrono::steady_clock::now();
        work(run);
        std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
        // Rate is amount divided by seconds. Because best starts at 0, runs=0 would return 0.
        best = std::max(best, amount / elapsed.count());
    }
    return best;
}

} // namespace

MultiplyAddLoop multiplyAddLoop(isa::Path path)
{
    using namespace machine;
    auto* const flopsPerRound = isa::select(path, baseline::multiplyAddFlopsPerRound, avx2::multiplyAddFlopsPerRound,
                                            avx512::multiplyAddFlopsPerRound);
    // flopsPerRound is called once here, and the loop struct keeps its value as a constant.
    return {isa::select(path, baseline::multiplyAdd, avx2::multiplyAdd, avx512::multiplyAdd), flopsPerRound()};
}

ReadSumLoop readSumLoop(isa::Path path)
{
    return isa::select(path, machine::baseline::readSum, machine::avx2::readSum, machine::avx512::readSum);
}

ReadBuffer::ReadBuffer()
{
    // Aligned to large pages, which the system may then use.
    constexpr std::size_t alignment = std::size_t{2} << 20;
    // aligned_alloc expects the size to be a multiple of the alignment: 256 MiB is 128 × 2 MiB.
    values_.reset(static_cast<float*>(std::aligned_alloc(alignment, bytes)));
    if (!values_)
        throw std::bad_alloc();
    // Writing every element brings all pages in now, so page faults do not fall inside the timed
    // reads.
    std::fill(values_.get(), values_.get() + count, 1.0f);
}

double measureMultiplyAddPeak(isa::Path path)
{
    // About 10 ms a run on a core that does four vector operations per cycle.
    constexpr std::int64_t rounds = std::int64_t{1} << 22;
    constexpr int runs = 10;
    MultiplyAddLoop const loop = multiplyAddLoop(path);
    // Each run does 2^22 rounds times flopsPerRound operations. Seeding with the run index gives
    // each call a different input, and DoNotOptimize keeps the result from being discarded.
    return bestRate(runs, static_cast<double>(rounds) * loop.flopsPerRound,
                    [&](int run) { benchmark::DoNotOptimize(loop.run(rounds, static_cast<float>(run))); });
}

double measureReadBandwidth(isa::Path path)
{
    constexpr int runs = 4;
    ReadBuffer const buffer;
    ReadSumLoop const loop = readSumLoop(path);
    return bestRate(runs, static_cast<double>(ReadBuffer::bytes),
                    [&](int) { benchmark::DoNotOptimize(loop(buffer.data(), ReadBuffer::count)); });
}

} // namespace quorv::bench
