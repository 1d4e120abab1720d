#include "MemoryStream.h"
#include "support/InstructionSetPaths.h"
#include "support/LayerHarness.h"
#include "support/SameBits.h"

#include "neural/layers/PreNormLayer.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

namespace quorv {
namespace {

using modelwriter::ByteWriter;
using modelwriter::TensorRecord;
using test::LayerHarness;
using test::MemoryStream;
using test::tensorOf;
using Frames = std::vector<std::vector<float>>;

PreNormLayer& build(LayerHarness& rig, TensorRecord const& weights)
{
    return rig.build<PreNormLayer>(LayerType::PreNorm,
                                   MemoryStream::of(ByteWriter().string("input").tensor(weights).data()));
}

TensorRecord weightsOf(std::vector<float> const& w)
{
    return {{static_cast<std::int32_t>(w.size())}, w};
}

// Frames of [1, width, channels] pushed one at a time.
Frames pushEach(LayerHarness& rig, Frames const& frames, std::int32_t width, std::int32_t channels)
{
    for (auto const& frame : frames)
        rig.push(tensorOf({1, width, channels}, frame));
    return rig.take();
}

// All frames in one push of [frames, width, channels]; the one tensor the layer pushes, split
// back into frames.
Frames pushTogether(LayerHarness& rig, Frames const& frames, std::int32_t width, std::int32_t channels)
{
    std::vector<float> all;
    for (auto const& frame : frames)
        all.insert(all.end(), frame.begin(), frame.end());
    rig.push(tensorOf({static_cast<std::int32_t>(frames.size()), width, channels}, all));
    Frames const pushed = rig.take();
    if (pushed.size() != 1 || pushed[0].size() != all.size()) {
        ADD_FAILURE() << pushed.size() << " tensors pushed instead of one of " << all.size() << " values";
        return {};
    }
    auto const size = static_cast<std::ptrdiff_t>(width * channels);
    Frames split;
    for (std::ptrdiff_t f = 0; f < static_cast<std::ptrdiff_t>(frames.size()); ++f)
        split.emplace_back(pushed[0].begin() + f * size, pushed[0].begin() + (f + 1) * size);
    return split;
}

double level(std::vector<float> const& frame)
{
    double sum = 0.0;
    for (float x : frame)
        sum += static_cast<double>(x) * x;
    return frame.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(frame.size()));
}

// Frame t divided by W[0]·L(t) + the sum over k >= 1 of W[k]·L(t − N + k), plus 1e-12, where a
// frame before the first counts with the first frame's level.
Frames definition(std::vector<float> const& weights, Frames const& frames)
{
    int const n = static_cast<int>(weights.size());
    std::vector<double> levels;
    for (auto const& frame : frames)
        levels.push_back(level(frame));
    Frames out;
    for (int t = 0; t < static_cast<int>(frames.size()); ++t) {
        double divisor = 1e-12;
        for (int k = 0; k < n; ++k) {
            int const source = k == 0 ? t : t - n + k;
            divisor += weights[static_cast<std::size_t>(k)] * levels[static_cast<std::size_t>(std::max(source, 0))];
        }
        std::vector<float> y;
        for (float x : frames[static_cast<std::size_t>(t)])
            y.push_back(static_cast<float>(x / divisor));
        out.push_back(y);
    }
    return out;
}

void expectClose(Frames const& actual, Frames const& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t f = 0; f < actual.size(); ++f) {
        ASSERT_EQ(actual[f].size(), expected[f].size());
        for (std::size_t i = 0; i < actual[f].size(); ++i)
            EXPECT_NEAR(actual[f][i], expected[f][i], 2e-5 * std::abs(expected[f][i])) << "frame " << f << " at " << i;
    }
}

Frames randomFrames(int count, int size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_real_distribution<float> loudness(0.05f, 4.0f);
    Frames frames(static_cast<std::size_t>(count));
    for (auto& frame : frames) {
        float const gain = loudness(generator);
        for (int i = 0; i < size; ++i)
            frame.push_back(gain * value(generator));
    }
    return frames;
}

TEST(PreNormLayerTest, WeightsPairWithTheLevelsOfTheLastFrames)
{
    std::vector<std::vector<float>> const weightSets = {
        {1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.5f, -0.25f, 2.0f}, {0.3f, 0.1f, 0.7f, 0.2f, 0.9f}};
    Frames const frames = randomFrames(11, 6, 7);
    for (auto const& weights : weightSets) {
        SCOPED_TRACE(::testing::PrintToString(weights));
        Frames const expected = definition(weights, frames);

        LayerHarness each;
        auto& layer = build(each, weightsOf(weights));
        EXPECT_EQ(layer.historyLength, static_cast<std::int32_t>(weights.size()));
        EXPECT_EQ(layer.layerType, LayerType::PreNorm);
        EXPECT_EQ(layer.measureLatency(1), 0);
        expectClose(pushEach(each, frames, 3, 2), expected);

        // Within one push each frame's level enters the ring before its own divisor is formed.
        LayerHarness together;
        build(together, weightsOf(weights));
        expectClose(pushTogether(together, frames, 3, 2), expected);
    }
}

// The layer's arithmetic written plainly in single precision: the sum of squares in index order,
// the two dot products of the ring in index order, each from zero.
Frames plainLoops(std::vector<float> const& weights, Frames const& frames)
{
    auto const n = static_cast<std::int32_t>(weights.size());
    std::vector<float> ring(weights.size());
    Frames out;
    for (std::size_t t = 0; t < frames.size(); ++t) {
        std::vector<float> const& x = frames[t];
        float level = 0.0f;
        if (!x.empty()) {
            float sum = 0.0f;
            for (float v : x)
                sum = sum + v * v;
            level = std::sqrt(sum) / std::sqrt(static_cast<float>(x.size()));
        }
        auto const idx = static_cast<std::int32_t>(t % ring.size());
        if (t == 0)
            std::fill(ring.begin(), ring.end(), level);
        else
            ring[static_cast<std::size_t>(idx)] = level;
        float g = 0.0f;
        for (std::int32_t k = 0; k < n - idx; ++k)
            g = g + weights[static_cast<std::size_t>(k)] * ring[static_cast<std::size_t>(idx + k)];
        float h = 0.0f;
        for (std::int32_t k = 0; k < idx; ++k)
            h = h + weights[static_cast<std::size_t>(n - idx + k)] * ring[static_cast<std::size_t>(k)];
        float const scale = 1.0f / ((h + g) + 1e-12f);
        std::vector<float> y;
        for (float v : x)
            y.push_back(v * scale);
        out.push_back(y);
    }
    return out;
}

// Frame sizes reaching every remainder of vectors of 4, 8 and 16 values, one push per frame
// and all frames in one push, on every instruction-set path; one frame is silent.
TEST(PreNormLayerTest, MatchesPlainLoopsBitForBitOnEveryPath)
{
    struct Case {
        std::int32_t width, channels;
        std::vector<float> weights;
    };
    Case const cases[] = {
        {1, 1, {1.0f}},  {3, 2, {0.5f, -0.25f, 2.0f, 0.125f}}, {5, 3, {0.3f, 0.1f, 0.7f}}, {17, 1, {0.6f, 0.4f}},
        {7, 9, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}},  {4, 16, {1.0f}}, {31, 2, {0.25f, 0.75f}},
        {612, 1, {0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f}}, {13, 5, {2.0f, -1.0f, 0.5f}},
    };
    quorv::testing::forEachPath([&](isa::Path) {
        for (Case const& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.width << " x " << c.channels);
            Frames frames = randomFrames(7, c.width * c.channels, static_cast<unsigned>(c.width + c.channels));
            std::fill(frames[3].begin(), frames[3].end(), -0.0f);
            Frames const expected = plainLoops(c.weights, frames);

            LayerHarness each;
            build(each, weightsOf(c.weights));
            quorv::testing::expectSameFrames(pushEach(each, frames, c.width, c.channels), expected);

            LayerHarness together;
            build(together, weightsOf(c.weights));
            quorv::testing::expectSameFrames(pushTogether(together, frames, c.width, c.channels), expected);
        }
    });
}

TEST(PreNormLayerTest, WorkedExamples)
{
    struct Case {
        std::vector<float> weights;
        std::vector<float> input;  // one value per frame, so each level is the magnitude
        std::vector<float> expected;
    };
    Case const cases[] = {
        // Every frame by its own level: a non-silent frame leaves at unit level.
        {{1.0f}, {3.0f, -0.5f, 8.0f}, {1.0f, -1.0f, 1.0f}},
        // By the frame before; the first frame by its own.
        {{0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 2.0f, -4.0f, 8.0f}, {1.0f, 2.0f, -2.0f, 2.0f}},
        // By the frame three back; frames 0 to 2 by frame 0.
        {{0.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 4.0f, 8.0f, 16.0f}, {1.0f, 2.0f, 4.0f, 8.0f, 8.0f}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.weights));
        LayerHarness rig;
        build(rig, weightsOf(c.weights));
        Frames frames;
        for (float x : c.input)
            frames.push_back({x});
        Frames expected;
        for (float y : c.expected)
            expected.push_back({y});
        EXPECT_EQ(pushEach(rig, frames, 1, 1), expected);
    }

    LayerHarness unit;
    build(unit, weightsOf({1.0f}));
    Frames const out = pushEach(unit, {{3.0f, -4.0f, 0.5f, 2.0f}}, 2, 2);
    EXPECT_NEAR(level(out[0]), 1.0, 1e-6);
}

TEST(PreNormLayerTest, SilentFirstFrameStaysSilent)
{
    LayerHarness rig;
    build(rig, weightsOf({0.5f, 0.5f}));
    EXPECT_EQ(pushEach(rig, {{0.0f, 0.0f, -0.0f}}, 3, 1), (Frames{{0.0f, 0.0f, -0.0f}}));
}

TEST(PreNormLayerTest, PushesWithoutValuesAndTheCounter)
{
    LayerHarness rig;
    auto& layer = build(rig, weightsOf({1.0f, 1.0f}));
    EXPECT_TRUE(rig.push(Tensor<float>()));
    ASSERT_EQ(rig.output->results.size(), 1u);
    EXPECT_TRUE(rig.output->results[0].shape.empty());
    EXPECT_EQ(layer.frameCount, 0);
    rig.take();

    // Frames of width 0 have level 0 and still count.
    EXPECT_TRUE(rig.push(Tensor<float>({3, 0, 2})));
    EXPECT_EQ(rig.output->results.at(0).shape, (Tensor<float>::Shape{3, 0, 2}));
    EXPECT_EQ(layer.frameCount, 3);
    EXPECT_EQ(test::valuesOf(layer.levels), (std::vector<float>{0.0f, 0.0f}));
}

TEST(PreNormLayerTest, ResetForgetsEveryEarlierLevel)
{
    std::vector<float> const weights = {0.2f, 0.3f, 0.5f};
    Frames const frames = randomFrames(5, 4, 3);
    LayerHarness rig;
    auto& layer = build(rig, weightsOf(weights));
    pushEach(rig, randomFrames(4, 4, 99), 2, 2);
    layer.reset();
    EXPECT_EQ(layer.frameCount, 0);
    expectClose(pushEach(rig, frames, 2, 2), definition(weights, frames));
}

TEST(PreNormLayerTest, CounterNearTheTopOfItsRangeKeepsTheRing)
{
    std::vector<float> const weights = {0.1f, 0.4f, 0.2f, 0.3f};
    Frames const frames = randomFrames(12, 2, 5);
    LayerHarness plain, wrapped;
    build(plain, weightsOf(weights));
    auto& late = build(wrapped, weightsOf(weights));
    Frames const head(frames.begin(), frames.begin() + 3);
    Frames const tail(frames.begin() + 3, frames.end());
    pushEach(plain, head, 1, 2);
    pushEach(wrapped, head, 1, 2);
    late.frameCount = 3 + 4 * ((INT_MAX - 3) / 4);  // the same ring position, no room to count on
    EXPECT_EQ(pushEach(wrapped, tail, 1, 2), pushEach(plain, tail, 1, 2));
    EXPECT_GT(late.frameCount, 0);
}

TEST(PreNormLayerTest, LoadingNeedsAtLeastOneWeightPerLevel)
{
    struct Case {
        char const* what;
        TensorRecord weights;
        std::int32_t historyLength;  // 0: refused
    };
    Case const cases[] = {
        {"one weight", weightsOf({1.0f}), 1},
        {"first dimension counts", TensorRecord::ramp({2, 3}), 2},
        {"rank 0", TensorRecord::empty(), 0},
        {"no levels", TensorRecord{{0}, {}}, 0},
        {"levels without weights", TensorRecord{{100000000, 0}, {}}, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        LayerHarness rig;
        if (c.historyLength == 0) {
            EXPECT_THROW(build(rig, c.weights), std::invalid_argument);
            continue;
        }
        EXPECT_EQ(build(rig, c.weights).historyLength, c.historyLength);
    }
}

} // namespace
} // namespace quorv
