/*
 * Applies a per-channel time filter, then a width filter, to each pushed frame, keeping the last
 * kT input frames in a ring. The ring is sized from the first pushed frame and zeroed. Each frame
 * is copied into slot frameCount modulo kT and filtered through timeFiltered into output. It is
 * pushed once frameCount reaches the withheld count. deriveFrameShape checks the kernels and the
 * ring size at load, while measureLatency and footprint count the withheld frames.
 */
#include "neural/layers/SeparableChannelConvLayer.h"

#include "neural/kernels/SeparableKernels.h"
#include "neural/layers/LayerFrames.h"
#include "primitives/InstructionSet.h"
#include "signal/VectorOperations.h"

#include <algorithm>
#include <climits>

namespace quorv {

namespace {

// A kernel's tap count is its first dimension, or 0 for an empty shape.
std::int32_t taps(Tensor<float> const& kernel)
{
    return kernel.shape.empty() ? 0 : kernel.shape[0];
}

} // namespace

SeparableChannelConvLayer::SeparableChannelConvLayer(LayerMap const& layers,
                                                     std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::SeparableChannelConv)
    , timeKernel(stream)
    , widthKernel(stream)
{
}

std::int32_t SeparableChannelConvLayer::timeTaps() const
{
    return taps(timeKernel);
}

std::int32_t SeparableChannelConvLayer::widthTaps() const
{
    return taps(widthKernel);
}

std::int32_t SeparableChannelConvLayer::withheldFrames() const
{
    // kT 5 withholds 2 frames and kT 1 none; an empty time kernel gives -1, which footprint clamps
    // to 0.
    return (timeTaps() + 1) / 2 - 1;
}

bool SeparableChannelConvLayer::push(Tensor<float> const& input, BaseLayer*)
{
    FrameDims const dims = FrameDims::of(input);
    std::int32_t const kT = timeTaps();
    std::int32_t const kF = widthTaps();
    // Allocated and zeroed only once, so the ring keeps the width and channels of the first push;
    // reset zeroes it but keeps its shape.
    if (history.size() == 0) {
        history.ensureShape({kT, dims.width, dims.channels});
        history.ensureUnique();
        vo::setToZero(history.values(), history.size());
    }
    timeFiltered.ensureShape({1, dims.width, dims.channels});
    output.ensureShape({1, dims.width, dims.channels});
    timeFiltered.ensureUnique();
    history.ensureUnique();
    // An empty push still sizes the buffers but forwards nothing.
    if (dims.frames < 1)
        return false;

    std::int32_t const frameSize = dims.frameSize();
    std::int32_t const withheld = withheldFrames();
    namespace k = kernels::separable;
    auto const filterTime = QUORV_SELECT(k, filterTime);
    auto const filterWidth = QUORV_SELECT(k, filterWidth);

    bool reached = false;
    for (std::int32_t i = 0; i < dims.frames; ++i) {
        std::int32_t const position = frameCount % kT;
        vo::copy(input.values() + static_cast<std::ptrdiff_t>(i) * frameSize,
                 history.values() + static_cast<std::ptrdiff_t>(position) * frameSize, frameSize);
        // Tap 0 reads the previous frame, each later tap the one before, the last tap this one.
        filterTime({.history = history.values(),
                    .rows = kT,
                    .firstRow = (position + kT - 1) % kT,
                    .taps = timeKernel.values(),
                    .values = frameSize,
                    .filtered = timeFiltered.values()});
        // Made private again for each frame, after the previous frame's push.
        output.ensureUnique();
        filterWidth({.filtered = timeFiltered.values(),
                     .taps = widthKernel.values(),
                     .count = kF,
                     .width = dims.width,
                     .channels = dims.channels,
                     .output = output.values()});

        // The push is the left operand so it runs for every frame; with reached first, it would be
        // skipped once any push had reached a consumer. For kT 3 the first frame is computed but
        // not pushed.
        if (frameCount >= withheld)
            reached = pushToConsumers(output) || reached;
        frameCount = nextFrameCount(frameCount, kT);
    }
    return reached;
}

void SeparableChannelConvLayer::reset()
{
    if (history.size() > 0) {
        history.ensureUnique();
        vo::setToZero(history.values(), history.size());
    }
    frameCount = 0;
    // timeFiltered is dropped and reshaped by the next push, while history keeps its allocation.
    timeFiltered = Tensor<float>();
}

LayerFootprint SeparableChannelConvLayer::footprint(std::span<FrameShape const> inputs) const
{
    if (inputs.size() != 1)
        return {};
    FrameShape const& in = inputs.front();
    return {timeTaps() * in.values(), in.rate.modelFramesOf(std::max(withheldFrames(), 0))};
}

int SeparableChannelConvLayer::measureLatency(int framesPerStep)
{
    // Summed in 64 bits and clamped, so a large step or withheld count saturates instead of
    // wrapping.
    long long const latency = static_cast<long long>(BaseLayer::measureLatency(framesPerStep))
        + static_cast<long long>(framesPerStep) * withheldFrames();
    return static_cast<int>(std::clamp<long long>(latency, INT_MIN, INT_MAX));
}

std::optional<FrameShape> SeparableChannelConvLayer::deriveFrameShape(std::span<FrameShape const> inputs)
{
    std::int32_t const kT = timeTaps();
    std::int32_t const kF = widthTaps();
    if (inputs.size() != 1 || kT < 1 || kF < 1 || timeKernel.size() < kT || widthKernel.size() < kF)
        return std::nullopt;
    FrameShape const& frame = inputs.front();
    long long const ring = static_cast<long long>(kT) * (static_cast<long long>(frame.width) * frame.channels);
    // The ring's byte count, kT * width * channels * sizeof(float), must stay within INT_MAX.
    if (ring > INT_MAX / static_cast<long long>(sizeof(float)))
        return std::nullopt;
    return frame;
}

} // namespace quorv
