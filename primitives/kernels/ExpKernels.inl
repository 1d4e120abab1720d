// The exponential loop, included once per instruction-set path with QUORV_PATH naming the path's
// namespace. Destination may be the source: element i is read before it is written.

#include "primitives/Simd.h"
#include "primitives/kernels/ExpKernels.h"
#include "primitives/kernels/ExpVector.h"

namespace quorv::kernels::exponential::QUORV_PATH {

void exp(Ipp32f const* src, Ipp32f* dst, int len)
{
    using simd::halfLanes;
    auto const load = [src](int at, int count) { return simd::loadPartial<simd::HalfFloats>(src + at, count); };
    int i = 0;
    for (; i + 2 * halfLanes <= len; i += 2 * halfLanes) {
        simd::HalfFloats const low = simd::exp(load(i, halfLanes));
        simd::HalfFloats const high = simd::exp(load(i + halfLanes, halfLanes));
        simd::storePartial(dst + i, low, halfLanes);
        simd::storePartial(dst + i + halfLanes, high, halfLanes);
    }
    for (; i < len; i += halfLanes) {
        int const count = len - i < halfLanes ? len - i : halfLanes;
        simd::storePartial(dst + i, simd::exp(load(i, count)), count);
    }
}

} // namespace quorv::kernels::exponential::QUORV_PATH
