#include "neural/layers/LinearLayers.h"

#include "neural/layers/LayerFrames.h"
#include "signal/VectorOperations.h"

#include <climits>

namespace quorv {

namespace {

// Shapes output like the input and makes it writable.
FrameDims prepare(Tensor<float> const& input, Tensor<float>& output)
{
    output.ensureShape(input.shape);
    output.ensureUnique();
    return FrameDims::of(input);
}

// Offset of width position `position` of frame `frame` (or of row position of a parameter).
std::ptrdiff_t at(FrameDims const& dims, std::int64_t frame, std::int64_t position)
{
    return static_cast<std::ptrdiff_t>((frame * dims.width + position) * dims.channels);
}

bool holds(Tensor<float> const& parameter, long long count)
{
    return parameter.size() >= count;
}

// The single input's frame, passed on unchanged when fits(width, channels) accepts it.
template <typename Fits>
std::optional<FrameShape> passWhen(std::span<FrameShape const> inputs, Fits fits)
{
    if (inputs.size() != 1)
        return std::nullopt;
    FrameShape const& frame = inputs.front();
    long long const width = frame.width;
    long long const channels = frame.channels;
    if (width * channels > INT_MAX || !fits(width, channels))
        return std::nullopt;
    return frame;
}

} // namespace

DenseLayer::DenseLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::Dense)
    , weights(stream)
    , bias(stream)
{
}

bool DenseLayer::push(Tensor<float> const& input, BaseLayer*)
{
    FrameDims const dims = prepare(input, output);
    vo::setToZero(output.values(), output.size());
    std::int32_t const c = dims.channels;
    std::int32_t const w = dims.width;
    for (std::int32_t f = 0; f < dims.frames; ++f) {
        float* y = output.values() + at(dims, f, 0);
        if (c >= 1) {
            for (std::int32_t i = 0; i < w; ++i) {
                for (std::int32_t j = 0; j < w; ++j)
                    vo::checkStatus(ippsAddProduct_32f(input.values() + at(dims, f, j),
                                                       weights.values() + at(dims, i, j), y + at(dims, 0, i), c));
            }
        }
        if (bias.size() != 0)
            vo::add(bias.values(), y, y, w * c);
    }
    return pushToConsumers(output);
}

std::optional<FrameShape> DenseLayer::deriveFrameShape(std::span<FrameShape const> inputs)
{
    return passWhen(inputs, [this](long long w, long long c) {
        return holds(weights, w * w * c) && (bias.size() == 0 || holds(bias, w * c));
    });
}

SelfAttentionLayer::SelfAttentionLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::SelfAttention)
    , weights(stream)
    , positionBias(stream)
{
}

bool SelfAttentionLayer::push(Tensor<float> const& input, BaseLayer*)
{
    FrameDims const dims = prepare(input, output);
    vo::setToZero(output.values(), output.size());
    std::int32_t const c = dims.channels;
    for (std::int32_t f = 0; f < dims.frames; ++f) {
        for (std::int32_t i = 0; i < dims.width; ++i) {
            float const* x = input.values() + at(dims, f, i);
            float* y = output.values() + at(dims, f, i);
            for (std::int32_t k = 0; k < c; ++k)
                vo::constantMultiplyAndAdd(weights.values() + static_cast<std::ptrdiff_t>(k) * c, x[k], y, c);
            vo::add(y, positionBias.values() + at(dims, 0, i), y, c);
        }
    }
    return pushToConsumers(output);
}

std::optional<FrameShape> SelfAttentionLayer::deriveFrameShape(std::span<FrameShape const> inputs)
{
    return passWhen(inputs,
                    [this](long long w, long long c) { return holds(weights, c * c) && holds(positionBias, w * c); });
}

FixationLayer::FixationLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::Fixation)
    , scale(stream)
    , offset(stream)
{
}

bool FixationLayer::push(Tensor<float> const& input, BaseLayer*)
{
    FrameDims const dims = prepare(input, output);
    std::int32_t const c = dims.channels;
    for (std::int32_t f = 0; f < dims.frames; ++f) {
        for (std::int32_t i = 0; i < dims.width; ++i) {
            float* y = output.values() + at(dims, f, i);
            vo::multiply(input.values() + at(dims, f, i), scale.values() + at(dims, 0, i), y, c);
            vo::add(y, offset.values() + at(dims, 0, i), y, c);
        }
    }
    return pushToConsumers(output);
}

std::optional<FrameShape> FixationLayer::deriveFrameShape(std::span<FrameShape const> inputs)
{
    return passWhen(inputs,
                    [this](long long w, long long c) { return holds(scale, w * c) && holds(offset, w * c); });
}

NormLayer::NormLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::Norm)
    , offset(stream)
    , scale(stream)
{
}

bool NormLayer::push(Tensor<float> const& input, BaseLayer*)
{
    FrameDims const dims = prepare(input, output);
    std::int64_t const rows = static_cast<std::int64_t>(dims.frames) * dims.width;
    for (std::int64_t r = 0; r < rows; ++r) {
        float* y = output.values() + at(dims, 0, r);
        vo::multiply(input.values() + at(dims, 0, r), scale.values(), y, dims.channels);
        vo::add(y, offset.values(), y, dims.channels);
    }
    return pushToConsumers(output);
}

std::optional<FrameShape> NormLayer::deriveFrameShape(std::span<FrameShape const> inputs)
{
    return passWhen(inputs, [this](long long, long long c) { return holds(offset, c) && holds(scale, c); });
}

} // namespace quorv
