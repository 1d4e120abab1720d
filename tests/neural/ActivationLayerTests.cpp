/*
 * Checks the activation layers (ReLU, ELU, sigmoid, leaky ReLU, floored log and softplus) end to
 * end by pushing frames through an InputLayer, the layer, and an OutputLayer that stores what
 * arrives. Rig wires these together and builds the layer with createLayer from a record holding
 * the input name and then any payload. activations() gives each layer a scalar reference formula
 * and a list of hand-picked inputs with their required outputs. Further tests cover frames batched
 * together, empty tensors, reuse of output buffers, records that are too short, and bit equality
 * of ELU and sigmoid with step-by-step vector calls on every instruction-set path.
 */
#include "MemoryStream.h"
#include "support/AwkwardValues.h"
#include "support/FloatModes.h"
#include "support/InstructionSetPaths.h"
#include "support/SameBits.h"

#include "neural/InputLayer.h"
#include "neural/LayerFactory.h"
#include "neural/OutputLayer.h"
#include "neural/layers/ActivationLayers.h"
#include "signal/VectorOperations.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

namespace quorv {
namespace {

using modelwriter::ByteWriter;
using test::MemoryStream;
using ::testing::NanSensitiveFloatEq;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Each step of a layer rounded to single precision, in the layer's order.
float relu(float x) { return x >= 0.0f ? x : 0.0f; }
// Both zeros fail x > 0, so each comes back as itself and keeps its sign; a NaN also fails and is
// returned unchanged.
float negativePart(float x) { return x > 0.0f ? 0.0f : x; }
float elu(float x)
{
    // For x > 0 the exponent is 0 and this term is exactly 0, leaving relu(x); for x = -inf, exp
    // gives 0, so elu(-inf) = 0 + -1 = -1.
    float const shifted = std::exp(negativePart(x)) - 1.0f;
    return relu(x) + shifted;
}
float sigmoid(float x)
{
    // Written as !(x >= -10) so that a NaN, which fails every comparison, is clamped to -10 like
    // -inf; this is why the sigmoid of nan is expected to equal sigLow.
    float const clamped = !(x >= -10.0f) ? -10.0f : (x > 10.0f ? 10.0f : x);
    float const e = std::exp(clamped);
    float const denominator = e + 1.0f;
    // The clamp to [-10, 10] keeps e well inside float range; e.g. sigmoid(0) = 1 / (1 + 1) = 0.5.
    return e / denominator;
}
// With slope 0 and x = -inf the second term is -inf * 0 = NaN, which the leaky ReLU slope test
// expects.
float leaky(float x, float slope) { return relu(x) + negativePart(x) * slope; }
// Every input below 0.001 gives log(0.001), including 0, negatives, -inf and NaN, which fails the
// comparison; +inf passes through as +inf.
float logFloor(float x) { return std::log(x >= 0.001f ? x : 0.001f); }
float softplus(float x)
{
    // Nothing is clamped. exp(100) overflows to inf, so softplus(100) = inf. For x = -17, exp
    // gives about 4e-8, which e + 1 rounds away, so the result is log(1) = 0.
    float const e = std::exp(x);
    float const sum = e + 1.0f;
    return std::log(sum);
}

// An input and the output it must give; zero, infinite and NaN outputs are compared exactly and by
// sign bit, and any other output within float tolerance.
struct Special {
    float in;
    float out;
};

struct Activation {
    char const* name;
    LayerType type;
    std::vector<std::uint8_t> payload;  // after the input name
    // Scalar reference applied to each element; it is left empty where only the record is under
    // test, as in the leaky ReLU slope cases.
    std::function<float(float)> formula;
    std::vector<Special> specials;
};

// The order of the rows matters: other tests pick them by index (1 is ELU, 2 is Sigmoid, 4 is
// Log).
std::vector<Activation> activations()
{
    // The saturated values come from the same helpers, so they equal exactly what the reference
    // formula yields beyond the clamp limits.
    float const sigLow = sigmoid(-10.0f), sigHigh = sigmoid(10.0f), logLow = std::log(0.001f);
    return {
        {"ReLU", LayerType::ReLU, {}, relu,
         {{-3.0f, 0.0f}, {-0.0f, -0.0f}, {0.0f, 0.0f}, {2.5f, 2.5f}, {inf, inf}, {-inf, 0.0f}, {nan, 0.0f}}},
        {"ELU", LayerType::ELU, {}, elu,
         {{1.5f, 1.5f}, {-1.0f, std::exp(-1.0f) - 1.0f}, {-inf, -1.0f}, {inf, inf}, {0.0f, 0.0f}}},
        {"Sigmoid", LayerType::Sigmoid, {}, sigmoid,
         {{0.0f, 0.5f}, {10.0f, sigHigh}, {25.0f, sigHigh}, {inf, sigHigh}, {-10.0f, sigLow}, {-25.0f, sigLow},
          {-inf, sigLow}, {nan, sigLow}}},
        {"LeakyReLU", LayerType::LeakyReLU, ByteWriter().float32(0.25f).data(),
         [](float x) { return leaky(x, 0.25f); }, {{-4.0f, -1.0f}, {3.0f, 3.0f}, {inf, inf}, {-inf, -inf}}},
        {"Log", LayerType::Log, {}, logFloor,
         {{1.0f, 0.0f}, {0.0005f, logLow}, {0.0f, logLow}, {-5.0f, logLow}, {-inf, logLow}, {nan, logLow},
          {inf, inf}}},
        {"Softplus", LayerType::Softplus, {}, softplus,
         {{0.0f, std::log(2.0f)}, {100.0f, inf}, {-17.0f, 0.0f}, {-inf, 0.0f}, {nan, nan}}},
    };
}

// One activation layer fed by an input layer, with an output layer collecting its frames.
struct Rig {
    explicit Rig(Activation const& activation)
    {
        // The input must be in layers before createLayer runs, because the record built next names
        // it and the layer resolves that name there.
        layers["input"] = input;
        std::vector<std::uint8_t> record = ByteWriter().string("input").data();
        record.insert(record.end(), activation.payload.begin(), activation.payload.end());
        // The type goes in as its int16 code. The record stream holds the input name and then the
        // payload, e.g. the four-byte leaky slope.
        layer = createLayer(static_cast<std::int16_t>(activation.type), layers, MemoryStream::of(record));
        output = std::make_shared<OutputLayer>(*layer);
    }

    std::vector<float> run(std::vector<float> const& values, Tensor<float>::Shape shape = {})
    {
        // By default the values form one frame of values.size() positions with one channel, e.g. 3
        // values give {1, 3, 1}.
        if (shape.empty())
            shape = {1, static_cast<std::int32_t>(values.size()), 1};
        Tensor<float> frame(shape);
        std::copy(values.begin(), values.end(), frame.values());
        // Clearing first makes results.at(0) the frame from this push; at() throws if nothing
        // reached the output.
        output->results.clear();
        EXPECT_TRUE(input->push(frame, nullptr));
        Tensor<float> const& result = output->results.at(0);
        EXPECT_EQ(result.shape, shape);
        return {result.values(), result.values() + result.size()};
    }

    LayerMap layers;
    std::shared_ptr<InputLayer> input = std::make_shared<InputLayer>();
    std::shared_ptr<BaseLayer> layer;
    std::shared_ptr<OutputLayer> output;
};

// Steps of 0.37 from -20 to 20, with float rounding accumulating along the way. Then come points
// around the log floor of 0.001, tiny values on either side of zero, and exponent edges: exp(88)
// still fits in a float, exp(89) overflows, and -88 and -104 drive exp toward denormals and zero.
std::vector<float> grid()
{
    std::vector<float> values;
    for (float x = -20.0f; x <= 20.0f; x += 0.37f)
        values.push_back(x);
    for (float x : {-0.001f, 0.001f, 0.0009f, 1e-6f, -1e-6f, 88.0f, 89.0f, -88.0f, -104.0f})
        values.push_back(x);
    return values;
}

TEST(ActivationLayerTest, EveryElementFollowsTheFormula)
{
    std::vector<float> const inputs = grid();
    for (auto const& activation : activations()) {
        SCOPED_TRACE(activation.name);
        Rig rig(activation);
        ASSERT_TRUE(rig.layer);
        // Confirms that the record built the requested kind of layer.
        EXPECT_EQ(rig.layer->layerType, activation.type);
        std::vector<float> const outputs = rig.run(inputs);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            EXPECT_THAT(outputs[i], NanSensitiveFloatEq(activation.formula(inputs[i]))) << "x = " << inputs[i];
    }
}

TEST(ActivationLayerTest, SpecialValues)
{
    for (auto const& activation : activations()) {
        SCOPED_TRACE(activation.name);
        Rig rig(activation);
        std::vector<float> inputs;
        for (auto const& s : activation.specials)
            inputs.push_back(s.in);
        std::vector<float> const outputs = rig.run(inputs);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            float const expected = activation.specials[i].out;
            // FloatEq cannot tell -0 from +0, so zeros, infinities and NaN are compared directly
            // and then by sign bit; e.g. ReLU of -0 must give -0, not +0.
            if (std::isnan(expected) || std::isinf(expected) || expected == 0.0f) {
                EXPECT_TRUE(std::isnan(expected) ? std::isnan(outputs[i]) : outputs[i] == expected)
                    << "x = " << inputs[i] << " gave " << outputs[i];
                EXPECT_EQ(std::signbit(outputs[i]), std::signbit(expected)) << "x = " << inputs[i];
            } else {
                EXPECT_THAT(outputs[i], NanSensitiveFloatEq(expected)) << "x = " << inputs[i];
            }
        }
    }
}

TEST(ActivationLayerTest, SaturatedInputsGiveOneValue)
{
    auto const all = activations();
    Rig sigmoidRig(all[2]);
    // Every input at or beyond +10, inf included, must give one identical value, and every input
    // at or below -10, including NaN, another; both must stay strictly inside (0, 1).
    auto const high = sigmoidRig.run({10.0f, 11.0f, 1e30f, inf});
    auto const low = sigmoidRig.run({-10.0f, -11.0f, -1e30f, -inf, nan});
    EXPECT_THAT(high, ::testing::Each(high[0]));
    EXPECT_THAT(low, ::testing::Each(low[0]));
    EXPECT_LT(high[0], 1.0f);
    EXPECT_GT(low[0], 0.0f);

    Rig logRig(all[4]);
    // 1e-20, like 0, the negatives, -inf and NaN, lies below the 0.001 floor and must give exactly
    // log(0.001).
    auto const floor = logRig.run({0.001f, 0.0f, -5.0f, -inf, nan, 1e-20f});
    EXPECT_THAT(floor, ::testing::Each(floor[0]));
}

TEST(ActivationLayerTest, LeakyReLUTakesAnySlopeFromTheRecord)
{
    // Tries a zero slope, a negative slope and one above one; the static_cast relies on
    // createLayer returning a LeakyReLULayer for this type.
    for (float slope : {0.0f, -2.0f, 3.5f}) {
        Activation const leakyCase{"LeakyReLU", LayerType::LeakyReLU, ByteWriter().float32(slope).data(), {}, {}};
        Rig rig(leakyCase);
        EXPECT_EQ(static_cast<LeakyReLULayer&>(*rig.layer).slope, slope);
        auto const out = rig.run({-2.0f, 4.0f});
        // E.g. slope 3.5 gives -7 and slope -2 gives 4; for slope 0 the layer gives 0 + -0 = +0,
        // and FLOAT_EQ accepts either zero.
        EXPECT_FLOAT_EQ(out[0], -2.0f * slope);
        EXPECT_FLOAT_EQ(out[1], 4.0f);
    }
    Activation const zeroSlope{"LeakyReLU", LayerType::LeakyReLU, ByteWriter().float32(0.0f).data(), {}, {}};
    EXPECT_TRUE(std::isnan(Rig(zeroSlope).run({-inf})[0]));  // -inf * 0 added to 0
}

TEST(ActivationLayerTest, SeveralFramesAtOnceEqualOneByOne)
{
    std::vector<float> const values = {-3.0f, -0.5f, 0.0f, 0.25f, 1.0f, 7.0f, -12.0f, 2.0f, 0.001f, -1e-3f, 5.5f, 9.0f};
    for (auto const& activation : activations()) {
        SCOPED_TRACE(activation.name);
        Rig rig(activation);
        // Shape {3, 2, 2} is three frames of two positions by two channels; each slice of four
        // values is then run alone as {1, 2, 2}, and the results must be exactly equal, not merely
        // close.
        std::vector<float> const together = rig.run(values, {3, 2, 2});
        std::vector<float> separately;
        for (std::size_t f = 0; f < 3; ++f) {
            std::vector<float> const frame(values.begin() + 4 * f, values.begin() + 4 * f + 4);
            auto const out = rig.run(frame, {1, 2, 2});
            separately.insert(separately.end(), out.begin(), out.end());
        }
        EXPECT_EQ(together, separately);
    }
}

TEST(ActivationLayerTest, EmptyTensorsArePushedOnAsTheyAre)
{
    for (auto const& activation : activations()) {
        SCOPED_TRACE(activation.name);
        Rig rig(activation);
        // The default shape and a frame of zero positions: either way, one frame with the same
        // shape must still be pushed onward.
        for (Tensor<float>::Shape const& shape : {Tensor<float>::Shape{}, Tensor<float>::Shape{1, 0, 3}}) {
            rig.output->results.clear();
            EXPECT_TRUE(rig.input->push(Tensor<float>(shape), nullptr));
            ASSERT_EQ(rig.output->results.size(), 1u);
            EXPECT_EQ(rig.output->results[0].shape, shape);
        }
    }
}

TEST(ActivationLayerTest, KeptFramesSurviveTheNextPush)
{
    for (auto const& activation : activations()) {
        SCOPED_TRACE(activation.name);
        Rig rig(activation);
        Tensor<float> frame({1, 2, 1});
        frame.values()[0] = 1.0f;
        frame.values()[1] = -1.0f;
        rig.input->push(frame, nullptr);
        frame.values()[0] = 3.0f;
        frame.values()[1] = -3.0f;
        // The output layer still holds the first result, so the layer must write the second into
        // another buffer and leave the first frame's values as they were.
        rig.input->push(frame, nullptr);
        ASSERT_EQ(rig.output->results.size(), 2u);
        auto const& first = rig.output->results[0];
        auto const& second = rig.output->results[1];
        EXPECT_NE(first.data, second.data);
        EXPECT_THAT(first.values()[0], NanSensitiveFloatEq(activation.formula(1.0f)));
        EXPECT_THAT(first.values()[1], NanSensitiveFloatEq(activation.formula(-1.0f)));
        EXPECT_THAT(second.values()[0], NanSensitiveFloatEq(activation.formula(3.0f)));
    }
}

// ELU and the sigmoid as their steps, each a call of the primitives kit over the whole tensor
// (plain loops, and the exponential that every path computes alike): what the layers computed
// before their one-pass kernels.
std::vector<float> eluInSteps(std::vector<float> const& x)
{
    // Mirrors elu() step for step, but each step runs over the whole vector before the next one
    // starts.
    int const n = static_cast<int>(x.size());
    std::vector<float> y(x.size()), scratch(x.size());
    vo::upperBound(x.data(), y.data(), 0.0f, n);
    vo::exp(y.data(), scratch.data(), n);
    // IPP reports a length of zero as an error status, so the IPP call is skipped for an empty
    // vector.
    if (n >= 1)
        vo::checkStatus(ippsSubC_32f(scratch.data(), 1.0f, y.data(), n));
    vo::lowerBound(x.data(), scratch.data(), 0.0f, n);
    vo::add(scratch.data(), y.data(), y.data(), n);
    return y;
}

std::vector<float> sigmoidInSteps(std::vector<float> const& x)
{
    int const n = static_cast<int>(x.size());
    std::vector<float> y(x.size()), e(x.size());
    if (n >= 1)
        vo::checkStatus(ippsThreshold_LTValGTVal_32f(x.data(), y.data(), n, -10.0f, -10.0f, 10.0f, 10.0f));
    vo::exp(y.data(), e.data(), n);
    vo::constantAdd(e.data(), 1.0f, y.data(), n);
    vo::divide(y.data(), e.data(), y.data(), n);
    return y;
}

// On every path, with flush-to-zero and denormals-are-zero on (the library's threads) and off,
// every length up to a few vectors of the widest path (so every remainder) and a long frame.
TEST(ActivationLayerTest, ELUAndSigmoidGiveTheBitsOfTheirStepsOnEveryPath)
{
    struct Case {
        Activation activation;
        std::vector<float> (*inSteps)(std::vector<float> const&);
    };
    auto const all = activations();
    Case const cases[] = {{all[1], eluInSteps}, {all[2], sigmoidInSteps}};
    for (bool const flush : {true, false}) {
        SCOPED_TRACE(flush ? "flush to zero" : "gradual underflow");
        quorv::testing::ScopedFloatModes const modes(flush);
        quorv::testing::forEachPath([&](isa::Path) {
            for (Case const& c : cases) {
                SCOPED_TRACE(c.activation.name);
                Rig rig(c.activation);
                // Reseeded for each case on each path, so every path sees identical inputs; one
                // rig serves all 72 lengths, and its buffers carry over between them.
                std::mt19937 generator(7u);
                for (std::size_t n = 0; n <= 71; ++n) {
                    // The last round, n = 71, runs the long frame of 9792 values.
                    std::size_t const length = n <= 70 ? n : 9792;
                    std::vector<float> const x = quorv::testing::valuesOfEveryKind(length, generator);
                    std::vector<float> const y = rig.run(x);
                    ASSERT_EQ(y.size(), length);
                    std::ptrdiff_t const at = quorv::testing::firstDifferentBits(y, c.inSteps(x));
                    // The message is streamed only when the check fails, and at is then a valid
                    // index.
                    EXPECT_LT(at, 0) << "n = " << length << ", x = " << x[std::max<std::ptrdiff_t>(at, 0)];
                }
            }
        });
    }
}

// A consumer that looks at each frame without keeping it.
class Peek : public BaseLayer {
public:
    explicit Peek(BaseLayer& source)
        : BaseLayer(LayerType::None)
    {
        // Registers this object as a consumer of source, so each frame the layer produces is
        // passed to push below.
        attachTo(source);
    }
    using BaseLayer::push;
    bool push(Tensor<float> const& tensor, BaseLayer*) override
    {
        // Keeps only the address of the storage, not the tensor, so no second holder of the
        // layer's output exists.
        storage.push_back(tensor.data.get());
        return false;
    }
    std::vector<TensorData<float> const*> storage;
};

TEST(ActivationLayerTest, UnsharedOutputIsReusedAndNoOutputAnswersFalse)
{
    for (auto const& activation : activations()) {
        SCOPED_TRACE(activation.name);
        Rig rig(activation);
        // Removes the OutputLayer, so the Peek attached next is the only consumer and nothing
        // keeps the layer's output between pushes.
        rig.layer->outputs.clear();
        Peek peek(*rig.layer);
        Tensor<float> frame({1, 4, 1});
        std::fill(frame.values(), frame.values() + 4, 0.5f);
        EXPECT_FALSE(rig.input->push(frame, nullptr));
        EXPECT_FALSE(rig.input->push(frame, nullptr));
        ASSERT_EQ(peek.storage.size(), 2u);
        // With no other holder, the layer writes the second frame into the same storage as the
        // first.
        EXPECT_EQ(peek.storage[0], peek.storage[1]);

        // Clearing again leaves the layer with no consumer at all, and the push must then answer
        // false.
        rig.layer->outputs.clear();
        EXPECT_FALSE(rig.input->push(frame, nullptr));
    }
}

TEST(ActivationLayerTest, RecordCutShortIsRefused)
{
    LayerMap layers;
    layers["input"] = std::make_shared<InputLayer>();
    auto const record = ByteWriter().string("input").int16(0).data();  // slope needs four bytes
    EXPECT_ANY_THROW(LeakyReLULayer(layers, MemoryStream::of(record)));
    // An input name missing from layers makes the constructor throw std::out_of_range.
    EXPECT_THROW(ReLULayer(layers, MemoryStream::of(ByteWriter().string("nope").data())), std::out_of_range);
}

} // namespace
} // namespace quorv
