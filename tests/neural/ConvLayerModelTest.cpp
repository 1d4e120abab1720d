// Convolution layers inside loaded models: time-strided stretches, latency against the stream,
// and the records and graphs the loader refuses.

#include "ConvLayerProbes.h"

#include "neural/InputLayer.h"
#include "neural/NeuralModel.h"
#include "neural/layers/ConvLayer.h"
#include "neural/layers/TransposedConvLayer.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace quorv {
namespace {

using modelwriter::ConvParams;
using modelwriter::ModelBuilder;
using modelwriter::ModelHeader;
using modelwriter::TensorRecord;
using test::MemoryStream;

// Input width in bins for every model built here; all pushed frames are [n, 8, 1], so the model
// input has one channel.
constexpr int features = 8;

// Each call gives a new builder whose header declares that width; the caller adds the layers and
// sets the output.
ModelBuilder model()
{
    ModelHeader header;
    header.inputBins = features;
    return ModelBuilder(header);
}

// Kernel values come from TensorRecord::ramp, so they are not all equal; strides and delay are
// narrowed to the std::int8_t fields, and the dilations keep the ConvParams defaults.
ConvParams conv(std::vector<std::int32_t> kernel, int timeStride, int delay = 0, int widthStride = 1)
{
    ConvParams params{TensorRecord::ramp(std::move(kernel), 0.25f, 0.125f)};
    params.timeStride = static_cast<std::int8_t>(timeStride);
    params.widthStride = static_cast<std::int8_t>(widthStride);
    params.delay = static_cast<std::int8_t>(delay);
    return params;
}

// Serializes everything added to the builder so far and hands the bytes to loadModel as a stream;
// the result is whether the loader accepted the graph.
bool load(NeuralModel& network, ModelBuilder const& builder)
{
    return network.loadModel(MemoryStream::of(builder.bytes()));
}

// Pushes `frames` frames [1, features, 1] one at a time; the number of frames that reached the
// output after each push, counted from the start.
std::vector<int> framesOutAfterEachPush(NeuralModel& network, int frames)
{
    // counts[n] is the running total after push n, so counts[n] == n + 1 means exactly one output
    // frame per input frame so far.
    std::vector<int> counts;
    int total = 0;
    for (int n = 0; n < frames; ++n) {
        Tensor<float> frame({1, features, 1});
        for (int i = 0; i < features; ++i)
            frame.values()[i] = static_cast<float>(n + i);
        network.inputLayer->push(frame, nullptr);
        // One push may leave several result tensors, each holding shape.at(0) frames, so frames
        // are summed rather than results counted.
        for (Tensor<float> const& result : network.outputLayer->results)
            total += result.shape.at(0);
        // Clearing after each push keeps a result from being counted again after a later push.
        network.outputLayer->results.clear();
        counts.push_back(total);
    }
    return counts;
}

struct StretchCase {
    char const* name;
    std::function<void(ModelBuilder&)> layers;  // ends in a layer named "last"
    // The value latencyFrames must report after loading, and how many frames the output count
    // trails the input count once the stream runs.
    int latency;
};

// Down by the conv, back up by the transposed conv: width 8 -> 4 -> 8, one channel -> 2 -> 1.
std::function<void(ModelBuilder&)> stretch(int stride, int convDelay, int transposedDelay)
{
    // The conv halves the width with width stride 2 and divides the frame rate by the time stride.
    // The transposed conv keeps its output channel third, as the refused bias case shows, and
    // multiplies width and rate back, so the output returns to one frame per input frame.
    return [=](ModelBuilder& m) {
        m.addConv("down", "input", conv({3, 3, 1, 2}, stride, convDelay, 2));
        m.addTransposedConv("last", "down", conv({2, 4, 1, 2}, stride, transposedDelay, 2));
    };
}

std::vector<StretchCase> stretchCases()
{
    // In the two-layer delay cases the expected latency is the sum of the two delays, e.g.
    // stride_2_both_delays_1 gives 1 + 1 = 2.
    return {
        {"stride_2", stretch(2, 0, 0), 0},
        {"stride_3", stretch(3, 0, 0), 0},
        {"stride_2_transposed_delay_1", stretch(2, 0, 1), 1},
        {"stride_2_both_delays_1", stretch(2, 1, 1), 2},
        {"stride_3_transposed_delay_2", stretch(3, 0, 2), 2},
        {"stride_2_conv_delay_3", stretch(2, 3, 0), 3},
        {"two_convs_then_stride_4",
         [](ModelBuilder& m) {
             // Layer b runs at half the input rate, so its delay of 1 spans two input frames; with
             // the transposed conv's delay of 1 the expected total is 3.
             m.addConv("a", "input", conv({1, 1, 1, 1}, 2));
             m.addConv("b", "a", conv({2, 1, 1, 1}, 2, 1));
             m.addTransposedConv("last", "b", conv({1, 1, 1, 1}, 4, 1));
         },
         3},
        {"unstrided_conv_delay_3", [](ModelBuilder& m) { m.addConv("last", "input", conv({2, 3, 1, 1}, 1, 3)); }, 3},
    };
}

TEST(ConvLayerModelTest, StridedStretchGivesOneFramePerInputFrameAtTheReportedLatency)
{
    for (StretchCase const& c : stretchCases()) {
        SCOPED_TRACE(c.name);
        ModelBuilder builder = model();
        c.layers(builder);
        builder.setOutput("last");
        NeuralModel network;
        // A failed ASSERT returns from the whole test function, so the cases after it are not run.
        ASSERT_TRUE(load(network, builder));
        EXPECT_EQ(network.latencyFrames, c.latency);

        // With nonzero latency, pushes 0 to 11 go unchecked, which leaves room for the start-up;
        // from push 12 on the count must be n + 1 - latency, e.g. 24 - 3 = 21 after the last push
        // when the latency is 3.
        std::vector<int> const counts = framesOutAfterEachPush(network, 24);
        if (c.latency == 0) {
            for (int n = 0; n < 24; ++n)
                EXPECT_EQ(counts[static_cast<std::size_t>(n)], n + 1) << "after push " << n;
        }
        // Once the stream runs, the output trails the input by exactly the reported latency.
        for (int n = 12; n < 24; ++n)
            EXPECT_EQ(counts[static_cast<std::size_t>(n)], n + 1 - c.latency) << "after push " << n;
    }
}

TEST(ConvLayerModelTest, SeveralFramesPerPushGiveAsManyOutputFrames)
{
    ModelBuilder builder = model();
    stretch(2, 0, 0)(builder);
    builder.setOutput("last");
    NeuralModel network;
    ASSERT_TRUE(load(network, builder));

    int total = 0;
    // The pushes hold 3 + 1 + 4 + 2 = 10 frames, and the first ends halfway through a stride-2
    // pair; the stretch must still give back 10 frames.
    for (std::int32_t frames : {3, 1, 4, 2}) {
        Tensor<float> tensor({frames, features, 1});
        // Values only need to be finite: the test counts frames, not contents.
        for (int i = 0; i < tensor.size(); ++i)
            tensor.values()[i] = static_cast<float>(i % 5);
        network.inputLayer->push(tensor, nullptr);
        for (Tensor<float> const& result : network.outputLayer->results)
            total += result.shape.at(0);
        network.outputLayer->results.clear();
    }
    EXPECT_EQ(total, 10);
}

struct ModelCase {
    std::string name;
    std::function<void(ModelBuilder&)> layers;  // ends in a layer named "last"
};

// Works on a copy, so good stays unchanged and each case differs from it only in the field
// changed.
ConvParams with(ConvParams params, std::function<void(ConvParams&)> const& change)
{
    change(params);
    return params;
}

std::vector<ModelCase> refusedCases()
{
    // A record the loader accepts: two frames, three taps wide, one channel in and out, stride 1.
    ConvParams const good = conv({2, 3, 1, 1}, 1);
    // Builds a graph in which "last" is fed straight from the input, as a conv or a transposed
    // conv.
    auto single = [](bool transposed, ConvParams params) {
        return [=](ModelBuilder& m) {
            if (transposed)
                m.addTransposedConv("last", "input", params);
            else
                m.addConv("last", "input", params);
        };
    };
    std::vector<ModelCase> cases;
    // Both layer kinds get the same record checks, named with a conv_ or transposed_ prefix.
    for (bool transposed : {false, true}) {
        std::string const kind = transposed ? "transposed_" : "conv_";
        // Captures kind and transposed by reference; it is only called within the same loop pass.
        auto add = [&](char const* what, ConvParams params) {
            cases.push_back({kind + what, single(transposed, std::move(params))});
        };
        add("time_stride_0", with(good, [](ConvParams& p) { p.timeStride = 0; }));
        add("time_stride_negative", with(good, [](ConvParams& p) { p.timeStride = -2; }));
        add("width_stride_0", with(good, [](ConvParams& p) { p.widthStride = 0; }));
        add("kernel_rank_3", with(good, [](ConvParams& p) { p.weights = TensorRecord::filled({2, 3, 1}, 1.0f); }));
        add("kernel_rank_5", with(good, [](ConvParams& p) { p.weights = TensorRecord::filled({2, 3, 1, 1, 1}, 1.0f); }));
        add("kernel_empty", with(good, [](ConvParams& p) { p.weights = TensorRecord::empty(); }));
        add("kernel_time_0", with(good, [](ConvParams& p) { p.weights = TensorRecord::filled({0, 3, 1, 1}, 1.0f); }));
        add("kernel_width_0", with(good, [](ConvParams& p) { p.weights = TensorRecord::filled({2, 0, 1, 1}, 1.0f); }));
        // Conv kernels keep output channels last and transposed kernels keep them third, so both
        // shapes have two outputs against a one-value bias.
        add("bias_shorter_than_outputs", with(good, [transposed](ConvParams& p) {
                p.weights = TensorRecord::filled(transposed ? std::vector<std::int32_t>{1, 1, 2, 1}
                                                            : std::vector<std::int32_t>{1, 1, 1, 2},
                                                 1.0f);  // two output channels
                p.bias = TensorRecord::filled({1}, 1.0f);
            }));
        // Both channel dimensions are 2, so the kernel reads two input channels in either layout
        // while the input frames have one.
        add("input_channels_differ", with(good, [](ConvParams& p) { p.weights = TensorRecord::filled({1, 1, 2, 2}, 1.0f); }));
    }
    // Dilation records are tried only on the plain conv here.
    cases.push_back({"conv_time_dilation_0", single(false, with(good, [](ConvParams& p) { p.timeDilation = 0; }))});
    cases.push_back({"conv_width_dilation_negative", single(false, with(good, [](ConvParams& p) { p.widthDilation = -1; }))});
    // A lone stride-2 layer leaves the output at a different frame rate from the input, and the
    // graph must be refused.
    cases.push_back({"conv_stride_not_undone", [](ModelBuilder& m) { m.addConv("last", "input", conv({1, 1, 1, 1}, 2)); }});
    cases.push_back({"transposed_stride_not_undone",
                     [](ModelBuilder& m) { m.addTransposedConv("last", "input", conv({1, 1, 1, 1}, 2)); }});
    // Halving and then tripling leaves the output at 3/2 of the input rate, not at the input rate.
    cases.push_back({"strides_2_then_3", [](ModelBuilder& m) {
                         m.addConv("down", "input", conv({1, 1, 1, 1}, 2));
                         m.addTransposedConv("last", "down", conv({1, 1, 1, 1}, 3));
                     }});
    return cases;
}

bool loads(ModelCase const& c)
{
    // A new builder and model for each case, so no case's state reaches another.
    ModelBuilder builder = model();
    c.layers(builder);
    builder.setOutput("last");
    NeuralModel network;
    return load(network, builder);
}

TEST(ConvLayerModelTest, RefusesRecordsAndGraphsItCannotRun)
{
    for (ModelCase const& c : refusedCases())
        EXPECT_FALSE(loads(c)) << c.name;
}

TEST(ConvLayerModelTest, AcceptsRecordsAtTheLimits)
{
    // Each graph is at an edge that must still load; the last one has a kernel 20 taps wide
    // against an 8-bin frame.
    std::vector<ModelCase> const accepted = {
        {"bias_of_exactly_the_outputs",
         [](ModelBuilder& m) {
             // One output channel and exactly one bias value.
             m.addConv("last", "input", with(conv({1, 1, 1, 1}, 1), [](ConvParams& p) { p.bias = TensorRecord::filled({1}, 2.0f); }));
         }},
        {"longer_bias_of_any_shape",
         [](ModelBuilder& m) {
             // Six bias values for one output channel.
             m.addTransposedConv("last", "input",
                                 with(conv({1, 1, 1, 1}, 1), [](ConvParams& p) { p.bias = TensorRecord::filled({2, 3}, 2.0f); }));
         }},
        {"bias_record_without_values",
         [](ModelBuilder& m) {
             // Dims {4, 0} with no values: a bias of zero elements.
             m.addConv("last", "input", with(conv({1, 1, 1, 1}, 1), [](ConvParams& p) { p.bias = TensorRecord{{4, 0}, {}}; }));
         }},
        {"strides_halved_twice_then_quadrupled",
         [](ModelBuilder& m) {
             // The rate is 1/2 after a, times 4 gives 2 after b, and halving again gives 1 at
             // last, so the graph ends at the input rate.
             m.addConv("a", "input", conv({1, 1, 1, 1}, 2));
             m.addTransposedConv("b", "a", conv({1, 1, 1, 1}, 4));
             m.addConv("last", "b", conv({1, 1, 1, 1}, 2));
         }},
        {"kernel_wider_than_the_frame", [](ModelBuilder& m) { m.addConv("last", "input", conv({1, 20, 1, 1}, 1)); }},
    };
    for (ModelCase const& c : accepted)
        EXPECT_TRUE(loads(c)) << c.name;
}

// Frame shapes straight from the rules, without files large enough to reach the limits.
TEST(ConvLayerModelTest, FrameShapesFollowStridesAndStayWithinTheSizeLimit)
{
    // The layers find their "input" source through this map, so no model or file is needed.
    LayerMap layers{{"input", std::make_shared<InputLayer>()}};
    std::int32_t const limit = INT_MAX / 4;  // elements a 32-bit byte count can copy

    // Kernel [2, 3, 1, 5], time stride 3, width stride 2.
    ConvLayer down(layers, test::convRecord(conv({2, 3, 1, 5}, 3, 0, 2)));
    FrameRate const third{3, 1};
    // Width 9 / 2 = 4 with 5 output channels; the default rate times stride 3 is {3, 1}, and an
    // input rate of {1, 3} times 3 gives back the default {}.
    EXPECT_EQ(down.deriveFrameShape(std::vector{FrameShape{9, 1, {}}}), (FrameShape{4, 5, third}));
    EXPECT_EQ(down.deriveFrameShape(std::vector{FrameShape{9, 1, {1, 3}}}), (FrameShape{4, 5, {}}));
    EXPECT_EQ(down.deriveFrameShape(std::vector{FrameShape{9, 2, {}}}), std::nullopt);  // kernel reads 1 channel
    // The history holds 2 frames of the input.
    EXPECT_TRUE(down.deriveFrameShape(std::vector{FrameShape{limit / 2, 1, {}}}));
    // 2 * (limit / 2 + 1) values exceed limit, so the history could not be copied and the shape is
    // refused.
    EXPECT_EQ(down.deriveFrameShape(std::vector{FrameShape{limit / 2 + 1, 1, {}}}), std::nullopt);
    // INT_MAX times the stride of 3 does not fit in an int.
    EXPECT_EQ(down.deriveFrameShape(std::vector{FrameShape{9, 1, {INT_MAX, 1}}}), std::nullopt);  // rate overflows

    // Transposed kernel [3, 4, 2, 1]: one input channel and two outputs, with time and width
    // stride 2.
    TransposedConvLayer up(layers, test::convRecord(conv({3, 4, 2, 1}, 2, 0, 2)));
    // Width 4 * 2 = 8 with 2 channels, and the rate {3, 1} divided by 2 is {3, 2}.
    EXPECT_EQ(up.deriveFrameShape(std::vector{FrameShape{4, 1, third}}), (FrameShape{8, 2, {3, 2}}));
    // Three input channels against a kernel that reads one.
    EXPECT_EQ(up.deriveFrameShape(std::vector{FrameShape{4, 3, {}}}), std::nullopt);
    // The ring holds max(kT, sT) = 3 output frames of twice the width and 2 channels.
    std::int32_t const widest = limit / 12;
    // 3 frames * (2 * widest) * 2 channels = 12 * widest stays within limit; widest + 1 goes past
    // it.
    EXPECT_TRUE(up.deriveFrameShape(std::vector{FrameShape{widest, 1, {}}}));
    EXPECT_EQ(up.deriveFrameShape(std::vector{FrameShape{widest + 1, 1, {}}}), std::nullopt);
}

} // namespace
} // namespace quorv
