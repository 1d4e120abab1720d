#pragma once

#include "neural/BaseLayer.h"
#include "neural/TensorQueue.h"

namespace quorv {

// Streaming upsampling convolution. Each input frame [1, w, ci] is scattered tap by tap into a
// ring of partial output frames [sF * w, co]: time tap t lands on output time
// frameCount + t, input position p on output positions x + k with x = -((kF - sF) / 2) + p * sF
// and 0 <= x + k <= sF * w - kF. Each input frame completes sT output frames; those at output
// times from `delay` on get the bias and wait in a first-in first-out list. Pending frames go
// to the consumers one at a time, after each input frame and on each triggerForward, until one
// reaches the output layer: behind a ConvLayer of the same time stride this gives one frame per
// model-input frame.
//
// Every push must carry frames of the width of the first push and of the kernel's input
// channel count; deriveFrameShape refuses a model in which that would not hold.
class TransposedConvLayer : public BaseLayer {
public:
    // Reads the input name, the weights [kT, kF, co, ci] and bias, then the time and width
    // strides, time and width dilations (kept, not used) and the delay (int8 each), and packs
    // the weights for the scatter loops.
    TransposedConvLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);

    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;
    void reset() override;
    // Consumers see frames that stand for framesPerStep / sT model-input frames; the delay
    // counts this layer's output frames, so it weighs as much.
    int measureLatency(int framesPerStep) override;
    // Releases pending frames as after an input frame, then passes the trigger on.
    void triggerForward() override;
    // Needs the kernel's input channel count and a ring within the tensor size limit; emits
    // [sF * w, co] at sT times the input's frame rate.
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputs) override;
    // The ring of output frames, a stride's worth of pending frames, the packed weights and the
    // tile of input positions; the delay drops output frames.
    LayerFootprint footprint(std::span<FrameShape const> inputs) const override;

    // Hands pending frames, oldest first, to every consumer until one reaches the output layer.
    bool forwardFromQueue();

    std::int32_t timeStride = 1;
    std::int32_t widthStride = 1;
    std::int32_t timeDilation = 1;
    std::int32_t widthDilation = 1;
    std::int64_t frameCount = 0;  // output time that the next input frame starts
    std::int32_t delay = 0;       // output frames dropped at the start
    Tensor<float> weights;        // [kT, values per time tap], packed (neural/kernels/TransposedConvKernels.h)
    Tensor<float> bias;
    Tensor<float> accumulator;  // [max(kT, sT), sF * w, co]; row tau mod rows holds output time tau
    Tensor<float> inputTile;    // [ci, positions]: a tile of the frame being scattered, by channel
                                // (one output channel only, see neural/kernels/TransposedConvKernels.h)
    Tensor<float> output;       // [1, sF * w, co]
    TensorQueue pendingFrames;
    std::int32_t kernelTime = 0;
    std::int32_t kernelWidth = 0;
    std::int32_t inChannels = 0;
    std::int32_t outChannels = 0;

private:
    std::int32_t ringRows() const;
    void scatter(float const* frame, std::int32_t width);
    void emitCompletedRows();
    void clearCompletedRows();
};

} // namespace quorv
