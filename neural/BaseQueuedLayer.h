#pragma once

#include "neural/BaseLayer.h"
#include "neural/TensorQueue.h"

namespace quorv {

// Base of the layers with several inputs. The k-th frames of all inputs are combined, so an
// input that runs ahead waits, unbounded, for the others: a frame that has to wait is copied
// into its input's queue, since its sender will write its next frame over it. A frame that
// completes a combination on arrival is combined at once, and a single-frame tensor then as
// it stands, without a copy.
//
// A derived class implements the combination push, sets layerType in its constructor and
// overrides deriveFrameShape (the default refuses).
class BaseQueuedLayer : public BaseLayer {
public:
    struct InputQueue {
        TensorQueue frames;  // [1, width, channels] each, oldest first, own values
        BaseLayer* source = nullptr;
    };

    // Reads an int16 input count and that many input names; registers with each input.
    BaseQueuedLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);

    using BaseLayer::push;
    // Combines each frame of the tensor with the oldest waiting frame of every other input, or
    // queues it under the sender's input while one of them is missing. A sender that is not an
    // input is ignored.
    bool push(Tensor<float> const& tensor, BaseLayer* sender) override;
    // Combines one frame of every input, in input order. The frames are lent for the call.
    virtual bool push(std::vector<Tensor<float>> const& frames, std::vector<BaseLayer*> const& inputs) = 0;
    // Drops every queued frame.
    void reset() override;

    std::vector<BaseLayer*> inputLayers() const override { return inputs; }
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputShapes) override;

    // Runs as many combinations as every queue allows; the OR of their answers.
    bool forwardFromQueue();

    std::vector<BaseLayer*> inputs;
    std::vector<InputQueue> inputQueues;
    Tensor<float> frameBuffer;

private:
    // Whether a frame arriving from `from` completes a combination: its own queue is empty and
    // every other queue holds a frame (after any call at least one queue is empty).
    bool completes(InputQueue const& from) const;
    // Combines the oldest frame of every queue; `arriving`, when given, stands in for the frame
    // of `from`, whose queue is empty.
    bool combineOldest(InputQueue const* from = nullptr, Tensor<float> const* arriving = nullptr);

    std::vector<Tensor<float>> combination_;  // reused, empty between combinations
};

} // namespace quorv
