/*
 * Builds, in memory, a list of named model files from chained ModelBuilder calls. seedModels binds
 * one Blocks value into both header helpers, so every seed shares the frame and hop sizes, then
 * stores each model under its name with the bytes its builder produces. Layers name their sources,
 * with "input" for the model's input frame, and each chain ends at the layer passed to setOutput.
 * The conv and ramp helpers keep weight and bias records short.
 */
#pragma once

// Small valid model files that together use every layer type code, both header layouts and
// both header texts, the multi-input layers and the time- and width-strided stretches. They
// seed the model-file fuzzer and drive the long-stream memory test.
//
// Every model works on 16 kHz, with frames of 64 samples and hops of 16 unless asked otherwise,
// and its output frame has the width and channel count of its input frame, as the decoder needs.

#include "tools/modelwriter/ModelWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorv::test {

// The corpus writer uses the name as the file stem; bytes hold the whole model file.
struct SeedModel {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

namespace seed {

using modelwriter::ArithmeticOperation;
using modelwriter::ConvParams;
using modelwriter::ModelBuilder;
using modelwriter::ModelHeader;
using modelwriter::TensorRecord;

struct Blocks {
    // 64 over 16 gives four hops per frame, and passing other Blocks changes every seed at once.
    std::int16_t frameSize = 64;
    std::int16_t hopSize = 16;
};

// 8 magnitude bins, one channel in and out: frames [1, 8, 1].
inline ModelHeader plainHeader(Blocks blocks, std::int8_t channels = 1)
{
    ModelHeader header;
    header.sampleRate = 16000.0;
    header.frameSize = blocks.frameSize;
    header.hopSize = blocks.hopSize;
    header.inputBins = 8;
    header.inputChannels = channels;
    // Output channels follow input channels, so the output frame keeps the input's channel count.
    header.outputChannels = channels;
    return header;
}

// 2 split bins and 4 magnitude bins: frames [1, 2 * 4 + 4, 1]; the longer output layout.
inline ModelHeader splitHeader(Blocks blocks, char const* text = "QUORV.model")
{
    // Starts from the plain header, so the sample rate, the block sizes and the 8 input bins carry
    // over.
    ModelHeader header = plainHeader(blocks);
    header.headerText = text;
    header.inputFeatureMode = 2;
    header.complexInputBins = 2;
    header.magnitudeBins = 4;
    header.outputFeatureMode = 2;
    return header;
}

// Matches inputBins of plainHeader; the dense, fixation and attention tensors of the plain seeds
// are sized by it.
constexpr std::int32_t plainWidth = 8;

// The bias defaults to an empty record, so a conv without bias needs only its weights.
inline ConvParams conv(TensorRecord weights, TensorRecord bias = TensorRecord::empty())
{
    ConvParams params;
    params.weights = std::move(weights);
    params.bias = std::move(bias);
    return params;
}

// Ramp values small enough that stacked layers stay finite.
inline TensorRecord ramp(std::vector<std::int32_t> dims)
{
    return TensorRecord::ramp(std::move(dims), 0.05f, 0.01f);
}

} // namespace seed

inline std::vector<SeedModel> seedModels(seed::Blocks blocks = {})
{
    using namespace seed;
    // These lambdas shadow the seed helpers, so each header below uses the blocks passed in.
    auto const plainHeader = [blocks](std::int8_t channels = 1) { return seed::plainHeader(blocks, channels); };
    auto const splitHeader = [blocks](char const* text = "QUORV.model") { return seed::splitHeader(blocks, text); };
    std::vector<SeedModel> models;
    // Only the builder's bytes are kept, so builders may be temporaries.
    auto const add = [&](std::string name, ModelBuilder const& builder) {
        models.push_back({std::move(name), builder.bytes()});
    };
    std::int32_t const w = plainWidth;

    // Nothing is added beyond the header.
    add("passthrough", ModelBuilder(plainHeader()));
    add("passthrough-wexa-split", ModelBuilder(splitHeader("Wexa.model")));
    add("split-relu", ModelBuilder(splitHeader()).addReLU("relu", "input").setOutput("relu"));

    // Each activation reads the one before it, so all six run in one chain.
    add("activations", ModelBuilder(plainHeader())
                           .addReLU("relu", "input")
                           .addELU("elu", "relu")
                           .addSigmoid("sigmoid", "elu")
                           .addLeakyReLU("leaky", "sigmoid", 0.25f)
                           .addLog("log", "leaky")
                           .addSoftplus("softplus", "log")
                           .setOutput("softplus"));

    // The last weight dimension matches the bias length: widen goes from one channel to two, and
    // narrow goes from two back to one.
    add("conv", ModelBuilder(plainHeader())
                    .addConv("widen", "input", conv(ramp({3, 3, 1, 2}), ramp({2})))
                    .addConv("narrow", "widen", conv(ramp({1, 1, 2, 1})))
                    .setOutput("narrow"));
    // Dilation of 2 in time and in width, together with a delay of 2, sets those fields on a
    // single conv.
    ConvParams dilated = conv(ramp({2, 3, 1, 1}));
    dilated.timeDilation = 2;
    dilated.widthDilation = 2;
    dilated.delay = 2;
    add("conv-dilated-delayed", ModelBuilder(plainHeader()).addConv("dilated", "input", dilated).setOutput("dilated"));

    // down and up are reused by concat-strided-branch below, and up's bias length of 1 brings
    // down's two channels back to one.
    ConvParams down = conv(ramp({2, 1, 1, 2}), ramp({2}));
    down.timeStride = 2;
    ConvParams up = conv(ramp({2, 1, 1, 2}), ramp({1}));
    up.timeStride = 2;
    add("time-strided", ModelBuilder(plainHeader())
                            .addConv("down", "input", down)
                            .addTransposedConv("up", "down", up)
                            .setOutput("up"));

    // A conv and a transposed conv with the same width stride of 2, applied one after the other.
    ConvParams narrow = conv(ramp({1, 2, 1, 1}));
    narrow.widthStride = 2;
    ConvParams widen = conv(ramp({1, 2, 1, 1}));
    widen.widthStride = 2;
    add("width-strided", ModelBuilder(plainHeader())
                             .addConv("narrow", "input", narrow)
                             .addTransposedConv("widen", "narrow", widen)
                             .setOutput("widen"));
    add("transposed-conv", ModelBuilder(plainHeader())
                               .addTransposedConv("tconv", "input", conv(ramp({2, 3, 1, 1}), ramp({1})))
                               .setOutput("tconv"));

    add("norm", ModelBuilder(plainHeader()).addNorm("norm", "input", ramp({1}), ramp({1})).setOutput("norm"));
    add("fixation",
        ModelBuilder(plainHeader()).addFixation("fix", "input", ramp({w, 1}), ramp({w, 1})).setOutput("fix"));
    // Both tensors are sized by w, the plain frame width.
    add("dense", ModelBuilder(plainHeader()).addDense("dense", "input", ramp({w, w, 1}), ramp({w, 1})).setOutput("dense"));
    // The same layer with an empty bias record, to cover a dense layer without bias.
    add("dense-without-bias", ModelBuilder(plainHeader())
                                  .addDense("dense", "input", ramp({w, w, 1}), TensorRecord::empty())
                                  .setOutput("dense"));
    add("self-attention", ModelBuilder(plainHeader())
                              .addSelfAttention("attention", "input", ramp({1, 1}), ramp({w, 1}))
                              .setOutput("attention"));
    add("separable", ModelBuilder(plainHeader())
                         .addSeparableChannelConv("separable", "input", ramp({3}), ramp({3}))
                         .setOutput("separable"));
    add("prenorm", ModelBuilder(plainHeader()).addPreNorm("prenorm", "input", ramp({4})).setOutput("prenorm"));

    // Two one-channel branches joined give two channels, and mix's weights {1, 1, 2, 1} take them
    // back to one.
    add("concat", ModelBuilder(plainHeader())
                      .addReLU("a", "input")
                      .addSigmoid("b", "input")
                      .addConcat("joined", {"a", "b"})
                      .addConv("mix", "joined", conv(ramp({1, 1, 2, 1})))
                      .setOutput("mix"));
    // Every arithmetic operation appears once, and the last one reads three inputs.
    add("arithmetic", ModelBuilder(plainHeader())
                          .addReLU("a", "input")
                          .addELU("b", "input")
                          .addArithmetic("product", {"a", "b"}, ArithmeticOperation::Multiply)
                          .addArithmetic("quotient", {"product", "b"}, ArithmeticOperation::Divide)
                          .addArithmetic("sum", {"quotient", "a"}, ArithmeticOperation::Add)
                          .addArithmetic("difference", {"sum", "b", "a"}, ArithmeticOperation::Subtract)
                          .setOutput("difference"));

    // A multi-input layer fed by a direct branch and a decimated-and-restored one: both arrive
    // at the model's frame rate.
    add("concat-strided-branch", ModelBuilder(plainHeader())
                                     .addConv("down", "input", down)
                                     .addTransposedConv("up", "down", up)
                                     .addConcat("joined", {"input", "up"})
                                     .addConv("mix", "joined", conv(ramp({1, 1, 2, 1})))
                                     .setOutput("mix"));

    // Two channels in and out, and the tensors' last dimension of 2 follows that count.
    add("stereo", ModelBuilder(plainHeader(2))
                      .addSelfAttention("attention", "input", ramp({2, 2}), ramp({w, 2}))
                      .addDense("dense", "attention", ramp({w, w, 2}), ramp({w, 2}))
                      .addNorm("norm", "dense", ramp({2}), ramp({2}))
                      .setOutput("norm"));

    // Uses the split header, so the attention record is sized 12, the split width 2 * 4 + 4; the 3
    // in mix's weights is the channel count the concat feeds it.
    add("mixed", ModelBuilder(splitHeader())
                     .addPreNorm("prenorm", "input", ramp({3}))
                     .addConv("conv", "prenorm", conv(ramp({3, 3, 1, 2}), ramp({2})))
                     .addSeparableChannelConv("separable", "conv", ramp({4}), ramp({2}))
                     .addLeakyReLU("leaky", "separable", 0.1f)
                     .addConcat("joined", {"leaky", "input"})
                     .addConv("mix", "joined", conv(ramp({1, 1, 3, 1})))
                     .addSelfAttention("attention", "mix", ramp({1, 1}), ramp({12, 1}))
                     .addSigmoid("gate", "attention")
                     .addArithmetic("gated", {"gate", "input"}, ArithmeticOperation::Multiply)
                     .setOutput("gated"));
    return models;
}

} // namespace quorv::test
