#include "MemoryStream.h"
#include "support/LayerHarness.h"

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

TensorRecord randomRecord(std::vector<std::int32_t> dims, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-1.5f, 1.5f);
    TensorRecord r{std::move(dims), {}};
    r.values.resize(static_cast<std::size_t>(r.elementCount()));
    for (float& v : r.values)
        v = value(generator);
    return r;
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
    std::vector<std::int32_t> firstDims, secondDims;  // for w = 3, c = 2
    std::function<float(float const* x, float const* first, float const* second, int i, int k)> element;
};

constexpr int w = 3;
constexpr int c = 2;

std::vector<Formula> formulas()
{
    return {
        {"dense", LayerType::Dense, {w, w, c}, {w, c},
         [](float const* x, float const* weights, float const* bias, int i, int k) {
             float sum = 0.0f;
             for (int j = 0; j < w; ++j)
                 sum = sum + x[j * c + k] * weights[(i * w + j) * c + k];
             return bias[i * c + k] + sum;
         }},
        {"self-attention", LayerType::SelfAttention, {c, c}, {w, c},
         [](float const* x, float const* weights, float const* positionBias, int i, int m) {
             float sum = 0.0f;
             for (int k = 0; k < c; ++k)
                 sum = sum + weights[k * c + m] * x[i * c + k];
             return sum + positionBias[i * c + m];
         }},
        {"fixation", LayerType::Fixation, {w, c}, {w, c},
         [](float const* x, float const* scale, float const* offset, int i, int k) {
             float const product = x[i * c + k] * scale[i * c + k];
             return product + offset[i * c + k];
         }},
        {"norm", LayerType::Norm, {c}, {c},
         [](float const* x, float const* offset, float const* scale, int i, int k) {
             float const product = x[i * c + k] * scale[k];
             return product + offset[k];
         }},
    };
}

std::vector<float> byFormula(Formula const& formula, TensorRecord const& first, TensorRecord const& second,
                             std::vector<float> const& frame)
{
    std::vector<float> out(w * c);
    for (int i = 0; i < w; ++i)
        for (int k = 0; k < c; ++k)
            out[static_cast<std::size_t>(i * c + k)] =
                formula.element(frame.data(), first.values.data(), second.values.data(), i, k);
    return out;
}

// Several frames in one push and in separate pushes; every result is checked after the last
// push, so frames a consumer kept must still hold their values.
TEST(LinearLayersTest, EveryElementFollowsItsFormulaBitForBit)
{
    for (Formula const& formula : formulas()) {
        SCOPED_TRACE(formula.name);
        TensorRecord const first = randomRecord(formula.firstDims, 1);
        TensorRecord const second = randomRecord(formula.secondDims, 2);
        Frames frames;
        for (unsigned f = 0; f < 4; ++f)
            frames.push_back(randomRecord({w, c}, 10 + f).values);
        frames[1] = frames[0];

        LayerHarness rig;
        rig.build(formula.type, record(first, second));
        std::vector<float> firstThree;
        for (std::size_t f = 0; f < 3; ++f)
            firstThree.insert(firstThree.end(), frames[f].begin(), frames[f].end());
        rig.push(tensorOf({3, w, c}, firstThree));
        rig.push(tensorOf({1, w, c}, frames[3]));

        Frames const results = rig.take();
        ASSERT_EQ(results.size(), 2u);
        std::vector<float> expected;
        for (std::size_t f = 0; f < 3; ++f) {
            auto const out = byFormula(formula, first, second, frames[f]);
            expected.insert(expected.end(), out.begin(), out.end());
        }
        EXPECT_EQ(results[0], expected);
        EXPECT_EQ(results[1], byFormula(formula, first, second, frames[3]));
    }
}

TEST(LinearLayersTest, InputsWithoutElementsArePushedInTheirShape)
{
    for (Formula const& formula : formulas()) {
        SCOPED_TRACE(formula.name);
        LayerHarness rig;
        rig.build(formula.type, record(randomRecord(formula.firstDims, 1), randomRecord(formula.secondDims, 2)));
        for (Shape const& shape : {Shape{}, Shape{1, 0, c}, Shape{0, w, c}, Shape{1, w, 0}}) {
            EXPECT_TRUE(rig.push(Tensor<float>(shape)));
            ASSERT_EQ(rig.output->results.size(), 1u);
            EXPECT_EQ(rig.output->results[0].shape, shape);
            rig.take();
        }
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
        EXPECT_EQ(rig.derive({c.frame}), c.accepted ? std::optional(c.frame) : std::nullopt);
    }
}

} // namespace
} // namespace quorv
