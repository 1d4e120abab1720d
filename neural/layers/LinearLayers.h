#pragma once

// Layers that apply a fixed, learned affine map to each frame, frames independently, and push a
// tensor shaped like their input. Parameters are read as flat row-major arrays with the channel
// index fastest; every vector step runs over contiguous channel values, in an order that fixes
// the rounding. Each refuses at load a frame shape for which a parameter holds too few values.

#include "neural/BaseLayer.h"

namespace quorv {

// Mixes width positions per channel: Y[i][k] = bias[i][k] + sum over j of X[j][k] * weights[i][j][k],
// the sum taken in increasing j. A bias without elements is left out.
class DenseLayer : public BaseLayer {
public:
    DenseLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);
    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputs) override;

    Tensor<float> weights;  // [w, w, c]
    Tensor<float> bias;     // [w, c] or no elements
    Tensor<float> output;
};

// Mixes channels per position: Y[i][m] = sum over k of X[i][k] * weights[k][m] + positionBias[i][m],
// the sum taken in increasing k. No attention weights are computed.
class SelfAttentionLayer : public BaseLayer {
public:
    SelfAttentionLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);
    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputs) override;

    Tensor<float> weights;       // [c, c]
    Tensor<float> positionBias;  // [w, c]
    Tensor<float> output;
};

// Y[i][k] = X[i][k] * scale[i][k] + offset[i][k]; the record holds the scale first.
class FixationLayer : public BaseLayer {
public:
    FixationLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);
    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputs) override;

    Tensor<float> scale;   // [w, c]
    Tensor<float> offset;  // [w, c]
    Tensor<float> output;
};

// Y[i][k] = X[i][k] * scale[k] + offset[k]; the record holds the offset first. Computes no
// statistics of its input.
class NormLayer : public BaseLayer {
public:
    NormLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);
    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputs) override;

    Tensor<float> offset;  // [c]
    Tensor<float> scale;   // [c]
    Tensor<float> output;
};

} // namespace quorv
