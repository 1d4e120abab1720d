#pragma once

// The element-wise exponential, one implementation per instruction-set path (see
// primitives/Simd.h). Every path gives the same bits for every input, within one unit in the last
// place of the exact value; results below the normal range follow the calling thread's
// flush-to-zero mode like any other arithmetic (zero where it is on, as on the library's threads).

#include "primitives/PerPath.h"
#include "primitives/Primitives.h"

namespace quorv::kernels::exponential {

QUORV_DECLARE_FOR_EACH_PATH(
    void exp(Ipp32f const* src, Ipp32f* dst, int len);
)

} // namespace quorv::kernels::exponential
