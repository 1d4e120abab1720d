#pragma once

// The scatter of one input frame through the time taps of a transposed convolution, one
// implementation per instruction-set path (see primitives/Simd.h). Every partial output value
// takes, in order of ascending input position, the dot products that reach it, each summed from
// +0 over the input channels in ascending order and then added to it, as the plain loops do:
// the loops only compute many dot products at once.

#include "primitives/PerPath.h"

#include <cstdint>

namespace quorv::kernels::transposedconv {

// Lanes of the widest path: packed rows are padded to a multiple of it, so that every path
// reads the same layout.
constexpr int widestLanes = 16;
// Width taps per block in the layout along positions.
constexpr int tapsPerBlock = 4;
// Positions of the input frame that the loops along positions lay out by channel at a time, at
// most.
constexpr int tileColumns = 80;
// Input positions per tile of the loops across taps and channels, at most.
constexpr int acrossTilePositions = 12;

// The packed weights of one time tap come in one of two layouts, chosen by the kernel's shape:
// - across taps and channels: per input channel c, the kF * co values [k * co + o] of weight
//   (k, o, c), then zeros up to a multiple of widestLanes;
// - along positions, for one output channel and a width stride of 1, 2 or 4: per block of
//   tapsPerBlock width taps, per input channel c, the weights of taps 4b ... 4b + 3 (zeros past
//   kF). Lanes then run over input positions instead of the few output values.
struct FrameScatter {
    float const* weights;        // packed weights; time tap t starts at weights + t * tapValues
    std::int64_t tapValues;
    float const* frame;          // the input frame [inputWidth, inChannels]
    float* tile;                 // tileColumns * inChannels values of scratch (along positions)
    float* accumulator;          // ring of partial output frames [rows, outputWidth, outChannels]
    std::int32_t rows;
    std::int32_t firstRow;       // time tap t adds into row (firstRow + t) mod rows
    std::int32_t kernelTime;     // kT
    std::int32_t inputWidth;     // w
    std::int32_t inChannels;     // ci
    std::int32_t outChannels;    // co
    std::int32_t kernelWidth;    // kF
    std::int32_t widthStride;    // sF
    std::int32_t outputWidth;    // sF * w
    std::int32_t firstPosition;  // x0 = -((kF - sF) / 2): output position of tap 0 at input position 0
    bool alongPositions;         // the layout of the weights
};

QUORV_DECLARE_FOR_EACH_PATH(
    void scatterFrame(FrameScatter const& frame);
    // frame[p * channels + o] = bias[o] + row[p * channels + o], or a copy of row without a bias.
    void finishFrame(float const* row, float const* bias, float* frame, std::int32_t positions,
                     std::int32_t channels);
)

} // namespace quorv::kernels::transposedconv
