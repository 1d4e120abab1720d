#include "MemoryStream.h"
#include "support/AwkwardValues.h"
#include "support/InstructionSetPaths.h"
#include "support/LayerHarness.h"
#include "support/SameBits.h"

#include "neural/layers/SeparableChannelConvLayer.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <random>
#include <string>

namespace quorv {
namespace {

using modelwriter::ByteWriter;
using modelwriter::TensorRecord;
using test::LayerHarness;
using test::MemoryStream;
using test::tensorOf;
using Frames = std::vector<std::vector<float>>;

TensorRecord kernel(std::vector<float> const& taps)
{
    return {{static_cast<std::int32_t>(taps.size())}, taps};
}

SeparableChannelConvLayer& build(LayerHarness& rig, TensorRecord const& time, TensorRecord const& width)
{
    return rig.build<SeparableChannelConvLayer>(
        LayerType::SeparableChannelConv, MemoryStream::of(ByteWriter().string("input").tensor(time).tensor(width).data()));
}

std::vector<float> randomValues(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::vector<float> values(count);
    for (float& v : values)
        v = value(generator);
    return values;
}

// The layer's output by its definition, element by element: frames before the stream start are
// zero; time tap b < kT - 1 reads the frame b + 1 back and the last tap the current frame; width
// tap j reads position q + d - j when it exists. Sums start from tap 0 (time) or the centre tap
// (width) and add the others in ascending order. The first (kT + 1) / 2 - 1 frames give nothing.
Frames definition(std::vector<float> const& time, std::vector<float> const& width, Frames const& frames, int w, int c)
{
    int const kT = static_cast<int>(time.size());
    int const kF = static_cast<int>(width.size());
    int const withheld = (kT + 1) / 2 - 1;
    int const d = (kF - 1) / 2;
    auto tapSource = [&](int f, int b, int index) {
        int const source = b == kT - 1 ? f : f - 1 - b;
        return source < 0 ? 0.0f : frames[static_cast<std::size_t>(source)][static_cast<std::size_t>(index)];
    };
    Frames expected;
    for (int f = 0; f < static_cast<int>(frames.size()); ++f) {
        std::vector<float> filtered(static_cast<std::size_t>(w * c));
        for (int index = 0; index < w * c; ++index) {
            float s = tapSource(f, 0, index) * time[0];
            for (int b = 1; b < kT; ++b)
                s = s + tapSource(f, b, index) * time[static_cast<std::size_t>(b)];
            filtered[static_cast<std::size_t>(index)] = s;
        }
        std::vector<float> out(static_cast<std::size_t>(w * c));
        for (int q = 0; q < w; ++q) {
            for (int ch = 0; ch < c; ++ch) {
                float y = filtered[static_cast<std::size_t>(q * c + ch)] * width[static_cast<std::size_t>(d)];
                for (int j = 0; j < kF; ++j) {
                    int const p = q + d - j;
                    if (j != d && p >= 0 && p < w)
                        y = y + filtered[static_cast<std::size_t>(p * c + ch)] * width[static_cast<std::size_t>(j)];
                }
                out[static_cast<std::size_t>(q * c + ch)] = y;
            }
        }
        if (f >= withheld)
            expected.push_back(out);
    }
    return expected;
}

struct FilterCase {
    int kT, kF, w, c, frames;
};

class SeparableFilterTest : public ::testing::TestWithParam<FilterCase> {};

// Results are compared after the whole stream, so a layer that wrote into a frame it had
// already pushed would show here too.
TEST_P(SeparableFilterTest, MatchesTheDefinitionBitForBit)
{
    auto const [kT, kF, w, c, count] = GetParam();
    std::vector<float> const time = randomValues(static_cast<std::size_t>(kT), 1u + static_cast<unsigned>(kT));
    std::vector<float> const width = randomValues(static_cast<std::size_t>(kF), 50u + static_cast<unsigned>(kF));
    Frames frames;
    for (int f = 0; f < count; ++f)
        frames.push_back(randomValues(static_cast<std::size_t>(w * c), 100u + static_cast<unsigned>(f)));

    LayerHarness rig;
    auto& layer = build(rig, kernel(time), kernel(width));
    int const withheld = (kT + 1) / 2 - 1;
    EXPECT_EQ(layer.layerType, LayerType::SeparableChannelConv);
    EXPECT_EQ(layer.withheldFrames(), withheld);
    EXPECT_EQ(layer.measureLatency(1), withheld);
    EXPECT_EQ(layer.measureLatency(3), 3 * withheld);

    for (int f = 0; f < count; ++f)
        EXPECT_EQ(rig.push(tensorOf({1, w, c}, frames[static_cast<std::size_t>(f)])), f >= withheld) << f;
    Frames const expected = definition(time, width, frames, w, c);
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(count - withheld));
    EXPECT_EQ(rig.take(), expected);

    // The same stream in one push gives the same frames.
    LayerHarness together;
    build(together, kernel(time), kernel(width));
    std::vector<float> all;
    for (auto const& frame : frames)
        all.insert(all.end(), frame.begin(), frame.end());
    EXPECT_EQ(together.push(tensorOf({count, w, c}, all)), count > withheld);
    EXPECT_EQ(together.take(), expected);
}

INSTANTIATE_TEST_SUITE_P(KernelSizes, SeparableFilterTest,
                         ::testing::Values(FilterCase{1, 1, 3, 1, 4}, FilterCase{2, 2, 4, 1, 5},
                                           FilterCase{3, 3, 4, 2, 6}, FilterCase{4, 1, 3, 1, 6},
                                           FilterCase{5, 5, 5, 3, 10}, FilterCase{6, 2, 2, 2, 8},
                                           FilterCase{3, 7, 2, 1, 5}, FilterCase{1, 4, 6, 2, 3}),
                         [](auto const& info) {
                             FilterCase const& c = info.param;
                             return "kT" + std::to_string(c.kT) + "_kF" + std::to_string(c.kF) + "_w"
                                 + std::to_string(c.w) + "_c" + std::to_string(c.c);
                         });

// Frames of many lengths, widths below, at and above the width kernel: the same bits as the
// definition on every path. With one channel every width up to 70 gives every remainder of the
// 64 values the widest path sums side by side, for the frame (time filter) as for the positions
// with every width tap (width filter): a filter that reads or writes one value past the end of a
// frame fails under the sanitizer.
TEST(SeparableChannelConvLayerTest, EveryPathMatchesTheDefinitionBitForBit)
{
    struct Kernels {
        int kT, kF;
    };
    std::vector<int> everyWidth(70);
    std::iota(everyWidth.begin(), everyWidth.end(), 1);
    std::vector<int> const someWidths = {1, 2, 3, 5, 8, 13, 37, 70};
    unsigned seed = 0;
    for (Kernels const k : {Kernels{1, 1}, Kernels{2, 2}, Kernels{3, 3}, Kernels{5, 4}, Kernels{4, 7}})
        for (int c : {1, 3, 16, 17})
            for (int w : c == 1 ? everyWidth : someWidths) {
                SCOPED_TRACE(::testing::Message() << "kT " << k.kT << ", kF " << k.kF << ", w " << w << ", c " << c);
                std::mt19937 generator(++seed);
                std::vector<float> const time = testing::awkwardValues(static_cast<std::size_t>(k.kT), generator, 40);
                std::vector<float> const width = testing::awkwardValues(static_cast<std::size_t>(k.kF), generator, 40);
                Frames frames;
                for (int f = 0; f < 6; ++f)
                    frames.push_back(testing::awkwardValues(static_cast<std::size_t>(w * c), generator, 40));
                Frames const expected = definition(time, width, frames, w, c);

                testing::forEachPath([&](isa::Path) {
                    LayerHarness rig;
                    build(rig, kernel(time), kernel(width));
                    for (auto const& frame : frames)
                        rig.push(tensorOf({1, w, c}, frame));
                    testing::expectSameFrames(rig.take(), expected);
                });
            }
}

TEST(SeparableChannelConvLayerTest, TimeTapsReadThePreviousFramesThenTheCurrentOne)
{
    LayerHarness rig;
    build(rig, kernel({1.0f, 10.0f, 100.0f}), kernel({1.0f}));
    EXPECT_FALSE(rig.push(tensorOf({1, 1, 1}, {1.0f})));
    EXPECT_TRUE(rig.push(tensorOf({1, 1, 1}, {2.0f})));
    EXPECT_TRUE(rig.push(tensorOf({1, 1, 1}, {3.0f})));
    EXPECT_TRUE(rig.push(tensorOf({1, 1, 1}, {4.0f})));
    // 1·(frame 0) + 100·(frame 1); then 1·(frame 1) + 10·(frame 0) + 100·(frame 2); ...
    EXPECT_EQ(rig.take(), (Frames{{201.0f}, {312.0f}, {423.0f}}));
}

TEST(SeparableChannelConvLayerTest, WidthTapsAreCentredWithZeroNeighboursOutside)
{
    LayerHarness rig;
    build(rig, kernel({1.0f}), kernel({1.0f, 10.0f, 100.0f}));
    rig.push(tensorOf({1, 3, 1}, {1.0f, 2.0f, 3.0f}));
    // Tap 0 reads the right neighbour, tap 2 the left one.
    EXPECT_EQ(rig.take(), (Frames{{12.0f, 123.0f, 230.0f}}));

    LayerHarness even;
    build(even, kernel({1.0f}), kernel({1.0f, 10.0f}));
    even.push(tensorOf({1, 3, 2}, {1.0f, -1.0f, 2.0f, -2.0f, 3.0f, -3.0f}));
    EXPECT_EQ(even.take(), (Frames{{1.0f, -1.0f, 12.0f, -12.0f, 23.0f, -23.0f}}));
}

TEST(SeparableChannelConvLayerTest, ResetWithholdsAgainAndForgetsTheHistory)
{
    std::vector<float> const time = {0.5f, -1.0f, 2.0f, 0.25f, 3.0f};
    std::vector<float> const width = {1.0f, 2.0f, -1.0f};
    Frames frames;
    for (unsigned f = 0; f < 7; ++f)
        frames.push_back(randomValues(4, 10u + f));

    LayerHarness rig;
    auto& layer = build(rig, kernel(time), kernel(width));
    for (unsigned f = 0; f < 4; ++f)
        rig.push(tensorOf({1, 2, 2}, randomValues(4, 900u + f)));
    rig.take();
    layer.reset();
    EXPECT_EQ(layer.frameCount, 0);
    EXPECT_EQ(layer.history.shape, (Tensor<float>::Shape{5, 2, 2}));
    for (auto const& frame : frames)
        rig.push(tensorOf({1, 2, 2}, frame));
    EXPECT_EQ(rig.take(), definition(time, width, frames, 2, 2));
}

TEST(SeparableChannelConvLayerTest, PushWithoutFramesCreatesTheZeroHistoryOnly)
{
    LayerHarness rig;
    auto& layer = build(rig, kernel({1.0f, 1.0f, 1.0f}), kernel({1.0f}));
    EXPECT_FALSE(rig.push(tensorOf({0, 3, 2}, {})));
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(layer.frameCount, 0);
    ASSERT_EQ(layer.history.shape, (Tensor<float>::Shape{3, 3, 2}));
    EXPECT_EQ(test::valuesOf(layer.history), std::vector<float>(18, 0.0f));
}

TEST(SeparableChannelConvLayerTest, CounterNearTheTopOfItsRangeKeepsTheRingAndTheSchedule)
{
    std::vector<float> const time = {0.5f, -1.0f, 2.0f};
    LayerHarness plain, wrapped;
    build(plain, kernel(time), kernel({1.0f}));
    auto& late = build(wrapped, kernel(time), kernel({1.0f}));
    for (unsigned f = 0; f < 4; ++f) {
        auto const frame = tensorOf({1, 1, 2}, randomValues(2, f));
        plain.push(frame);
        wrapped.push(frame);
    }
    late.frameCount = 4 + 3 * ((INT_MAX - 4) / 3);  // the same ring position, no room to count on
    for (unsigned f = 4; f < 12; ++f) {
        auto const frame = tensorOf({1, 1, 2}, randomValues(2, f));
        EXPECT_TRUE(plain.push(frame));
        EXPECT_TRUE(wrapped.push(frame));
        EXPECT_GE(late.frameCount, late.withheldFrames());
    }
    EXPECT_EQ(wrapped.take(), plain.take());
}

TEST(SeparableChannelConvLayerTest, LoadingRefusesKernelsWithoutTapsAndRingsBeyondTheSizeLimit)
{
    struct Case {
        char const* what;
        TensorRecord time, width;
        FrameShape frame;
        bool accepted;
    };
    FrameShape const frame{8, 2, {}};
    Case const cases[] = {
        {"one tap each", kernel({1.0f}), kernel({1.0f}), frame, true},
        {"extra dimensions", TensorRecord::filled({3, 2}, 1.0f), TensorRecord::filled({1, 1}, 1.0f), frame, true},
        {"no time taps", TensorRecord::empty(), kernel({1.0f}), frame, false},
        {"no width taps", kernel({1.0f}), TensorRecord::empty(), frame, false},
        {"zero time taps", TensorRecord{{0}, {}}, kernel({1.0f}), frame, false},
        {"time taps without values", TensorRecord{{3, 0}, {}}, kernel({1.0f}), frame, false},
        {"width taps without values", kernel({1.0f}), TensorRecord{{5, 0}, {}}, frame, false},
        {"ring too large", kernel(std::vector<float>(64, 1.0f)), kernel({1.0f}), FrameShape{1 << 16, 1 << 8, {}}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        LayerHarness rig;
        build(rig, c.time, c.width);
        EXPECT_EQ(rig.derive({c.frame}), c.accepted ? std::optional(c.frame) : std::nullopt);
    }
}

} // namespace
} // namespace quorv
