/*
 * Collects the graph's final frames: push appends each tensor to results, sharing its storage with
 * the sender, and reset empties the list.
 */
#include "neural/OutputLayer.h"

namespace quorv {

OutputLayer::OutputLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::Output)
{
}

OutputLayer::OutputLayer(BaseLayer& source)
    : BaseLayer(LayerType::Output)
{
    attachTo(source);
}

bool OutputLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    results.push_back(tensor);
    return true;
}

void OutputLayer::reset()
{
    results.clear();
}

} // namespace quorv
