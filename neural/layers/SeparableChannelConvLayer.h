#pragma once

#include "neural/BaseLayer.h"

namespace quorv {

// Filters every channel alike: a time filter over the last kT input frames, then a centred
// filter along the width axis whose out-of-range neighbours count as zero. Frames keep their
// shape. The first (kT + 1) / 2 - 1 frames after construction or reset are withheld while the
// time filter fills, and count as latency.
//
// Time tap b < kT - 1 multiplies the frame b + 1 frames back; the last tap multiplies the
// current frame. Width tap j multiplies the neighbour d - j positions away, d = (kF - 1) / 2.
class SeparableChannelConvLayer : public BaseLayer {
public:
    // Reads the input name, the time kernel and the width kernel.
    SeparableChannelConvLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);

    using BaseLayer::push;
    bool push(Tensor<float> const& input, BaseLayer* sender) override;
    void reset() override;
    int measureLatency(int framesPerStep) override;
    // Needs at least one tap of each kernel, and a ring of kT frames within the tensor size limit.
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputs) override;
    // The history of kT input frames; the first frames are withheld.
    LayerFootprint footprint(std::span<FrameShape const> inputs) const override;

    std::int32_t timeTaps() const;
    std::int32_t widthTaps() const;
    std::int32_t withheldFrames() const;

    Tensor<float> timeKernel;
    Tensor<float> widthKernel;
    Tensor<float> output;
    Tensor<float> history;  // [kT, width, channels], one input frame per row
    Tensor<float> timeFiltered;
    std::int32_t frameCount = 0;  // frames consumed since construction or reset
};

} // namespace quorv
