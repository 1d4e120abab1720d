#pragma once

// Weighted sums of the dense and self-attention layers, one implementation per instruction-set
// path (see primitives/Simd.h), over weights packed when the frame shape is known. Each output
// is summed from +0 in increasing index of its terms, each product rounded before it is added,
// and the bias added last, exactly as the plain loops do; speed comes from computing many
// outputs at once.

#include "primitives/PerPath.h"

#include <cstddef>
#include <cstdint>

namespace quorv::kernels::matrix {

// Dense weights are packed in panels of densePanel consecutive outputs (flat index i * c + k of
// output position i, channel k), and in blocks of denseRows input positions j: block by block,
// then panel by panel, for each j of the block the weights of the panel's outputs in output
// order. The kernel reads every weight once per frame, in storage order, while the input rows of
// one block stay in the nearest cache; between blocks it keeps its partial sums in the output.
constexpr int densePanel = 64;
constexpr int denseRows = 32;

// Rows of packed self-attention weights hold the channels rounded up to a multiple of this,
// the extra columns zero, so that every row is read in whole vectors on every path.
constexpr int attentionColumns = 16;

// One frame of a dense layer. The panel starting at output o takes input position j's channels
// from (o mod channels) onwards: row j starts at rows + j * rowStride and holds at least
// (o mod channels) + densePanel values, periodic in channels (see rowStrideForDense).
struct DenseFrame {
    float const* rows;
    std::ptrdiff_t rowStride;
    float const* weights;  // packed by packDense
    float const* bias;     // width * channels values, or null for none
    float* output;         // width * channels values
    std::int32_t width;
    std::int32_t channels;
};

// Rows of [width, channels] input frames of a self-attention layer, frames one after another.
struct AttentionRows {
    float const* input;         // rows * channels values
    float const* weights;       // packed by packAttention
    std::int32_t weightStride;  // values per packed row: attentionRowLength(channels)
    float const* positionBias;  // width * channels values; row r takes row r mod width
    float* output;              // rows * channels values
    std::int64_t rows;
    std::int32_t width;
    std::int32_t channels;
};

// Packing, done once when the frame shape is known.
std::int64_t densePackedSize(std::int32_t width, std::int32_t channels);
void packDense(float const* weights, std::int32_t width, std::int32_t channels, float* packed);
// Channels when every panel's window lies inside an input row (a multiple of densePanel),
// otherwise channels + densePanel: rows then have to be extended by extendRows.
std::ptrdiff_t rowStrideForDense(std::int32_t channels);
// Rows of channels + densePanel values for a frame of [width, channels]: each input row
// continued periodically.
void extendRows(float const* input, std::int32_t width, std::int32_t channels, float* rows);
std::int32_t attentionRowLength(std::int32_t channels);
void packAttention(float const* weights, std::int32_t channels, float* packed);

QUORV_DECLARE_FOR_EACH_PATH(
    void dense(DenseFrame const& frame);
    void attention(AttentionRows const& rows);
)

} // namespace quorv::kernels::matrix
