// The complex product loops, included once per instruction-set path with QUORV_PATH naming the
// path's namespace. Destination may be a source: element i is read before it is written.

#include "primitives/Simd.h"
#include "primitives/VectorMoves.h"
#include "primitives/kernels/ComplexKernels.h"

namespace quorv::kernels::complex::QUORV_PATH {

namespace {

using simd::Floats;
using simd::lanes;

constexpr int complexLanes = lanes / 2;

// Lane choices: the real part of each value twice, the imaginary part twice, the two parts
// swapped, and the even lanes of the first operand with the odd lanes of the second.
constexpr int realTwice(int i)
{
    return i & ~1;
}

constexpr int imaginaryTwice(int i)
{
    return (i & ~1) + 1;
}

constexpr int swapped(int i)
{
    return (i & ~1) + 1 - (i & 1);
}

constexpr int evenThenOdd(int i)
{
    return (i & 1) == 0 ? i : lanes + i;
}

// a * b for lanes/2 interleaved values: the real parts as a.re b.re - a.im b.im and the imaginary
// parts as a.re b.im + a.im b.re (operands in this order, so that NaNs come out as in the
// plain loop).
inline Floats product(Floats a, Floats bReal, Floats bImaginary)
{
    Floats const direct = simd::rounded(a * bReal);
    Floats const crossed = simd::rounded(simd::shuffle<swapped>(a, a) * bImaginary);
    return simd::shuffle<evenThenOdd>(direct - crossed, crossed + direct);
}

} // namespace

void multiply(Ipp32fc const* a, Ipp32fc const* b, Ipp32fc* dst, int len)
{
    auto const step = [](Floats av, Floats bv) {
        return product(av, simd::shuffle<realTwice>(bv, bv), simd::shuffle<imaginaryTwice>(bv, bv));
    };
    int i = 0;
    for (; i + complexLanes <= len; i += complexLanes)
        simd::store(&dst[i].re, step(simd::load(&a[i].re), simd::load(&b[i].re)));
    if (int const rest = 2 * (len - i); rest > 0)
        simd::storeFirst(&dst[i].re, step(simd::loadFirst(&a[i].re, rest), simd::loadFirst(&b[i].re, rest)), rest);
}

void multiplyByConstant(Ipp32fc const* src, Ipp32fc value, Ipp32fc* dst, int len)
{
    Floats const real = simd::broadcast(value.re);
    Floats const imaginary = simd::broadcast(value.im);
    int i = 0;
    for (; i + complexLanes <= len; i += complexLanes)
        simd::store(&dst[i].re, product(simd::load(&src[i].re), real, imaginary));
    if (int const rest = 2 * (len - i); rest > 0)
        simd::storeFirst(&dst[i].re, product(simd::loadFirst(&src[i].re, rest), real, imaginary), rest);
}

} // namespace quorv::kernels::complex::QUORV_PATH
