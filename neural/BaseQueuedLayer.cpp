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

    bool const shaped = tensor.shape.size() >= 3;
    std::int32_t const frames = shaped ? tensor.shape[0] : 0;
    std::int32_t const width = shaped ? tensor.shape[1] : 0;
    std::int32_t const channels = shaped ? tensor.shape[2] : 0;
    std::int32_t const frameSize = Tensor<float>::elementCount({width, channels});
    frameBuffer.ensureShape({1, width, channels});
    for (std::int32_t f = 0; f < frames; ++f) {
        frameBuffer.ensureUnique();
        vo::copy(tensor.values() + static_cast<std::ptrdiff_t>(f) * frameSize, frameBuffer.values(), frameSize);
        queue->frames.push_back(frameBuffer);
    }
    return forwardFromQueue();
}

bool BaseQueuedLayer::forwardFromQueue()
{
    if (inputQueues.empty())
        return false;
    std::size_t ready = INT_MAX;
    for (InputQueue const& queue : inputQueues) {
        if (queue.frames.empty())
            return false;
        ready = std::min(ready, queue.frames.size());
    }
    bool reached = false;
    for (std::size_t step = 0; step < ready; ++step) {
        std::vector<Tensor<float>> combined;
        combined.reserve(inputQueues.size());
        for (InputQueue& queue : inputQueues) {
            combined.push_back(std::move(queue.frames.front()));
            queue.frames.pop_front();
        }
        reached = push(combined, inputs) || reached;
    }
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
