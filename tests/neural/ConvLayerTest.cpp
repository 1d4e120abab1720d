/*
 * Checks ConvLayer against the plain-loop convolution from ConvLayerProbes.h, bit for bit, over a
 * table of kernel shapes, strides, dilations and delays, and then pins single behaviours: zeros
 * before the stream start, the output schedule, several frames in one push, an empty push, the
 * centred width axis, when the bias is added, dilation expansion and latency. Every test goes
 * through a ConvRig. The layer is built from a serialized record inside a LayerHarness, frames go
 * in with harness.push and come back with take, and a Probe attached to the layer records each
 * push as P and each trigger as T.
 */
#include "ConvLayerProbes.h"

#include "neural/layers/ConvLayer.h"
#include "support/LayerHarness.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <utility>

namespace quorv {
namespace {

using modelwriter::ConvParams;
using modelwriter::TensorRecord;
using test::convRecord;
using test::Frames;
using test::LayerHarness;
using test::Probe;

// A harness around one ConvLayer, with a probe logging pushes and triggers after the output layer.
struct ConvRig {
    // The harness builds the layer from the serialized record; the probe then attaches to that
    // layer.
    explicit ConvRig(ConvParams const& params)
        : layer(harness.build<ConvLayer>(LayerType::Conv, convRecord(params)))
        , probe(layer, log)
    {
    }

    // harness is declared before layer, and log before probe, because members are initialized in
    // declaration order: layer needs harness and probe keeps a reference to log.
    LayerHarness harness;
    ConvLayer& layer;
    std::string log;
    Probe probe;
};

struct ConvCase : test::ConvShape {
    int biasLength;  // 0: empty bias
    char const* name;
};

// The rows include a negative delay, a kernel wider than the frame (7 taps, width 4) and a bias
// longer than the outputs (5 values, 2 channels); the output width is width / sF rounded down,
// e.g. 9 / 2 = 4.
std::vector<ConvCase> const convCases = {
    // kT kF ci co sT sF dT dF delay width biasLength
    {3, 3, 2, 3, 1, 1, 1, 1, 0, 8, 3, "plain"},
    {2, 4, 3, 2, 2, 2, 1, 1, 1, 9, 0, "both_strides_and_delay"},
    {2, 3, 1, 2, 1, 2, 2, 2, 0, 11, 2, "dilated_both_ways"},
    {4, 1, 2, 1, 3, 1, 1, 1, -1, 5, 1, "stride_3_negative_delay"},
    {1, 5, 2, 2, 1, 3, 1, 1, 3, 16, 2, "width_stride_3_delay_3"},
    {3, 2, 2, 2, 2, 1, 3, 1, 2, 6, 2, "even_kernel_time_dilation"},
    {2, 7, 1, 1, 1, 1, 1, 1, 0, 4, 1, "kernel_wider_than_frame"},
    {1, 3, 2, 2, 2, 2, 1, 3, 0, 10, 5, "width_dilation_longer_bias"},
};

struct RandomConv {
    // The same seed gives the same parameters, and the generator is kept so input frames drawn
    // afterwards continue the same sequence.
    explicit RandomConv(ConvCase const& c, unsigned seed = 7)
        : generator(seed)
    {
        TensorRecord weights = test::randomTensor({c.kT, c.kF, c.ci, c.co}, generator);
        // An empty bias draws nothing from the generator.
        TensorRecord bias = c.biasLength > 0 ? test::randomTensor({c.biasLength}, generator) : TensorRecord::empty();
        params = test::convParams(c, std::move(weights), std::move(bias));
    }

    std::mt19937 generator;
    ConvParams params;
};

TEST(ConvLayerTest, MatchesTheDirectFormulaBitForBit)
{
    for (ConvCase const& c : convCases) {
        SCOPED_TRACE(c.name);
        RandomConv random(c);
        ConvRig rig(random.params);
        Frames const input = test::randomFrames(14, c.width * c.ci, random.generator);

        Frames const expected = test::plainConvolution(c, random.params.weights.values, random.params.bias.values, input);
        // The chunk sizes 1, 3, 2, 1, 4 repeat, so chunk boundaries land at different stride
        // phases; a bit-for-bit match also requires the loop version's order of additions.
        testing::expectSameFrames(test::pushInChunks(rig.harness, input, c.width, c.ci, {1, 3, 2, 1, 4}), expected);

        // One event per input frame: P where convOutputAt holds, T otherwise.
        std::string expectedLog;
        for (int f = 0; f < static_cast<int>(input.size()); ++f)
            expectedLog += test::convOutputAt(c, f) ? 'P' : 'T';
        EXPECT_EQ(rig.log, expectedLog);
        // Each push to the consumer carries exactly one frame.
        for (auto const& shape : rig.probe.shapes)
            EXPECT_EQ(shape, (Tensor<float>::Shape{1, c.width / c.sF, c.co}));
    }
}

TEST(ConvLayerTest, ResetGivesWhatANewLayerGives)
{
    // These cases have time strides 2, 3 and 2 with delays 1, -1 and 2; the 5 warm-up frames stop
    // partway through a stride, so a reset that kept the frame count would shift which frames give
    // output.
    for (ConvCase const& c : {convCases[1], convCases[3], convCases[5]}) {
        SCOPED_TRACE(c.name);
        RandomConv random(c);
        Frames const warmUp = test::randomFrames(5, c.width * c.ci, random.generator);
        Frames const input = test::randomFrames(9, c.width * c.ci, random.generator);

        ConvRig used(random.params);
        test::pushInChunks(used.harness, warmUp, c.width, c.ci, {2});
        // reset must keep the history's shape and set frameCount back to 0.
        Tensor<float>::Shape const historyShape = used.layer.history.shape;
        used.layer.reset();
        // Only the events after the reset are compared.
        used.log.clear();
        EXPECT_EQ(used.layer.history.shape, historyShape);
        EXPECT_EQ(used.layer.frameCount, 0);

        ConvRig fresh(random.params);
        EXPECT_EQ(test::pushInChunks(used.harness, input, c.width, c.ci, {3}),
                  test::pushInChunks(fresh.harness, input, c.width, c.ci, {3}));
        EXPECT_EQ(used.log, fresh.log);
    }
}

// One scalar channel; time taps 1, 10, 100 from the oldest frame to the newest; frames 1, 2, 3, ...
TEST(ConvLayerTest, FirstOutputSeesZerosBeforeTheStreamStart)
{
    ConvRig rig({TensorRecord{{3, 1, 1, 1}, {1.0f, 10.0f, 100.0f}}});
    std::vector<float> outputs;
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f}) {
        EXPECT_TRUE(rig.harness.push(test::tensorOf({1, 1, 1}, {x})));
        outputs.push_back(rig.harness.take().at(0).at(0));
    }
    // Push 1 sees 0, 0, 1 and gives 100; push 2 gives 1 * 10 + 2 * 100 = 210; push 4 gives 2 + 30
    // + 400 = 432.
    EXPECT_EQ(outputs, (std::vector<float>{100.0f, 210.0f, 321.0f, 432.0f}));
}

struct ScheduleCase {
    int stride;
    int delay;
    int frames;
    char const* events;  // per input frame: P an output frame pushed, T a trigger
};

// An output goes out at input frame f when f >= delay and f - delay is a multiple of the stride;
// e.g. stride 3 with delay -1 gives frames 2 and 5, and stride 2 with delay -3 gives frames 1 and
// 3.
TEST(ConvLayerTest, OutputScheduleFollowsStrideAndDelay)
{
    ScheduleCase const cases[] = {
        {1, 0, 4, "PPPP"},       {2, 0, 5, "PTPTP"},      {2, 1, 6, "TPTPTP"},
        {1, 3, 10, "TTTPPPPPPP"}, {3, -1, 6, "TTPTTP"},   {3, 4, 8, "TTTTPTTP"},
        {2, -3, 4, "TPTP"},
    };
    for (ScheduleCase const& c : cases) {
        SCOPED_TRACE(::testing::Message() << "stride " << c.stride << ", delay " << c.delay);
        ConvParams params{TensorRecord::filled({1, 1, 1, 1}, 1.0f)};
        params.timeStride = static_cast<std::int8_t>(c.stride);
        params.delay = static_cast<std::int8_t>(c.delay);
        ConvRig rig(params);
        for (int f = 0; f < c.frames; ++f) {
            // The push answers true exactly when this frame sent an output frame on.
            bool const answered = rig.harness.push(test::tensorOf({1, 1, 1}, {1.0f}));
            EXPECT_EQ(answered, c.events[f] == 'P') << "frame " << f;
        }
        EXPECT_EQ(rig.log, c.events);
    }
}

TEST(ConvLayerTest, SeveralFramesInOnePushGiveOneConsumerCallPerOutput)
{
    ConvParams params{TensorRecord::filled({2, 3, 2, 4}, 0.5f)};
    params.widthStride = 2;
    params.timeStride = 2;
    ConvRig rig(params);
    std::mt19937 generator(3);
    // Three frames of width 7 with 2 channels in one tensor; with stride 2, frames 0 and 2 give
    // output of shape [1, 7 / 2 = 3, 4], and the push answers true.
    EXPECT_TRUE(rig.harness.push(test::stacked(test::randomFrames(3, 7 * 2, generator), 0, 3, 7, 2)));
    EXPECT_EQ(rig.log, "PTP");
    EXPECT_EQ(rig.probe.shapes, (std::vector<Tensor<float>::Shape>(2, {1, 3, 4})));
    EXPECT_EQ(rig.harness.take().size(), 2u);
}

TEST(ConvLayerTest, PushOfNoFramesCreatesTheHistory)
{
    ConvRig rig({TensorRecord::filled({3, 1, 2, 1}, 1.0f)});
    // A push of zero frames sizes the history from the frame's width and channels: 3 kernel frames
    // of [5, 2], 30 zeros, with no output and no trigger.
    EXPECT_FALSE(rig.harness.push(Tensor<float>(Tensor<float>::Shape{0, 5, 2})));
    EXPECT_EQ(rig.layer.history.shape, (Tensor<float>::Shape{3, 5, 2}));
    EXPECT_EQ(test::valuesOf(rig.layer.history), std::vector<float>(30, 0.0f));
    EXPECT_EQ(rig.layer.frameCount, 0);
    EXPECT_EQ(rig.log, "");
}

// Links of a one-channel layer with width taps 1, 2, 4, ... (see oneHotLinks).
std::set<test::Link> widthLinks(int kernelWidth, int stride, int width)
{
    // One time tap makes each output depend only on the frame just pushed; taps 1, 2, 4, ... let
    // each nonzero output name the tap that produced it.
    ConvParams params{TensorRecord{{1, kernelWidth, 1, 1}, test::powersOfTwo(kernelWidth)}};
    params.widthStride = static_cast<std::int8_t>(stride);
    ConvRig rig(params);
    return test::oneHotLinks(width, [&](std::vector<float> const& frame) {
        rig.harness.push(test::tensorOf({1, width, 1}, frame));
        return rig.harness.take().at(0);
    });
}

TEST(ConvLayerTest, WidthAxisIsCentredAndStopsAtTheBound)
{
    using Links = std::set<std::pair<int, int>>;  // (input position, tap)
    auto const atOutput = [](std::set<test::Link> const& links, int o) { return test::linksAt(links, &test::Link::output, o); };

    auto const k3s1 = widthLinks(3, 1, 8);
    // For k3s1, x0 = -((3 - 1) / 2) = -1 and reads stop at 8 - 3 = 5; output 6 starts at 5, so
    // only tap 0 fits, and output 7 starts past the bound.
    EXPECT_EQ(atOutput(k3s1, 0), (Links{{0, 1}, {1, 2}}));
    EXPECT_EQ(atOutput(k3s1, 3), (Links{{2, 0}, {3, 1}, {4, 2}}));
    EXPECT_EQ(atOutput(k3s1, 5), (Links{{4, 0}, {5, 1}}));
    EXPECT_EQ(atOutput(k3s1, 6), (Links{{5, 0}}));
    EXPECT_EQ(atOutput(k3s1, 7), Links{});  // only the bias

    // For k3s2 on width 9, x0 = 0, there are 4 outputs, and reads stop at 9 - 3 = 6.
    auto const k3s2 = widthLinks(3, 2, 9);
    EXPECT_EQ(atOutput(k3s2, 0), (Links{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(atOutput(k3s2, 2), (Links{{4, 0}, {5, 1}, {6, 2}}));
    EXPECT_EQ(atOutput(k3s2, 3), (Links{{6, 0}}));
    for (test::Link const& link : k3s2)
        EXPECT_LT(link.input, 7) << "input positions 7 and 8 are never read";

    auto const k4s2 = widthLinks(4, 2, 8);  // x0 = -1
    EXPECT_EQ(atOutput(k4s2, 0), (Links{{0, 1}, {1, 2}, {2, 3}}));
    // Output 2 starts at -1 + 4 = 3, and the bound 8 - 4 = 4 admits only taps 0 and 1.
    EXPECT_EQ(atOutput(k4s2, 2), (Links{{3, 0}, {4, 1}}));
    EXPECT_EQ(atOutput(k4s2, 3), Links{});

    std::set<test::Link> diagonal;
    for (int p = 0; p < 5; ++p)
        diagonal.insert({p, p, 0});
    // A one-tap kernel has x0 = 0, so each output reads only its own position.
    EXPECT_EQ(widthLinks(1, 1, 5), diagonal);
}

TEST(ConvLayerTest, BiasIsAddedToEveryPositionAfterTheTaps)
{
    // Three taps of 1 per output channel, with bias 1 and -4; x0 = -1, so positions 0 and 1 both
    // read input positions 0 and 1.
    ConvParams params{TensorRecord::filled({1, 3, 1, 2}, 1.0f), TensorRecord{{2}, {1.0f, -4.0f}}};
    ConvRig rig(params);
    float const big = 1e8f;
    rig.harness.push(test::tensorOf({1, 4, 1}, {big, -big, 2.0f, 3.0f}));
    // Positions 0 and 1 sum big - big = 0 before the bias; adding the bias first would lose it.
    // Position 2 reads only input position 1, position 3 nothing.
    EXPECT_EQ(rig.harness.take().at(0),
              (std::vector<float>{1.0f, -4.0f, 1.0f, -4.0f, 1.0f + -big, -4.0f + -big, 1.0f, -4.0f}));
}

struct DilationCase {
    int dT, dF;
    Tensor<float>::Shape expandedShape;
    std::vector<std::pair<int, int>> zeroTaps;  // (time, width) taps that hold zeros
};

TEST(ConvLayerTest, DilationSpreadsTheStoredTaps)
{
    DilationCase const cases[] = {
        {1, 1, {2, 3, 2, 3}, {}},
        {1, 2, {2, 5, 2, 3}, {{0, 1}, {0, 3}, {1, 1}, {1, 3}}},
        {2, 1, {3, 3, 2, 3}, {{1, 0}, {1, 1}, {1, 2}}},
        {3, 2, {4, 5, 2, 3}, {{0, 1}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 0}, {2, 1}, {2, 2},
                              {2, 3}, {2, 4}, {3, 1}, {3, 3}}},
    };
    TensorRecord const stored = TensorRecord::ramp({2, 3, 2, 3}, 1.0f);  // block (i, j) holds 6 distinct values
    for (DilationCase const& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dilations " << c.dT << ", " << c.dF);
        ConvParams params{stored};
        params.timeDilation = static_cast<std::int8_t>(c.dT);
        params.widthDilation = static_cast<std::int8_t>(c.dF);
        ConvRig rig(params);
        ConvLayer const& layer = rig.layer;
        // The expanded shape is (kT - 1) * dT + 1 by (kF - 1) * dF + 1, e.g. dT 3 and dF 2 give 4
        // by 5.
        ASSERT_EQ(layer.weights.shape, c.expandedShape);
        EXPECT_EQ((Tensor<float>::Shape{layer.kernelTime, layer.kernelWidth, layer.inChannels, layer.outChannels}),
                  c.expandedShape);

        // Filled with -1 so any block that is neither placed nor zeroed shows up; each block is ci
        // * co = 6 values.
        std::vector<float> expected(static_cast<std::size_t>(layer.weights.size()), -1.0f);
        auto block = [&](int t, int k) { return static_cast<std::size_t>((t * c.expandedShape[1] + k) * 6); };
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                std::copy_n(stored.values.begin() + (i * 3 + j) * 6, 6, expected.begin() + static_cast<std::ptrdiff_t>(block(i * c.dT, j * c.dF)));
        for (auto const& [t, k] : c.zeroTaps)
            std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(block(t, k)), 6, 0.0f);
        EXPECT_EQ(test::valuesOf(layer.weights), expected);  // no -1 left: every block is placed or zero
    }
}

TEST(ConvLayerTest, LatencyCountsTheDelayInInputFramesAndScalesTheConsumers)
{
    ConvParams params{TensorRecord::filled({1, 1, 1, 1}, 1.0f)};
    params.timeStride = 2;
    params.delay = 1;
    ConvRig rig(params);
    // The delay counts as delay times frames per step: 1 * 1 = 1 and 1 * 3 = 3; the consumer is
    // asked with frames per step times the stride 2, which is 2 and then 6.
    EXPECT_EQ(rig.layer.measureLatency(1), 1);
    EXPECT_EQ(rig.layer.measureLatency(3), 3);
    EXPECT_EQ(rig.probe.askedWith, (std::vector<int>{2, 6}));

    rig.probe.latency = 5;
    // The delay's 1 plus the consumer's 5.
    EXPECT_EQ(rig.layer.measureLatency(1), 6);
    rig.probe.latency = -5;  // consumers below 0 count as 0
    EXPECT_EQ(rig.layer.measureLatency(1), 1);

    params.delay = -2;
    ConvRig ahead(params);
    // -2 * 2 = -4, and the consumer adds 0.
    EXPECT_EQ(ahead.layer.measureLatency(2), -4);
}

} // namespace
} // namespace quorv
