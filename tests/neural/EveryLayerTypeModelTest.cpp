// Whole models written by the model writer and read by the loader: one that uses every layer
// type, streams through a frame at a time and starts over on reset; and one model per load-time
// rule, refused, next to the same model with that one parameter fixed, accepted.

#include "MemoryStream.h"
#include "support/LayerHarness.h"

#include "neural/NeuralModel.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>

namespace quorv {
namespace {

using modelwriter::ArithmeticOperation;
using modelwriter::ConvParams;
using modelwriter::ModelBuilder;
using modelwriter::ModelHeader;
using modelwriter::TensorRecord;
using test::MemoryStream;
using test::tensorOf;
using Frames = std::vector<std::vector<float>>;

// Every model here takes frames of 8 positions by 2 channels, 16 values a frame, and every
// parameter below is sized from these two constants.
constexpr std::int32_t features = 8;
constexpr std::int32_t channels = 2;

// Header shared by every model in this file: as many output channels as input channels, and the
// feature count as the input bin count.
ModelHeader header()
{
    ModelHeader h;
    h.inputChannels = channels;
    h.outputChannels = channels;
    h.inputFeatureMode = 1;
    h.inputBins = features;
    return h;
}

TensorRecord filled(std::vector<std::int32_t> dims, float value)
{
    return TensorRecord::filled(std::move(dims), value);
}

// A ramp from start in steps of 0.01, so parameters stay small and no two elements of one tensor
// are equal.
TensorRecord small(std::vector<std::int32_t> dims, float start)
{
    return TensorRecord::ramp(std::move(dims), start, 0.01f);
}

// Weights are kT by kF taps from channels to channels, with a bias of 0.1 per channel; a time
// stride of 2 puts the layer at another frame rate and a width stride of 2 at another width, which
// the concatenation rules below rely on.
ConvParams conv(std::int32_t kT, std::int32_t kF, std::int8_t timeStride = 1, std::int8_t widthStride = 1)
{
    ConvParams params;
    params.weights = small({kT, kF, channels, channels}, -0.05f);
    params.bias = filled({channels}, 0.1f);
    params.timeStride = timeStride;
    params.widthStride = widthStride;
    return params;
}

// Every type code, chained so that each layer's output feeds the next, ending in two
// multi-input layers whose inputs all arrive at the model's frame rate.
ModelBuilder everyLayerType()
{
    ModelBuilder model(header());
    // pair and swapped join the same two frames in opposite orders, each doubling the channels, so
    // sum adds frames of features by 2 * channels, the shape that stream checks.
    model.addConv("conv", "input", conv(2, 3))
        .addTransposedConv("transposed", "conv", conv(1, 1))
        .addReLU("relu", "transposed")
        .addELU("elu", "relu")
        .addSigmoid("sigmoid", "elu")
        .addNorm("norm", "sigmoid", filled({channels}, 0.5f), filled({channels}, 2.0f))
        .addFixation("fixation", "norm", small({features, channels}, 1.0f), small({features, channels}, -0.5f))
        .addLeakyReLU("leaky", "fixation", 0.2f)
        .addLog("log", "leaky")
        .addSoftplus("softplus", "log")
        .addDense("dense", "softplus", small({features, features, channels}, -0.3f), small({features, channels}, 0.0f))
        .addSeparableChannelConv("separable", "dense", TensorRecord{{3}, {0.25f, 0.5f, 1.0f}},
                                 TensorRecord{{3}, {0.1f, 1.0f, 0.2f}})
        .addPreNorm("prenorm", "separable", TensorRecord{{3}, {0.5f, 0.25f, 0.25f}})
        .addSelfAttention("attention", "prenorm", small({channels, channels}, 0.5f), small({features, channels}, 0.0f))
        .addConcat("pair", {"attention", "input"})
        .addConcat("swapped", {"input", "attention"})
        .addArithmetic("sum", {"pair", "swapped"}, ArithmeticOperation::Add)
        .setOutput("sum");
    return model;
}

// The builder's bytes are read back through an in-memory stream, and the loader's answer is
// returned as is, so a refused model shows as false.
bool load(NeuralModel& model, ModelBuilder const& builder)
{
    return model.loadModel(MemoryStream::of(builder.bytes()));
}

// Results are read after each push, and a frame still withheld gives none, so with one frame of
// latency seven inputs give six outputs.
Frames stream(NeuralModel& model, Frames const& inputs)
{
    Frames outputs;
    for (auto const& frame : inputs) {
        model.inputLayer->push(tensorOf({1, features, channels}, frame), nullptr);
        for (auto const& result : model.outputLayer->results) {
            EXPECT_EQ(result.shape, (Tensor<float>::Shape{1, features, 2 * channels}));
            outputs.push_back(test::valuesOf(result));
        }
        // Cleared after each push so that each result is collected once and the next push starts
        // from an empty list.
        model.outputLayer->results.clear();
    }
    return outputs;
}

Frames randomFrames(int count)
{
    // A fixed seed gives the same seven frames on every call, with values in [0, 2).
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> value(0.0f, 2.0f);
    Frames frames(static_cast<std::size_t>(count), std::vector<float>(features * channels));
    for (auto& frame : frames)
        for (float& v : frame)
            v = value(generator);
    return frames;
}

TEST(EveryLayerTypeModelTest, LoadsStreamsAndStartsOverOnReset)
{
    NeuralModel model;
    ASSERT_TRUE(load(model, everyLayerType()));
    std::set<LayerType> types;
    for (auto const& [name, layer] : model.layers)
        types.insert(layer->layerType);
    // Every code from 2 to 19 other than 10 and 11 must be among the loaded layers' types; a
    // missing one is reported with its code.
    for (int code = 2; code <= 19; ++code) {
        if (code != 10 && code != 11) {
            EXPECT_TRUE(types.contains(static_cast<LayerType>(code))) << code;
        }
    }
    // The separable layer withholds one frame while its three time taps fill.
    EXPECT_EQ(model.latencyFrames, 1);

    Frames const inputs = randomFrames(7);
    Frames const first = stream(model, inputs);
    // Seven frames in with one withheld leaves six results, and every value in them must be
    // finite.
    ASSERT_EQ(first.size(), inputs.size() - 1);
    for (auto const& frame : first)
        for (float v : frame)
            ASSERT_TRUE(std::isfinite(v));

    // Resetting every layer, input and output included, must leave nothing from the first pass:
    // the same inputs then give results equal value for value.
    for (auto const& [name, layer] : model.layers)
        layer->reset();
    EXPECT_EQ(stream(model, inputs), first);
}

// A separable layer that passes the current frame, withheld one frame, against the direct
// branch: the k-th frames meet, so the difference is x[k + 1] - x[k].
TEST(EveryLayerTypeModelTest, BranchesMeetByFrameOrder)
{
    ModelBuilder builder(header());
    builder.addSeparableChannelConv("later", "input", TensorRecord{{3}, {0.0f, 0.0f, 1.0f}}, TensorRecord{{1}, {1.0f}})
        .addArithmetic("difference", {"input", "later"}, ArithmeticOperation::Subtract)
        .setOutput("difference");
    NeuralModel model;
    ASSERT_TRUE(load(model, builder));
    EXPECT_EQ(model.latencyFrames, 1);

    std::vector<float> values(features * channels);
    // Four pushes of constant frames 1, 3, 6 and 10 give three results, one frame staying
    // withheld; the first is 3 - 1 = 2 and the third 10 - 6 = 4 in every element.
    for (float step : {1.0f, 3.0f, 6.0f, 10.0f}) {
        std::fill(values.begin(), values.end(), step);
        model.inputLayer->push(tensorOf({1, features, channels}, values), nullptr);
    }
    ASSERT_EQ(model.outputLayer->results.size(), 3u);
    EXPECT_EQ(test::valuesOf(model.outputLayer->results[0]), std::vector<float>(features * channels, 2.0f));
    EXPECT_EQ(test::valuesOf(model.outputLayer->results[2]), std::vector<float>(features * channels, 4.0f));
}

TEST(EveryLayerTypeModelTest, LoaderAppliesEachLayersRule)
{
    using Build = std::function<void(ModelBuilder&, bool broken)>;
    struct Case {
        char const* what;
        Build build;
    };
    // broken shrinks the last dimension by one, so the parameter holds fewer values than the frame
    // needs; for {1} it becomes {0}, a record with no values at all.
    auto weights = [](bool broken, std::vector<std::int32_t> dims) {
        if (broken)
            dims.back() -= 1;
        return small(std::move(dims), 0.1f);
    };
    // Each case builds a layer named x from the input, first in a correct form and then with one
    // parameter broken; the loader must accept the first and refuse the second.
    Case const cases[] = {
        {"dense weights", [&](ModelBuilder& m, bool broken) {
             m.addDense("x", "input", weights(broken, {features, features, channels}), TensorRecord::empty());
         }},
        {"dense bias", [&](ModelBuilder& m, bool broken) {
             m.addDense("x", "input", small({features, features, channels}, 0), weights(broken, {features, channels}));
         }},
        {"self-attention weights", [&](ModelBuilder& m, bool broken) {
             m.addSelfAttention("x", "input", weights(broken, {channels, channels}), small({features, channels}, 0));
         }},
        {"self-attention position bias", [&](ModelBuilder& m, bool broken) {
             m.addSelfAttention("x", "input", small({channels, channels}, 0), weights(broken, {features, channels}));
         }},
        {"fixation scale", [&](ModelBuilder& m, bool broken) {
             m.addFixation("x", "input", weights(broken, {features, channels}), small({features, channels}, 0));
         }},
        {"norm scale", [&](ModelBuilder& m, bool broken) {
             m.addNorm("x", "input", small({channels}, 0), weights(broken, {channels}));
         }},
        {"separable width taps", [&](ModelBuilder& m, bool broken) {
             m.addSeparableChannelConv("x", "input", TensorRecord{{1}, {1.0f}}, weights(broken, {1}));
         }},
        {"pre-normalisation weights", [&](ModelBuilder& m, bool broken) {
             m.addPreNorm("x", "input", weights(broken, {1}));
         }},
        {"concatenation of another width", [&](ModelBuilder& m, bool broken) {
             // When broken, a width stride of 2 narrows half, so its frames no longer match the
             // input's width.
             m.addConv("half", "input", conv(1, 1, 1, broken ? 2 : 1)).addConcat("x", {"input", "half"});
         }},
        {"concatenation of another rate", [&](ModelBuilder& m, bool broken) {
             // When broken, a time stride of 2 puts slow at half the input's frame rate, so the
             // two inputs cannot be joined frame by frame.
             m.addConv("slow", "input", conv(1, 1, broken ? 2 : 1)).addConcat("x", {"slow", "input"});
         }},
        {"arithmetic on another shape", [&](ModelBuilder& m, bool broken) {
             // wide joins two frames of channels channels, so adding it to the input pairs
             // different channel counts, while same keeps the input's shape.
             m.addReLU("same", "input").addConcat("wide", {"input", "same"});
             m.addArithmetic("x", {"input", broken ? "wide" : "same"}, ArithmeticOperation::Add);
         }},
        {"arithmetic without inputs", [&](ModelBuilder& m, bool broken) {
             // side feeds nothing toward the output, yet an arithmetic layer with no inputs must
             // still make the whole load fail.
             m.addArithmetic("side", broken ? std::vector<std::string>{} : std::vector<std::string>{"input"},
                             ArithmeticOperation::Add);
             m.addReLU("x", "input");
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool broken : {false, true}) {
            ModelBuilder builder(header());
            c.build(builder, broken);
            builder.setOutput("x");
            NeuralModel model;
            EXPECT_EQ(load(model, builder), !broken) << (broken ? "broken" : "fixed");
        }
    }
}

} // namespace
} // namespace quorv
