#pragma once

// The kit's element-wise arithmetic on floats, one implementation per instruction-set path (see
// primitives/Simd.h). Each value is one IEEE operation on its operands in the kit's order, so
// every path gives the bits of the plain loop.

#include "primitives/PerPath.h"

#include <cstdint>

namespace quorv::kernels::arithmetic {

// Element by element, in the kit's operand order: a * b, b / a, a + b, b - a (the first vector
// is the divisor and the subtrahend).
enum class Combination : std::int32_t { product, quotient, sum, difference };

QUORV_DECLARE_FOR_EACH_PATH(
    // y = the combination of a and b; y may be a or b.
    void combine(Combination how, float const* a, float const* b, float* y, std::int32_t count);
    // y = x * factor; y may be x.
    void scale(float const* x, float factor, float* y, std::int32_t count);
)

} // namespace quorv::kernels::arithmetic
