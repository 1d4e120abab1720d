/*
 * Runs the four affine layers declared in LinearLayers.h one frame at a time. Each push shapes a
 * private output like its input and checks or packs the parameters. It then calls a kernel chosen
 * for the instruction set and hands the output to the consumers, even when the input held no
 * frames. deriveFrameShape is where a frame shape is checked at load. For DenseLayer and
 * SelfAttentionLayer it also repacks the weights, so a later push of that shape goes straight to
 * the kernel, and one of another shape throws.
 */
#include "neural/layers/LinearLayers.h"

#include "neural/kernels/ElementwiseKernels.h"
#include "neural/kernels/MatrixKernels.h"
#include "neural/layers/LayerFrames.h"
#include "primitives/InstructionSet.h"

#include <climits>
#include <stdexcept>

namespace quorv {

namespace {

// Shapes output like the input and makes it writable.
FrameDims prepare(Tensor<float> const& input, Tensor<float>& output)
{
    output.ensureShape(input.shape);
    output.ensureUnique();
    // A rank below 3 gives all-zero dims, which every caller here treats as a push of no frames.
    return FrameDims::of(input);
}

// Offset of width position `position` of frame `frame` (or of row position of a parameter).
std::ptrdiff_t at(FrameDims const& dims, std::int64_t frame, std::int64_t position)
{
    // Computed in 64 bits: for width 4 and channels 8, frame 2 at position 1 gives (2 * 4 + 1) * 8
    // = 72.
    return static_cast<std::ptrdiff_t>((frame * dims.width + position) * dims.channels);
}

// Only the value count is compared; the parameter's shape is not looked at.
bool holds(Tensor<float> const& parameter, long long count)
{
    return parameter.size() >= count;
}

// The single input's frame, passed on unchanged when fits(width, channels) accepts it.
template <typename Fits>
std::optional<FrameShape> passWhen(std::span<FrameShape const> inputs, Fits fits)
{
    // Every layer here takes exactly one input; none or several derive no shape.
    if (inputs.size() != 1)
        return std::nullopt;
    FrameShape const& frame = inputs.front();
    long long const width = frame.width;
    long long const channels = frame.channels;
    // The product is taken in 64 bits, so a frame of more values than the 32-bit range is refused
    // before fits sees it.
    if (width * channels > INT_MAX || !fits(width, channels))
        return std::nullopt;
    return frame;
}

[[noreturn]] void refuseFrame()
{
    throw std::invalid_argument("frame shape that the parameters do not fit or were not packed for");
}

namespace matrix = kernels::matrix;
namespace elementwise = kernels::elementwise;

} // namespace

// After BaseLayer has read from the stream, the weights and then the bias are read, in the order
// the members are declared.
DenseLayer::DenseLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::Dense)
    , weights(stream)
    , bias(stream)
{
}

bool DenseLayer::push(Tensor<float> const& input, BaseLayer*)
{
    FrameDims const dims = prepare(input, output);
    std::int32_t const w = dims.width;
    std::int32_t const c = dims.channels;
    // Nothing is computed when any dimension is zero; the output, shaped like the input, is still
    // pushed below.
    if (dims.frames >= 1 && w >= 1 && c >= 1) {
        // Packs here on the first push if no shape was derived at load; a shape other than the
        // packed one throws.
        if (!packWeights(w, c))
            refuseFrame();
        auto* const kernel = QUORV_SELECT(matrix, dense);
        std::ptrdiff_t const rowStride = matrix::rowStrideForDense(c);
        for (std::int32_t f = 0; f < dims.frames; ++f) {
            float const* x = input.values() + at(dims, f, 0);
            // When the kernel's row stride differs from c, each frame is first copied into rows at
            // that stride, because the packed weights read rows of rowStride values.
            if (rowStride != c) {
                matrix::extendRows(x, w, c, rows.values());
                x = rows.values();
            }
            kernel({x, rowStride, weights.values(), bias.size() != 0 ? bias.values() : nullptr,
                    output.values() + at(dims, f, 0), w, c});
        }
    }
    return pushToConsumers(output);
}

bool DenseLayer::packWeights(std::int32_t width, std::int32_t channels)
{
    // Once packed, only the packed shape is accepted: after packing for [4, 8], a call for [4, 16]
    // returns false.
    if (packedWidth != 0)
        return width == packedWidth && channels == packedChannels;
    long long const w = width;
    long long const c = channels;
    // Checked in 64 bits against the read layout: for w 4 and c 8 the weights need 128 values and
    // a non-empty bias 32.
    if (!holds(weights, w * w * c) || !(bias.size() == 0 || holds(bias, w * c)))
        return false;
    std::int64_t const size = matrix::densePackedSize(width, channels);
    // Nothing to pack: the shape is accepted, but packedWidth stays 0, so a later call may still
    // pack for another shape.
    if (size == 0)
        return true;
    if (size > INT_MAX)
        return false;
    Tensor<float> packed({static_cast<std::int32_t>(size)});
    matrix::packDense(weights.values(), width, channels, packed.values());
    // The read weights are replaced by panels, so they cannot be packed a second time; packedWidth
    // and packedChannels mark that state.
    weights = std::move(packed);
    if (matrix::rowStrideForDense(channels) != channels)
        rows = Tensor<float>({width, static_cast<std::int32_t>(matrix::rowStrideForDense(channels))});
    packedWidth = width;
    packedChannels = channels;
    return true;
}

std::optional<FrameShape> DenseLayer::deriveFrameShape(std::span<FrameShape const> inputs)
{
    // Deriving the shape at load packs the weights as a side effect, fixing the shape later pushes
    // must have.
    return passWhen(inputs, [this](long long w, long long c) {
        return packWeights(static_cast<std::int32_t>(w), static_cast<std::int32_t>(c));
    });
}

LayerFootprint DenseLayer::footprint(std::span<FrameShape const> inputs) const
{
    if (inputs.size() != 1)
        return {};
    FrameShape const& in = inputs.front();
    // The rows buffer counts only when the stride differs, as in the allocation in packWeights.
    std::int64_t const extended
        = matrix::rowStrideForDense(in.channels) != in.channels ? in.width * matrix::rowStrideForDense(in.channels) : 0;
    return {matrix::densePackedSize(in.width, in.channels) + extended, 0};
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
    std::int32_t const c = dims.channels;
    if (dims.frames >= 1 && dims.width >= 1 && c >= 1) {
        if (!packWeights(dims.width, c))
            refuseFrame();
        auto* const kernel = QUORV_SELECT(matrix, attention);
        // All frames go to the kernel in one call, as frames * width rows of c values counted in
        // 64 bits.
        kernel({input.values(), weights.values(), matrix::attentionRowLength(c), positionBias.values(),
                output.values(), static_cast<std::int64_t>(dims.frames) * dims.width, dims.width, c});
    }
    return pushToConsumers(output);
}

bool SelfAttentionLayer::packWeights(std::int32_t width, std::int32_t channels)
{
    long long const c = channels;
    // The position bias depends on the width, so it is checked on every call, even after packing;
    // the packed weights depend on the channels only.
    if (!holds(positionBias, width * c))
        return false;
    if (packedChannels != 0)
        return channels == packedChannels;
    if (!holds(weights, c * c))
        return false;
    // Zero channels are accepted without packing, leaving packedChannels at 0.
    if (c == 0)
        return true;
    Tensor<float> packed({channels, matrix::attentionRowLength(channels)});
    matrix::packAttention(weights.values(), channels, packed.values());
    weights = std::move(packed);
    packedChannels = channels;
    return true;
}

std::optional<FrameShape> SelfAttentionLayer::deriveFrameShape(std::span<FrameShape const> inputs)
{
    return passWhen(inputs, [this](long long w, long long c) {
        return packWeights(static_cast<std::int32_t>(w), static_cast<std::int32_t>(c));
    });
}

LayerFootprint SelfAttentionLayer::footprint(std::span<FrameShape const> inputs) const
{
    if (inputs.size() != 1)
        return {};
    std::int32_t const c = inputs.front().channels;
    return {static_cast<std::int64_t>(c) * matrix::attentionRowLength(c), 0};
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
    auto* const kernel = QUORV_SELECT(elementwise, scaleAndOffset);
    // Scale and offset are [w, c], so each frame is one row of frameSize values. No size check is
    // made here; deriveFrameShape refuses parameters that are too small.
    kernel(input.values(), scale.values(), offset.values(), output.values(), dims.frames, dims.frameSize());
    return pushToConsumers(output);
}

std::optional<FrameShape> FixationLayer::deriveFrameShape(std::span<FrameShape const> inputs)
{
    // Both parameters must hold a whole frame of w * c values, a product taken in 64 bits.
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
    auto* const kernel = QUORV_SELECT(elementwise, scaleAndOffset);
    // Scale and offset are per channel, so every position is a row of their own: 2 frames of width
    // 3 give 6 rows of c values.
    kernel(input.values(), scale.values(), offset.values(), output.values(),
           static_cast<std::int64_t>(dims.frames) * dims.width, dims.channels);
    return pushToConsumers(output);
}

std::optional<FrameShape> NormLayer::deriveFrameShape(std::span<FrameShape const> inputs)
{
    // The width does not matter: each per-channel parameter needs c values.
    return passWhen(inputs, [this](long long, long long c) { return holds(offset, c) && holds(scale, c); });
}

} // namespace quorv
