/*
 * The layer reads the shared convolution record, expands any dilation into a dense kernel, and
 * caches the kernel dimensions from its shape. push writes each input frame into the history ring.
 * On frames picked by delay and time stride, computeOutput passes the ring to the convolve kernel
 * chosen for the instruction-set path. reset zeroes the ring and the frame counter. footprint,
 * measureLatency and deriveFrameShape work from the same strides, delay and kernel shape.
 */
#include "neural/layers/ConvLayer.h"

#include "neural/GraphShapes.h"
#include "neural/InputStream.h"
#include "neural/kernels/ConvKernels.h"
#include "neural/layers/ConvolutionRecord.h"
#include "primitives/InstructionSet.h"
#include "signal/VectorOperations.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace quorv {

namespace {

// The dilated span is computed in 64 bits. For example, a size of 3 at dilation 2 gives (3 - 1) *
// 2 + 1 = 5.
std::int32_t expandedSize(std::int32_t size, std::int32_t dilation)
{
    std::int64_t const expanded = (static_cast<std::int64_t>(size) - 1) * dilation + 1;
    if (expanded > INT_MAX)
        throw std::length_error("dilated kernel exceeds 32 bits");
    return static_cast<std::int32_t>(expanded);
}

} // namespace

ConvLayer::ConvLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::Conv)
{
    // Dimension 3 is co in the kernel layout [kT, kF, ci, co], so the bias must cover at least co
    // values.
    ConvolutionRecord record = ConvolutionRecord::read(stream, 3);
    if (record.timeDilation < 1 || record.widthDilation < 1)
        throw std::invalid_argument("convolution dilation below 1");
    std::move(record).moveInto(*this);
    // Expansion must come before the dimensions are cached, so kernelTime and kernelWidth hold the
    // dilated sizes.
    expandDilation();
    kernelTime = weights.shape[0];
    kernelWidth = weights.shape[1];
    inChannels = weights.shape[2];
    outChannels = weights.shape[3];
}

void ConvLayer::expandDilation()
{
    // Both dilations are at least 1, so a product of 1 means neither axis is dilated.
    if (timeDilation * widthDilation == 1)
        return;
    Tensor<float>::Shape const& stored = weights.shape;
    std::int32_t const storedWidth = stored[1];
    // block is the ci * co values of one (time, width) tap, which move as a unit.
    std::int32_t const block = Tensor<float>::elementCount({stored[2], stored[3]});
    std::int32_t const expandedTime = expandedSize(stored[0], timeDilation);
    std::int32_t const expandedWidth = expandedSize(storedWidth, widthDilation);
    // Dilations multiply the kernel by up to 127 * 127: refuse before allocating what the file
    // does not hold.
    if (static_cast<double>(expandedTime) * expandedWidth * block > static_cast<double>(maximumModelValues))
        throw std::length_error("dilated kernel exceeds the model's memory bound");
    Tensor<float> expanded({expandedTime, expandedWidth, stored[2], stored[3]});
    // The expanded kernel is zeroed first, so every tap that no stored tap maps to contributes
    // nothing.
    vo::setToZero(expanded.values(), expanded.size());
    std::int32_t const width = expanded.shape[1];
    for (std::int32_t i = 0; i < stored[0]; ++i) {
        for (std::int32_t j = 0; j < storedWidth; ++j) {
            std::ptrdiff_t const from = (static_cast<std::ptrdiff_t>(i) * storedWidth + j) * block;
            // For a 2 x 2 kernel with dT = 2 and dF = 3, the expanded kernel is 3 x 4. Tap (1, 1)
            // moves to (2, 3), at (2 * 4 + 3) * block.
            std::ptrdiff_t const to
                = (static_cast<std::ptrdiff_t>(i) * timeDilation * width + static_cast<std::ptrdiff_t>(j) * widthDilation)
                * block;
            vo::copy(weights.values() + from, expanded.values() + to, block);
        }
    }
    weights = std::move(expanded);
}

bool ConvLayer::push(Tensor<float> const& input, BaseLayer*)
{
    // A tensor with fewer dimensions gives zero frames or zero width.
    std::int32_t const frames = !input.shape.empty() ? input.shape[0] : 0;
    std::int32_t const width = input.shape.size() >= 2 ? input.shape[1] : 0;

    // Frames before the stream start count as zeros.
    if (history.size() == 0) {
        // The ring is allocated on the first push, even an empty one, and takes that push's width.
        history.ensureShape({kernelTime, width, inChannels});
        clearTensor(history);
    }
    if (frames < 1)
        return false;

    std::ptrdiff_t const frameSize = static_cast<std::ptrdiff_t>(width) * inChannels;
    bool reached = false;
    for (std::int32_t i = 0; i < frames; ++i) {
        vo::copy(input.values() + i * frameSize, history.values() + (frameCount % kernelTime) * frameSize,
                 static_cast<int>(frameSize));
        // Output is produced at frames delay, delay + sT, and so on. With delay 2 and sT 3 these
        // are frames 2, 5 and 8. All other frames are only announced downstream.
        if (frameCount < delay || (frameCount - delay) % timeStride != 0) {
            triggerForward();
        } else {
            computeOutput();
            // The push call comes first so it runs on every output frame, even after an earlier
            // frame was already reached.
            reached = pushToConsumers(output) || reached;
        }
        // The counter advances after computeOutput, so inside it frameCount is the index of the
        // frame just stored.
        ++frameCount;
    }
    return reached;
}

void ConvLayer::computeOutput()
{
    std::int32_t const historyWidth = history.shape[1];
    // Integer division drops any trailing positions that do not fill a full stride.
    std::int32_t const outputWidth = historyWidth / widthStride;
    output.ensureShape({1, outputWidth, outChannels});
    output.ensureUnique();

    // With kT = 3 and frameCount = 4, the new frame is in row 1 and the oldest is in row 2. Rows
    // never written still hold the zeros from the first push.
    kernels::conv::ConvFrame const frame{
        .history = history.values(),
        // Time tap 0 reads the oldest frame of the ring, tap kT - 1 the one just stored.
        .oldestRow = (frameCount + 1) % kernelTime,
        .weights = weights.values(),
        .bias = hasBias(bias) ? bias.values() : nullptr,
        .output = output.values(),
        .kernelTime = kernelTime,
        .kernelWidth = kernelWidth,
        .inChannels = inChannels,
        .outChannels = outChannels,
        .historyWidth = historyWidth,
        .widthStride = widthStride,
        .outputWidth = outputWidth,
        .firstPosition = centringOffset(kernelWidth, widthStride),
    };
    namespace k = kernels::conv;
    QUORV_SELECT(k, convolve)(frame);
}

void ConvLayer::reset()
{
    // clearTensor does nothing when no push has allocated the ring yet.
    clearTensor(history);
    frameCount = 0;
}

LayerFootprint ConvLayer::footprint(std::span<FrameShape const> inputs) const
{
    if (inputs.size() != 1)
        return {};
    FrameShape const& in = inputs.front();
    // A dense copy of the kernel is counted only when expandDilation replaced the stored kernel.
    std::int64_t const expandedKernel = timeDilation * widthDilation == 1 ? 0 : weights.size();
    // A negative delay withholds no frames, so it counts as 0.
    return {kernelTime * in.values() + expandedKernel, in.rate.modelFramesOf(std::max(delay, 0))};
}

int ConvLayer::measureLatency(int framesPerStep)
{
    // framesPerStep * timeStride is multiplied in 64 bits before being narrowed back to int.
    int const below = BaseLayer::measureLatency(static_cast<int>(static_cast<std::int64_t>(framesPerStep) * timeStride));
    return addDelay(below, framesPerStep, delay);
}

std::optional<FrameShape> ConvLayer::deriveFrameShape(std::span<FrameShape const> inputs)
{
    if (inputs.size() != 1)
        return std::nullopt;
    FrameShape const& in = inputs.front();
    if (in.channels != inChannels || !fitsFrameStorage({kernelTime, in.width, in.channels}))
        return std::nullopt;
    // If the input rate cannot be divided by sT, the model is refused.
    std::optional<FrameRate> const rate = in.rate.decimatedBy(timeStride);
    if (!rate)
        return std::nullopt;
    return FrameShape{in.width / widthStride, outChannels, *rate};
}

} // namespace quorv
