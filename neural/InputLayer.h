#pragma once

#include "neural/BaseLayer.h"

namespace quorv {

// Entry of the graph: hands the very tensor it receives to its consumers.
class InputLayer : public BaseLayer {
public:
    InputLayer();
    using BaseLayer::push;
    bool push(Tensor<float> const& tensor, BaseLayer* sender) override;
};

} // namespace quorv
