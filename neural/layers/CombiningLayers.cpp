/*
 * These are the element-wise combining layers that receive one queued frame per input, in input
 * order. Concat writes each frame's channels into its own slice of every output row, at increasing
 * channel offsets. Arithmetic folds the frames in order into output. Both deriveFrameShape methods
 * use agree, which requires the first input's rate and, in addition, its width for Concat or its
 * whole shape for Arithmetic.
 */
#include "neural/layers/CombiningLayers.h"

#include "neural/InputStream.h"
#include "neural/kernels/ElementwiseKernels.h"
#include "neural/layers/LayerFrames.h"
#include "primitives/InstructionSet.h"
#include "signal/VectorOperations.h"

#include <algorithm>
#include <climits>

namespace quorv {

namespace {

// At least one input, all at the first one's rate, and each matching it where `matches` says.
template <typename Matches>
bool agree(std::span<FrameShape const> inputs, Matches matches)
{
    // An empty input list fails, so a layer without inputs gets no shape. The first input always
    // matches itself.
    return !inputs.empty() && std::all_of(inputs.begin(), inputs.end(), [&](FrameShape const& input) {
        return input.rate == inputs.front().rate && matches(input, inputs.front());
    });
}

namespace elementwise = kernels::elementwise;

} // namespace

ConcatLayer::ConcatLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseQueuedLayer(layers, stream)
{
    layerType = LayerType::Concat;
}

bool ConcatLayer::push(std::vector<Tensor<float>> const& frames, std::vector<BaseLayer*> const&)
{
    FrameDims const first = frames.empty() ? FrameDims{} : FrameDims::of(frames.front());
    // Channel counts are summed in 64 bits so the sum cannot overflow before the cast.
    // deriveFrameShape has already refused totals above INT_MAX.
    long long total = 0;
    for (Tensor<float> const& frame : frames)
        total += FrameDims::of(frame).channels;
    auto const channels = static_cast<std::int32_t>(total);
    output.ensureShape({first.frames, first.width, channels});
    output.ensureUnique();

    // When there is nothing to copy, the output still gets its shape and is pushed.
    if (!frames.empty() && first.frames > 0 && first.width > 0) {
        auto* const copyRows = QUORV_SELECT(elementwise, copyRows);
        std::int32_t offset = 0;
        for (Tensor<float> const& frame : frames) {
            std::int32_t const own = FrameDims::of(frame).channels;
            // At each of the first.width positions, this copies the frame's own channels into the
            // output row starting at offset. Inputs of 2 and 3 channels fill channels 0..1 and
            // then 2..4 of each 5-value row.
            copyRows(frame.values(), own, output.values() + offset, channels, own, first.width);
            offset += own;
        }
    }
    return pushToConsumers(output);
}

std::optional<FrameShape> ConcatLayer::deriveFrameShape(std::span<FrameShape const> inputShapes)
{
    if (!agree(inputShapes, [](FrameShape const& a, FrameShape const& b) { return a.width == b.width; }))
        return std::nullopt;
    long long channels = 0;
    for (FrameShape const& input : inputShapes)
        channels += input.channels;
    if (channels > INT_MAX)
        return std::nullopt;
    // The joined shape keeps the first input's width and rate, and only its channel count changes.
    FrameShape joined = inputShapes.front();
    joined.channels = static_cast<std::int32_t>(channels);
    return joined;
}

ArithmeticLayer::ArithmeticLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseQueuedLayer(layers, stream)
    , operation(readLittleEndian<std::int8_t>(*stream))
{
    layerType = LayerType::Arithmetic;
}

bool ArithmeticLayer::push(std::vector<Tensor<float>> const& frames, std::vector<BaseLayer*> const&)
{
    // With no frames there is nothing to fold, and nothing is pushed.
    if (frames.empty())
        return false;
    output.ensureShape(frames.front().shape);
    output.ensureUnique();
    std::int32_t const n = output.size();
    // The accumulator starts as the first frame and lives in the output from the first step on.
    float const* acc = frames.front().values();
    // An unknown code skips the loop, leaving acc on the first frame. That frame is then copied
    // through below.
    if (operation >= Multiply && operation <= Subtract) {
        for (std::size_t k = 1; k < frames.size(); ++k) {
            float const* x = frames[k].values();
            switch (operation) {
            case Multiply:
                vo::multiply(acc, x, output.values(), n);
                break;
            case Divide:
                vo::divide(acc, x, output.values(), n);
                break;
            case Add:
                // For two frames a and b, this writes b + a into output. Subtract gives b - a.
                vo::add(acc, x, output.values(), n);
                break;
            case Subtract:
                vo::subtract(acc, x, output.values(), n);
                break;
            }
            // From the second step on, acc and the destination are the same buffer, so each step
            // works in place on output.
            acc = output.values();
        }
    }
    // This copy runs only when no step ran: a single input, or an unknown code.
    if (acc != output.values())
        vo::copy(acc, output.values(), n);
    return pushToConsumers(output);
}

std::optional<FrameShape> ArithmeticLayer::deriveFrameShape(std::span<FrameShape const> inputShapes)
{
    // Arithmetic requires the whole frame shape, rate included, to equal the first input's.
    if (!agree(inputShapes, [](FrameShape const& a, FrameShape const& b) { return a == b; }))
        return std::nullopt;
    return inputShapes.front();
}

} // namespace quorv
