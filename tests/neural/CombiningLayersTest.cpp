/*
 * Tests the layers that merge several named inputs. Concat joins the channels of each position in
 * input order; the arithmetic layer folds the inputs element by element under an int8 operation
 * code, starting from the first input. Each test builds a layer in a LayerHarness from a record
 * holding an int16 input count, the names and, for arithmetic, the code, then pushes tensors under
 * input names and reads the frames that reached the output. Frames wait in queues, one per input,
 * and the kth frames of all inputs combine once the last of them arrives. Results are compared bit
 * for bit with plain loops on every instruction-set path, and deriveFrameShape is tested on which
 * input shapes it accepts.
 */
#include "MemoryStream.h"
#include "support/AwkwardValues.h"
#include "support/InstructionSetPaths.h"
#include "support/LayerHarness.h"
#include "support/SameBits.h"

#include "neural/layers/CombiningLayers.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <cmath>
#include <random>
#include <string>

namespace quorv {
namespace {

using modelwriter::ByteWriter;
using test::LayerHarness;
using test::MemoryStream;
using test::tensorOf;
using Frames = std::vector<std::vector<float>>;
using Names = std::vector<std::string>;

// Record prefix shared by both layers. Returning the writer lets buildArithmetic append its
// operation byte after the names.
ByteWriter inputList(Names const& inputs)
{
    ByteWriter record;
    record.int16(static_cast<std::int16_t>(inputs.size()));
    for (auto const& name : inputs)
        record.string(name);
    return record;
}

ConcatLayer& buildConcat(LayerHarness& rig, Names const& inputs)
{
    return rig.build<ConcatLayer>(LayerType::Concat, MemoryStream::of(inputList(inputs).data()));
}

ArithmeticLayer& buildArithmetic(LayerHarness& rig, Names const& inputs, std::int8_t operation)
{
    return rig.build<ArithmeticLayer>(LayerType::Arithmetic,
                                      MemoryStream::of(inputList(inputs).int8(operation).data()));
}

TEST(ConcatLayerTest, JoinsTheChannelsOfEveryPositionInInputOrder)
{
    LayerHarness rig({"a", "b"});
    auto& layer = buildConcat(rig, {"a", "b"});
    EXPECT_EQ(layer.layerType, LayerType::Concat);
    std::vector<float> a, b;
    for (int i = 0; i < 4 * 3; ++i)
        a.push_back(static_cast<float>(i));
    for (int i = 0; i < 4 * 5; ++i)
        b.push_back(100.0f + static_cast<float>(i));
    // a is 4 positions by 3 channels and b is 4 by 5. Pushing a alone answers false because b has
    // no frame yet; b's push completes the pair.
    EXPECT_FALSE(rig.push(tensorOf({1, 4, 3}, a), "a"));
    EXPECT_TRUE(rig.push(tensorOf({1, 4, 5}, b), "b"));
    ASSERT_EQ(rig.output->results.size(), 1u);
    EXPECT_EQ(rig.output->results[0].shape, (Tensor<float>::Shape{1, 4, 8}));

    // For each position, a's 3 channels come first and then b's 5; e.g. position 1 is 3, 4, 5
    // followed by 105 through 109.
    std::vector<float> expected;
    for (int p = 0; p < 4; ++p) {
        expected.insert(expected.end(), a.begin() + 3 * p, a.begin() + 3 * p + 3);
        expected.insert(expected.end(), b.begin() + 5 * p, b.begin() + 5 * p + 5);
    }
    EXPECT_EQ(rig.take(), Frames{expected});
}

TEST(ConcatLayerTest, OneInputIsCopiedAndAnEmptyWidthIsStillPushed)
{
    LayerHarness single;
    buildConcat(single, {"input"});
    EXPECT_TRUE(single.push(tensorOf({1, 2, 2}, {1, 2, 3, 4})));
    EXPECT_EQ(single.take(), (Frames{{1, 2, 3, 4}}));

    LayerHarness narrow({"a", "b"});
    buildConcat(narrow, {"a", "b"});
    // Zero positions: a frame is still pushed, and its 2 + 3 channels add up to 5.
    narrow.push(Tensor<float>({1, 0, 2}), "a");
    EXPECT_TRUE(narrow.push(Tensor<float>({1, 0, 3}), "b"));
    ASSERT_EQ(narrow.output->results.size(), 1u);
    EXPECT_EQ(narrow.output->results[0].shape, (Tensor<float>::Shape{1, 0, 5}));
}

TEST(ArithmeticLayerTest, FirstInputIsTheDivisorAndTheSubtrahend)
{
    struct Case {
        std::int8_t operation;
        std::vector<float> twoInputs;    // a = [2, 4], b = [6, 8]
        std::vector<float> threeInputs;  // and c = [12, 20]
    };
    // Operation 0 multiplies: 2 * 6 = 12 and 4 * 8 = 32, then 12 * 12 = 144 and 32 * 20 = 640.
    // Operation 2 adds: 2 + 6 + 12 = 20. Operation 3: 6 - 2 = 4, then 12 - 4 = 8.
    Case const cases[] = {
        {0, {12, 32}, {144, 640}},
        {1, {3, 2}, {4, 10}},     // b / a, then c / (b / a)
        {2, {8, 12}, {20, 32}},
        {3, {4, 4}, {8, 16}},     // b - a, then c - (b - a)
        {4, {2, 4}, {2, 4}},      // unknown codes pass the first frame through
        {-1, {2, 4}, {2, 4}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        LayerHarness two({"a", "b"});
        auto& layer = buildArithmetic(two, {"a", "b"}, c.operation);
        EXPECT_EQ(layer.operation, c.operation);
        EXPECT_EQ(layer.layerType, LayerType::Arithmetic);
        EXPECT_FALSE(two.push(tensorOf({1, 2, 1}, {2, 4}), "a"));
        EXPECT_TRUE(two.push(tensorOf({1, 2, 1}, {6, 8}), "b"));
        EXPECT_EQ(two.take(), Frames{c.twoInputs});

        LayerHarness three({"a", "b", "c"});
        buildArithmetic(three, {"a", "b", "c"}, c.operation);
        three.push(tensorOf({1, 1, 2}, {2, 4}), "a");
        three.push(tensorOf({1, 1, 2}, {12, 20}), "c");
        // The inputs arrive a, c, b, yet the fold follows the order of the names in the record.
        three.push(tensorOf({1, 1, 2}, {6, 8}), "b");
        EXPECT_EQ(three.take(), Frames{c.threeInputs});

        LayerHarness one;
        // With a single input, every operation passes the frame through unchanged.
        buildArithmetic(one, {"input"}, c.operation);
        one.push(tensorOf({1, 2, 1}, {2, 4}));
        EXPECT_EQ(one.take(), (Frames{{2, 4}}));
    }
}

TEST(ArithmeticLayerTest, ZeroDivisorGivesInfinityOrNaNAndGoesOn)
{
    LayerHarness rig({"a", "b"});
    buildArithmetic(rig, {"a", "b"}, 1);
    rig.push(tensorOf({1, 3, 1}, {0, 0, 2}), "a");
    // a is the divisor: 3 / 0 = +inf, 0 / 0 = NaN and 1 / 2 = 0.5. The zero divisor does not stop
    // the push from succeeding.
    EXPECT_TRUE(rig.push(tensorOf({1, 3, 1}, {3, 0, 1}), "b"));
    Frames const out = rig.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(std::isinf(out[0][0]) && out[0][0] > 0);
    EXPECT_TRUE(std::isnan(out[0][1]));
    EXPECT_EQ(out[0][2], 0.5f);
}

// Frame k of input a holds k + 1, of input b 100 (k + 1); the combination shows which met.
struct Pairing {
    char const* name;
    std::function<void(LayerHarness&)> build;
    std::function<std::vector<float>(float a, float b)> combined;
};

// Operation code 2 adds, so this pairing yields a + b, while concat places the two values side by
// side.
std::vector<Pairing> pairings()
{
    return {
        {"concat", [](LayerHarness& rig) { buildConcat(rig, {"a", "b"}); },
         [](float a, float b) { return std::vector<float>{a, b}; }},
        {"arithmetic", [](LayerHarness& rig) { buildArithmetic(rig, {"a", "b"}, 2); },
         [](float a, float b) { return std::vector<float>{a + b}; }},
    };
}

Tensor<float> framesOf(std::vector<float> const& values)
{
    // n values become n frames of one position and one channel, so one push can deliver several
    // frames.
    return tensorOf({static_cast<std::int32_t>(values.size()), 1, 1}, values);
}

// Every result is compared after the last push, so earlier frames a consumer kept must still
// hold their values.
TEST(CombiningLayersTest, CombinesTheKthFrameOfEveryInput)
{
    for (Pairing const& pairing : pairings()) {
        SCOPED_TRACE(pairing.name);
        LayerHarness rig({"a", "b"});
        pairing.build(rig);
        // Frames 1, 2 and 3 wait in a's queue and nothing is output yet.
        EXPECT_FALSE(rig.push(framesOf({1}), "a"));
        EXPECT_FALSE(rig.push(framesOf({2}), "a"));
        EXPECT_FALSE(rig.push(framesOf({3}), "a"));
        EXPECT_TRUE(rig.output->results.empty());
        EXPECT_TRUE(rig.push(framesOf({100}), "b"));
        EXPECT_EQ(rig.output->results.size(), 1u);
        // 200 and 300 pair with the waiting 2 and 3; 400 waits.
        EXPECT_TRUE(rig.push(framesOf({200, 300, 400}), "b"));  // two pair at once, one waits
        // 4 pairs with the waiting 400; 5 stays queued, and is the one frame left in
        // inputQueues[0] below.
        EXPECT_TRUE(rig.push(framesOf({4, 5}), "a"));
        EXPECT_FALSE(rig.push(Tensor<float>(), "b"));  // nothing queued

        Frames expected;
        for (float k = 1; k <= 4; ++k)
            expected.push_back(pairing.combined(k, 100 * k));
        EXPECT_EQ(rig.take(), expected);
        EXPECT_EQ(static_cast<BaseQueuedLayer&>(*rig.layer).inputQueues[0].frames.size(), 1u);

        // After a reset only frames that arrive later combine.
        rig.layer->reset();
        // The 5 that was waiting is dropped by the reset, so 7 pairs with 6.
        rig.push(framesOf({7}), "b");
        rig.push(framesOf({6}), "a");
        EXPECT_EQ(rig.take(), Frames{pairing.combined(6, 7)});
    }
}

std::string inputName(std::size_t k)
{
    return "in" + std::to_string(k);
}

// Pushes two frames into every input, the last input first, and returns the two combinations.
Frames combineTwoFrames(LayerHarness& rig, std::vector<std::vector<float>> const& inputs, std::int32_t width,
                        std::vector<std::int32_t> const& channels)
{
    // Every input except in0 waits in its queue, so both combinations appear when in0's two frames
    // arrive last.
    for (std::size_t k = inputs.size(); k-- > 0;)
        rig.push(tensorOf({2, width, channels[k]}, inputs[k]), inputName(k));
    return rig.take();
}

// Widths and channel counts reaching every remainder of vectors of 4, 8 and 16 values, on every
// instruction-set path.
TEST(CombiningLayersTest, ConcatMatchesPlainLoopsBitForBitOnEveryPath)
{
    struct Case {
        std::int32_t width;
        std::vector<std::int32_t> channels;
    };
    Case const cases[] = {
        {1, {1}},          {3, {2, 5}},      {7, {16, 1, 3}}, {5, {32, 32}},     {11, {17, 15}},
        {2, {70, 4, 33}},  {13, {8}},        {6, {1, 1, 1, 1}}, {9, {9, 10, 11, 12}}, {4, {13, 14, 6, 7}},
        {306, {32, 32}},   {1, {64, 65, 31}},
    };
    quorv::testing::forEachPath([&](isa::Path) {
        for (Case const& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.channels));
            Names names;
            std::vector<std::vector<float>> inputs;
            // Seeded per case, so every path receives identical inputs.
            std::mt19937 generator(1u);
            for (std::size_t k = 0; k < c.channels.size(); ++k) {
                names.push_back(inputName(k));
                inputs.push_back(
                    quorv::testing::awkwardValues(static_cast<std::size_t>(2 * c.width * c.channels[k]), generator, 8));
            }
            // The flat offset in input k's two-frame tensor is (f * width + p) * channels[k] + i;
            // e.g. width 3, five channels, f = 1, p = 2, i = 4 gives (3 + 2) * 5 + 4 = 29.
            Frames expected(2);
            for (std::int32_t f = 0; f < 2; ++f)
                for (std::int32_t p = 0; p < c.width; ++p)
                    for (std::size_t k = 0; k < inputs.size(); ++k)
                        for (std::int32_t i = 0; i < c.channels[k]; ++i)
                            expected[static_cast<std::size_t>(f)].push_back(
                                inputs[k][static_cast<std::size_t>((f * c.width + p) * c.channels[k] + i)]);

            LayerHarness rig(names);
            buildConcat(rig, names);
            Frames const out = combineTwoFrames(rig, inputs, c.width, c.channels);
            quorv::testing::expectSameFrames(out, expected);
        }
    });
}

TEST(CombiningLayersTest, ArithmeticMatchesPlainLoopsBitForBitOnEveryPath)
{
    // Reference fold. The earlier result is the divisor for code 1 and the subtrahend for code 3;
    // any other code keeps acc.
    auto const plain = [](std::int8_t operation, float acc, float x) {
        switch (operation) {
        case 0:
            return acc * x;
        case 1:
            return x / acc;
        case 2:
            return acc + x;
        case 3:
            return x - acc;
        default:
            return acc;
        }
    };
    struct Case {
        std::int32_t width, channels, inputs;
    };
    Case const cases[] = {
        {1, 1, 2}, {3, 1, 3}, {2, 2, 2}, {5, 3, 4}, {1, 16, 2}, {17, 1, 2},
        {31, 1, 3}, {8, 8, 2}, {13, 5, 2}, {7, 10, 3}, {612, 1, 2}, {70, 1, 1},
    };
    quorv::testing::forEachPath([&](isa::Path) {
        // The code 9 has no case of its own and takes the pass-through branch.
        for (std::int8_t const operation : {0, 1, 2, 3, 9}) {
            for (Case const& c : cases) {
                SCOPED_TRACE(::testing::Message() << "operation " << int{operation} << ", " << c.width << " x "
                                                  << c.channels << ", " << c.inputs << " inputs");
                std::size_t const size = static_cast<std::size_t>(c.width * c.channels);
                Names names;
                std::vector<std::vector<float>> inputs;
                std::mt19937 generator(static_cast<unsigned>(c.width));
                for (std::int32_t k = 0; k < c.inputs; ++k) {
                    names.push_back(inputName(static_cast<std::size_t>(k)));
                    inputs.push_back(quorv::testing::awkwardValues(2 * size, generator, 8));
                }
                Frames expected(2);
                for (std::size_t f = 0; f < 2; ++f) {
                    for (std::size_t i = 0; i < size; ++i) {
                        // Each element folds the inputs in record order; bit equality requires the
                        // layer to combine them in that same order.
                        float acc = inputs[0][f * size + i];
                        for (std::size_t k = 1; k < inputs.size(); ++k)
                            acc = plain(operation, acc, inputs[k][f * size + i]);
                        expected[f].push_back(acc);
                    }
                }

                LayerHarness rig(names);
                buildArithmetic(rig, names, operation);
                Frames const out = combineTwoFrames(
                    rig, inputs, c.width, std::vector<std::int32_t>(inputs.size(), c.channels));
                quorv::testing::expectSameFrames(out, expected);
            }
        }
    });
}

TEST(CombiningLayersTest, LoadingNeedsMatchingInputsAtOneRate)
{
    struct Case {
        char const* what;
        std::vector<FrameShape> inputs;
        // The shape each layer should derive from the inputs, or nullopt where it must refuse
        // them.
        std::optional<FrameShape> concat, arithmetic;
    };
    FrameRate const half{2, 1};
    // E.g. with the same width, concat sums the channels, 2 + 5 + 1 = 8, while the arithmetic
    // layer refuses the differing channel counts. INT_MAX + 1 channels cannot be held in 32 bits,
    // so concat refuses them.
    Case const cases[] = {
        {"same shape", {{4, 2, {}}, {4, 2, {}}}, FrameShape{4, 4, {}}, FrameShape{4, 2, {}}},
        {"same width", {{4, 2, half}, {4, 5, half}, {4, 1, half}}, FrameShape{4, 8, half}, std::nullopt},
        {"one input", {{3, 2, half}}, FrameShape{3, 2, half}, FrameShape{3, 2, half}},
        {"other width", {{4, 2, {}}, {5, 2, {}}}, std::nullopt, std::nullopt},
        {"narrower later input", {{4, 2, {}}, {3, 2, {}}}, std::nullopt, std::nullopt},
        {"other rate", {{4, 2, {}}, {4, 2, half}}, std::nullopt, std::nullopt},
        {"no inputs", {}, std::nullopt, std::nullopt},
        {"channels beyond 32 bits", {{1, INT_MAX, {}}, {1, 1, {}}}, std::nullopt, std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        LayerHarness rig;
        // Layers built with no inputs serve only to call deriveFrameShape on the listed shapes;
        // both are built in the same harness.
        EXPECT_EQ(buildConcat(rig, {}).deriveFrameShape(c.inputs), c.concat);
        EXPECT_EQ(buildArithmetic(rig, {}, 0).deriveFrameShape(c.inputs), c.arithmetic);
    }
}

} // namespace
} // namespace quorv
