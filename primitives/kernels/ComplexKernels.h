#pragma once

// Element-wise complex products, one implementation per instruction-set path (see
// primitives/Simd.h). Each product is (a.re b.re - a.im b.im, a.re b.im + a.im b.re), every
// multiplication rounded before the addition.

#include "primitives/PerPath.h"
#include "primitives/Primitives.h"

namespace quorv::kernels::complex {

QUORV_DECLARE_FOR_EACH_PATH(
    void multiply(Ipp32fc const* a, Ipp32fc const* b, Ipp32fc* dst, int len);
    void multiplyByConstant(Ipp32fc const* src, Ipp32fc value, Ipp32fc* dst, int len);
)

} // namespace quorv::kernels::complex
