/*
 * Checks the dense, self-attention, fixation and norm layers, each built by LayerHarness from a
 * record of its input name and two parameter tensors. Worked examples fix the record order and the
 * arithmetic. A reference Formula per layer is then evaluated element by element, in the layer's
 * own order of additions, and compared bit for bit on every instruction-set path over a table of
 * shapes. Further tests cover sums of negative zeros, inputs with no elements, weights packed for
 * the first frame shape derive sees, and the parameter sizes derive refuses at load.
 */
#include "MemoryStream.h"
#include "support/AwkwardValues.h"
#include "support/InstructionSetPaths.h"
#include "support/LayerHarness.h"
#include "support/SameBits.h"

#include "neural/layers/LinearLayers.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace quorv {
namespace {

using modelwriter::ByteWriter;
using modelwriter::TensorRecord;
using test::LayerHarness;
using test::MemoryStream;
using test::tensorOf;
using Shape = Tensor<float>::Shape;
using Frames = std::vector<std::vector<float>>;

// A record after its name and code: the input name and two tensors, in record order.
std::shared_ptr<MemoryStream> record(TensorRecord const& first, TensorRecord const& second)
{
    return MemoryStream::of(ByteWriter().string("input").tensor(first).tensor(second).data());
}

// Values with zeros of both signs mixed in, the same for the same seed.
std::vector<float> randomValues(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    return testing::awkwardValues(count, generator, 0);
}

// A parameter of these dimensions; with extra > 0 a flat one that holds extra values beyond them.
TensorRecord randomRecord(std::vector<std::int32_t> dims, unsigned seed, int extra = 0)
{
    // With extra, dims become one flat dimension of the count plus extra, so {3, 2} with 1 becomes
    // {7} holding 7 values; the layer must read only the leading ones.
    TensorRecord record{std::move(dims), {}};
    if (extra > 0)
        record.dims = {static_cast<std::int32_t>(record.elementCount() + extra)};
    record.values = randomValues(static_cast<std::size_t>(record.elementCount()), seed);
    return record;
}

TEST(LinearLayersTest, WorkedExamples)
{
    struct Case {
        char const* what;
        LayerType type;
        TensorRecord first, second;
        Shape shape;
        std::vector<float> input, expected;
    };
    // Dense gives 10 × 1 + 20 × 2 + 0.5 = 50.5 and 10 × 3 + 20 × 4 - 1 = 109; self-attention gives
    // 1 × 1 + 2 × 3 + 0.5 = 7.5 and 1 × 2 + 2 × 4 + 0.5 = 10.5; norm scales channel 1 by 10, so 3
    // becomes 30. A bias record with no elements acts as no bias.
    Case const cases[] = {
        {"dense", LayerType::Dense, {{2, 2, 1}, {1, 2, 3, 4}}, {{2, 1}, {0.5f, -1.0f}}, {1, 2, 1}, {10, 20}, {50.5f, 109}},
        {"dense without bias", LayerType::Dense, {{2, 2, 1}, {1, 2, 3, 4}}, TensorRecord::empty(), {1, 2, 1}, {10, 20},
         {50, 110}},
        {"dense with a bias of no elements", LayerType::Dense, {{2, 2, 1}, {1, 2, 3, 4}}, {{2, 0}, {}}, {1, 2, 1},
         {10, 20}, {50, 110}},
        {"self-attention", LayerType::SelfAttention, {{2, 2}, {1, 2, 3, 4}}, {{1, 2}, {0.5f, 0.5f}}, {1, 1, 2}, {1, 2},
         {7.5f, 10.5f}},
        // Record orders: fixation holds the scale first, norm the offset first.
        {"fixation", LayerType::Fixation, {{2, 1}, {2, 3}}, {{2, 1}, {1, -1}}, {1, 2, 1}, {5, 5}, {11, 14}},
        {"norm", LayerType::Norm, {{2}, {1, 0}}, {{2}, {2, 10}}, {1, 2, 2}, {1, 1, 3, 3}, {3, 10, 7, 30}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        LayerHarness rig;
        EXPECT_EQ(rig.build(c.type, record(c.first, c.second)).layerType, c.type);
        EXPECT_TRUE(rig.push(tensorOf(c.shape, c.input)));
        EXPECT_EQ(rig.take(), Frames{c.expected});
    }
}

// Y of every layer element by element, in the order the layers fix: sums from zero in increasing
// index, bias or offset added last.
struct Formula {
    char const* name;
    LayerType type;
    // firstDims and secondDims give each parameter's dims for a frame of w positions by c
    // channels; element yields out[i, k] from the frame x and both parameters.
    std::function<std::vector<std::int32_t>(int w, int c)> firstDims, secondDims;
    std::function<float(float const* x, float const* first, float const* second, int w, int c, int i, int k)> element;
};

std::vector<Formula> formulas()
{
    return {
        {"dense", LayerType::Dense, [](int w, int c) { return std::vector{w, w, c}; },
         [](int w, int c) { return std::vector{w, c}; },
         [](float const* x, float const* weights, float const* bias, int w, int c, int i, int k) {
             // Dense mixes positions within each channel: out[i, k] sums x[j, k] × weights[i, j,
             // k] over j, and the bias, when present, is added after the sum.
             float sum = 0.0f;
             for (int j = 0; j < w; ++j)
                 sum = sum + x[j * c + k] * weights[(i * w + j) * c + k];
             return bias == nullptr ? sum : bias[i * c + k] + sum;
         }},
        {"self-attention", LayerType::SelfAttention, [](int, int c) { return std::vector{c, c}; },
         [](int w, int c) { return std::vector{w, c}; },
         [](float const* x, float const* weights, float const* positionBias, int, int c, int i, int m) {
             // Self-attention mixes channels at each position: out[i, m] sums weights[k, m] × x[i,
             // k] over k, then adds the bias of that position and channel.
             float sum = 0.0f;
             for (int k = 0; k < c; ++k)
                 sum = sum + weights[k * c + m] * x[i * c + k];
             return sum + positionBias[i * c + m];
         }},
        {"fixation", LayerType::Fixation, [](int w, int c) { return std::vector{w, c}; },
         [](int w, int c) { return std::vector{w, c}; },
         [](float const* x, float const* scale, float const* offset, int, int c, int i, int k) {
             // Fixation scales and offsets each element by its own position and channel.
             float const product = x[i * c + k] * scale[i * c + k];
             return product + offset[i * c + k];
         }},
        {"norm", LayerType::Norm, [](int, int c) { return std::vector{c}; }, [](int, int c) { return std::vector{c}; },
         [](float const* x, float const* offset, float const* scale, int, int c, int i, int k) {
             // Norm uses one scale and one offset per channel, so its parameters do not depend on
             // the width.
             float const product = x[i * c + k] * scale[k];
             return product + offset[k];
         }},
    };
}

std::vector<float> byFormula(Formula const& formula, TensorRecord const& first, TensorRecord const& second, int w,
                             int c, std::vector<float> const& frame)
{
    // An empty second record becomes null, which only the dense formula handles; the tests make it
    // empty only for dense.
    float const* secondValues = second.values.empty() ? nullptr : second.values.data();
    std::vector<float> out(static_cast<std::size_t>(w * c));
    for (int i = 0; i < w; ++i)
        for (int k = 0; k < c; ++k)
            out[static_cast<std::size_t>(i * c + k)] =
                formula.element(frame.data(), first.values.data(), secondValues, w, c, i, k);
    return out;
}

void expectSameBits(std::vector<float> const& actual, std::vector<float> const& expected)
{
    // A negative index means no element differs; comparing bits tells +0 from -0, where == would
    // not.
    std::ptrdiff_t const at = testing::firstDifference(actual, expected);
    EXPECT_LT(at, 0) << "first difference at " << at << " of " << expected.size();
}

// Widths and channels that reach every remainder of the blocking the layers use: counts of
// channels in vectors of 4, 8 and 16 and beyond four vectors, positions in blocks of up to 6,
// and frames of any length in blocks of 64 values.
struct ShapeCase {
    int w, c;
    bool bias;  // dense only
    int extra;  // values beyond those read, at the end of every parameter
};

constexpr ShapeCase shapeCases[] = {
    {1, 1, true, 0},   {7, 2, true, 0},    {2, 3, false, 3},  {13, 4, true, 0},  {5, 5, true, 0},
    {3, 6, true, 1},   {11, 7, false, 0},  {6, 8, true, 0},   {17, 9, true, 0},  {4, 10, true, 0},
    {1, 11, false, 0}, {9, 12, true, 0},   {8, 13, true, 0},  {19, 14, true, 5}, {23, 15, true, 0},
    {2, 16, true, 0},  {3, 17, false, 0},  {31, 19, true, 0}, {5, 20, true, 0},  {12, 29, true, 0},
    {10, 31, true, 0}, {7, 32, false, 2},  {29, 33, true, 0}, {6, 37, true, 0},  {1, 41, true, 0},
    {4, 47, true, 0},  {16, 48, true, 0},  {3, 53, false, 0}, {37, 61, true, 0}, {2, 63, true, 0},
    {9, 64, true, 7},  {5, 65, true, 0},   {70, 70, true, 0}, {67, 1, true, 0},  {64, 3, false, 0},
    {41, 16, true, 0}, {15, 64, true, 0},  {53, 2, true, 1},
};

// On every instruction-set path and for every shape of the table: several frames in one push
// and in separate pushes, two of them equal and one all negative zeros; every result is checked
// after the last push, so frames a consumer kept must still hold their values.
TEST(LinearLayersTest, EveryElementFollowsItsFormulaBitForBitOnEveryPath)
{
    testing::forEachPath([](isa::Path) {
        for (Formula const& formula : formulas()) {
            for (ShapeCase const& shape : shapeCases) {
                int const w = shape.w;
                int const c = shape.c;
                SCOPED_TRACE(::testing::Message() << formula.name << ", w " << w << ", c " << c);
                // 100 × w + c gives each shape its own seed, since no w or c here reaches 100: 702
                // for w 7, c 2.
                unsigned const seed = static_cast<unsigned>(100 * w + c);
                TensorRecord const first = randomRecord(formula.firstDims(w, c), seed, shape.extra);
                TensorRecord const second = formula.type == LayerType::Dense && !shape.bias
                                              ? TensorRecord::empty()
                                              : randomRecord(formula.secondDims(w, c), seed + 1, shape.extra);
                auto const frameSize = static_cast<std::size_t>(w * c);
                Frames frames;
                for (unsigned f = 0; f < 6; ++f)
                    frames.push_back(randomValues(frameSize, seed + 10 + f));
                frames[1] = frames[0];
                frames[2].assign(frameSize, -0.0f);

                LayerHarness rig;
                rig.build(formula.type, record(first, second));
                FrameShape const frame{w, c, {}};
                // Deriving before any push fixes the frame shape the layer prepares for; each of
                // these layers keeps the shape of its input.
                ASSERT_EQ(rig.derive({frame}), std::optional(frame));
                std::vector<std::vector<float>> pushes(3);
                for (std::size_t f = 0; f < frames.size(); ++f) {
                    // Frames 0 to 2 go in the first push, 3 alone in the second and 4 and 5 in the
                    // third, so the pushes carry 3, 1 and 2 frames.
                    std::vector<float>& push = pushes[f < 3 ? 0 : f < 4 ? 1 : 2];
                    push.insert(push.end(), frames[f].begin(), frames[f].end());
                }
                for (std::vector<float> const& push : pushes)
                    rig.push(tensorOf({static_cast<std::int32_t>(push.size() / frameSize), w, c}, push));

                Frames const results = rig.take();
                // One result per push, each holding all the frames of that push.
                ASSERT_EQ(results.size(), pushes.size());
                // f runs on across pushes, so frames are matched to results in the order they were
                // pushed.
                std::size_t f = 0;
                for (std::size_t p = 0; p < pushes.size(); ++p) {
                    std::vector<float> expected;
                    for (std::size_t pushed = 0; pushed < pushes[p].size(); pushed += frameSize, ++f) {
                        auto const out = byFormula(formula, first, second, w, c, frames[f]);
                        expected.insert(expected.end(), out.begin(), out.end());
                    }
                    expectSameBits(results[p], expected);
                }
            }
        }
    });
}

// Sums start from +0, so products that are all -0 sum to +0 (and a bias of -0 keeps it +0).
TEST(LinearLayersTest, SumsStartFromPositiveZero)
{
    testing::forEachPath([](isa::Path) {
        LayerHarness dense;
        // Three products of -0 × 2 are each -0; added to a sum starting at +0 they give +0, and an
        // attention bias of -0 added to +0 stays +0.
        dense.build(LayerType::Dense, record({{1, 1, 3}, {2, 2, 2}}, TensorRecord::empty()));
        dense.push(tensorOf({1, 1, 3}, {-0.0f, -0.0f, -0.0f}));
        expectSameBits(dense.take().at(0), {0.0f, 0.0f, 0.0f});

        LayerHarness attention;
        attention.build(LayerType::SelfAttention, record({{1, 1}, {2}}, {{1, 1}, {-0.0f}}));
        attention.push(tensorOf({1, 1, 1}, {-0.0f}));
        expectSameBits(attention.take().at(0), {0.0f});
    });
}

TEST(LinearLayersTest, InputsWithoutElementsArePushedInTheirShape)
{
    int const w = 3;
    int const c = 2;
    for (Formula const& formula : formulas()) {
        SCOPED_TRACE(formula.name);
        LayerHarness rig;
        rig.build(formula.type,
                  record(randomRecord(formula.firstDims(w, c), 1), randomRecord(formula.secondDims(w, c), 2)));
        // Shapes with no elements, the default shape included, are handed on as they are: each
        // push answers true and yields one result of the same shape, though no frame shape was
        // derived first.
        for (Shape const& shape : {Shape{}, Shape{1, 0, c}, Shape{0, w, c}, Shape{1, w, 0}}) {
            EXPECT_TRUE(rig.push(Tensor<float>(shape)));
            ASSERT_EQ(rig.output->results.size(), 1u);
            EXPECT_EQ(rig.output->results[0].shape, shape);
            // Taking the results empties them, so each shape's result is the only one checked.
            rig.take();
        }
    }
}

// The dense and self-attention weights are repacked for the first frame shape the layer learns;
// the packed weights count against the model's memory, and frames of other channel counts are
// refused, at load and when pushed.
TEST(LinearLayersTest, WeightsServeTheFrameShapeTheyWerePackedFor)
{
    for (Formula const& formula : formulas()) {
        if (formula.type != LayerType::Dense && formula.type != LayerType::SelfAttention)
            continue;
        SCOPED_TRACE(formula.name);
        int const w = 5;
        int const c = 3;
        TensorRecord const first = randomRecord(formula.firstDims(w, c), 1);
        TensorRecord const second = randomRecord(formula.secondDims(w, c), 2);
        LayerHarness rig;
        rig.build(formula.type, record(first, second));
        FrameShape const frame{w, c, {}};
        ASSERT_EQ(rig.derive({frame}), std::optional(frame));
        // The packed weights count towards the footprint: at least the 75 dense weights or the 9
        // attention weights here.
        EXPECT_GE(rig.layer->footprint(std::vector{frame}).values, first.elementCount());

        // Once the layer is packed for 3 channels, a frame of 4 is refused at derive and throws
        // when pushed; a frame of the packed shape still follows the formula afterwards.
        EXPECT_EQ(rig.derive({FrameShape{w, c + 1, {}}}), std::nullopt);
        EXPECT_THROW(rig.push(Tensor<float>({1, w, c + 1})), std::invalid_argument);
        std::vector<float> const x = randomValues(w * c, 3);
        rig.push(tensorOf({1, w, c}, x));
        expectSameBits(rig.take().at(0), byFormula(formula, first, second, w, c, x));
    }
}

TEST(LinearLayersTest, LoadingRefusesParametersTooSmallForTheFrame)
{
    struct Case {
        char const* what;
        LayerType type;
        std::vector<std::int32_t> firstDims, secondDims;
        FrameShape frame;
        bool accepted;
    };
    FrameShape const frame{3, 2, {}};
    // For a frame of width 3 and 2 channels, dense needs 3 × 3 × 2 = 18 weights and 6 bias values,
    // self-attention 2 × 2 weights and 6 biases, fixation 6 of each and norm 2 of each; 20 flat
    // weights are enough, 17 or a 5-value bias are not.
    Case const cases[] = {
        {"dense", LayerType::Dense, {3, 3, 2}, {3, 2}, frame, true},
        {"dense, flat and larger", LayerType::Dense, {20}, {7}, frame, true},
        {"dense without bias", LayerType::Dense, {3, 3, 2}, {}, frame, true},
        {"dense, bias with no elements", LayerType::Dense, {3, 3, 2}, {3, 0}, frame, true},
        {"dense, weights short", LayerType::Dense, {17}, {3, 2}, frame, false},
        {"dense, bias short", LayerType::Dense, {3, 3, 2}, {5}, frame, false},
        {"dense, no weights", LayerType::Dense, {}, {}, frame, false},
        {"self-attention", LayerType::SelfAttention, {2, 2}, {3, 2}, frame, true},
        {"self-attention, weights short", LayerType::SelfAttention, {3}, {3, 2}, frame, false},
        {"self-attention, position bias short", LayerType::SelfAttention, {2, 2}, {5}, frame, false},
        {"self-attention, no position bias", LayerType::SelfAttention, {2, 2}, {}, frame, false},
        {"fixation", LayerType::Fixation, {3, 2}, {3, 2}, frame, true},
        {"fixation, scale short", LayerType::Fixation, {5}, {3, 2}, frame, false},
        {"fixation, offset short", LayerType::Fixation, {3, 2}, {2, 2}, frame, false},
        {"fixation, nothing to read in a frame of width 0", LayerType::Fixation, {}, {}, FrameShape{0, 2, {}}, true},
        {"norm", LayerType::Norm, {2}, {2}, frame, true},
        {"norm, any width", LayerType::Norm, {2}, {2}, FrameShape{4000, 2, {}}, true},
        {"norm, offset short", LayerType::Norm, {1}, {2}, frame, false},
        {"norm, scale without values", LayerType::Norm, {2}, {2, 0}, frame, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        LayerHarness rig;
        rig.build(c.type, record(randomRecord(c.firstDims, 1), randomRecord(c.secondDims, 2)));
        // A bias of no elements is read as no bias for dense, but a norm scale of no values is
        // refused; width 0 needs nothing, and norm reads the same 2 values at width 4000.
        EXPECT_EQ(rig.derive({c.frame}), c.accepted ? std::optional(c.frame) : std::nullopt);
    }
}

} // namespace
} // namespace quorv
