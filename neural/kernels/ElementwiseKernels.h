#pragma once

// Element-wise loops of the layers that scale and offset or join frames, one implementation per
// instruction-set path (see primitives/Simd.h). Every value is computed by the same operations,
// in the same order, as one element of the plain loops: a product is rounded before an offset is
// added. Plain arithmetic on whole vectors is the kit's (primitives/kernels/ArithmeticKernels.h).

#include "primitives/PerPath.h"

#include <cstdint>

namespace quorv::kernels::elementwise {

QUORV_DECLARE_FOR_EACH_PATH(
    // y = x * scale + offset over rows of length values, scale and offset the same for every row.
    void scaleAndOffset(float const* x, float const* scale, float const* offset, float* y, std::int64_t rows,
                        std::int32_t length);
    // Copies rows of length values, one every sourceStride values of source, to one every
    // destinationStride values of destination; the two do not overlap.
    void copyRows(float const* source, std::int64_t sourceStride, float* destination,
                  std::int64_t destinationStride, std::int32_t length, std::int32_t rows);
)

} // namespace quorv::kernels::elementwise
