#include "MemoryStream.h"

#include "neural/BaseQueuedLayer.h"
#include "neural/InputLayer.h"
#include "neural/NeuralModel.h"
#include "neural/OutputLayer.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quorv {
namespace {

using modelwriter::ByteWriter;
using test::MemoryStream;

using Log = std::vector<std::string>;

// Packs count frames of width × channels values, taken in order from values, into one tensor of
// shape {count, width, channels}.
Tensor<float> frames(std::vector<float> const& values, std::int32_t count, std::int32_t width = 1,
                     std::int32_t channels = 1)
{
    Tensor<float> t({count, width, channels});
    std::copy(values.begin(), values.end(), t.values());
    return t;
}

// Logs every push and trigger, answers as told, and forwards the tensor to its own consumers.
class Relay : public BaseLayer {
public:
    Relay(Log& log, std::string name, bool answer = false, int delay = 0)
        : BaseLayer(LayerType::None), log_(log), name_(std::move(name)), answer_(answer), delay_(delay)
    {
    }
    using BaseLayer::attachTo;
    using BaseLayer::push;

    // The name is logged before forwarding, so the log shows the order of a depth-first walk; the
    // sender and data pointer are kept so tests can tell the tensor itself from a copy.
    bool push(Tensor<float> const& tensor, BaseLayer* sender) override
    {
        log_.push_back(name_);
        lastSender = sender;
        lastData = tensor.data.get();
        // Consumers are pushed before answer_ is looked at; folding this call into the || would
        // skip them whenever answer_ is true.
        bool const below = pushToConsumers(tensor);
        return answer_ || below;
    }
    void triggerForward() override
    {
        log_.push_back(name_ + " trigger");
        BaseLayer::triggerForward();
    }
    int measureLatency(int framesPerStep) override
    {
        // This layer's own delay counts delay_ frames per step, added to what BaseLayer measures
        // over its consumers.
        return delay_ * framesPerStep + BaseLayer::measureLatency(framesPerStep);
    }

    BaseLayer* lastSender = nullptr;
    TensorData<float>* lastData = nullptr;

private:
    Log& log_;
    std::string name_;
    bool answer_;
    int delay_;
};

TEST(PushProtocolTest, FansOutInOrderAndAnswersTheOrWithoutSkipping)
{
    Log log;
    InputLayer input;
    Relay a(log, "a", true), b(log, "b"), c(log, "c");
    Relay deep(log, "b.deep");
    for (Relay* r : {&a, &b, &c})
        r->attachTo(input);
    deep.attachTo(b);

    Tensor<float> const frame = frames({1, 2}, 1, 2);
    // Only a answers true, yet b, its consumer and c are still reached.
    EXPECT_TRUE(input.push(frame, nullptr));
    EXPECT_EQ(log, (Log{"a", "b", "b.deep", "c"}));
    for (Relay* r : {&a, &b, &c}) {
        EXPECT_EQ(r->lastSender, &input);
        EXPECT_EQ(r->lastData, frame.data.get());  // the very tensor, not a copy
    }
    EXPECT_EQ(deep.lastSender, &b);
}

TEST(PushProtocolTest, AnswersFalseWhenNothingReachesTheOutput)
{
    Log log;
    InputLayer input;
    EXPECT_FALSE(input.push(frames({1}, 1), nullptr));  // no consumers at all
    Relay a(log, "a"), b(log, "b");
    a.attachTo(input);
    b.attachTo(input);
    // Two consumers that answer false make the push false, and both still ran.
    EXPECT_FALSE(input.push(frames({1}, 1), nullptr));
    EXPECT_EQ(log, (Log{"a", "b"}));
}

TEST(PushProtocolTest, OutputLayerKeepsShallowCopiesUntilReset)
{
    InputLayer input;
    OutputLayer output(input);
    EXPECT_EQ(output.layerType, LayerType::Output);
    Tensor<float> const first = frames({1}, 1);
    Tensor<float> const second = frames({2, 3}, 2);
    EXPECT_TRUE(input.push(first, nullptr));
    EXPECT_TRUE(input.push(second, nullptr));
    ASSERT_EQ(output.results.size(), 2u);
    // The same data pointer shows the output kept the pushed tensor itself, and pushes into an
    // output answer true.
    EXPECT_EQ(output.results[0].data, first.data);
    EXPECT_EQ(output.results[1].shape, second.shape);
    output.reset();
    EXPECT_TRUE(output.results.empty());
}

TEST(PushProtocolTest, TriggerTravelsDepthFirstInOrder)
{
    Log log;
    InputLayer input;
    Relay a(log, "a"), b(log, "b"), aa(log, "a.a");
    a.attachTo(input);
    b.attachTo(input);
    aa.attachTo(a);
    input.triggerForward();
    EXPECT_EQ(log, (Log{"a trigger", "a.a trigger", "b trigger"}));
}

TEST(LatencyTest, TakesTheLongestPathAndIgnoresLeafArguments)
{
    Log log;
    InputLayer input;
    Relay shortPath(log, "short", false, 1), longPath(log, "long", false, 2), tail(log, "tail", false, 3);
    shortPath.attachTo(input);
    longPath.attachTo(input);
    tail.attachTo(longPath);
    // The longest path is long then tail, 2 + 3 = 5 frames per step, so 10 at two frames a step;
    // short's 1 does not count.
    EXPECT_EQ(input.measureLatency(1), 5);
    EXPECT_EQ(input.measureLatency(2), 10);

    InputLayer lonely;
    // An input with no consumers has no path and measures 0 whatever the argument.
    EXPECT_EQ(lonely.measureLatency(7), 0);
}

TEST(LayerConstructionTest, StreamConstructorRegistersAsLastConsumer)
{
    Log log;
    LayerMap layers;
    auto input = std::make_shared<InputLayer>();
    layers["input"] = input;
    auto existing = std::make_shared<Relay>(log, "existing");
    existing->attachTo(*input);

    // The stream holds only the input name; the new output attaches after the consumer already
    // there.
    OutputLayer output(layers, MemoryStream::of(ByteWriter().string("input").data()));
    EXPECT_EQ(input->outputs, (std::vector<BaseLayer*>{existing.get(), &output}));
    EXPECT_EQ(output.inputLayers(), (std::vector<BaseLayer*>{input.get()}));

    // A name not in the map throws, and the input keeps its two consumers, so nothing was attached
    // before the lookup failed.
    EXPECT_THROW(OutputLayer(layers, MemoryStream::of(ByteWriter().string("missing").data())), std::out_of_range);
    EXPECT_EQ(input->outputs.size(), 2u);
}

TEST(NeuralModelTest, DefaultGraphHandsFramesThroughUnchanged)
{
    NeuralModel model;
    // A model not yet loaded holds just input and output, with no sample rate or bins, and passes
    // frames through unchanged, the very tensor reaching results.
    EXPECT_EQ(model.layers.size(), 2u);
    EXPECT_EQ(model.layers.at("input"), model.inputLayer);
    EXPECT_EQ(model.layers.at("output"), model.outputLayer);
    EXPECT_EQ(model.modelSampleRate, 0.0);
    EXPECT_EQ(model.inputBins, 0);

    Tensor<float> const frame = frames({4, 5, 6}, 1, 3);
    EXPECT_TRUE(model.inputLayer->push(frame, nullptr));
    ASSERT_EQ(model.outputLayer->results.size(), 1u);
    EXPECT_EQ(model.outputLayer->results[0].data, frame.data);
}

// A two-input layer that records the values of every combination it is given.
class Pairing : public BaseQueuedLayer {
public:
    Pairing(LayerMap const& layers, std::shared_ptr<InputStream> const& stream, bool answer = false)
        : BaseQueuedLayer(layers, stream), answer_(answer)
    {
    }
    using BaseQueuedLayer::push;
    // Each combined frame must be a single frame; its values are copied, so a later change to the
    // tensor cannot alter what was recorded.
    bool push(std::vector<Tensor<float>> const& combined, std::vector<BaseLayer*> const&) override
    {
        std::vector<std::vector<float>> values;
        for (auto const& frame : combined) {
            EXPECT_EQ(frame.shape[0], 1);
            values.emplace_back(frame.values(), frame.values() + frame.size());
        }
        combinations.push_back(values);
        return answer_;
    }
    std::vector<std::vector<std::vector<float>>> combinations;

private:
    bool answer_;
};

class QueuedLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layers["a"] = a;
        layers["b"] = b;
    }
    std::unique_ptr<Pairing> pairing(bool answer = false)
    {
        // The stream holds an input count of 2 and then the names a and b, in the order the queues
        // follow.
        return std::make_unique<Pairing>(layers, MemoryStream::of(ByteWriter().int16(2).string("a").string("b").data()),
                                         answer);
    }
    using Combination = std::vector<std::vector<float>>;

    Log log;
    LayerMap layers;
    std::shared_ptr<Relay> a = std::make_shared<Relay>(log, "a");
    std::shared_ptr<Relay> b = std::make_shared<Relay>(log, "b");
};

TEST_F(QueuedLayerTest, ConstructionRegistersWithEveryInputInOrder)
{
    auto layer = pairing();
    EXPECT_EQ(layer->inputs, (std::vector<BaseLayer*>{a.get(), b.get()}));
    ASSERT_EQ(layer->inputQueues.size(), 2u);
    EXPECT_EQ(layer->inputQueues[1].source, b.get());
    // Construction attaches the layer as the last consumer of each input, and a name not in the
    // map throws.
    EXPECT_EQ(a->outputs.back(), layer.get());
    EXPECT_EQ(b->outputs.back(), layer.get());
    EXPECT_THROW(Pairing(layers, MemoryStream::of(ByteWriter().int16(2).string("a").string("zz").data())),
                 std::out_of_range);
}

TEST_F(QueuedLayerTest, InputRunningAheadWaitsForItsPartners)
{
    auto layer = pairing(true);
    // Frames from a alone are queued and answer false, whatever the layer would answer, since
    // nothing is combined yet.
    EXPECT_FALSE(layer->push(frames({1, 2}, 1, 2), a.get()));
    EXPECT_FALSE(layer->push(frames({3, 4}, 1, 2), a.get()));
    EXPECT_FALSE(layer->push(frames({5, 6}, 1, 2), a.get()));
    EXPECT_TRUE(layer->combinations.empty());

    // b's first frame meets a's oldest; the two newer frames of a wait for b's next ones.
    EXPECT_TRUE(layer->push(frames({10, 20}, 1, 2), b.get()));
    EXPECT_EQ(layer->combinations, (std::vector<Combination>{{{1, 2}, {10, 20}}}));
    EXPECT_EQ(layer->inputQueues[0].frames.size(), 2u);
    EXPECT_TRUE(layer->inputQueues[1].frames.empty());

    EXPECT_TRUE(layer->push(frames({30, 40}, 1, 2), b.get()));
    EXPECT_EQ(layer->combinations.back(), (Combination{{3, 4}, {30, 40}}));
}

TEST_F(QueuedLayerTest, SeveralFramesInOnePushCombineInFrameOrder)
{
    auto layer = pairing();
    // Multi-frame pushes are split into single frames: the three of a meet the first three of b,
    // and b's fourth waits.
    layer->push(frames({1, 2, 3}, 3), a.get());
    layer->push(frames({10, 20, 30, 40}, 4), b.get());
    EXPECT_EQ(layer->combinations,
              (std::vector<Combination>{{{1}, {10}}, {{2}, {20}}, {{3}, {30}}}));
    EXPECT_EQ(layer->inputQueues[1].frames.size(), 1u);
}

TEST_F(QueuedLayerTest, QueuedFramesKeepTheirValuesWhenTheSenderReusesItsTensor)
{
    auto layer = pairing();
    Tensor<float> reused = frames({1}, 1);
    layer->push(reused, a.get());
    // The first frame still combines as 1 although the sender then wrote 2 into the same tensor,
    // so the queue does not share the sender's data.
    reused.values()[0] = 2;  // a sender that wrote in place
    layer->push(reused, a.get());
    layer->push(frames({7, 8}, 2), b.get());
    EXPECT_EQ(layer->combinations, (std::vector<Combination>{{{1}, {7}}, {{2}, {8}}}));
}

TEST_F(QueuedLayerTest, ResetDropsWaitingFrames)
{
    auto layer = pairing();
    layer->push(frames({1, 2}, 2), a.get());
    // Reset empties the queues, so b's 10 then waits and pairs with a's next frame, 3, not with
    // the dropped 1.
    layer->reset();
    EXPECT_TRUE(layer->inputQueues[0].frames.empty());
    layer->push(frames({10}, 1), b.get());
    EXPECT_TRUE(layer->combinations.empty());
    layer->push(frames({3}, 1), a.get());
    EXPECT_EQ(layer->combinations, (std::vector<Combination>{{{3}, {10}}}));
}

TEST_F(QueuedLayerTest, EmptyPushesAndStrangersQueueNothing)
{
    auto layer = pairing(true);
    // An empty tensor, a null sender and a layer that is not an input all answer false and leave
    // every queue empty, though this layer answers true when it combines.
    EXPECT_FALSE(layer->push(Tensor<float>(), a.get()));
    EXPECT_FALSE(layer->push(frames({1}, 1), nullptr));
    Relay stranger(log, "stranger");
    EXPECT_FALSE(layer->push(frames({1}, 1), &stranger));
    for (auto const& queue : layer->inputQueues)
        EXPECT_TRUE(queue.frames.empty());
}

TEST_F(QueuedLayerTest, LayerWithoutInputsNeverCombines)
{
    // A negative input count gives a layer with no inputs, which has nothing to combine.
    Pairing layer(layers, MemoryStream::of(ByteWriter().int16(-1).data()));
    EXPECT_TRUE(layer.inputs.empty());
    EXPECT_FALSE(layer.forwardFromQueue());
    EXPECT_TRUE(layer.combinations.empty());
}

} // namespace
} // namespace quorv
