// The whole library through its C interface: a stereo 48000 Hz host streaming blocks of 512
// samples through the representative model, as a host's audio callback would.

#include "bench/BenchSupport.h"
#include "bench/RepresentativeModel.h"
#include "engine/QuorvEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quorv::bench {
namespace {

constexpr int hostChannels = 2;
constexpr int hostBlock = 512;
constexpr double hostRate = 48000.0;
constexpr int streamSeconds = 4;
// Model hops per host block, which is fractional unless 512 is a multiple of modelHopSize. Every
// per-hop counter divides by iterations times this value.
constexpr double hopsPerBlock = static_cast<double>(hostBlock) / modelHopSize;

// A few seconds of stereo noise, played in a loop; planar rows and the interleaved form.
struct HostAudio {
    // 4 × 48000 = 192000 samples per channel.
    static constexpr int length = streamSeconds * static_cast<int>(hostRate);

    // planar stores channel c's sample i at c*length+i, and interleaved stores it at i*2+c, so
    // both benchmarks feed identical audio.
    HostAudio() : planar(makeNoise(static_cast<std::size_t>(hostChannels) * length, 1u)), interleaved(planar.size())
    {
        for (int c = 0; c < hostChannels; ++c)
            for (int i = 0; i < length; ++i)
                interleaved[static_cast<std::size_t>(i) * hostChannels + c] = planar[static_cast<std::size_t>(c) * length + i];
    }

    std::vector<float> planar;
    std::vector<float> interleaved;
};

class Host {
public:
    // Room for capacity samples in each of the two channel rows: 2 × 2048 floats.
    explicit Host(QuorvProcessorHandle handle) : handle_(handle), output_(static_cast<std::size_t>(hostChannels) * capacity) {}

    // Pushes the next block of the loop and takes every processed sample that is pending.
    void playBlock(bool interleaved)
    {
        if (interleaved) {
            quorvAddAudioInterleaved(handle_, audio_.interleaved.data() + static_cast<std::size_t>(position_) * hostChannels,
                                     hostBlock);
        } else {
            float* rows[hostChannels];
            for (int c = 0; c < hostChannels; ++c)
                rows[c] = audio_.planar.data() + static_cast<std::size_t>(c) * HostAudio::length + position_;
            quorvAddAudio(handle_, rows, hostBlock);
        }
        // Wraps at the largest multiple of 512 that fits within length, so a block never reads
        // past the end. 192000 is exactly 375 blocks, so here the loop wraps at 192000.
        position_ = (position_ + hostBlock) % (HostAudio::length - HostAudio::length % hostBlock);

        // Capped so the read fits output_; any samples beyond the cap stay in the processor for
        // later blocks.
        int const pending = std::min(quorvGetNumOfPendingSamples(handle_), capacity);
        if (interleaved) {
            quorvGetAudioInterleaved(handle_, output_.data(), pending);
        } else {
            float* rows[hostChannels];
            for (int c = 0; c < hostChannels; ++c)
                rows[c] = output_.data() + static_cast<std::size_t>(c) * capacity;
            quorvGetAudio(handle_, rows, pending);
        }
        taken_ += pending;
        // Scans all of output_, including parts not written in this call. Once a non-finite value
        // is seen, finite_ stays false.
        finite_ = finite_ && std::all_of(output_.begin(), output_.end(), [](float v) { return std::isfinite(v); });
    }

    std::int64_t taken() const { return taken_; }
    bool allFinite() const { return finite_; }

private:
    static constexpr int capacity = 4 * hostBlock;

    QuorvProcessorHandle handle_;
    HostAudio audio_;
    std::vector<float> output_;
    int position_ = 0;
    std::int64_t taken_ = 0;
    bool finite_ = true;
};

void endToEnd(benchmark::State& state, bool interleaved)
{
    TemporaryModelFile const file(makeRepresentativeModel().file);
    // Covers only processor creation, so it measures allocations made by quorvCreateProcessor.
    AllocationScope const creation;
    QuorvProcessorHandle const handle = quorvCreateProcessor(file.path().c_str(), hostChannels, hostRate);
    if (handle == nullptr) {
        state.SkipWithError("the representative model was refused");
        return;
    }
    // The library allocates its aligned buffers with aligned_alloc: if creation shows no
    // allocation, the counting does not reach into the shared library.
    if (creation.elapsed().calls == 0) {
        quorvDeleteProcessor(handle);
        state.SkipWithError("the allocation counter does not see the library's allocations");
        return;
    }

    Host host(handle);
    // 48000 / 512 = 93 blocks are played before timing, so the processor's first blocks stay out
    // of the measured loop.
    for (int block = 0; block < static_cast<int>(hostRate) / hostBlock; ++block) // one second
        host.playBlock(interleaved);
    std::int64_t const takenBefore = host.taken();

    AllocationScope const allocations;
    // Read separately so new/hop shows only operator new calls, while reportAllocations counts new
    // and the C functions together.
    AllocationCount const newBefore = operatorNewAllocationsSoFar();
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state)
        host.playBlock(interleaved);
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    AllocationCount const viaNew = operatorNewAllocationsSoFar() - newBefore;
    reportAllocations(state, allocations, hopsPerBlock, "hop");

    double const hops = static_cast<double>(state.iterations()) * hopsPerBlock;
    state.counters["new/hop"] = static_cast<double>(viaNew.calls) / hops;
    state.counters["time/hop"] =
        benchmark::Counter(hops, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Processing time over the duration of the audio processed.
    state.counters["RTF"] = elapsed.count() / (static_cast<double>(state.iterations()) * hostBlock / hostRate);
    // After warm-up, each timed block must return exactly 512 samples per channel.
    if (host.taken() - takenBefore != state.iterations() * hostBlock)
        state.SkipWithError("the processor did not return one block per block");
    else if (!host.allFinite())
        state.SkipWithError("the processor returned samples that are not finite");
    // Reached after either error report as well, so the processor is deleted on every path past
    // creation.
    quorvDeleteProcessor(handle);
}
BENCHMARK_CAPTURE(endToEnd, planar, false)->UseRealTime();
BENCHMARK_CAPTURE(endToEnd, interleaved, true)->UseRealTime();

} // namespace
} // namespace quorv::bench

BENCHMARK_MAIN();
