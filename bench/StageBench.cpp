// The stages of one hop of the representative configuration (a stereo 48000 Hz host, the
// representative model), each alone: the short-time Fourier framework with an identity step,
// feature encoding and decoding, and every layer of the model on the frames it sees there; and,
// outside the hop's sum, an ELU over a frame of the model's usual shape.
// A frame is what the stage takes in one step: one analysis frame of both host channels for the
// framework and the spectral step, one input frame for a layer (a layer behind a time stride
// sees one every second hop). Before the runs the program measures the core's multiply+add peak
// on the active instruction-set path and its read bandwidth; after them a Markdown table gives
// each stage's time per frame and per hop, its share of the per-hop sum, its rate against those
// two, and its allocations.

#include "bench/BenchSupport.h"
#include "bench/MachineLimits.h"
#include "bench/NoiseSignal.h"
#include "bench/RepresentativeModel.h"
#include "neural/FileStream.h"
#include "neural/InputLayer.h"
#include "neural/NeuralModel.h"
#include "neural/layers/ActivationLayers.h"
#include "primitives/InstructionSet.h"
#include "processing/BaseSpectralProcessor.h"
#include "processing/QuorvProcessor.h"
#include "signal/AudioFormat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace quorv::bench {
namespace {

constexpr int hostChannels = 2;
constexpr int hostBlock = 512;
constexpr double hopsPerBlock = static_cast<double>(hostBlock) / modelHopSize;
constexpr char const* perHopCounter = "time/hop";
constexpr char const* perFrameCounter = "time/frame";
constexpr char const* hop = "hop";
constexpr char const* frame = "frame";
// Stages of a layer the representative model does not have: in the table, not in the hop's sum.
constexpr char const* extraStage = "extra/";

AudioFormat hostFormat()
{
    AudioFormat format;
    format.createDefaultChannelMapping(hostChannels);
    format.sampleRate = modelSampleRate;
    return format;
}

// ---------------------------------------------------------------------------------------------
// The framework with a step that returns each frame's spectra unchanged.

class IdentitySpectralProcessor : public BaseSpectralProcessor {
public:
    using BaseSpectralProcessor::process;

    IdentitySpectralProcessor(AudioFormat const& format, int n, int h)
    {
        std::lock_guard lock(mutex);
        setFormat(format, format);
        frameSize = n;
        hopSize = h;
        generateWindows();
        reset();
    }

    std::list<ComplexSignal32> process(ComplexSignal32 const& spectra) override { return {spectra}; }
};

void shortTimeFourierFramework(benchmark::State& state)
{
    IdentitySpectralProcessor processor(hostFormat(), modelFrameSize, modelHopSize);
    Signal32 const block = makeNoiseSignal(hostChannels, hostBlock, 3u);
    for (int i = 0; i < 16; ++i)
        benchmark::DoNotOptimize(processor.process(block));

    AllocationScope const allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(processor.process(block));
    reportAllocations(state, allocations, hopsPerBlock, hop);
    reportTimePer(state, hopsPerBlock, hop);
    reportTimePer(state, hopsPerBlock, frame);
}

// ---------------------------------------------------------------------------------------------
// Feature encoding and decoding: the spectral step of the neural processor on a model without
// layers (the features come back as the model's output), so that the step's own work is left:
// averaging the host channels, the features, collecting and decoding the output, and applying
// the mask to both channels.

class SpectralStep : public QuorvProcessor {
public:
    using QuorvProcessor::process;
};

// One frame's spectra of noise, as the framework hands them to the step.
ComplexSignal32 noiseSpectra(int channels, int bins)
{
    std::vector<float> const parts = makeNoise(2 * static_cast<std::size_t>(channels) * bins, 5u);
    ComplexSignal32 spectra(channels, bins);
    for (int c = 0; c < channels; ++c) {
        std::complex<float>* row = spectra.data->buffer + static_cast<std::ptrdiff_t>(c) * spectra.data->stride;
        for (int b = 0; b < bins; ++b) {
            std::size_t const at = 2 * (static_cast<std::size_t>(c) * bins + b);
            row[b] = {8.0f * parts[at], 8.0f * parts[at + 1]};
        }
    }
    return spectra;
}

void featureEncodingAndDecoding(benchmark::State& state)
{
    TemporaryModelFile const file(modelwriter::ModelBuilder(representativeHeader()).bytes());
    SpectralStep step;
    AudioFormat const format = hostFormat();
    if (!step.loadModelFile(file.path()) || !step.setFormat(format, format)) {
        state.SkipWithError("the processor refused the empty model");
        return;
    }
    ComplexSignal32 const spectra = noiseSpectra(hostChannels, modelFrameSize / 2 + 1);
    for (int i = 0; i < 16; ++i)
        benchmark::DoNotOptimize(step.process(spectra));

    AllocationScope const allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(step.process(spectra));
    reportAllocations(state, allocations, 1.0, hop);
    reportTimePer(state, 1.0, hop);
    reportTimePer(state, 1.0, frame);
}

// ---------------------------------------------------------------------------------------------
// Layers of the representative model, each pushed alone: the model is loaded and run once to
// record the frame every layer emits, then a layer's consumers are detached and the recorded
// frames of its inputs are pushed into it again and again.

// A consumer that keeps the last frame it was given (a shallow copy, which its producer's
// copy-on-write protects) and never reaches the output.
class FrameRecorder : public BaseLayer {
public:
    FrameRecorder() : BaseLayer(LayerType::None) {}
    using BaseLayer::push;
    bool push(Tensor<float> const& tensor, BaseLayer*) override
    {
        last = tensor;
        return false;
    }
    Tensor<float> last;
};

class RecordedModel {
public:
    RecordedModel()
    {
        auto stream = std::make_shared<FileStream>();
        if (!stream->open(file_.path().c_str(), "rb") || !model_.loadModel(stream))
            throw std::runtime_error("the representative model does not load");
        record();
    }

    BaseLayer& layer(std::string const& name) { return *model_.layers.at(name); }
    Tensor<float> const& frameOf(std::string const& name) const { return frames_.at(name); }

private:
    void record()
    {
        std::map<std::string, std::unique_ptr<FrameRecorder>> recorders;
        for (auto const& [name, layer] : model_.layers) {
            if (name == "output")
                continue;
            auto& recorder = recorders[name] = std::make_unique<FrameRecorder>();
            layer->outputs.push_back(recorder.get());
        }
        // Magnitude-like features: non-negative, of spectral size.
        std::vector<float> const noise = makeNoise(static_cast<std::size_t>(modelFeatures) * 32, 9u);
        Tensor<float> features({1, modelFeatures, 1});
        for (int frame = 0; frame < 32; ++frame) {
            for (int j = 0; j < modelFeatures; ++j)
                features.values()[j] = 8.0f * std::fabs(noise[static_cast<std::size_t>(frame) * modelFeatures + j]);
            model_.inputLayer->push(features, nullptr);
            model_.outputLayer->results.clear();
        }
        for (auto& [name, recorder] : recorders) {
            auto& outputs = model_.layers.at(name)->outputs;
            outputs.erase(std::remove(outputs.begin(), outputs.end(), recorder.get()), outputs.end());
            if (recorder->last.shape.empty())
                throw std::runtime_error("layer " + name + " emitted nothing");
            frames_[name] = recorder->last;
        }
    }

    TemporaryModelFile file_{makeRepresentativeModel().file};
    NeuralModel model_;
    std::map<std::string, Tensor<float>> frames_;
};

// The model, loaded and recorded on first use; null (with the reason in `failure`) when it does
// not load.
RecordedModel* recordedModel(std::string& failure)
{
    try {
        static RecordedModel model;
        return &model;
    } catch (std::exception const& error) {
        failure = error.what();
        return nullptr;
    }
}

using Inputs = std::vector<std::pair<Tensor<float> const*, BaseLayer*>>;

// Pushes the frames of the layer's inputs into it again and again, its consumers detached.
void pushAlone(benchmark::State& state, BaseLayer& layer, Inputs const& inputs, LayerSummary const& summary)
{
    Tensor<float> const& first = *inputs.front().first;
    if (first.shape != std::vector<std::int32_t>{1, summary.inputWidth, summary.inputChannels}) {
        state.SkipWithError("the recorded frame has another shape than the plan");
        return;
    }

    std::vector<BaseLayer*> const consumers = std::exchange(layer.outputs, {});
    auto pushAll = [&] {
        for (auto const& [frame, source] : inputs)
            layer.push(*frame, source);
    };
    for (int i = 0; i < 16; ++i)
        pushAll();

    double const hopsPerPush = 1.0 / summary.pushesPerHop;
    AllocationScope const allocations;
    for (auto _ : state)
        pushAll();
    reportAllocations(state, allocations, hopsPerPush, hop);
    reportTimePer(state, hopsPerPush, hop);
    reportTimePer(state, 1.0, frame);
    reportRate(state, "FLOP/s", summary.flopsPerPush);
    // Zero where reading does not bound the layer: every layer has the column, so the console
    // keeps one table.
    reportRate(state, "bytes/s", summary.bytesPerPush);
    layer.outputs = consumers;
}

void layerAlone(benchmark::State& state, LayerSummary const& summary)
{
    std::string failure;
    RecordedModel* const model = recordedModel(failure);
    if (model == nullptr) {
        state.SkipWithError(failure.c_str());
        return;
    }
    Inputs inputs;
    for (std::string const& input : summary.inputs)
        inputs.emplace_back(&model->frameOf(input), &model->layer(input));
    pushAlone(state, model->layer(summary.name), inputs, summary);
}

// An ELU over the frame conv2 emits, [306, 32]: every frame between the first convolution and
// the second transposed convolution has its 9792 values. The representative model has no ELU,
// so this one is built on its own, behind a stand-in for conv2, and is left out of the hop's sum.
void eluAlone(benchmark::State& state)
{
    std::string failure;
    RecordedModel* const model = recordedModel(failure);
    if (model == nullptr) {
        state.SkipWithError(failure.c_str());
        return;
    }
    Tensor<float> const& frame = model->frameOf("conv2");
    // Upper bound, exponential, subtraction, lower bound and addition, one operation each.
    LayerSummary const summary{"elu", "ELULayer", {"conv2"}, frame.shape[1], frame.shape[2], 1.0,
                               5.0 * frame.size()};

    TemporaryModelFile const record(modelwriter::ByteWriter().string("conv2").data());
    auto stream = std::make_shared<FileStream>();
    LayerMap const layers{{"conv2", std::make_shared<InputLayer>()}};
    if (!stream->open(record.path().c_str(), "rb")) {
        state.SkipWithError("the ELU record does not open");
        return;
    }
    ELULayer elu(layers, stream);
    pushAlone(state, elu, {{&frame, layers.at("conv2").get()}}, summary);
}

// ---------------------------------------------------------------------------------------------
// What one core can do, measured in this run: the yardstick of the stages' rates.

struct CoreLimits {
    isa::Path path = isa::Path::baseline;
    double flopsPerSecond = 0.0; // multiply+add peak of the path
    double bytesPerSecond = 0.0; // reading from memory

    static CoreLimits measure()
    {
        isa::Path const active = isa::activePath();
        return {active, measureMultiplyAddPeak(active), measureReadBandwidth(active)};
    }

    std::string peakText() const
    {
        return formatted("%.2f GFLOP/s (%s path, separate multiplies and adds)", flopsPerSecond / 1e9, isa::name(path));
    }

    std::string bandwidthText() const
    {
        return formatted("%.2f GB/s (%zu MiB read with vector loads)", bytesPerSecond / 1e9, ReadBuffer::bytes >> 20);
    }

private:
    template <typename... Args>
    static std::string formatted(char const* format, Args... args)
    {
        char text[128];
        std::snprintf(text, sizeof text, format, args...);
        return text;
    }
};

// ---------------------------------------------------------------------------------------------
// The console table, then a summary in Markdown: each stage's time per frame and per hop, its
// share of the per-hop sum, its rate and its share of the core's limits, and its allocations,
// most expensive first.

class ShareReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: a reporter passed in does not follow --benchmark_color.
    explicit ShareReporter(CoreLimits const& limits)
        : ConsoleReporter(::isatty(::fileno(stdout)) ? OO_ColorTabular : OO_Tabular), limits_(limits)
    {
    }

    void ReportRuns(std::vector<Run> const& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (Run const& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || !run.counters.contains(perHopCounter))
                continue;
            Stage& stage = stages_[run.run_name.function_name];
            stage.secondsPerFrame += counter(run, perFrameCounter);
            stage.secondsPerHop += counter(run, perHopCounter);
            stage.flopsPerSecond += counter(run, "FLOP/s");
            stage.bytesPerSecond += counter(run, "bytes/s");
            stage.allocationsPerHop += counter(run, "allocs/hop");
            stage.bytesPerHop += counter(run, "bytes/hop");
            ++stage.runs;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::vector<std::pair<std::string, Stage>> rows;
        double total = 0.0;
        for (auto const& [name, sum] : stages_) {
            rows.emplace_back(name, sum.averaged());
            if (!isExtra(name))
                total += rows.back().second.secondsPerHop;
        }
        if (rows.empty())
            return;
        std::sort(rows.begin(), rows.end(),
                  [](auto const& a, auto const& b) { return a.second.secondsPerHop > b.second.secondsPerHop; });
        std::printf("\nOne core: multiply+add peak %s; read bandwidth %s.\n", limits_.peakText().c_str(),
                    limits_.bandwidthText().c_str());
        std::printf("\n| stage | us/frame | us/hop | share | GFLOP/s | of peak | GB/s | of bandwidth | allocs/hop | bytes/hop |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (auto const& [name, stage] : rows) {
            RateText const flops = rateAgainst(stage.flopsPerSecond, limits_.flopsPerSecond);
            RateText const bytes = rateAgainst(stage.bytesPerSecond, limits_.bytesPerSecond);
            char share[32] = "-";
            if (!isExtra(name))
                std::snprintf(share, sizeof share, "%.1f %%", 100.0 * stage.secondsPerHop / total);
            std::printf("| %s | %.2f | %.2f | %s | %s | %s | %s | %s | %.2f | %.0f |\n", name.c_str(),
                        stage.secondsPerFrame * 1e6, stage.secondsPerHop * 1e6, share, flops.rate, flops.share,
                        bytes.rate, bytes.share, stage.allocationsPerHop, stage.bytesPerHop);
        }
        std::printf("| sum of the stages | | %.2f | 100 %% | | | | | | |\n", total * 1e6);
    }

private:
    struct Stage {
        double secondsPerFrame = 0.0;
        double secondsPerHop = 0.0;
        double flopsPerSecond = 0.0;
        double bytesPerSecond = 0.0;
        double allocationsPerHop = 0.0;
        double bytesPerHop = 0.0;
        int runs = 0;

        Stage averaged() const
        {
            double const n = runs;
            return {secondsPerFrame / n, secondsPerHop / n, flopsPerSecond / n, bytesPerSecond / n,
                    allocationsPerHop / n, bytesPerHop / n, 1};
        }
    };

    // A rate in G per second and its share of a limit, or dashes where the stage has no such rate.
    struct RateText {
        char rate[32] = "-";
        char share[32] = "-";
    };

    static RateText rateAgainst(double perSecond, double limit)
    {
        RateText text;
        if (perSecond > 0.0) {
            std::snprintf(text.rate, sizeof text.rate, "%.2f", perSecond / 1e9);
            std::snprintf(text.share, sizeof text.share, "%.1f %%", 100.0 * perSecond / limit);
        }
        return text;
    }

    static bool isExtra(std::string const& name) { return name.starts_with(extraStage); }

    static double counter(Run const& run, char const* name)
    {
        auto const found = run.counters.find(name);
        return found == run.counters.end() ? 0.0 : found->second.value;
    }

    CoreLimits limits_;
    std::map<std::string, Stage> stages_;
};

void registerStages()
{
    benchmark::RegisterBenchmark("stft/identity", shortTimeFourierFramework)->UseRealTime();
    benchmark::RegisterBenchmark("features/encode+decode", featureEncodingAndDecoding)->UseRealTime();
    for (LayerSummary const& summary : makeRepresentativeModel().layers) {
        std::string const name = "layer/" + summary.name + "(" + summary.kind + ")";
        benchmark::RegisterBenchmark(name.c_str(), layerAlone, summary)->UseRealTime();
    }
    benchmark::RegisterBenchmark((extraStage + std::string("elu(ELULayer)")).c_str(), eluAlone)->UseRealTime();
}

} // namespace
} // namespace quorv::bench

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    quorv::bench::registerStages();
    // Measured first, on the same core and in the same run as the stages (a few tenths of a second).
    quorv::bench::CoreLimits const limits = quorv::bench::CoreLimits::measure();
    benchmark::AddCustomContext("core multiply+add peak", limits.peakText());
    benchmark::AddCustomContext("core read bandwidth", limits.bandwidthText());
    quorv::bench::ShareReporter reporter(limits);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
