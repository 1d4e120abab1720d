/*
 * Builds the benchmark model's file bytes together with a cost summary of each layer. Planner
 * wraps a ModelBuilder: each layer method looks up the frame shape its input emits, writes the
 * layer record with weights from a fixed-seed generator, and then calls add. add records the
 * layer's input shape, pushes per hop and FLOPs per push, and stores the output shape under the
 * layer's name. makeRepresentativeModel has to call layers in dependency order, because shapes_.at
 * throws for an input not yet added. TemporaryModelFile writes the bytes to a temporary file for
 * the library to load and removes the file when destroyed.
 */
#include "bench/RepresentativeModel.h"

#include "tools/modelwriter/ModelWriter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace quorv::bench {

namespace {

using modelwriter::ArithmeticOperation;
using modelwriter::ConvParams;
using modelwriter::ModelBuilder;
using modelwriter::ModelHeader;
using modelwriter::TensorRecord;

// One frame of width positions by channels. pushesPerHop is how many such frames arrive per model
// hop; time strides divide it and transposed time strides multiply it.
struct FrameShape {
    int width = 0;
    int channels = 0;
    double pushesPerHop = 1.0;
};

// Width taps that both convolution directions apply: a centred kernel of kF taps at every
// position, clipped to [0, limit - kF] as the layers clip it.
int tapsInRange(int positions, int kF, int stride, int limit)
{
    // Starts so the kernel is centred. For example, 4 positions with kF 3, stride 1 and limit 4
    // start at x0 = -1 and count 2, 2, 1 and 0 taps, 5 in all.
    int const x0 = -((kF - stride) / 2);
    int total = 0;
    for (int p = 0; p < positions; ++p) {
        int const x = x0 + p * stride;
        int const first = std::max(0, -x);
        int const last = std::min(kF - 1, limit - x - kF);
        // max keeps a fully clipped position at zero taps instead of a negative count.
        total += std::max(0, last - first + 1);
    }
    return total;
}

// Adds layer records to the file and keeps the frame shape each layer emits.
class Planner {
public:
    Planner() : builder_(representativeHeader()) { shapes_["input"] = {modelFeatures, 1, 1.0}; }

    void preNorm(std::string const& name, std::string const& input, int history)
    {
        FrameShape const in = shapes_.at(input);
        // Each of the history weights is 1/history; for example, history 8 gives eight weights of
        // 0.125.
        builder_.addPreNorm(name, input, TensorRecord::filled({history}, 1.0f / static_cast<float>(history)));
        double const m = static_cast<double>(in.width) * in.channels;
        add({name, "PreNormLayer", {input}}, in, in, 3.0 * m + 2.0 * history);
    }

    void conv(std::string const& name, std::string const& input, int kT, int kF, int co, int sT, int sF)
    {
        FrameShape const in = shapes_.at(input);
        ConvParams params;
        params.weights = random({kT, kF, in.channels, co}, kT * kF * in.channels);
        params.bias = random({co}, 1, 0.1f);
        params.timeStride = static_cast<std::int8_t>(sT);
        params.widthStride = static_cast<std::int8_t>(sF);
        builder_.addConv(name, input, params);
        // The layer emits one frame per sT input pushes, so the cost of one output frame is spread
        // over sT pushes (perOutput / sT). Width uses integer division.
        FrameShape const out{in.width / sF, co, in.pushesPerHop / sT};
        // Two operations per multiply-add tap, plus one bias add per output element.
        double const perOutput = 2.0 * tapsInRange(out.width, kF, sF, in.width) * kT * in.channels * co
                               + static_cast<double>(out.width) * co;
        add({name, "ConvLayer", {input}}, in, out, perOutput / sT);
    }

    void transposedConv(std::string const& name, std::string const& input, int kT, int kF, int co, int sT, int sF)
    {
        FrameShape const in = shapes_.at(input);
        ConvParams params;
        // Each output receives only about 1/(sT·sF) of the taps, so fan-in is reduced by that
        // factor, with a floor of 1. For upsample2 this gives 4 × 64 / 2 = 128.
        params.weights = random({kT, kF, co, in.channels}, std::max(1, kT * kF * in.channels / (sT * sF)));
        params.bias = random({co}, 1, 0.1f);
        params.timeStride = static_cast<std::int8_t>(sT);
        params.widthStride = static_cast<std::int8_t>(sF);
        builder_.addTransposedConv(name, input, params);
        FrameShape const out{in.width * sF, co, in.pushesPerHop * sT};
        double const flops = 2.0 * tapsInRange(in.width, kF, sF, out.width) * kT * co * in.channels
                           + static_cast<double>(sT) * out.width * co;
        add({name, "TransposedConvLayer", {input}}, in, out, flops);
    }

    void separable(std::string const& name, std::string const& input)
    {
        FrameShape const in = shapes_.at(input);
        std::vector<float> const taps{0.25f, 0.5f, 0.25f};
        builder_.addSeparableChannelConv(name, input, {{3}, taps}, {{3}, taps});
        double const r = static_cast<double>(in.width) * in.channels;
        // Time filter: one scaled copy and two multiply-adds; width filter: the centre tap
        // scaled and two neighbours added over all positions but one.
        double const flops = r + 2.0 * 2.0 * r + r + 2.0 * 2.0 * (in.width - 1) * in.channels;
        add({name, "SeparableChannelConvLayer", {input}}, in, in, flops);
    }

    void selfAttention(std::string const& name, std::string const& input)
    {
        FrameShape const in = shapes_.at(input);
        builder_.addSelfAttention(name, input, random({in.channels, in.channels}, in.channels),
                                  random({in.width, in.channels}, 1, 0.1f));
        double const flops = static_cast<double>(in.width) * (2.0 * in.channels * in.channels + in.channels);
        add({name, "SelfAttentionLayer", {input}}, in, in, flops);
    }

    void dense(std::string const& name, std::string const& input)
    {
        FrameShape const in = shapes_.at(input);
        builder_.addDense(name, input, random({in.width, in.width, in.channels}, in.width),
                          random({in.width, in.channels}, 1, 0.1f));
        double const flops = 2.0 * in.width * in.width * in.channels + static_cast<double>(in.width) * in.channels;
        add({name, "DenseLayer", {input}}, in, in, flops);
        // Each frame reads every weight [w, w, c] once, for one multiply-add, and the bias and the
        // frame [w, c]: reading, not arithmetic, bounds the layer.
        double const values = static_cast<double>(in.width) * in.width * in.channels + 2.0 * in.width * in.channels;
        // Sets the read volume on the summary that add has just appended.
        layers_.back().bytesPerPush = values * sizeof(float);
    }

    void concat(std::string const& name, std::vector<std::string> const& inputs)
    {
        FrameShape const first = shapes_.at(inputs.front());
        FrameShape out = first;
        out.channels = 0;
        for (std::string const& input : inputs)
            out.channels += shapes_.at(input).channels;
        builder_.addConcat(name, inputs);
        add({name, "ConcatLayer", inputs}, first, out, 0.0);
    }

    void product(std::string const& name, std::vector<std::string> const& inputs)
    {
        FrameShape const first = shapes_.at(inputs.front());
        builder_.addArithmetic(name, inputs, ArithmeticOperation::Multiply);
        double const n = static_cast<double>(first.width) * first.channels;
        // n elements need one multiply for each input after the first.
        add({name, "ArithmeticLayer", inputs}, first, first, n * static_cast<double>(inputs.size() - 1));
    }

    void sigmoid(std::string const& name, std::string const& input)
    {
        FrameShape const in = shapes_.at(input);
        builder_.addSigmoid(name, input);
        // Clamp, exponential, add and divide, each counted as one operation per element.
        add({name, "SigmoidLayer", {input}}, in, in, 4.0 * in.width * in.channels);
    }

    RepresentativeModel finish(std::string const& output)
    {
        FrameShape const out = shapes_.at(output);
        // The pushesPerHop check is an exact double comparison, which holds here because halving
        // and then doubling 1.0 is exact. The width check passes only if modelFeatures is
        // divisible by 4, since conv2 and conv3 halve the width with integer division and the two
        // upsamplings double it.
        if (out.width != modelFeatures || out.channels != 1 || out.pushesPerHop != 1.0)
            throw std::logic_error("the representative model must end in one frame of all features per hop");
        builder_.setOutput(output);
        return {builder_.bytes(), layers_};
    }

private:
    // Uniform values of variance scale^2 / fanIn: weights that keep activations near unit size.
    TensorRecord random(std::vector<std::int32_t> dims, int fanIn, float scale = 1.0f)
    {
        TensorRecord record{std::move(dims), {}};
        record.values.resize(static_cast<std::size_t>(record.elementCount()));
        // A uniform distribution on [-L, L] has variance L²/3, so this L gives scale²/fanIn; for
        // example, fanIn 48 with scale 1 gives L = 0.25.
        float const limit = scale * std::sqrt(3.0f / static_cast<float>(fanIn));
        std::uniform_real_distribution<float> uniform(-limit, limit);
        for (float& value : record.values)
            value = uniform(generator_);
        return record;
    }

    void add(LayerSummary summary, FrameShape const& in, FrameShape const& out, double flopsPerPush)
    {
        summary.inputWidth = in.width;
        summary.inputChannels = in.channels;
        summary.pushesPerHop = in.pushesPerHop;
        summary.flopsPerPush = flopsPerPush;
        // A repeated layer name replaces the stored shape, while the earlier summary stays in
        // layers_.
        shapes_[summary.name] = out;
        layers_.push_back(std::move(summary));
    }

    ModelBuilder builder_;
    std::map<std::string, FrameShape> shapes_;
    std::vector<LayerSummary> layers_;
    // Fixed seed, so every run produces the same weights and the same file bytes.
    std::mt19937 generator_{20240611u};
};

} // namespace

RepresentativeModel makeRepresentativeModel()
{
    Planner plan;
    // Resulting shapes: conv2 is half width with 32 channels, and conv3 through dense are quarter
    // width with 64 channels at half a push per hop. The two transposed convolutions restore the
    // full width and one push per hop.
    plan.preNorm("prenorm", "input", 8);
    plan.conv("conv1", "prenorm", 3, 3, 16, 1, 1);
    plan.conv("conv2", "conv1", 2, 3, 32, 1, 2);
    plan.conv("conv3", "conv2", 2, 3, 64, 2, 2);
    plan.separable("separable", "conv3");
    plan.selfAttention("attention", "separable");
    plan.dense("dense", "attention");
    plan.transposedConv("upsample1", "dense", 2, 4, 32, 2, 2);
    plan.concat("skip", {"upsample1", "conv2"});
    plan.transposedConv("upsample2", "skip", 1, 4, 1, 1, 2);
    plan.sigmoid("sigmoid", "upsample2");
    plan.product("product", {"sigmoid", "prenorm"});
    return plan.finish("product");
}

ModelHeader representativeHeader()
{
    ModelHeader header;
    header.sampleRate = modelSampleRate;
    header.inputChannels = 1;
    header.inputFeatureMode = 2;
    header.complexInputBins = modelComplexBins;
    header.magnitudeBins = modelInputBins - modelComplexBins;
    header.outputMode = 0;
    header.outputChannels = 1;
    header.outputFeatureMode = 1;
    header.frameSize = modelFrameSize;
    header.hopSize = modelHopSize;
    return header;
}

TemporaryModelFile::TemporaryModelFile(std::vector<std::uint8_t> const& bytes)
{
    // The process id and a per-process counter keep names distinct across processes and across
    // files made by one process.
    static std::atomic<int> serial{0};
    std::filesystem::path const path = std::filesystem::temp_directory_path()
        / ("quorv-bench-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".model");
    path_ = path.string();
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path_);
    std::size_t const written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // fclose is checked because buffered data may fail to write only when it is flushed.
    bool const closed = std::fclose(file) == 0;
    if (written != bytes.size() || !closed)
        throw std::runtime_error("cannot write " + path_);
}

TemporaryModelFile::~TemporaryModelFile()
{
    std::error_code ignored;
    // The error_code overload does not throw, so destruction quietly passes over a file that is
    // already gone.
    std::filesystem::remove(path_, ignored);
}

} // namespace quorv::bench
