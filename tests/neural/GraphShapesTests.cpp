#include "MemoryStream.h"

#include "neural/BaseQueuedLayer.h"
#include "neural/GraphShapes.h"
#include "neural/InputLayer.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <climits>

namespace quorv {
namespace {

// A layer with chosen inputs whose shape rule is either the default or a fixed answer.
class Shaper : public BaseLayer {
public:
    explicit Shaper(std::vector<BaseLayer*> inputs, std::optional<std::optional<FrameShape>> answer = std::nullopt)
        : BaseLayer(LayerType::None), inputs_(std::move(inputs)), answer_(answer)
    {
    }
    std::vector<BaseLayer*> inputLayers() const override { return inputs_; }
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> shapes) override
    {
        seen.assign(shapes.begin(), shapes.end());
        ++calls;
        return answer_ ? *answer_ : BaseLayer::deriveFrameShape(shapes);
    }

    std::vector<FrameShape> seen;
    int calls = 0;

private:
    std::vector<BaseLayer*> inputs_;
    std::optional<std::optional<FrameShape>> answer_;
};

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
        {"overflowing element count", {&input}, FrameShape{INT_MAX, INT_MAX, {}}},
        {"broken rate", {&input}, FrameShape{2, 2, {0, 1}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Shaper layer(c.inputs, c.answer);
        EXPECT_FALSE(shapes.add(layer));
        EXPECT_FALSE(shapes.shapeOf(layer));
    }
    Shaper twice({&input, &input}, entryFrame);
    shapes.add(twice);
    EXPECT_EQ(twice.calls, 0);  // refused before the rule runs

    Shaper largest({&input}, FrameShape{(INT_MAX / 4) / 8, 8, {}});
    EXPECT_TRUE(shapes.add(largest));
}

TEST_F(GraphShapesTest, QueuedLayersRefuseUntilTheyStateTheirRule)
{
    class Bare : public BaseQueuedLayer {
    public:
        using BaseQueuedLayer::BaseQueuedLayer;
        using BaseQueuedLayer::push;
        bool push(std::vector<Tensor<float>> const&, std::vector<BaseLayer*>) override { return false; }
    };
    LayerMap layers{{"input", std::shared_ptr<BaseLayer>(&input, [](BaseLayer*) {})}};
    Bare bare(layers, test::MemoryStream::of(modelwriter::ByteWriter().int16(1).string("input").data()));
    EXPECT_EQ(bare.inputLayers(), (std::vector<BaseLayer*>{&input}));
    EXPECT_FALSE(shapes.add(bare));
}

TEST(FrameRateTest, StridesScaleAndReduce)
{
    FrameRate const model;
    EXPECT_EQ(model, (FrameRate{1, 1}));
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
    while (rate && steps < 10) {
        rate = rate->decimatedBy(127);
        ++steps;
    }
    EXPECT_FALSE(rate);  // 127^5 no longer fits: refused rather than wrapped
    EXPECT_EQ(steps, 5);
}

} // namespace
} // namespace quorv
