// A model of every layer type with reproducible weights, for tests that stream it through the C
// interface and compare output bits, and the FNV-1a fingerprint of a whole output stream.
#pragma once

#include "EngineHelpers.h"

#include "tools/modelwriter/ModelWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quorv::test {

namespace recorded {

using modelwriter::ConvParams;
using modelwriter::ModelHeader;
using modelwriter::TensorRecord;

// 4 * 17 split values and 240 magnitudes: 308 features, halved twice by the width strides.
inline ModelHeader header()
{
    ModelHeader h;
    h.sampleRate = 48000.0;
    h.inputChannels = 1;
    h.outputChannels = 1;
    h.inputFeatureMode = 2;
    h.complexInputBins = 17;
    h.magnitudeBins = 240;
    h.outputMode = 0;
    h.outputFeatureMode = 1;
    h.frameSize = 512;
    h.hopSize = 128;
    return h;
}

class Weights {
public:
    // Uniform in [-limit, limit) from the generator's raw 32-bit output, which the standard fixes.
    TensorRecord operator()(std::vector<std::int32_t> dims, float limit)
    {
        TensorRecord record{std::move(dims), {}};
        record.values.resize(static_cast<std::size_t>(record.elementCount()));
        for (float& value : record.values)
            value = limit * (static_cast<float>(generator_() >> 8) * 0x1p-23f - 1.0f);
        return record;
    }

private:
    std::mt19937 generator_{7u};
};

inline ConvParams convolution(Weights& w, std::vector<std::int32_t> dims, int sT, int sF, float limit)
{
    ConvParams params;
    std::int32_t const co = dims[2] > dims[3] ? dims[2] : dims[3];
    params.bias = w({co}, 0.1f);
    params.weights = w(std::move(dims), limit);
    params.timeStride = static_cast<std::int8_t>(sT);
    params.widthStride = static_cast<std::int8_t>(sF);
    return params;
}

} // namespace recorded

// Whether the model also runs the layers built on the exponential and the logarithm (ELU,
// softplus, log, sigmoid). The logarithm is the C library's, so bits recorded once for every
// machine leave them out.
enum class Exponentials { leftOut, included };

// Odd and prime channel counts, strides in time and width, both directions of convolution, and a
// skip connection that waits for the time-strided branch.
inline modelwriter::ModelBuilder recordedModel(Exponentials exponentials)
{
    using modelwriter::ArithmeticOperation;
    using modelwriter::ConvParams;
    using modelwriter::TensorRecord;
    using recorded::convolution;
    recorded::Weights w;
    modelwriter::ModelBuilder model(recorded::header());
    model.addPreNorm("prenorm", "input", TensorRecord::filled({8}, 0.125f));
    ConvParams conv1 = convolution(w, {3, 3, 1, 13}, 1, 1, 0.5f);
    conv1.bias = w({13}, 0.1f);
    model.addConv("conv1", "prenorm", conv1);
    ConvParams conv2 = convolution(w, {2, 3, 13, 23}, 1, 2, 0.15f);
    conv2.bias = w({23}, 0.1f);
    model.addConv("conv2", "conv1", conv2);
    ConvParams conv3 = convolution(w, {2, 3, 23, 37}, 2, 2, 0.1f);
    conv3.bias = w({37}, 0.1f);
    conv3.widthDilation = 2;
    model.addConv("conv3", "conv2", conv3);
    model.addSeparableChannelConv("separable", "conv3", TensorRecord{{3}, {0.25f, 0.5f, 0.25f}},
                                  TensorRecord{{3}, {0.2f, 0.6f, 0.2f}});
    model.addSelfAttention("attention", "separable", w({37, 37}, 0.15f), w({77, 37}, 0.1f));
    model.addDense("dense", "attention", w({77, 77, 37}, 0.1f), w({77, 37}, 0.1f));
    model.addNorm("norm", "dense", w({37}, 0.1f), TensorRecord::filled({37}, 0.9f));
    model.addFixation("fixation", "norm", w({77, 37}, 1.0f), w({77, 37}, 0.1f));
    model.addLeakyReLU("leaky", "fixation", 0.1f);
    std::string bottleneck = "leaky";
    if (exponentials == Exponentials::included) {
        // ELU is at least -1, so the logarithm's argument stays above log(1 + 1/e).
        model.addELU("elu", "leaky").addSoftplus("softplus", "elu").addLog("log", "softplus").addSigmoid("sigmoid", "log");
        bottleneck = "sigmoid";
    }
    ConvParams up1 = convolution(w, {2, 4, 23, 37}, 2, 2, 0.1f);
    up1.bias = w({23}, 0.1f);
    model.addTransposedConv("upsample1", bottleneck, up1);
    model.addConcat("skip", {"upsample1", "conv2"});
    ConvParams up2 = convolution(w, {1, 4, 1, 46}, 1, 2, 0.1f);
    up2.bias = w({1}, 0.1f);
    model.addTransposedConv("upsample2", "skip", up2);
    model.addReLU("gain", "upsample2");
    model.addArithmetic("product", {"gain", "prenorm"}, ArithmeticOperation::Multiply);
    model.setOutput("product");
    return model;
}

// FNV-1a over the bytes of every output sample, channel after channel.
inline std::uint64_t fingerprint(Planar const& output)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (auto const& row : output)
        for (float sample : row) {
            unsigned char bytes[sizeof sample];
            std::memcpy(bytes, &sample, sizeof sample);
            for (unsigned char byte : bytes)
                hash = (hash ^ byte) * 0x100000001b3ull;
        }
    return hash;
}

// Samples of the last channel that are not zero: a gain that had collapsed to zero would make a
// comparison of bits say little.
inline int nonzeroSamples(Planar const& output)
{
    return static_cast<int>(std::count_if(output.back().begin(), output.back().end(), [](float s) { return s != 0.0f; }));
}

} // namespace quorv::test
