#pragma once

// Layers that apply a fixed, learned affine map to each frame, frames independently, and push a
// tensor shaped like their input. Parameters are read as flat row-major arrays with the channel
// index fastest. Every output is summed in the order its formula gives, from +0, the bias last,
// however many outputs the kernels compute at once. Each refuses at load a frame shape for
// which a parameter holds too few values.

#include "neural/BaseLayer.h"

namespace quorv {

// Mixes width positions per channel: Y[i][k] = bias[i][k] + sum over j of X[j][k] * weights[i][j][k],
// the sum taken in increasing j. A bias without elements is left out.
//
// The weights are repacked for the kernel once the frame shape is known (at load, or at the
// first push of a layer that was never asked for its shape); frames of another shape are
// refused from then on.
class DenseLayer : public BaseLayer {
public:
    DenseLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);
    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputs) override;
    // The packed weights and the extended input rows.
    LayerFootprint footprint(std::span<FrameShape const> inputs) const override;

    Tensor<float> weights;  // [w, w, c] as read; packed panels (see MatrixKernels.h) once packed
    Tensor<float> bias;     // [w, c] or no elements
    Tensor<float> output;
    Tensor<float> rows;     // one frame's input rows as the packed weights read them, when not the input's own
    std::int32_t packedWidth = 0;  // 0 until the weights are packed
    std::int32_t packedChannels = 0;

private:
    // Packs the weights for frames of [width, channels]; false when the parameters are too small
    // for them, or already packed for another shape.
    bool packWeights(std::int32_t width, std::int32_t channels);
};

// Mixes channels per position: Y[i][m] = sum over k of X[i][k] * weights[k][m] + positionBias[i][m],
// the sum taken in increasing k. No attention weights are computed.
//
// The weights are repacked for the kernel as DenseLayer's are; they depend on the channels only.
class SelfAttentionLayer : public BaseLayer {
public:
    SelfAttentionLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);
    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputs) override;
    // The packed weights.
    LayerFootprint footprint(std::span<FrameShape const> inputs) const override;

    Tensor<float> weights;       // [c, c] as read; rows padded to whole vectors once packed
    Tensor<float> positionBias;  // [w, c]
    Tensor<float> output;
    std::int32_t packedChannels = 0;  // 0 until the weights are packed

private:
    bool packWeights(std::int32_t width, std::int32_t channels);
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
