// The dense and self-attention loops, included once per instruction-set path with QUORV_PATH
// naming the path's namespace.

#include "neural/kernels/MatrixKernels.h"
#include "primitives/VectorMoves.h"
#include "primitives/Simd.h"

namespace quorv::kernels::matrix::QUORV_PATH {

namespace {

using simd::Floats;
using simd::lanes;

// Dense: outputs summed at once, as many vectors as the path has registers for beside the
// operands (a whole panel where it fits).
constexpr int denseVectors = densePanel / lanes < 8 ? densePanel / lanes : 8;
constexpr int chunkValues = denseVectors * lanes;
// How far ahead of the products the weights are fetched, in values: the hardware's own
// prefetching alone leaves the stream short of the cache's speed.
constexpr int densePrefetch = 8 * densePanel;

// count (1 .. chunkValues) outputs of one panel: the partial sums so far (+0 before the first
// block of input positions), the products of this block's positions in increasing order, then
// the bias when it is given (after the last block).
void denseChunk(float const* window, std::ptrdiff_t rowStride, float const* weights, std::int32_t positions,
                bool first, float const* bias, float* output, int count)
{
    Floats acc[denseVectors] = {};
    if (!first) {
        for (int v = 0; v < denseVectors; ++v) {
            int const n = count - v * lanes;
            if (n >= lanes)
                acc[v] = simd::load(output + v * lanes);
            else if (n > 0)
                acc[v] = simd::loadFirst(output + v * lanes, n);
        }
    }
    for (std::int32_t j = 0; j < positions; ++j) {
        float const* x = window + j * rowStride;
        float const* w = weights + static_cast<std::ptrdiff_t>(j) * densePanel;
        __builtin_prefetch(w + densePrefetch);
        for (int v = 0; v < denseVectors; ++v)
            acc[v] = acc[v] + simd::load(x + v * lanes) * simd::load(w + v * lanes);
    }
    for (int v = 0; v < denseVectors; ++v) {
        int const n = count - v * lanes;
        if (n >= lanes) {
            if (bias != nullptr)
                acc[v] = simd::load(bias + v * lanes) + acc[v];
            simd::store(output + v * lanes, acc[v]);
        } else if (n > 0) {
            if (bias != nullptr)
                acc[v] = simd::loadFirst(bias + v * lanes, n) + acc[v];
            simd::storeFirst(output + v * lanes, acc[v], n);
        }
    }
}

// Self-attention: a block of up to attentionRows rows by attentionVectors vectors of output
// channels, each input value broadcast once per block and each weight vector loaded once per
// block row set.
constexpr int attentionRows = 6;
constexpr int attentionVectors = lanes == 16 ? 4 : 2;

template <int Rows, int Vectors>
void attentionBlock(AttentionRows const& a, std::int64_t row, std::int32_t column)
{
    std::int32_t const c = a.channels;
    Floats acc[Rows][Vectors] = {};
    float const* x = a.input + row * c;
    float const* w = a.weights + column;
    for (std::int32_t k = 0; k < c; ++k, w += a.weightStride) {
        Floats weight[Vectors];
        for (int v = 0; v < Vectors; ++v)
            weight[v] = simd::load(w + v * lanes);
        for (int r = 0; r < Rows; ++r) {
            Floats const value = simd::broadcast(x[r * c + k]);
            for (int v = 0; v < Vectors; ++v)
                acc[r][v] = acc[r][v] + value * weight[v];
        }
    }
    for (int r = 0; r < Rows; ++r) {
        float const* bias = a.positionBias + ((row + r) % a.width) * c + column;
        float* y = a.output + (row + r) * c + column;
        for (int v = 0; v < Vectors; ++v) {
            int const n = c - column - v * lanes;
            if (n >= lanes)
                simd::store(y + v * lanes, acc[r][v] + simd::load(bias + v * lanes));
            else if (n > 0)
                simd::storeFirst(y + v * lanes, acc[r][v] + simd::loadFirst(bias + v * lanes, n), n);
        }
    }
}

template <int Rows, int Vectors>
void attentionVectorsOf(int vectors, AttentionRows const& a, std::int64_t row, std::int32_t column)
{
    if constexpr (Vectors > 1) {
        if (vectors < Vectors)
            return attentionVectorsOf<Rows, Vectors - 1>(vectors, a, row, column);
    }
    attentionBlock<Rows, Vectors>(a, row, column);
}

template <int Rows>
void attentionRowsOf(int rows, int vectors, AttentionRows const& a, std::int64_t row, std::int32_t column)
{
    if constexpr (Rows > 1) {
        if (rows < Rows)
            return attentionRowsOf<Rows - 1>(rows, vectors, a, row, column);
    }
    attentionVectorsOf<Rows, attentionVectors>(vectors, a, row, column);
}

} // namespace

void dense(DenseFrame const& f)
{
    std::int64_t const outputs = static_cast<std::int64_t>(f.width) * f.channels;
    float const* weights = f.weights;
    for (std::int32_t first = 0; first < f.width; first += denseRows) {
        std::int32_t const positions = f.width - first < denseRows ? f.width - first : denseRows;
        bool const last = first + positions == f.width;
        float const* rows = f.rows + first * f.rowStride;
        for (std::int64_t start = 0; start < outputs; start += densePanel) {
            std::int64_t const count = outputs - start < densePanel ? outputs - start : densePanel;
            for (int part = 0; part < count; part += chunkValues)
                denseChunk(rows + start % f.channels + part, f.rowStride, weights + part, positions, first == 0,
                           last && f.bias != nullptr ? f.bias + start + part : nullptr, f.output + start + part,
                           static_cast<int>(count - part < chunkValues ? count - part : chunkValues));
            weights += static_cast<std::ptrdiff_t>(positions) * densePanel;
        }
    }
}

void attention(AttentionRows const& a)
{
    for (std::int64_t row = 0; row < a.rows; row += attentionRows) {
        int const rows = static_cast<int>(a.rows - row < attentionRows ? a.rows - row : attentionRows);
        for (std::int32_t column = 0; column < a.channels; column += attentionVectors * lanes) {
            int const left = (a.weightStride - column) / lanes;
            attentionRowsOf<attentionRows>(rows, left < attentionVectors ? left : attentionVectors, a, row, column);
        }
    }
}

} // namespace quorv::kernels::matrix::QUORV_PATH
