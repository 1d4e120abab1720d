// The exponential loop, included once per instruction-set path with QUORV_PATH naming the path's
// namespace. Destination may be the source: element i is read before it is written.

#include "primitives/Simd.h"
#include "primitives/kernels/ExpKernels.h"
#include "primitives/kernels/ExpVector.h"

namespace quorv::kernels::exponential::QUORV_PATH {

void exp(Ipp32f const* src, Ipp32f* dst, int len)
{
    using simd::halfLanes;
    int i = 0;
    for (; i + 2 * halfLanes <= len; i += 2 * halfLanes) {
        simd::HalfFloats const low = simd::exp(simd::loadHalf(src + i, halfLanes));
        simd::HalfFloats const high = simd::exp(simd::loadHalf(src + i + halfLanes, halfLanes));
        simd::storeHalf(dst + i, low, halfLanes);
        simd::storeHalf(dst + i + halfLanes, high, halfLanes);
    }
    for (; i < len; i += halfLanes) {
        int const count = len - i < halfLanes ? len - i : halfLanes;
        simd::storeHalf(dst + i, simd::exp(simd::loadHalf(src + i, count)), count);
    }
}

} // namespace quorv::kernels::exponential::QUORV_PATH
