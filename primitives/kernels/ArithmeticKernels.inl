// The element-wise arithmetic loops, included once per instruction-set path with QUORV_PATH naming
// the path's namespace. Element i of every source is read before element i of the destination is
// written, so a destination may be a source.

#include "primitives/Simd.h"
#include "primitives/VectorMoves.h"
#include "primitives/kernels/ArithmeticKernels.h"

namespace quorv::kernels::arithmetic::QUORV_PATH {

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

void combine(Combination how, float const* a, float const* b, float* y, std::int32_t count)
{
    switch (how) {
    case Combination::product:
        return pairwise(a, b, y, count, [](Floats u, Floats v) { return u * v; });
    case Combination::quotient:
        return pairwise(a, b, y, count, [](Floats u, Floats v) { return v / u; });
    case Combination::sum:
        return pairwise(a, b, y, count, [](Floats u, Floats v) { return u + v; });
    case Combination::difference:
        return pairwise(a, b, y, count, [](Floats u, Floats v) { return v - u; });
    }
}

void scale(float const* x, float factor, float* y, std::int32_t count)
{
    Floats const k = simd::broadcast(factor);
    pairwise(x, x, y, count, [k](Floats u, Floats) { return u * k; });
}

} // namespace quorv::kernels::arithmetic::QUORV_PATH
