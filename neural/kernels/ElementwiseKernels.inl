// The element-wise loops, included once per instruction-set path with QUORV_PATH naming the
// path's namespace. Element i of every source is read before element i of the destination is
// written, so a destination may be a source.

#include "neural/kernels/ElementwiseKernels.h"
#include "primitives/VectorMoves.h"
#include "primitives/Simd.h"

namespace quorv::kernels::elementwise::QUORV_PATH {

namespace {

using simd::Floats;
using simd::lanes;

// y[i] = step(a[i], b[i]) for count values, whole vectors first.
template <typename Step>
void pairwise(float const* a, float const* b, float* y, std::int32_t count, Step step)
{
    std::int32_t i = 0;
    for (; i + lanes <= count; i += lanes)
        simd::store(y + i, step(simd::load(a + i), simd::load(b + i)));
    if (int const rest = count - i; rest > 0)
        simd::storeFirst(y + i, step(simd::loadFirst(a + i, rest), simd::loadFirst(b + i, rest)), rest);
}

} // namespace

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

void scale(float const* x, float factor, float* y, std::int32_t count)
{
    Floats const k = simd::broadcast(factor);
    pairwise(x, x, y, count, [k](Floats a, Floats) { return a * k; });
}

void combine(Combination how, float const* acc, float const* x, float* y, std::int32_t count)
{
    switch (how) {
    case Combination::product:
        return pairwise(acc, x, y, count, [](Floats a, Floats b) { return a * b; });
    case Combination::quotient:
        return pairwise(acc, x, y, count, [](Floats a, Floats b) { return b / a; });
    case Combination::sum:
        return pairwise(acc, x, y, count, [](Floats a, Floats b) { return a + b; });
    case Combination::difference:
        return pairwise(acc, x, y, count, [](Floats a, Floats b) { return b - a; });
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
