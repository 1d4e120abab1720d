#pragma once

// The element-wise exponential, one implementation per instruction-set path (see
// primitives/Simd.h). Every path gives the same bits for every input, within one unit in the last
// place of the exact value; results below the normal range follow the calling thread's
// flush-to-zero mode like any other arithmetic (zero where it is on, as on the library's threads).

#include "primitives/Primitives.h"

#define QUORV_EXP_KERNELS void exp(Ipp32f const* src, Ipp32f* dst, int len);

namespace quorv::kernels::exponential {
namespace baseline { QUORV_EXP_KERNELS }
namespace avx2 { QUORV_EXP_KERNELS }
namespace avx512 { QUORV_EXP_KERNELS }
} // namespace quorv::kernels::exponential

#undef QUORV_EXP_KERNELS
