#pragma once

#include "neural/BaseLayer.h"

namespace quorv {

// Divides every frame by a learned weighting of the root-mean-square levels of the last N
// frames: frame t by W[0] * level(t) + sum over k = 1 .. N-1 of W[k] * level(t - N + k), plus
// 1e-12. Frames before the first after construction or reset count with the first's level.
class PreNormLayer : public BaseLayer {
public:
    // Reads the input name and the weights; N is their first dimension. Throws, refusing the
    // model, when N is below 1 or the weights hold fewer than N values.
    PreNormLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);

    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;
    void reset() override;
    // The ring of N levels.
    LayerFootprint footprint(std::span<FrameShape const> inputs) const override;

    Tensor<float> weights;
    Tensor<float> levels;  // [N], ring of the last N frames' levels
    Tensor<float> output;
    std::int32_t frameCount = 0;  // 0: the next frame is the first
    std::int32_t historyLength = 0;
};

} // namespace quorv
