/*
 * Passes each received tensor, unchanged, to all consumers and reports their answer.
 */
#include "neural/InputLayer.h"

namespace quorv {

InputLayer::InputLayer()
    : BaseLayer(LayerType::None)
{
}

bool InputLayer::push(Tensor<float> const& tensor, BaseLayer*)
{
    return pushToConsumers(tensor);
}

} // namespace quorv
