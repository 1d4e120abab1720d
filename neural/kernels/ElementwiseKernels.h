#pragma once

// Element-wise loops of the layers that scale, offset, combine or join frames, one
// implementation per instruction-set path (see primitives/Simd.h). Every value is computed by
// the same operations, in the same order, as one element of the plain loops: a product is
// rounded before an offset is added.

#include "primitives/PerPath.h"

#include <cstdint>

namespace quorv::kernels::elementwise {

// Element by element: acc * x, x / acc, acc + x, x - acc (the accumulator is the divisor and
// the subtrahend, as in the primitives kit).
enum class Combination : std::int32_t { product = 0, quotient = 1, sum = 2, difference = 3 };

QUORV_DECLARE_FOR_EACH_PATH(
    // y = x * scale + offset over rows of length values, scale and offset the same for every row.
    void scaleAndOffset(float const* x, float const* scale, float const* offset, float* y, std::int64_t rows,
                        std::int32_t length);
    // y = x * factor.
    void scale(float const* x, float factor, float* y, std::int32_t count);
    // y = the combination of acc and x; y may be acc.
    void combine(Combination how, float const* acc, float const* x, float* y, std::int32_t count);
    // Copies rows of length values, one every sourceStride values of source, to one every
    // destinationStride values of destination; the two do not overlap.
    void copyRows(float const* source, std::int64_t sourceStride, float* destination,
                  std::int64_t destinationStride, std::int32_t length, std::int32_t rows);
)

} // namespace quorv::kernels::elementwise
