/*
 * Default behaviour of a graph node: construction links the layer under its one input through
 * outputs and source_. Pushes of either kind are dropped, and latency and forward triggers recurse
 * down through outputs.
 */
#include "neural/BaseLayer.h"

#include "neural/InputStream.h"

#include <algorithm>

namespace quorv {

BaseLayer::BaseLayer(LayerType type)
    : layerType(type)
{
}

BaseLayer::BaseLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream, LayerType type)
    : layerType(type)
{
    // Reads exactly one name; layers.at throws std::out_of_range for a name not yet in the map, so
    // an input must be built before its consumers.
    attachTo(*layers.at(stream->readString()));
}

void BaseLayer::attachTo(BaseLayer& source)
{
    source.outputs.push_back(this);
    source_ = &source;
}

bool BaseLayer::push(Tensor<float> const&, BaseLayer*)
{
    return false;
}

bool BaseLayer::push(Tensor<std::complex<float>> const&, BaseLayer*)
{
    return false;
}

void BaseLayer::reset() {}

int BaseLayer::measureLatency(int framesPerStep)
{
    int latency = 0;
    // A layer without consumers reports 0; otherwise it reports the largest answer among them,
    // each asked with the same framesPerStep.
    for (BaseLayer* consumer : outputs)
        latency = std::max(latency, consumer->measureLatency(framesPerStep));
    return latency;
}

void BaseLayer::triggerForward()
{
    for (BaseLayer* consumer : outputs)
        consumer->triggerForward();
}

std::vector<BaseLayer*> BaseLayer::inputLayers() const
{
    if (source_ == nullptr)
        return {};
    return {source_};
}

std::optional<FrameShape> BaseLayer::deriveFrameShape(std::span<FrameShape const> inputs)
{
    if (inputs.size() != 1)
        return std::nullopt;
    return inputs.front();
}

LayerFootprint BaseLayer::footprint(std::span<FrameShape const>) const
{
    return {};
}

bool BaseLayer::pushToConsumers(Tensor<float> const& tensor)
{
    bool reached = false;
    for (BaseLayer* consumer : outputs)
        reached = consumer->push(tensor, this) || reached;
    return reached;
}

} // namespace quorv
