// The exponential loop, included once per instruction-set path with QUORV_PATH naming the path's
// namespace. Destination may be the source: element i is read before it is written.

#include "primitives/Simd.h"
#include "primitives/kernels/ExpKernels.h"
#include "primitives/kernels/ExpVector.h"

namespace quorv::kernels::exponential::QUORV_PATH {

void exp(Ipp32f const* src, Ipp32f* dst, int len)
{
    simd::mapHalves(src, dst, len, [](simd::HalfFloats x) { return simd::exp(x); });
}

} // namespace quorv::kernels::exponential::QUORV_PATH
