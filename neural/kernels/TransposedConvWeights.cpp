/*
 * Rearranges a transposed convolution kernel, read with input channels varying fastest, into one
 * packed row block per time tap. alongPositions picks between two layouts, and both the packed
 * size and the write index depend on that choice. The whole buffer is zeroed first, so padding
 * lanes and taps past kF stay zero.
 */
#include "neural/kernels/TransposedConvWeights.h"

#include "neural/GraphShapes.h"
#include "neural/kernels/TransposedConvKernels.h"

#include <algorithm>
#include <stdexcept>

namespace quorv::kernels::transposedconv {

namespace {

// Rounds a non-negative value up to a multiple of step. For example, 15 with step 16 gives (15 +
// 15) / 16 * 16 = 16.
std::int64_t roundUp(std::int64_t value, std::int64_t step)
{
    return (value + step - 1) / step * step;
}

} // namespace

bool alongPositions(std::int32_t outChannels, std::int32_t widthStride)
{
    return outChannels == 1 && (widthStride == 1 || widthStride == 2 || widthStride == 4);
}

Tensor<float> packWeights(Tensor<float> const& weights, std::int32_t widthStride)
{
    std::int32_t const kT = weights.shape[0];
    std::int32_t const kF = weights.shape[1];
    std::int32_t const co = weights.shape[2];
    std::int32_t const ci = weights.shape[3];
    bool const along = alongPositions(co, widthStride);
    // Along positions: blocks of four taps by input channel; across: the kF * co values of each
    // input channel, padded.
    std::int64_t const rowLength = along ? tapsPerBlock : roundUp(static_cast<std::int64_t>(kF) * co, widestLanes);
    // With kF = 5, the along layout has 2 blocks per input channel, so tapValues is 8 * ci. The
    // across layout with co = 3 has rowLength 16 and tapValues 16 * ci.
    std::int64_t const rows = along ? roundUp(kF, tapsPerBlock) / tapsPerBlock * ci : ci;
    std::int64_t const tapValues = rows * rowLength;
    // The product is taken in double, so kT * tapValues cannot overflow before it is compared with
    // the bound.
    if (static_cast<double>(kT) * static_cast<double>(tapValues) > static_cast<double>(maximumModelValues))
        throw std::length_error("packed transposed convolution kernel exceeds the model's memory bound");

    Tensor<float> packed({kT, static_cast<std::int32_t>(tapValues)});
    std::fill_n(packed.values(), packed.size(), 0.0f);
    float const* from = weights.values();
    for (std::int32_t t = 0; t < kT; ++t) {
        // tapValues is 64-bit, so the offset of tap t is computed without 32-bit overflow.
        float* tap = packed.values() + t * tapValues;
        for (std::int32_t k = 0; k < kF; ++k) {
            for (std::int32_t o = 0; o < co; ++o) {
                for (std::int32_t c = 0; c < ci; ++c) {
                    // The along layout ignores o, which holds because it is chosen only when co is
                    // 1. For kF = 5, tap k = 4 of channel c lands at (ci + c) * 4.
                    std::int64_t const at = along ? ((k / tapsPerBlock) * ci + c) * rowLength + k % tapsPerBlock
                                                  : c * rowLength + static_cast<std::int64_t>(k) * co + o;
                    tap[at] = *from++;
                }
            }
        }
    }
    return packed;
}

} // namespace quorv::kernels::transposedconv
