#include "bench/MachineLimits.h"

#include "bench/MachineKernels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <new>

namespace quorv::bench {

namespace {

template <typename Work>
double seconds(Work const& work)
{
    auto const start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

} // namespace

MultiplyAddLoop multiplyAddLoop(isa::Path path)
{
    switch (path) {
    case isa::Path::avx512:
        return {machine::avx512::multiplyAdd, machine::avx512::multiplyAddFlopsPerRound()};
    case isa::Path::avx2:
        return {machine::avx2::multiplyAdd, machine::avx2::multiplyAddFlopsPerRound()};
    case isa::Path::baseline:
        break;
    }
    return {machine::baseline::multiplyAdd, machine::baseline::multiplyAddFlopsPerRound()};
}

ReadSumLoop readSumLoop(isa::Path path)
{
    switch (path) {
    case isa::Path::avx512:
        return machine::avx512::readSum;
    case isa::Path::avx2:
        return machine::avx2::readSum;
    case isa::Path::baseline:
        break;
    }
    return machine::baseline::readSum;
}

ReadBuffer::ReadBuffer()
{
    // Aligned to large pages, which the system may then use.
    constexpr std::size_t alignment = std::size_t{2} << 20;
    values_.reset(static_cast<float*>(std::aligned_alloc(alignment, bytes)));
    if (!values_)
        throw std::bad_alloc();
    std::fill(values_.get(), values_.get() + count, 1.0f);
}

double measureMultiplyAddPeak(isa::Path path)
{
    // About 10 ms a run on a core that does four vector operations per cycle.
    constexpr std::int64_t rounds = std::int64_t{1} << 22;
    constexpr int runs = 10;
    MultiplyAddLoop const loop = multiplyAddLoop(path);
    double best = 0.0;
    for (int run = 0; run < runs; ++run) {
        double const took = seconds([&] { benchmark::DoNotOptimize(loop.run(rounds, static_cast<float>(run))); });
        best = std::max(best, static_cast<double>(rounds) * loop.flopsPerRound / took);
    }
    return best;
}

double measureReadBandwidth(isa::Path path)
{
    constexpr int runs = 4;
    ReadBuffer const buffer;
    ReadSumLoop const loop = readSumLoop(path);
    double best = 0.0;
    for (int run = 0; run < runs; ++run) {
        double const took = seconds([&] { benchmark::DoNotOptimize(loop(buffer.data(), ReadBuffer::count)); });
        best = std::max(best, static_cast<double>(ReadBuffer::bytes) / took);
    }
    return best;
}

} // namespace quorv::bench
