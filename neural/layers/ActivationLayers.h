#pragma once

// Layers that apply one fixed function to every element of the pushed tensor and push a tensor
// of the same shape. Each step is rounded to single precision before the next reads it, so the
// order of the steps fixes the rounding. The steps run over the whole tensor one after the
// other, except in ELU and the sigmoid, whose kernels take every value through all of them in one
// pass with the same bits.

#include "neural/BaseLayer.h"

namespace quorv {

// max(x, 0); -0.0 stays -0.0, NaN gives 0.
class ReLULayer : public BaseLayer {
public:
    ReLULayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);
    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;

    Tensor<float> output;
};

// max(x, 0) + (e^min(x, 0) - 1)
class ELULayer : public BaseLayer {
public:
    ELULayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);
    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;

    Tensor<float> output;
};

// e^c / (e^c + 1) with c = x clamped to [-10, 10] (NaN to -10).
class SigmoidLayer : public BaseLayer {
public:
    SigmoidLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);
    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;

    Tensor<float> output;
};

// max(x, 0) + slope * min(x, 0); the slope follows the input name in the record.
class LeakyReLULayer : public BaseLayer {
public:
    LeakyReLULayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);
    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;

    float slope = 0.0f;
    Tensor<float> output;
    Tensor<float> negativePart;
};

// ln(max(x, 0.001))
class LogLayer : public BaseLayer {
public:
    LogLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);
    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;

    Tensor<float> output;
};

// ln(e^x + 1), unclamped: +infinity from x above about 88.7.
class SoftplusLayer : public BaseLayer {
public:
    SoftplusLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);
    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;

    Tensor<float> output;
};

} // namespace quorv
