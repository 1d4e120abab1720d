/*
 * Lays weights and input rows out in the orders the matrix kernels read. The caller allocates
 * densePackedSize floats for packDense. When rowStrideForDense exceeds channels, extendRows has to
 * build the rows first.
 */
#include "neural/kernels/ElementwiseKernels.h"
#include "neural/kernels/MatrixKernels.h"

#include "primitives/InstructionSet.h"

namespace quorv::kernels::matrix {

namespace {

std::int64_t panels(std::int32_t width, std::int32_t channels)
{
    return (static_cast<std::int64_t>(width) * channels + densePanel - 1) / densePanel;
}

} // namespace

std::int64_t densePackedSize(std::int32_t width, std::int32_t channels)
{
    // Each panel holds densePanel weights per input position. For example, width 3 and channels 30
    // give 90 outputs in 2 panels, so 2 * 3 * 64 = 384 floats.
    return panels(width, channels) * width * densePanel;
}

void packDense(float const* weights, std::int32_t width, std::int32_t channels, float* packed)
{
    std::int64_t const outputs = static_cast<std::int64_t>(width) * channels;
    for (std::int32_t first = 0; first < width; first += denseRows) {
        std::int32_t const end = width - first < denseRows ? width : first + denseRows;
        for (std::int64_t panel = 0; panel < panels(width, channels); ++panel) {
            for (std::int32_t j = first; j < end; ++j) {
                // Outputs past width * channels in the last panel are packed as zeros. The rest
                // are read from weights laid out as [output position i, input position j, channel
                // k].
                for (std::int64_t o = panel * densePanel; o < (panel + 1) * densePanel; ++o) {
                    std::int64_t const i = o / channels;
                    std::int64_t const k = o % channels;
                    *packed++ = o < outputs ? weights[(i * width + j) * channels + k] : 0.0f;
                }
            }
        }
    }
}

std::ptrdiff_t rowStrideForDense(std::int32_t channels)
{
    return channels % densePanel == 0 ? channels : channels + densePanel;
}

void extendRows(float const* input, std::int32_t width, std::int32_t channels, float* rows)
{
    namespace e = kernels::elementwise;
    auto* const copyRows = QUORV_SELECT(e, copyRows);
    std::ptrdiff_t const length = channels + densePanel;
    copyRows(input, channels, rows, length, channels, width);
    // Then the values filled so far, again and again from a multiple of channels on.
    for (std::int32_t filled = channels; filled < length;) {
        // n never exceeds filled, so the source and destination of each copyRows call do not
        // overlap. The copied prefix doubles until the row is full: for channels 10, the passes
        // copy 10, 20 and then 34 values to fill 74.
        auto const n = static_cast<std::int32_t>(filled < length - filled ? filled : length - filled);
        copyRows(rows, length, rows + filled, length, n, width);
        filled += n;
    }
}

std::int32_t attentionRowLength(std::int32_t channels)
{
    // Rounds up to the next multiple of attentionColumns, so 20 channels give rows of 32.
    return (channels + attentionColumns - 1) / attentionColumns * attentionColumns;
}

void packAttention(float const* weights, std::int32_t channels, float* packed)
{
    std::int32_t const stride = attentionRowLength(channels);
    for (std::int32_t k = 0; k < channels; ++k)
        for (std::int32_t m = 0; m < stride; ++m)
            *packed++ = m < channels ? weights[static_cast<std::ptrdiff_t>(k) * channels + m] : 0.0f;
}

} // namespace quorv::kernels::matrix
