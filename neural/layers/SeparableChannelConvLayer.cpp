#include "neural/layers/SeparableChannelConvLayer.h"

#include "neural/layers/LayerFrames.h"
#include "signal/VectorOperations.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace quorv {

namespace {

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
    return (timeTaps() + 1) / 2 - 1;
}

bool SeparableChannelConvLayer::push(Tensor<float> const& input, BaseLayer*)
{
    FrameDims const dims = FrameDims::of(input);
    std::int32_t const kT = timeTaps();
    std::int32_t const kF = widthTaps();
    if (history.size() == 0) {
        history.ensureShape({kT, dims.width, dims.channels});
        history.ensureUnique();
        vo::setToZero(history.values(), history.size());
    }
    timeFiltered.ensureShape({1, dims.width, dims.channels});
    output.ensureShape({1, dims.width, dims.channels});
    timeFiltered.ensureUnique();
    history.ensureUnique();
    if (dims.frames < 1)
        return false;

    std::int32_t const frameSize = dims.frameSize();
    std::int32_t const channels = dims.channels;
    std::int32_t const withheld = withheldFrames();
    std::int32_t const centre = (kF - 1) / 2;
    float const* time = timeKernel.values();
    float const* width = widthKernel.values();
    auto row = [&](std::int32_t r) { return history.values() + static_cast<std::ptrdiff_t>(r) * frameSize; };

    bool reached = false;
    for (std::int32_t i = 0; i < dims.frames; ++i) {
        std::int32_t const position = frameCount % kT;
        vo::copy(input.values() + static_cast<std::ptrdiff_t>(i) * frameSize, row(position), frameSize);

        float* filtered = timeFiltered.values();
        vo::constantMultiply(row((position + kT - 1) % kT), time[0], filtered, frameSize);
        for (std::int32_t b = 1; b < kT; ++b)
            vo::constantMultiplyAndAdd(row((position + kT - 1 - b) % kT), time[b], filtered, frameSize);

        output.ensureUnique();
        float* out = output.values();
        vo::constantMultiply(filtered, width[centre], out, frameSize);
        for (std::int32_t j = 0; j < kF; ++j) {
            std::int32_t const shift = centre - j;
            std::int32_t const span = dims.width - std::abs(shift);
            if (j == centre || span <= 0)
                continue;
            vo::constantMultiplyAndAdd(filtered + static_cast<std::ptrdiff_t>(std::max(0, shift)) * channels,
                                       width[j],
                                       out + static_cast<std::ptrdiff_t>(std::max(0, -shift)) * channels,
                                       span * channels);
        }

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
    if (ring > INT_MAX / static_cast<long long>(sizeof(float)))
        return std::nullopt;
    return frame;
}

} // namespace quorv
