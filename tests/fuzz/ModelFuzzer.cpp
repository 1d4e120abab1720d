// libFuzzer target: the input is a model file as a host might hand it to the library.
//
// Each input is read by the model reader, then loaded through the exported interface for a few
// host channel counts and rates; every processor that is created streams a short stretch of
// audio, planar and interleaved, with a reset in between. A model that loads is also streamed
// hop by hop through a processor and driven frame by frame through its graph: both must keep a
// constant heap footprint once their queues have filled. Crashes, sanitizer reports, exceptions
// leaving the library, processors made from refused files and growing memory are findings.

#include "GraphProfile.h"

#include "engine/QuorvEngine.h"
#include "neural/FileStream.h"
#include "neural/NeuralModel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

[[noreturn]] void finding(char const* what)
{
    std::fprintf(stderr, "model fuzzer: %s\n", what);
    std::abort();
}

// The bytes under test as a file with a path, kept in memory.
class ModelFile {
public:
    ModelFile()
    {
        descriptor_ = ::memfd_create("quorv-model", 0);
        if (descriptor_ < 0)
            finding("cannot create the in-memory model file");
        path_ = "/proc/self/fd/" + std::to_string(descriptor_);
    }

    void write(std::uint8_t const* data, std::size_t size)
    {
        if (::ftruncate(descriptor_, static_cast<off_t>(size)) != 0
            || ::pwrite(descriptor_, data, size, 0) != static_cast<ssize_t>(size))
            finding("cannot write the in-memory model file");
    }

    char const* path() const { return path_.c_str(); }

private:
    int descriptor_ = -1;
    std::string path_;
};

struct Host {
    int channels;
    double sampleRate;
};

constexpr Host hosts[] = {{1, 16000.0}, {2, 48000.0}, {3, 44100.0}};

// Operations an input may cost the graph while streaming; costlier models get a single block.
constexpr double workPerInput = 1 << 22;

bool loadsOnItsOwn(quorv::NeuralModel& model, char const* path)
{
    auto file = std::make_shared<quorv::FileStream>();
    return file->open(path, "rb") && model.loadModel(file);
}

// Block sizes of one pass; odd sizes so that blocks and hops rarely line up.
constexpr int blockSizes[] = {1, 31, 160, 7, 257, 64, 480};
constexpr int largestBlock = 480;

class HostAudio {
public:
    explicit HostAudio(int channels)
        : channels_(channels), planar_(static_cast<std::size_t>(channels)), pointers_(static_cast<std::size_t>(channels))
    {
    }

    void add(QuorvProcessorHandle handle, int samples, bool interleaved)
    {
        fill(samples);
        if (interleaved) {
            quorvAddAudioInterleaved(handle, interleaved_.data(), samples);
        } else {
            quorvAddAudio(handle, pointers_.data(), samples);
        }
    }

    // Takes every pending sample; a request for one more than is pending must be refused.
    void drain(QuorvProcessorHandle handle, bool interleaved)
    {
        std::int32_t const pending = quorvGetNumOfPendingSamples(handle);
        if (pending < 0)
            finding("negative pending count");
        resize(pending + 1);
        if (interleaved ? quorvGetAudioInterleaved(handle, interleaved_.data(), pending + 1)
                        : quorvGetAudio(handle, pointers_.data(), pending + 1))
            finding("more samples delivered than were pending");
        if (!(interleaved ? quorvGetAudioInterleaved(handle, interleaved_.data(), pending)
                          : quorvGetAudio(handle, pointers_.data(), pending)))
            finding("pending samples not delivered");
        if (quorvGetNumOfPendingSamples(handle) != 0)
            finding("samples left pending after taking them all");
    }

private:
    void resize(int samples)
    {
        auto const length = static_cast<std::size_t>(std::max(samples, largestBlock));
        if (interleaved_.size() >= length * static_cast<std::size_t>(channels_) && !planar_.empty()
            && planar_.front().size() >= length)
            return;
        interleaved_.assign(length * static_cast<std::size_t>(channels_), 0.0f);
        for (std::size_t c = 0; c < planar_.size(); ++c) {
            planar_[c].assign(length, 0.0f);
            pointers_[c] = planar_[c].data();
        }
    }

    void fill(int samples)
    {
        resize(samples);
        for (int i = 0; i < samples; ++i, ++phase_) {
            for (int c = 0; c < channels_; ++c) {
                float const value = 0.5f * std::sin(0.05f * static_cast<float>(phase_ * (c + 1)));
                planar_[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = value;
                interleaved_[static_cast<std::size_t>(i * channels_ + c)] = value;
            }
        }
    }

    int channels_;
    long phase_ = 0;
    std::vector<std::vector<float>> planar_;
    std::vector<float*> pointers_;
    std::vector<float> interleaved_;
};

// Streams two passes of blocks through a processor, draining as it goes, with a reset after
// each; `blocks` limits the blocks of a pass for models whose frames are costly.
void stream(QuorvProcessorHandle handle, Host const& host, std::size_t blocks)
{
    QuorvProcessorInfo info{};
    quorvGetProcessorInfo(handle, &info);

    HostAudio audio(host.channels);
    int call = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < std::min(blocks, std::size(blockSizes)); ++i) {
            audio.add(handle, blockSizes[i], call % 2 == 1);
            if (call % 3 == 2)
                audio.drain(handle, call % 2 == 0);
            ++call;
        }
        audio.drain(handle, false);
        quorvResetProcessorState(handle);
        if (quorvGetNumOfPendingSamples(handle) != 0)
            finding("samples pending after a reset");
    }
}

// Runs `advance` over three spans of steps. A queue that grows by an item per step grows by
// well over a kilobyte in 24 steps, while bounded state (deques that take and give back a
// chunk) never grows in two spans in a row.
template <typename Advance>
bool keepsGrowing(Advance advance, int span)
{
    constexpr std::size_t noise = 1024;
    auto const after = [&] {
        advance(span);
        return __sanitizer_get_current_allocated_bytes();
    };
    std::size_t const settled = after();
    std::size_t const first = after();
    std::size_t const second = after();
    return first > settled + noise && second > first + noise;
}

constexpr double mostSettlingFrames = 256;

// Pushes frames of the model's input shape straight into its graph: once its queues have
// filled, more frames must not take more memory.
void checkGraphFootprint(quorv::NeuralModel& model, quorv::fuzz::GraphProfile const& profile)
{
    int const span = 24 + static_cast<int>(profile.settlingFrames);
    if (!profile.derived || profile.settlingFrames > mostSettlingFrames
        || profile.operationsPerFrame * 3 * span > workPerInput)
        return;
    auto const width = 3 * model.complexInputBins + model.inputBins;
    quorv::Tensor<float> frame({1, width, model.inputChannels});
    for (std::int32_t i = 0; i < frame.size(); ++i)
        frame.values()[i] = 0.25f * static_cast<float>((i % 7) - 3);

    auto const push = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            model.inputLayer->push(frame, nullptr);
            model.outputLayer->results.clear();
        }
    };
    if (keepsGrowing(push, span))
        finding("the graph's memory grows with every frame");
}

// Streams hop-sized blocks through a one-channel processor at 16 kHz and takes the output as it
// comes: once the graph's queues and the spectra waiting for its output have filled, memory
// stays flat.
void checkProcessorFootprint(char const* path, quorv::NeuralModel const& model, quorv::fuzz::GraphProfile const& profile)
{
    constexpr double rate = 16000;
    double const exponent = std::ceil(std::log2(rate / model.modelSampleRate));
    if (!profile.derived || profile.settlingFrames > mostSettlingFrames || !(std::abs(exponent) <= 16))
        return;
    int const frame = static_cast<int>(std::nearbyint(std::ldexp(model.modelFrameSize, static_cast<int>(exponent))));
    int const hop = static_cast<int>(std::nearbyint(std::ldexp(model.modelHopSize, static_cast<int>(exponent))));
    if (hop < 1 || frame > 1024)
        return;
    int const span = 24 + static_cast<int>(profile.settlingFrames) + frame / hop + 4;
    if (profile.operationsPerFrame * 3 * span > workPerInput)
        return;
    QuorvProcessorHandle const handle = quorvCreateProcessor(path, 1, rate);
    if (handle == nullptr)
        return;
    HostAudio audio(1);
    auto const stream = [&](int hops) {
        for (int i = 0; i < hops; ++i) {
            audio.add(handle, hop, false);
            audio.drain(handle, false);
        }
    };
    if (keepsGrowing(stream, span))
        finding("the processor's memory grows with every hop");
    quorvDeleteProcessor(handle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static ModelFile file;
    file.write(data, size);

    quorv::NeuralModel model;
    bool const loads = loadsOnItsOwn(model, file.path());
    auto const profile = loads ? quorv::fuzz::profileOf(model) : quorv::fuzz::GraphProfile{};
    // About 250 frames reach the graph over the three hosts.
    std::size_t const blocks = profile.derived && profile.operationsPerFrame * 250 <= workPerInput ? std::size(blockSizes) : 1;

    for (Host const& host : hosts) {
        QuorvProcessorHandle const handle = quorvCreateProcessor(file.path(), host.channels, host.sampleRate);
        if (handle == nullptr)
            continue;
        if (!loads)
            finding("a processor was created from a file the reader refuses");
        stream(handle, host, blocks);
        quorvDeleteProcessor(handle);
    }
    if (loads) {
        checkProcessorFootprint(file.path(), model, profile);
        checkGraphFootprint(model, profile);
    }
    return 0;
}
