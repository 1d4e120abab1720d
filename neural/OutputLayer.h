#pragma once

#include "neural/BaseLayer.h"

namespace quorv {

// Exit of the graph: keeps a shallow copy of every tensor pushed into it until the processor
// takes them.
class OutputLayer : public BaseLayer {
public:
    // Reads the name of the layer that feeds it.
    OutputLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);
    // Attached directly as the last consumer of source.
    explicit OutputLayer(BaseLayer& source);

    using BaseLayer::push;
    bool push(Tensor<float> const& tensor, BaseLayer* sender) override;
    void reset() override;

    std::vector<Tensor<float>> results;
};

} // namespace quorv
