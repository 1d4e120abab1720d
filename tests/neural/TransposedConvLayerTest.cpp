#include "ConvLayerProbes.h"

#include "neural/InputLayer.h"
#include "neural/kernels/TransposedConvKernels.h"
#include "neural/kernels/TransposedConvWeights.h"
#include "neural/layers/TransposedConvLayer.h"
#include "support/AwkwardValues.h"
#include "support/InstructionSetPaths.h"
#include "support/LayerHarness.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace quorv {
namespace {

using modelwriter::ConvParams;
using modelwriter::TensorRecord;
using test::convRecord;
using test::Frames;
using test::Probe;

// One TransposedConvLayer fed by an input layer, with probes as its consumers that answer as told.
struct TransposedRig {
    explicit TransposedRig(ConvParams const& params, std::vector<bool> const& answers = {false})
    {
        layers["input"] = input;
        layer = std::make_shared<TransposedConvLayer>(layers, convRecord(params));
        for (bool answer : answers)
            probes.push_back(std::make_unique<Probe>(*layer, log, answer));
    }

    bool push(Tensor<float> const& frames) { return input->push(frames, nullptr); }
    bool pushScalar(float x) { return push(test::tensorOf({1, 1, 1}, {x})); }
    Probe& probe() { return *probes.front(); }

    LayerMap layers;
    std::shared_ptr<InputLayer> input = std::make_shared<InputLayer>();
    std::shared_ptr<TransposedConvLayer> layer;
    std::string log;
    std::vector<std::unique_ptr<Probe>> probes;
};

struct TransposedCase {
    char const* name;
    int kT, kF, ci, co;
    int sT, sF, delay;
    int width;
    int biasLength;  // 0: empty bias
    int timeDilation = 1;  // read and kept, never used
    int widthDilation = 1;
};

std::vector<TransposedCase> const transposedCases = {
    {"taps_overlap_in_time", 3, 3, 2, 3, 1, 1, 0, 6, 3},
    {"stride_2_kernel_4", 4, 4, 2, 2, 2, 2, 0, 4, 2},
    {"stride_equals_kernel_delay_1", 2, 3, 3, 1, 2, 1, 1, 5, 0},
    {"stride_above_kernel", 1, 2, 1, 2, 3, 3, 0, 3, 2},
    {"delay_5", 2, 1, 2, 2, 2, 1, 5, 4, 2},
    {"negative_delay_longer_bias", 3, 5, 2, 2, 1, 2, -2, 6, 4},
    {"kernel_wider_than_output", 2, 9, 1, 1, 1, 1, 0, 4, 1},
    {"kernel_5_stride_3_delay_2", 5, 3, 2, 2, 3, 2, 2, 5, 2},
};

// The transposed convolution written out from its definition: output time tau at output
// position P and channel o sums, over the input frames m with t = tau - m * sT in [0, kT) (oldest
// first) and the input positions p (ascending) with k = P - x0 - p * sF in [0, kF), the dot
// product of kernel row [t][k][o] with input frame m at p; only P in [0, sF * w - kF] receive
// any. Each input frame completes the output times m * sT ... m * sT + sT - 1; those below the
// delay are dropped. Returns the completed frames of every input frame.
std::vector<Frames> directTransposed(TransposedCase const& c, TensorRecord const& weights, TensorRecord const& bias,
                                     Frames const& input)
{
    int const outputWidth = c.sF * c.width;
    int const x0 = -((c.kF - c.sF) / 2);
    auto weight = [&](int t, int k, int o, int ch) {
        return weights.values[static_cast<std::size_t>(((t * c.kF + k) * c.co + o) * c.ci + ch)];
    };
    std::vector<Frames> completed;
    for (int m = 0; m < static_cast<int>(input.size()); ++m) {
        Frames frames;
        for (int tau = m * c.sT; tau < (m + 1) * c.sT; ++tau) {
            if (tau < c.delay)
                continue;
            std::vector<float> out(static_cast<std::size_t>(outputWidth * c.co), 0.0f);
            for (int P = 0; P <= outputWidth - c.kF; ++P) {
                for (int o = 0; o < c.co; ++o) {
                    float& sum = out[static_cast<std::size_t>(P * c.co + o)];
                    for (int source = 0; source <= m; ++source) {
                        int const t = tau - source * c.sT;
                        if (t < 0 || t >= c.kT)
                            continue;
                        // Every input position that can reach P, and a few more.
                        int const pFirst = std::max(0, (P - x0 - c.kF) / c.sF - 1);
                        int const pLast = std::min(c.width - 1, (P - x0) / c.sF + 1);
                        for (int p = pFirst; p <= pLast; ++p) {
                            int const k = P - x0 - p * c.sF;
                            if (k < 0 || k >= c.kF)
                                continue;
                            float dot = 0.0f;
                            for (int ch = 0; ch < c.ci; ++ch)
                                dot = dot + weight(t, k, o, ch) * input[static_cast<std::size_t>(source)][static_cast<std::size_t>(p * c.ci + ch)];
                            sum = dot + sum;
                        }
                    }
                }
            }
            if (!bias.values.empty())
                for (int P = 0; P < outputWidth; ++P)
                    for (int o = 0; o < c.co; ++o) {
                        float& v = out[static_cast<std::size_t>(P * c.co + o)];
                        v = bias.values[static_cast<std::size_t>(o)] + v;
                    }
            frames.push_back(std::move(out));
        }
        completed.push_back(std::move(frames));
    }
    return completed;
}

ConvParams randomParams(TransposedCase const& c, std::mt19937& generator)
{
    TensorRecord weights = test::randomTensor({c.kT, c.kF, c.co, c.ci}, generator);
    TensorRecord bias = c.biasLength > 0 ? test::randomTensor({c.biasLength}, generator) : TensorRecord::empty();
    test::ConvShape const shape{c.kT, c.kF, c.ci, c.co, c.sT, c.sF, c.timeDilation, c.widthDilation, c.delay, c.width};
    return test::convParams(shape, std::move(weights), std::move(bias));
}

// Shapes across the scatter's blocking, fed awkward values several frames at a time, with the
// time strides, delays, dilations and wide input channels that the sweep of edges below leaves
// out: kernel width times output channels at every remainder of 4, 8 and 16 lanes and from one to
// nine vectors, position counts at many remainders of the position tiles, and single output
// channels (laid out along the positions, a tile of up to 80 at a time) with width strides 1, 2
// and 4, up to three blocks of four width taps and input channels in and beside squares of 16.
// Widths below the kernel give frames of bias only. A single output channel 31 wide ends one
// value short of whole vectors on every path, where a bias loop that runs one vector too far
// would pass the end of the frame.
std::vector<TransposedCase> const blockingCases = {
    {"taps_2_one_input_channel", 1, 1, 1, 2, 1, 1, 0, 9, 2},
    {"single_output_stride_3", 2, 3, 5, 1, 1, 3, 0, 7, 1, 2, 1},
    {"taps_4", 1, 2, 3, 2, 2, 2, 1, 13, 0},
    {"single_output_stride_3_kernel_5", 1, 5, 7, 1, 1, 3, -1, 11, 1},
    {"taps_6_delay_2", 3, 3, 2, 2, 1, 1, 2, 12, 3, 1, 2},
    {"taps_7", 2, 1, 9, 7, 2, 1, 0, 17, 7},
    {"taps_8_dilated", 1, 4, 4, 2, 1, 2, 0, 6, 2, 3, 3},
    {"taps_9_time_stride_3", 2, 3, 6, 3, 3, 2, 0, 19, 3},
    {"taps_10", 1, 2, 10, 5, 1, 1, 0, 23, 5},
    {"taps_11_stride_above_kernel", 4, 1, 11, 11, 2, 3, 3, 5, 11},
    {"taps_12", 1, 4, 12, 3, 1, 3, 0, 8, 0},
    {"taps_13", 2, 1, 13, 13, 1, 2, 0, 24, 13},
    {"taps_14_negative_delay", 1, 2, 14, 7, 2, 2, -2, 25, 7},
    {"taps_15", 1, 3, 15, 5, 1, 1, 0, 29, 5},
    {"taps_16", 2, 1, 16, 16, 1, 1, 1, 31, 16},
    {"taps_17", 1, 1, 17, 17, 1, 2, 0, 37, 17},
    {"taps_33", 2, 3, 29, 11, 2, 2, 0, 41, 11},
    {"taps_128_like_the_first_upsampling", 2, 4, 64, 32, 2, 2, 0, 20, 32},
    {"taps_65", 1, 5, 31, 13, 1, 2, 0, 47, 13},
    {"taps_140_seventy_outputs", 2, 2, 33, 70, 1, 2, 1, 49, 70},
    {"taps_93_time_stride_3", 1, 3, 47, 31, 3, 1, 0, 50, 31},
    {"taps_63_seventy_inputs", 1, 7, 70, 9, 1, 2, 0, 13, 9},
    {"taps_64_four_positions", 1, 1, 32, 64, 1, 1, 0, 4, 64},
    {"taps_94_three_positions", 1, 2, 8, 47, 1, 3, 0, 3, 47},
    {"width_below_kernel", 2, 5, 3, 4, 1, 1, 0, 3, 4},
    {"one_position_below_kernel", 1, 3, 5, 3, 1, 2, 0, 1, 3},
    {"single_output_like_the_second_upsampling", 1, 4, 64, 1, 1, 2, 0, 40, 1},
    {"single_output_single_tap", 1, 1, 1, 1, 1, 1, 0, 16, 1},
    {"single_output_kernel_9", 2, 9, 17, 1, 1, 1, 0, 81, 1, 2, 2},
    {"single_output_kernel_5_stride_2", 1, 5, 3, 1, 2, 2, 1, 50, 1},
    {"single_output_kernel_3_stride_2", 2, 3, 9, 1, 1, 2, 0, 45, 1},
    {"single_output_kernel_6_stride_4", 1, 6, 2, 1, 1, 4, 0, 100, 0},
    {"single_output_kernel_1_stride_4", 3, 1, 5, 1, 1, 4, 0, 33, 1},
    {"single_output_below_kernel", 1, 3, 2, 1, 1, 2, 0, 1, 1},
    {"single_output_kernel_7_stride_4_seventy_inputs", 1, 7, 70, 1, 1, 4, 0, 64, 1},
    {"single_output_kernel_2_time_stride_2", 2, 2, 31, 1, 2, 1, 0, 97, 1},
    {"single_output_kernel_8_stride_2", 1, 8, 16, 1, 1, 2, 0, 48, 1},
    {"single_output_one_below_whole_vectors", 1, 3, 4, 1, 1, 1, 0, 31, 1},
};

// Cases with the values of one table, fed in chunks of frames.
struct CaseTable {
    std::vector<TransposedCase> const& cases;
    unsigned seed;
    int frames;
    std::vector<std::size_t> chunks;
    bool awkward;  // signed zeros, and about one output in four meeting an infinity, a NaN, a huge or a subnormal value
};

// Every frame alike, bit for bit (any NaN matching any NaN), as soon as the input frame that
// completes it is pushed.
TEST(TransposedConvLayerTest, MatchesTheDirectFormulaBitForBitOnEveryPath)
{
    CaseTable const tables[] = {
        {transposedCases, 11, 14, {1, 3, 2, 1, 4, 3}, false},
        {blockingCases, 23, 7, {1, 1, 3, 2}, true},  // the first frames alone, then several at once
    };
    for (CaseTable const& table : tables)
        for (TransposedCase const& c : table.cases) {
            SCOPED_TRACE(c.name);
            std::mt19937 generator(table.seed);
            ConvParams params = randomParams(c, generator);
            Frames input;
            if (table.awkward) {
                int const specialEvery = 4 * c.kT * c.kF * c.ci;
                auto const awkward = [&](int count) {
                    return testing::awkwardValues(static_cast<std::size_t>(count), generator, specialEvery);
                };
                params.weights.values = awkward(c.kT * c.kF * c.co * c.ci);
                if (!params.bias.values.empty())
                    params.bias.values = awkward(c.biasLength);
                for (int f = 0; f < table.frames; ++f)
                    input.push_back(awkward(c.width * c.ci));
            } else {
                input = test::randomFrames(table.frames, c.width * c.ci, generator);
            }
            std::vector<Frames> const expected = directTransposed(c, params.weights, params.bias, input);

            testing::forEachPath([&](isa::Path) {
                // A consumer that never reaches the output layer takes every completed frame at once.
                TransposedRig rig(params);
                std::size_t next = 0;
                for (std::size_t count : table.chunks) {
                    SCOPED_TRACE(::testing::Message() << "input frames " << next << " to " << next + count - 1);
                    EXPECT_FALSE(rig.push(test::stacked(input, next, count, c.width, c.ci)));
                    Frames completed;
                    for (std::size_t m = next; m < next + count; ++m)
                        completed.insert(completed.end(), expected[m].begin(), expected[m].end());
                    next += count;
                    testing::expectSameFrames(rig.probe().frames, completed);
                    rig.probe().frames.clear();
                }
                EXPECT_TRUE(rig.layer->pendingFrames.empty());
                for (auto const& shape : rig.probe().shapes)
                    EXPECT_EQ(shape, (Tensor<float>::Shape{1, c.sF * c.width, c.co}));
            });
        }
}

// Shapes at every edge of the scatter's blocking, for the sweep below:
// - one output channel at width strides 1, 2 and 4 (laid out along positions): every width from 1
//   to beyond two of the widest path's tiles plus a vector, so that the last vector of positions
//   falls at every remainder of each path's vector and tile; with the two widest kernels, input
//   channels one either side of a square of the widest vector, so that the tile's squares and
//   remainders are laid out at every width and a channel count one short of a square is met on
//   every path, and few otherwise;
// - output channels on either side of each path's vector width, and one output channel at width
//   stride 3 (laid out across taps and channels): the kernel width times them falls at many
//   remainders of the vectors, and every width to beyond two tiles of positions;
// - every width tap count of one to three blocks and every width stride from 1 to 4.
// Two time taps at time stride 2 keep a ring of two rows: one input frame writes both, the last
// row of the allocation included, and completes both.
std::vector<TransposedCase> edgeShapes()
{
    using namespace kernels::transposedconv;
    std::vector<TransposedCase> shapes;
    auto const add = [&](int co, int ci, int sF, int kF, int width) {
        shapes.push_back({"", 2, kF, ci, co, 2, sF, 0, width, co});
    };
    std::vector<int> acrossChannels;
    for (int lanes = widestLanes; lanes >= 4; lanes /= 2)
        acrossChannels.insert(acrossChannels.end(), {lanes - 1, lanes + 1});
    for (int sF = 1; sF <= 4; ++sF)
        for (int kF = 1; kF <= 3 * tapsPerBlock; ++kF) {
            if (alongPositions(1, sF)) {
                int const ci = kF == 3 * tapsPerBlock ? widestLanes + 1 : kF == 3 * tapsPerBlock - 1 ? widestLanes - 1 : 2;
                for (int width = 1; width <= 2 * tileColumns + widestLanes + 1; ++width)
                    add(1, ci, sF, kF, width);
            } else {
                for (int width = 1; width <= 2 * acrossTilePositions + 1; ++width)
                    add(1, 2, sF, kF, width);
            }
            for (int co : acrossChannels)
                for (int width = 1; width <= 2 * acrossTilePositions + 1; ++width)
                    add(co, 2, sF, kF, width);
        }
    return shapes;
}

// Every shape at the edges of the blocking, on every path, bit for bit: a fast path taken one
// position, tap or vector too far either changes an output or, with buffers of exact size,
// touches memory that the sanitizer build reports. The sweep stops at the first shape that fails.
TEST(TransposedConvLayerTest, EveryShapeAtTheEdgesOfTheBlockingMatchesTheDirectFormula)
{
    std::vector<isa::Path> const paths = testing::supportedPaths();
    std::mt19937 generator(31);
    for (TransposedCase const& c : edgeShapes()) {
        ConvParams const params = randomParams(c, generator);
        Frames const input = test::randomFrames(1, c.width * c.ci, generator);
        Frames const expected = directTransposed(c, params.weights, params.bias, input).front();
        // One push, the largest, so that every buffer has its exact size from the start; a reset
        // layer gives what a new one gives, so one layer serves every path.
        TransposedRig rig(params);
        Tensor<float> const frames = test::stacked(input, 0, 1, c.width, c.ci);
        for (isa::Path const path : paths) {
            testing::ScopedPath const forced(path);
            rig.layer->reset();
            rig.probe().frames.clear();
            rig.push(frames);
            // Tens of thousands of runs: the trace is made only for a failure.
            if (testing::sameFrames(rig.probe().frames, expected))
                continue;
            SCOPED_TRACE(::testing::Message() << isa::name(path) << " path, kF " << c.kF << ", ci " << c.ci << ", co "
                                              << c.co << ", width stride " << c.sF << ", width " << c.width);
            testing::expectSameFrames(rig.probe().frames, expected);
        }
        if (HasFailure())
            return;
    }
}

struct ScalarCase {
    char const* name;
    int kT, sT, delay;
    float bias;
    Frames perInputFrame;  // the single value of each frame completed by inputs 1, 2, 3
};

// One channel, one position, time taps 1, 10, 100, 1000: each output names its sources.
TEST(TransposedConvLayerTest, CompletedFramesPerInputFrame)
{
    ScalarCase const cases[] = {
        {"three_taps_stride_1", 3, 1, 0, 0.0f, {{1}, {12}, {123}}},
        {"stride_equals_kernel", 2, 2, 0, 0.0f, {{1, 10}, {2, 20}, {3, 30}}},
        {"kernel_4_stride_2_keeps_open_rows", 4, 2, 0, 0.0f, {{1, 10}, {102, 1020}, {203, 2030}}},
        {"stride_above_kernel_gives_bias_frames", 1, 3, 0, 0.5f, {{1.5f, 0.5f, 0.5f}, {2.5f, 0.5f, 0.5f}, {3.5f, 0.5f, 0.5f}}},
        {"delay_1_drops_time_0", 2, 2, 1, 0.0f, {{10}, {2, 20}, {3, 30}}},
        {"delay_5", 2, 2, 5, 0.0f, {{}, {}, {30}}},
        {"negative_delay_drops_nothing", 2, 2, -3, 0.0f, {{1, 10}, {2, 20}, {3, 30}}},
    };
    for (ScalarCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> taps;
        for (int t = 0; t < c.kT; ++t)
            taps.push_back(std::pow(10.0f, static_cast<float>(t)));
        ConvParams params{TensorRecord{{c.kT, 1, 1, 1}, taps}};
        if (c.bias != 0.0f)
            params.bias = TensorRecord{{1}, {c.bias}};
        params.timeStride = static_cast<std::int8_t>(c.sT);
        params.delay = static_cast<std::int8_t>(c.delay);
        TransposedRig rig(params);
        for (std::size_t m = 0; m < 3; ++m) {
            rig.probe().frames.clear();
            rig.pushScalar(static_cast<float>(m + 1));
            Frames expected;
            for (float v : c.perInputFrame[m])
                expected.push_back({v});
            EXPECT_EQ(rig.probe().frames, expected) << "input frame " << m;
        }
    }
}

// Links of a one-channel layer with width taps 1, 2, 4, ... (see oneHotLinks).
std::set<test::Link> scatterLinks(int kernelWidth, int stride, int width)
{
    ConvParams params{TensorRecord{{1, kernelWidth, 1, 1}, test::powersOfTwo(kernelWidth)}};
    params.widthStride = static_cast<std::int8_t>(stride);
    TransposedRig rig(params);
    return test::oneHotLinks(width, [&](std::vector<float> const& frame) {
        rig.push(test::tensorOf({1, width, 1}, frame));
        return rig.probe().frames.back();
    });
}

TEST(TransposedConvLayerTest, WidthScatterIsCentredAndStopsAtTheBound)
{
    using Links = std::set<std::pair<int, int>>;  // (output position, tap)
    auto const atInput = [](std::set<test::Link> const& links, int p) { return test::linksAt(links, &test::Link::input, p); };

    auto const k4s2 = scatterLinks(4, 2, 4);  // output width 8, x0 = -1
    EXPECT_EQ(atInput(k4s2, 0), (Links{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(atInput(k4s2, 1), (Links{{1, 0}, {2, 1}, {3, 2}, {4, 3}}));
    EXPECT_EQ(atInput(k4s2, 2), (Links{{3, 0}, {4, 1}}));
    EXPECT_EQ(atInput(k4s2, 3), Links{});
    for (test::Link const& link : k4s2)
        EXPECT_LT(link.output, 5) << "output positions 5, 6 and 7 get only the bias";

    auto const k3s1 = scatterLinks(3, 1, 5);  // x0 = -1
    EXPECT_EQ(atInput(k3s1, 0), (Links{{0, 1}, {1, 2}}));
    EXPECT_EQ(atInput(k3s1, 1), (Links{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(atInput(k3s1, 3), (Links{{2, 0}}));
    EXPECT_EQ(atInput(k3s1, 4), Links{});

    std::set<test::Link> diagonal;
    for (int p = 0; p < 4; ++p)
        diagonal.insert({p, p, 0});
    EXPECT_EQ(scatterLinks(1, 1, 4), diagonal);
}

// Stride 3 with one tap: each input frame completes three frames, 10x, then 0, 0.
ConvParams strideThree()
{
    ConvParams params{TensorRecord{{1, 1, 1, 1}, {10.0f}}};
    params.timeStride = 3;
    return params;
}

TEST(TransposedConvLayerTest, PendingFramesGoOutUntilOneReachesTheOutput)
{
    TransposedRig rig(strideThree(), {true});
    EXPECT_TRUE(rig.pushScalar(1.0f));
    EXPECT_EQ(rig.log, "P");
    EXPECT_EQ(rig.layer->pendingFrames.size(), 2u);

    EXPECT_TRUE(rig.layer->forwardFromQueue());
    EXPECT_EQ(rig.log, "PP");
    EXPECT_EQ(rig.layer->pendingFrames.size(), 1u);

    rig.pushScalar(2.0f);  // three more behind the one left: the oldest goes first
    EXPECT_EQ(rig.probe().frames, (Frames{{10}, {0}, {0}}));

    rig.probe().answer = false;  // nothing reaches the output: everything pending goes
    EXPECT_FALSE(rig.layer->forwardFromQueue());
    EXPECT_EQ(rig.probe().frames, (Frames{{10}, {0}, {0}, {20}, {0}, {0}}));
    EXPECT_TRUE(rig.layer->pendingFrames.empty());
    EXPECT_FALSE(rig.layer->forwardFromQueue());
    EXPECT_EQ(rig.log, "PPPPPP");
}

TEST(TransposedConvLayerTest, EveryConsumerGetsEachForwardedFrame)
{
    TransposedRig rig(strideThree(), {true, false});
    EXPECT_TRUE(rig.pushScalar(1.0f));
    EXPECT_EQ(rig.log, "PP");  // the second consumer too, then the release stops
    EXPECT_EQ(rig.probes[1]->frames, (Frames{{10}}));
    EXPECT_EQ(rig.layer->pendingFrames.size(), 2u);

    TransposedRig silent(strideThree(), {false, false});
    EXPECT_FALSE(silent.pushScalar(1.0f));  // frames went out, none reached the output
    EXPECT_EQ(silent.log, "PPPPPP");
}

TEST(TransposedConvLayerTest, TriggerReleasesLikeAnInputFrameThenPassesOn)
{
    TransposedRig rig(strideThree(), {true, false});
    rig.pushScalar(1.0f);
    rig.log.clear();

    rig.layer->triggerForward();
    EXPECT_EQ(rig.log, "PPTT");  // one frame to both consumers, then the trigger to both
    rig.layer->triggerForward();
    rig.layer->triggerForward();
    EXPECT_EQ(rig.log, "PPTTPPTTTT");
    EXPECT_EQ(rig.probe().frames, (Frames{{10}, {0}, {0}}));
}

TEST(TransposedConvLayerTest, ResetDropsPendingFramesAndGivesWhatANewLayerGives)
{
    TransposedCase const& c = transposedCases[7];
    std::mt19937 generator(5);
    ConvParams const params = randomParams(c, generator);
    Frames const warmUp = test::randomFrames(4, c.width * c.ci, generator);
    Frames const input = test::randomFrames(7, c.width * c.ci, generator);

    TransposedRig used(params, {true});
    used.push(test::stacked(warmUp, 0, warmUp.size(), c.width, c.ci));
    ASSERT_FALSE(used.layer->pendingFrames.empty());
    Tensor<float>::Shape const ringShape = used.layer->accumulator.shape;
    used.layer->reset();
    EXPECT_TRUE(used.layer->pendingFrames.empty());
    EXPECT_EQ(used.layer->accumulator.shape, ringShape);
    EXPECT_EQ(used.layer->frameCount, 0);
    used.probe().frames.clear();
    used.log.clear();

    TransposedRig fresh(params, {true});
    for (TransposedRig* rig : {&used, &fresh}) {
        for (std::size_t m = 0; m < input.size(); ++m) {
            rig->push(test::stacked(input, m, 1, c.width, c.ci));
            rig->layer->triggerForward();
        }
    }
    EXPECT_EQ(used.probe().frames, fresh.probe().frames);
    EXPECT_EQ(used.log, fresh.log);
}

TEST(TransposedConvLayerTest, LatencyCountsTheDelayInOutputFrames)
{
    ConvParams params{TensorRecord::filled({1, 1, 1, 1}, 1.0f)};
    params.timeStride = 2;
    TransposedRig noDelay(params);
    EXPECT_EQ(noDelay.layer->measureLatency(4), 0);
    EXPECT_EQ(noDelay.layer->measureLatency(3), 0);
    EXPECT_EQ(noDelay.probe().askedWith, (std::vector<int>{2, 1}));

    // One output frame stands for framesPerStep / sT model-input frames, and so does each
    // frame of delay.
    params.delay = 1;
    TransposedRig delayed(params);
    EXPECT_EQ(delayed.layer->measureLatency(4), 2);
    EXPECT_EQ(delayed.layer->measureLatency(3), 1);
    delayed.probe().latency = 3;
    EXPECT_EQ(delayed.layer->measureLatency(4), 5);

    params.timeStride = 1;
    params.delay = 3;
    TransposedRig unstrided(params);
    EXPECT_EQ(unstrided.layer->measureLatency(2), 6);
}

} // namespace
} // namespace quorv
