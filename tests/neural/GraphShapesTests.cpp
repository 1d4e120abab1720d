/*
 * Checks GraphShapes, which starts from the input layer and the entry frame and takes layers one
 * at a time through add. Each add hands the shapes already derived for a layer's inputs, in input
 * order, to that layer's deriveFrameShape. It keeps the answer for shapeOf and lagOf only if the
 * shape, its rate and the memory the graph would then hold stay within bounds, so inputs must be
 * added before the layers that read them. Shaper stands in for a layer with chosen inputs, answer
 * and footprint, and records what add showed it. FrameRate's stride arithmetic is checked last.
 */
#include "MemoryStream.h"

#include "neural/BaseQueuedLayer.h"
#include "neural/GraphShapes.h"
#include "neural/InputLayer.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace quorv {
namespace {

// A layer with chosen inputs whose shape rule is either the default or a fixed answer.
class Shaper : public BaseLayer {
public:
    // An empty outer answer means BaseLayer's default rule, an inner nullopt means the rule
    // refuses, and any shape given is returned as it stands.
    explicit Shaper(std::vector<BaseLayer*> inputs, std::optional<std::optional<FrameShape>> answer = std::nullopt)
        : BaseLayer(LayerType::None), inputs_(std::move(inputs)), answer_(answer)
    {
    }
    std::vector<BaseLayer*> inputLayers() const override { return inputs_; }
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> shapes) override
    {
        // Kept so tests can see which shapes add passed and whether the rule ran at all.
        seen.assign(shapes.begin(), shapes.end());
        ++calls;
        return answer_ ? *answer_ : BaseLayer::deriveFrameShape(shapes);
    }
    // held is returned whatever the shapes: its first member is the values the layer keeps, its
    // second how many model frames late its first frame comes.
    LayerFootprint footprint(std::span<FrameShape const>) const override { return held; }

    std::vector<FrameShape> seen;
    int calls = 0;
    LayerFootprint held;

private:
    std::vector<BaseLayer*> inputs_;
    std::optional<std::optional<FrameShape>> answer_;
};

// Width 12, channels 2 and the model's own rate, so 24 values a frame.
FrameShape const entryFrame{12, 2, {}};

class GraphShapesTest : public ::testing::Test {
protected:
    InputLayer input;
    GraphShapes shapes{input, entryFrame};
};

TEST_F(GraphShapesTest, SingleInputPassesThroughByDefault)
{
    Shaper relay({&input});
    ASSERT_TRUE(shapes.add(relay));
    EXPECT_EQ(shapes.shapeOf(relay), entryFrame);
    EXPECT_EQ(relay.seen, (std::vector<FrameShape>{entryFrame}));

    Shaper none({}), two({&input, &relay});
    EXPECT_FALSE(shapes.add(none));  // the default needs exactly one input
    EXPECT_FALSE(shapes.add(two));
}

TEST_F(GraphShapesTest, RuleSeesInputShapesInInputOrderAndItsAnswerIsKept)
{
    FrameShape const narrow{3, 5, {2, 1}};
    Shaper first({&input}, narrow);
    ASSERT_TRUE(shapes.add(first));
    FrameShape const joined{3, 7, {2, 1}};
    Shaper join({&first, &input}, joined);
    ASSERT_TRUE(shapes.add(join));
    EXPECT_EQ(join.seen, (std::vector<FrameShape>{narrow, entryFrame}));
    EXPECT_EQ(shapes.shapeOf(join), joined);
}

TEST_F(GraphShapesTest, RefusesWhatTheRuleOrTheGraphCannotCompute)
{
    Shaper unknown({});
    // 2^15 × 2^14 is 2^29 values, 2^31 bytes as floats; the largest frame accepted is 2^21 × 8 =
    // 2^24 values, so one more position is refused; INT_MAX squared overflows the element count.
    struct Case {
        char const* name;
        std::vector<BaseLayer*> inputs;
        std::optional<FrameShape> answer;
    } const cases[] = {
        {"rule refuses", {&input}, std::nullopt},
        {"input named twice", {&input, &input}, entryFrame},
        {"input not derived", {&unknown}, entryFrame},
        {"negative width", {&input}, FrameShape{-1, 2, {}}},
        {"negative channels", {&input}, FrameShape{2, -1, {}}},
        {"frame beyond 32-bit byte counts", {&input}, FrameShape{1 << 15, 1 << 14, {}}},
        {"frame beyond the frame bound", {&input}, FrameShape{(1 << 21) + 1, 8, {}}},
        {"overflowing element count", {&input}, FrameShape{INT_MAX, INT_MAX, {}}},
        {"broken rate", {&input}, FrameShape{2, 2, {0, 1}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Shaper layer(c.inputs, c.answer);
        EXPECT_FALSE(shapes.add(layer));
        // A refused layer leaves no shape behind for later layers to read.
        EXPECT_FALSE(shapes.shapeOf(layer));
    }
    Shaper twice({&input, &input}, entryFrame);
    shapes.add(twice);
    EXPECT_EQ(twice.calls, 0);  // refused before the rule runs

    Shaper largest({&input}, FrameShape{1 << 21, 8, {}});
    EXPECT_TRUE(shapes.add(largest));
}

// The memory a graph will hold is charged as layers are added: the entry frame, each layer's
// result and working frame, its footprint, and the queues of layers with several inputs.
TEST_F(GraphShapesTest, ChargesFramesFootprintsAndQueues)
{
    std::int64_t const entry = entryFrame.values();  // 24
    EXPECT_EQ(shapes.heldValues(), entry);

    Shaper relay({&input});
    ASSERT_TRUE(shapes.add(relay));
    // Each layer is charged twice its frame, for its result and its working frame: 2 × 24 for
    // relay.
    EXPECT_EQ(shapes.heldValues(), entry + 2 * 24);
    EXPECT_EQ(shapes.lagOf(relay), 0);

    Shaper ring({&input});
    ring.held = {100, 10};  // keeps 100 values, emits its first frame 10 model frames late
    ASSERT_TRUE(shapes.add(ring));
    EXPECT_EQ(shapes.heldValues(), entry + 2 * 24 + 2 * 24 + 100);
    EXPECT_EQ(shapes.lagOf(ring), 10);

    Shaper later({&ring});
    later.held = {0, 5};
    ASSERT_TRUE(shapes.add(later));
    // Lags add along a path: ring's 10 and later's own 5 give 15.
    EXPECT_EQ(shapes.lagOf(later), 15);

    // The entry's frames wait 15 frames (and one more) for their partners; relay's likewise.
    std::int64_t const before = shapes.heldValues();
    FrameShape const joined{12, 6, {}};
    Shaper join({&input, &later, &relay}, joined);
    ASSERT_TRUE(shapes.add(join));
    // Join's own result and working frame cost 2 × 72; the entry's and relay's queues each hold 15
    // + 1 frames of 24 values and later's one frame, 144 + 33 × 24 = 936 in all, and join lags as
    // much as its latest input.
    EXPECT_EQ(shapes.heldValues() - before, 2 * 72 + (16 + 1 + 16) * 24);
    EXPECT_EQ(shapes.lagOf(join), 15);
}

TEST_F(GraphShapesTest, StridedStretchesWidenTheQueuesBehindThem)
{
    Shaper down({&input}, FrameShape{12, 2, {3, 1}});
    Shaper up({&down}, entryFrame);
    ASSERT_TRUE(shapes.add(down));
    ASSERT_TRUE(shapes.add(up));
    // Frames of the restored stretch can come in bunches of up to 3 + 3 model frames.
    std::int64_t const before = shapes.heldValues();
    Shaper join({&input, &up}, FrameShape{12, 4, {}});
    ASSERT_TRUE(shapes.add(join));
    // Join's two frames cost 2 × 48, and each of its two queues is charged 7 frames of 24 values:
    // 96 + 14 × 24 = 432.
    EXPECT_EQ(shapes.heldValues() - before, 2 * 48 + (7 + 7) * 24);
}

TEST_F(GraphShapesTest, RefusesGraphsThatWouldHoldTooMuch)
{
    // Each link is charged 2 × 2^23 values, a quarter of 2^26; three links hold three quarters
    // plus the 24-value entry, and a fourth would pass the bound.
    FrameShape const large{1 << 20, 8, {}};  // an eighth of the model bound
    std::vector<std::unique_ptr<Shaper>> chain;
    BaseLayer* previous = &input;
    int added = 0;
    for (; added < 8; ++added) {
        chain.push_back(std::make_unique<Shaper>(std::vector<BaseLayer*>{previous}, large));
        if (!shapes.add(*chain.back()))
            break;
        previous = chain.back().get();
    }
    EXPECT_EQ(added, 3);  // each charges a quarter of the bound: result and working frame
    EXPECT_LE(shapes.heldValues(), maximumModelValues);

    struct Case {
        char const* name;
        LayerFootprint held;
    } const cases[] = {
        {"footprint beyond the bound", {maximumModelValues, 0}},
        {"largest footprint", {INT64_MAX, 0}},
    };
    // Each footprint is tried on a fresh graph: the bound itself plus the entry frame already
    // exceeds it, and INT64_MAX must be refused rather than wrap when added.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GraphShapes fresh(input, entryFrame);
        Shaper layer({&input});
        layer.held = c.held;
        EXPECT_FALSE(fresh.add(layer));
    }
}

TEST_F(GraphShapesTest, RefusesQueuesThatWithheldFramesWouldFill)
{
    // Small frames, but one branch trails the other by millions of model frames.
    for (std::int64_t withheld : {std::int64_t{1} << 10, std::int64_t{1} << 22, INT64_MAX}) {
        SCOPED_TRACE(withheld);
        GraphShapes graph(input, entryFrame);
        Shaper slow({&input});
        slow.held = {0, withheld};
        ASSERT_TRUE(graph.add(slow));
        Shaper join({&input, &slow}, FrameShape{12, 4, {}});
        // Join's queue for the entry must hold about withheld frames of 24 values: 2^10 of them
        // fit, 2^22 × 24 is past the 2^26 bound, and INT64_MAX must not overflow the count.
        EXPECT_EQ(graph.add(join), withheld < (std::int64_t{1} << 22));
    }
}

TEST_F(GraphShapesTest, QueuedLayersRefuseUntilTheyStateTheirRule)
{
    class Bare : public BaseQueuedLayer {
    public:
        using BaseQueuedLayer::BaseQueuedLayer;
        using BaseQueuedLayer::push;
        bool push(std::vector<Tensor<float>> const&, std::vector<BaseLayer*> const&) override { return false; }
    };
    // The map does not own the fixture's input, so its deleter does nothing.
    LayerMap layers{{"input", std::shared_ptr<BaseLayer>(&input, [](BaseLayer*) {})}};
    // The stream gives an input count of 1 and then the name input, which the constructor looks up
    // in layers.
    Bare bare(layers, test::MemoryStream::of(modelwriter::ByteWriter().int16(1).string("input").data()));
    EXPECT_EQ(bare.inputLayers(), (std::vector<BaseLayer*>{&input}));
    // A queued layer that states no shape rule of its own is refused by add.
    EXPECT_FALSE(shapes.add(bare));
}

TEST(FrameRateTest, StridesScaleAndReduce)
{
    FrameRate const model;
    EXPECT_EQ(model, (FrameRate{1, 1}));
    // Decimating {1, 1} by 4 and then interpolating by 2 gives {2, 1}; interpolating by 3 and then
    // decimating by 6 gives {6, 3}, which equals {2, 1}.
    auto const halved = model.decimatedBy(2);
    ASSERT_TRUE(halved);
    EXPECT_EQ(*halved, (FrameRate{2, 1}));
    EXPECT_EQ(halved->interpolatedBy(2), model);
    EXPECT_EQ(model.decimatedBy(4)->interpolatedBy(2), (FrameRate{2, 1}));
    EXPECT_EQ(model.interpolatedBy(3)->decimatedBy(6), (FrameRate{2, 1}));
    EXPECT_EQ(model.decimatedBy(1), model);

    EXPECT_FALSE(model.decimatedBy(0));
    EXPECT_FALSE(model.interpolatedBy(-2));
    std::optional<FrameRate> rate = model;
    int steps = 0;
    // 127^4 still fits, so four decimations succeed and the fifth gives no rate, ending the loop
    // at five steps.
    while (rate && steps < 10) {
        rate = rate->decimatedBy(127);
        ++steps;
    }
    EXPECT_FALSE(rate);  // 127^5 no longer fits: refused rather than wrapped
    EXPECT_EQ(steps, 5);
}

} // namespace
} // namespace quorv
