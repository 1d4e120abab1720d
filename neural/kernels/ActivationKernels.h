#pragma once

// The activations built on the exponential, each in one pass over its values, one implementation
// per instruction-set path (see primitives/Simd.h). Every value goes through the operations of
// the layer's steps in their order, each rounded to single precision, and the bounds and the
// clamp choose as the primitives kit's thresholds do (a NaN fails every comparison): the bits are
// those of the steps run one after the other over the whole tensor, in either floating-point mode.

#include "primitives/PerPath.h"

#include <cstdint>

namespace quorv::kernels::activation {

QUORV_DECLARE_FOR_EACH_PATH(
    // y = max(x, 0) + (e^min(x, 0) - 1): -0 stays -0 in both bounds, a NaN is 0 in the first and
    // stays in the second, so it gives NaN.
    void elu(float const* x, float* y, std::int32_t count);
    // y = e^c / (e^c + 1), c = x clamped to [-10, 10], NaN to -10.
    void sigmoid(float const* x, float* y, std::int32_t count);
)

} // namespace quorv::kernels::activation
