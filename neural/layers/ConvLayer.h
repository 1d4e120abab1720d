#pragma once

#include "neural/BaseLayer.h"

namespace quorv {

// Streaming convolution: causal over time through a ring of the last kT input frames, centred
// and strided along the width axis, plus a bias. An output frame [1, w / sF, co] is computed on
// every sT-th input frame from frame `delay` on; every other input frame is announced
// downstream with triggerForward, so that upsampling layers below can release a frame.
//
// Output position o reads input positions x + k with x = -((kF - sF) / 2) + o * sF and
// 0 <= x + k <= w - kF: the last kF - 1 input positions are never read. Sums run over time
// taps (oldest frame first), then positions, then width taps, then input channels; the bias
// comes after all taps.
//
// Every push must carry frames of the width of the first push and of the kernel's input
// channel count; deriveFrameShape refuses a model in which that would not hold.
class ConvLayer : public BaseLayer {
public:
    // Reads the input name, the weights [kT, kF, ci, co] and bias, then the time and width
    // strides, time and width dilations and the delay (int8 each). A dilated kernel is
    // expanded here: stored tap (i, j) moves to (i * dT, j * dF), the gaps hold zeros.
    ConvLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);

    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;
    void reset() override;
    // Consumers see frames that stand for sT times as many model-input frames; the delay
    // counts this layer's input frames.
    int measureLatency(int framesPerStep) override;
    // Needs the kernel's input channel count and a history of kT frames within the tensor
    // size limit; emits [w / sF, co] at 1/sT of the input's frame rate.
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputs) override;
    // The history of kT input frames and a dilated kernel; the delay withholds input frames.
    LayerFootprint footprint(std::span<FrameShape const> inputs) const override;

    std::int32_t timeStride = 1;
    std::int32_t widthStride = 1;
    std::int32_t timeDilation = 1;
    std::int32_t widthDilation = 1;
    std::int64_t frameCount = 0;  // input frames since construction or reset
    std::int32_t delay = 0;
    Tensor<float> weights;  // [kT, kF, ci, co] after dilation expansion
    Tensor<float> bias;
    Tensor<float> history;  // [kT, w, ci]; row frameCount mod kT takes the next frame
    Tensor<float> output;   // [1, w / sF, co]
    std::int32_t kernelTime = 0;
    std::int32_t kernelWidth = 0;
    std::int32_t inChannels = 0;
    std::int32_t outChannels = 0;

private:
    void expandDilation();
    void computeOutput();
};

} // namespace quorv
