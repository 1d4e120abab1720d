#pragma once

#include "neural/BaseLayer.h"

#include <deque>

namespace quorv {

// Base of the layers with several inputs. Each arriving frame is copied into its input's queue;
// as soon as every queue holds a frame, the k-th frames of all inputs are combined, so an input
// that runs ahead waits, unbounded, for the others.
//
// A derived class implements the combination push, sets layerType in its constructor and
// overrides deriveFrameShape (the default refuses).
class BaseQueuedLayer : public BaseLayer {
public:
    struct InputQueue {
        std::deque<Tensor<float>> frames;  // [1, width, channels] each, oldest first, own values
        BaseLayer* source = nullptr;
    };

    // Reads an int16 input count and that many input names; registers with each input.
    BaseQueuedLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);

    using BaseLayer::push;
    // Queues every frame of the tensor under the sender's input, then combines what it can.
    // A sender that is not an input is ignored.
    bool push(Tensor<float> const& tensor, BaseLayer* sender) override;
    // Combines one frame of every input, in input order.
    virtual bool push(std::vector<Tensor<float>> const& frames, std::vector<BaseLayer*> inputs) = 0;
    // Drops every queued frame.
    void reset() override;

    std::vector<BaseLayer*> inputLayers() const override { return inputs; }
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputShapes) override;

    // Runs as many combinations as every queue allows; the OR of their answers.
    bool forwardFromQueue();

    std::vector<BaseLayer*> inputs;
    std::vector<InputQueue> inputQueues;
    Tensor<float> frameBuffer;
};

} // namespace quorv
