// The building blocks under the spectral processing: the real FFT of the primitives stand-in at
// every power-of-two size from 256 to 4096, and the sample-rate converter, 48000 -> 44100 Hz
// stereo; and what one core can do, as the yardstick of their rates: its multiply+add peak on
// every instruction-set path it has and its bandwidth reading from memory.

#include "bench/BenchSupport.h"
#include "bench/MachineLimits.h"
#include "bench/NoiseSignal.h"
#include "conversion/SampleRateConversion.h"
#include "primitives/InstructionSet.h"
#include "primitives/Primitives.h"
#include "signal/AudioFormat.h"
#include "signal/FourierTransform.h"
#include "signal/VectorOperations.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorv::bench {
namespace {

struct IppDeleter {
    void operator()(float* p) const { ippFree(p); }
};
using AlignedFloats = std::unique_ptr<float[], IppDeleter>;

AlignedFloats alignedFloats(int count)
{
    return AlignedFloats(static_cast<float*>(ippMalloc(count * static_cast<int>(sizeof(float)))));
}

// The usual operation count of a real transform of n points: 2.5 n log2 n.
double realTransformFlops(int n)
{
    return 2.5 * n * std::log2(static_cast<double>(n));
}

void realFFT(benchmark::State& state, bool forward)
{
    int const n = static_cast<int>(state.range(0));
    FourierTransform transform;
    transform.allocate(n);
    AlignedFloats const time = alignedFloats(n + 2);
    AlignedFloats const spectrum = alignedFloats(n + 2);
    Signal32 const noise = makeNoiseSignal(1, n, 7u);
    std::copy(noise.data->buffer, noise.data->buffer + n, time.get());
    ippsFFTFwd_RToCCS_32f(time.get(), spectrum.get(), transform.spec, transform.workBuffer);

    AllocationScope const allocations;
    for (auto _ : state) {
        if (forward)
            ippsFFTFwd_RToCCS_32f(time.get(), spectrum.get(), transform.spec, transform.workBuffer);
        else
            ippsFFTInv_CCSToR_32f(spectrum.get(), time.get(), transform.spec, transform.workBuffer);
        benchmark::ClobberMemory();
    }
    reportAllocations(state, allocations, 1.0, "transform");
    reportRate(state, "FLOP/s", realTransformFlops(n));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(realFFT, forward, true)->RangeMultiplier(2)->Range(256, 4096)->UseRealTime();
BENCHMARK_CAPTURE(realFFT, inverse, false)->RangeMultiplier(2)->Range(256, 4096)->UseRealTime();

// vo::exp over n values spread over [-20, 20], where the activation layers feed it; values/s
// counts exponentials.
void exponential(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    AlignedFloats const in = alignedFloats(n);
    AlignedFloats const out = alignedFloats(n);
    std::vector<float> const noise = makeNoise(static_cast<std::size_t>(n), 13u);
    std::transform(noise.begin(), noise.end(), in.get(), [](float x) { return 40.0f * x; });

    AllocationScope const allocations;
    for (auto _ : state) {
        vo::exp(in.get(), out.get(), n);
        benchmark::ClobberMemory();
    }
    reportAllocations(state, allocations, 1.0, "call");
    reportRate(state, "values/s", static_cast<double>(n));
}
BENCHMARK(exponential)->Arg(4096)->UseRealTime();

AudioFormat stereoAt(double rate)
{
    AudioFormat format;
    format.createDefaultChannelMapping(2);
    format.sampleRate = rate;
    return format;
}

// 48000 -> 44100 Hz, stereo, in blocks of 512 input samples; samples/s counts input samples per
// channel. Filters of 2 ms (96 taps) with 256 phases, cut-off at 95 % of the output Nyquist.
void sampleRateConversion(benchmark::State& state, bool interpolate)
{
    int const block = 512;
    SampleRateConversion converter(2.0f, 95.0f, 256, interpolate);
    if (!converter.setFormat(stereoAt(48000.0), stereoAt(44100.0))) {
        state.SkipWithError("the converter refused the formats");
        return;
    }
    Signal32 const input = makeNoiseSignal(2, block, 11u);
    for (int i = 0; i < 8; ++i)
        benchmark::DoNotOptimize(converter.process(input));

    std::int64_t produced = 0;
    AllocationScope const allocations;
    for (auto _ : state) {
        Signal32 const output = converter.process(input);
        produced += output.length;
    }
    reportAllocations(state, allocations, 1.0, "block");
    reportRate(state, "samples/s", static_cast<double>(block));
    state.counters["out/in"] = static_cast<double>(produced) / (static_cast<double>(state.iterations()) * block);
}
BENCHMARK_CAPTURE(sampleRateConversion, interpolated, true)->UseRealTime();
BENCHMARK_CAPTURE(sampleRateConversion, nearestPhase, false)->UseRealTime();

// Independent chains of separate vector multiplies and adds, two operations per lane and round.
void multiplyAddPeak(benchmark::State& state, isa::Path path)
{
    if (!isa::supports(path)) {
        state.SkipWithError("this processor does not have the path");
        return;
    }
    MultiplyAddLoop const loop = multiplyAddLoop(path);
    constexpr std::int64_t rounds = std::int64_t{1} << 16;
    for (auto _ : state)
        benchmark::DoNotOptimize(loop.run(rounds, 1.0f));
    reportRate(state, "FLOP/s", static_cast<double>(rounds) * loop.flopsPerRound);
}
BENCHMARK_CAPTURE(multiplyAddPeak, baseline, isa::Path::baseline)->UseRealTime();
BENCHMARK_CAPTURE(multiplyAddPeak, avx2, isa::Path::avx2)->UseRealTime();
BENCHMARK_CAPTURE(multiplyAddPeak, avx512, isa::Path::avx512)->UseRealTime();

// One core summing a buffer far larger than its caches with the active path's vector loads.
void readBandwidth(benchmark::State& state)
{
    ReadBuffer const buffer;
    ReadSumLoop const loop = readSumLoop(isa::activePath());
    for (auto _ : state)
        benchmark::DoNotOptimize(loop(buffer.data(), ReadBuffer::count));
    reportRate(state, "bytes/s", static_cast<double>(ReadBuffer::bytes));
}
BENCHMARK(readBandwidth)->UseRealTime();

} // namespace
} // namespace quorv::bench

BENCHMARK_MAIN();
