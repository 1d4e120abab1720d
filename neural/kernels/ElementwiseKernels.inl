// The element-wise loops, included once per instruction-set path with QUORV_PATH naming the
// path's namespace. Element i of every source is read before element i of the destination is
// written, so a destination may be a source.

#include "neural/kernels/ElementwiseKernels.h"
#include "primitives/Simd.h"
#include "primitives/VectorMoves.h"

namespace quorv::kernels::elementwise::QUORV_PATH {

using simd::Floats;
using simd::lanes;

void scaleAndOffset(float const* x, float const* scale, float const* offset, float* y, std::int64_t rows,
                    std::int32_t length)
{
    for (std::int64_t r = 0; r < rows; ++r) {
        float const* xr = x + r * length;
        float* yr = y + r * length;
        std::int32_t i = 0;
        for (; i + lanes <= length; i += lanes) {
            Floats const product = simd::load(xr + i) * simd::load(scale + i);
            simd::store(yr + i, product + simd::load(offset + i));
        }
        if (int const rest = length - i; rest > 0) {
            Floats const product = simd::loadFirst(xr + i, rest) * simd::loadFirst(scale + i, rest);
            simd::storeFirst(yr + i, product + simd::loadFirst(offset + i, rest), rest);
        }
    }
}

void copyRows(float const* source, std::int64_t sourceStride, float* destination, std::int64_t destinationStride,
              std::int32_t length, std::int32_t rows)
{
    for (std::int32_t r = 0; r < rows; ++r) {
        float const* from = source + r * sourceStride;
        float* to = destination + r * destinationStride;
        std::int32_t i = 0;
        for (; i + lanes <= length; i += lanes)
            simd::store(to + i, simd::load(from + i));
        if (int const rest = length - i; rest > 0)
            simd::storeFirst(to + i, simd::loadFirst(from + i, rest), rest);
    }
}

} // namespace quorv::kernels::elementwise::QUORV_PATH
