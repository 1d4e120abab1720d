/*
 * Upsamples frames by timeStride in time and widthStride in width. Each input frame is scattered
 * through every time and width tap into a ring of output rows. The rows no later input can reach
 * are finished with the bias, queued and cleared for reuse. Queued frames are then pushed until
 * one reaches a consumer. frameCount is the output time of the current frame's first time tap and
 * grows by timeStride per input frame. reset empties the ring and the queue, and triggerForward
 * sends what a push left queued.
 */
#include "neural/layers/TransposedConvLayer.h"

#include "neural/kernels/TransposedConvKernels.h"
#include "neural/kernels/TransposedConvWeights.h"
#include "neural/layers/ConvolutionRecord.h"
#include "primitives/InstructionSet.h"
#include "signal/VectorOperations.h"

#include <algorithm>
#include <climits>

namespace quorv {

TransposedConvLayer::TransposedConvLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::TransposedConv)
{
    // Output channels are dimension 2 of the record's [kT, kF, out, in] weights; the sizes are
    // taken before packWeights replaces that tensor.
    ConvolutionRecord::read(stream, 2).moveInto(*this);
    kernelTime = weights.shape[0];
    kernelWidth = weights.shape[1];
    outChannels = weights.shape[2];
    inChannels = weights.shape[3];
    weights = kernels::transposedconv::packWeights(weights, widthStride);
}

std::int32_t TransposedConvLayer::ringRows() const
{
    // kT rows hold every time tap of one frame, and at least timeStride rows give each row emitted
    // per frame a slot of its own.
    return std::max(kernelTime, timeStride);
}

bool TransposedConvLayer::push(Tensor<float> const& input, BaseLayer*)
{
    std::int32_t const frames = !input.shape.empty() ? input.shape[0] : 0;
    std::int32_t const width = input.shape.size() >= 2 ? input.shape[1] : 0;
    // Only the alongPositions path uses the input tile, shaped before any frame so scatter finds
    // it.
    if (kernels::transposedconv::alongPositions(outChannels, widthStride)) {
        inputTile.ensureShape({inChannels, kernels::transposedconv::tileColumns});
        inputTile.ensureUnique();
    }
    if (frames < 1)
        return false;

    std::ptrdiff_t const frameSize = static_cast<std::ptrdiff_t>(width) * inChannels;
    bool reached = false;
    for (std::int32_t i = 0; i < frames; ++i) {
        // The ring is allocated on the first frame, sized from that frame's width.
        if (accumulator.size() == 0) {
            accumulator.ensureShape({ringRows(), widthStride * width, outChannels});
            clearTensor(accumulator);
        }
        accumulator.ensureUnique();
        // Rows are emitted after this frame's taps are added and cleared before frameCount
        // advances, because both steps locate their rows from the current frameCount.
        scatter(input.values() + i * frameSize, width);
        emitCompletedRows();
        clearCompletedRows();
        frameCount += timeStride;
        bool const forwarded = forwardFromQueue();
        reached = reached || forwarded;
    }
    return reached;
}

void TransposedConvLayer::scatter(float const* frame, std::int32_t width)
{
    using namespace kernels::transposedconv;
    FrameScatter scatter{};
    scatter.weights = weights.values();
    scatter.tapValues = weights.shape[1];
    scatter.frame = frame;
    scatter.tile = inputTile.values();
    scatter.accumulator = accumulator.values();
    scatter.rows = ringRows();
    // Time tap t lands on output time frameCount + t.
    scatter.firstRow = static_cast<std::int32_t>(frameCount % scatter.rows);
    scatter.kernelTime = kernelTime;
    scatter.inputWidth = width;
    scatter.inChannels = inChannels;
    scatter.outChannels = outChannels;
    scatter.kernelWidth = kernelWidth;
    scatter.widthStride = widthStride;
    scatter.outputWidth = accumulator.shape[1];
    // For kernelWidth 5 and widthStride 2 this is -((5 - 2) / 2) = -1.
    scatter.firstPosition = static_cast<std::int32_t>(centringOffset(kernelWidth, widthStride));
    scatter.alongPositions = alongPositions(outChannels, widthStride);
    QUORV_SELECT(kernels::transposedconv, scatterFrame)(scatter);
}

void TransposedConvLayer::emitCompletedRows()
{
    // Output times below `delay` are dropped; 64-bit so that no frame count wraps.
    std::int64_t const ahead = frameCount + timeStride - delay;
    // Output times frameCount to frameCount + timeStride - 1 are complete, and only those from
    // delay on are emitted. With timeStride 2 and delay 3, frameCount 0 emits none, 2 emits time 3
    // only, and 4 emits times 4 and 5.
    std::int64_t const emitted = std::clamp<std::int64_t>(ahead, 0, timeStride);
    if (emitted < 1)
        return;
    std::int32_t const rows = ringRows();
    std::int32_t const outputWidth = accumulator.shape[1];
    std::int32_t const rowSize = outputWidth * outChannels;
    output.ensureShape({1, outputWidth, outChannels});
    auto const finish = QUORV_SELECT(kernels::transposedconv, finishFrame);
    for (std::int64_t j = 0; j < emitted; ++j) {
        output.ensureUnique();
        std::int64_t const row = (frameCount + timeStride - emitted + j) % rows;
        // The row, with the bias added after all taps.
        finish(accumulator.values() + row * rowSize, hasBias(bias) ? bias.values() : nullptr, output.values(),
               outputWidth, outChannels);
        // Rows are queued rather than pushed, so forwardFromQueue can stop at the first push that
        // reaches a consumer.
        pendingFrames.push_back(output);
    }
}

void TransposedConvLayer::clearCompletedRows()
{
    // With kT at most timeStride the ring has timeStride rows, all emitted this frame, so it is
    // cleared whole.
    if (kernelTime <= timeStride) {
        clearTensor(accumulator);
        return;
    }
    std::int32_t const rowSize = accumulator.shape[1] * outChannels;
    for (std::int32_t b = 1; b <= timeStride; ++b) {
        // Row (kT + frameCount + b - 1) mod kT is the emitted row of time frameCount + b - 1,
        // which the next frame's last taps reach. For kT 3, timeStride 1 and frameCount 5 that is
        // row 2, reached next as time 8.
        std::int64_t const row = (kernelTime + frameCount + b - 1) % ringRows();
        vo::setToZero(accumulator.values() + row * rowSize, rowSize);
    }
}

bool TransposedConvLayer::forwardFromQueue()
{
    // Stops at the first push that returns true; the rest stay queued for the next push or
    // triggerForward.
    while (!pendingFrames.empty()) {
        Tensor<float> const frame = std::move(pendingFrames.front());
        pendingFrames.pop_front();
        if (pushToConsumers(frame))
            return true;
    }
    return false;
}

void TransposedConvLayer::triggerForward()
{
    forwardFromQueue();
    BaseLayer::triggerForward();
}

void TransposedConvLayer::reset()
{
    clearTensor(accumulator);
    // Rows and frame count restart, while the ring and input tile keep their allocation.
    pendingFrames.clear();
    frameCount = 0;
}

LayerFootprint TransposedConvLayer::footprint(std::span<FrameShape const> inputs) const
{
    if (inputs.size() != 1)
        return {};
    FrameShape const& in = inputs.front();
    std::int64_t const outputFrame = static_cast<std::int64_t>(widthStride) * in.width * outChannels;
    FrameRate const outputRate = in.rate.interpolatedBy(timeStride).value_or(in.rate);
    std::int64_t const tile = kernels::transposedconv::alongPositions(outChannels, widthStride)
                            ? static_cast<std::int64_t>(inChannels) * kernels::transposedconv::tileColumns
                            : 0;
    // The ring plus timeStride more output frames, the tile and the packed weights. The latency is
    // the delay counted at the interpolated output rate, falling back to the input rate.
    return {(static_cast<std::int64_t>(ringRows()) + timeStride) * outputFrame + tile + weights.size(),
            outputRate.modelFramesOf(std::max(delay, 0))};
}

int TransposedConvLayer::measureLatency(int framesPerStep)
{
    // Integer division: framesPerStep 4 with timeStride 2 gives 2 per output frame, so a delay of
    // 3 adds 6.
    int const framesPerOutput = framesPerStep / timeStride;
    return addDelay(BaseLayer::measureLatency(framesPerOutput), framesPerOutput, delay);
}

std::optional<FrameShape> TransposedConvLayer::deriveFrameShape(std::span<FrameShape const> inputs)
{
    if (inputs.size() != 1)
        return std::nullopt;
    FrameShape const& in = inputs.front();
    std::int64_t const outputWidth = static_cast<std::int64_t>(widthStride) * in.width;
    // The input channels must match the weights, and a ring of ringRows * outputWidth *
    // outChannels must fit a frame copy; a rate that cannot be interpolated by timeStride is
    // refused as well.
    if (in.channels != inChannels || outputWidth > INT_MAX
        || !fitsFrameStorage({ringRows(), outputWidth, outChannels}))
        return std::nullopt;
    std::optional<FrameRate> const rate = in.rate.interpolatedBy(timeStride);
    if (!rate)
        return std::nullopt;
    return FrameShape{static_cast<std::int32_t>(outputWidth), outChannels, *rate};
}

} // namespace quorv
