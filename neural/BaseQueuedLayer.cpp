/*
 * Combines the k-th frames of several inputs. push finds the sender's queue, then either combines
 * an arriving frame at once or copies it into that queue. combineOldest gathers one frame per
 * input, in input order, for the derived combination push. combination_ and frameBuffer keep their
 * storage from push to push, reset empties the queues, and forwardFromQueue drains whatever
 * complete rows they hold.
 */
#include "neural/BaseQueuedLayer.h"

#include "neural/InputStream.h"
#include "signal/VectorOperations.h"

#include <algorithm>
#include <climits>

namespace quorv {

BaseQueuedLayer::BaseQueuedLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(LayerType::None)
{
    auto const count = readLittleEndian<std::int16_t>(*stream);
    for (int i = 0; i < count; ++i) {
        // layers.at throws std::out_of_range for an unknown name; an input named twice gets two
        // queues with the same source, and push only ever finds the first.
        BaseLayer& source = *layers.at(stream->readString());
        source.outputs.push_back(this);
        inputQueues.push_back(InputQueue{{}, &source});
        inputs.push_back(&source);
    }
}

bool BaseQueuedLayer::push(Tensor<float> const& tensor, BaseLayer* sender)
{
    auto queue = std::find_if(inputQueues.begin(), inputQueues.end(),
                              [sender](InputQueue const& q) { return q.source == sender; });
    if (queue == inputQueues.end())
        return false;

    // A tensor with fewer than three dimensions counts as zero frames: nothing is queued or
    // combined, and the answer is false.
    bool const shaped = tensor.shape.size() >= 3;
    std::int32_t const frames = shaped ? tensor.shape[0] : 0;
    std::int32_t const width = shaped ? tensor.shape[1] : 0;
    std::int32_t const channels = shaped ? tensor.shape[2] : 0;
    std::int32_t const frameSize = Tensor<float>::elementCount({width, channels});
    // Lent as it stands: its sender writes it again only after this call has returned, and the
    // combination lets go of it before that.
    if (frames == 1 && tensor.shape.size() == 3 && completes(*queue))
        return combineOldest(&*queue, &tensor);

    frameBuffer.ensureShape({1, width, channels});
    bool reached = false;
    for (std::int32_t f = 0; f < frames; ++f) {
        // Runs before each write, since the previous iteration may have queued frameBuffer itself.
        frameBuffer.ensureUnique();
        vo::copy(tensor.values() + static_cast<std::ptrdiff_t>(f) * frameSize, frameBuffer.values(), frameSize);
        // Example with inputs A and B, B holding one queued frame: a 3-frame tensor from A
        // combines its frame 0 at once, which empties B's queue, so frames 1 and 2 are queued
        // under A.
        if (completes(*queue))
            reached = combineOldest(&*queue, &frameBuffer) || reached;
        else
            queue->frames.push_back(frameBuffer);
    }
    return reached;
}

bool BaseQueuedLayer::completes(InputQueue const& from) const
{
    return from.frames.empty() && std::all_of(inputQueues.begin(), inputQueues.end(), [&from](InputQueue const& q) {
        return &q == &from || !q.frames.empty();
    });
}

bool BaseQueuedLayer::combineOldest(InputQueue const* from, Tensor<float> const* arriving)
{
    // Taken out of the member for the call, so that the storage is reused from combination to
    // combination whatever the combining push does.
    std::vector<Tensor<float>> frames = std::move(combination_);
    frames.clear();
    for (InputQueue& queue : inputQueues) {
        if (&queue == from) {
            frames.push_back(*arriving);
        } else {
            // Only reached for a queue other than from; callers ensure it holds a frame, either
            // through completes or through forwardFromQueue's check.
            frames.push_back(std::move(queue.frames.front()));
            queue.frames.pop_front();
        }
    }
    bool const reached = push(frames, inputs);
    frames.clear();  // lets the senders' and the frame buffer's storage go before the next write
    combination_ = std::move(frames);
    return reached;
}

bool BaseQueuedLayer::forwardFromQueue()
{
    if (inputQueues.empty())
        return false;
    // ready is the shortest queue length; for example, queues of 2 and 5 frames allow 2
    // combinations.
    std::size_t ready = INT_MAX;
    for (InputQueue const& queue : inputQueues) {
        if (queue.frames.empty())
            return false;
        ready = std::min(ready, queue.frames.size());
    }
    bool reached = false;
    for (std::size_t step = 0; step < ready; ++step)
        reached = combineOldest() || reached;
    return reached;
}

void BaseQueuedLayer::reset()
{
    for (InputQueue& queue : inputQueues)
        queue.frames.clear();
}

std::optional<FrameShape> BaseQueuedLayer::deriveFrameShape(std::span<FrameShape const>)
{
    return std::nullopt;
}

} // namespace quorv
