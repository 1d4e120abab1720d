/*
 * Implements the kit's vector primitives. Most entries test the length first, so a count below 1
 * succeeds even with null pointers, then test the pointers, then run either a plain loop through
 * the unary, binary and reduce helpers or the active path's kernel chosen by QUORV_SELECT.
 * Warnings such as division by zero are returned only after every element has been written.
 */
#include "primitives/Primitives.h"

#include "primitives/InstructionSet.h"
#include "primitives/kernels/ArithmeticKernels.h"
#include "primitives/kernels/ComplexKernels.h"
#include "primitives/kernels/ExpKernels.h"

#include <cmath>
#include <cstring>

// Element-wise loops read element i of every source before writing element i of the
// destination, so a destination that is one of the sources gives the same result.

namespace {

// A fold over ||, true when any pointer is null; it works with a single pointer too, as in
// ippsSet_32f.
template <typename... P>
bool anyNull(P const*... pointers)
{
    return ((pointers == nullptr) || ...);
}

// Applies f to each element in index order. A count below 1 returns success before the null check.
template <typename S, typename D, typename F>
IppStatus unary(S const* src, D* dst, int len, F f)
{
    if (len < 1)
        return ippStsNoErr;
    if (anyNull(src, dst))
        return ippStsNullPtrErr;
    for (int i = 0; i < len; ++i)
        dst[i] = f(src[i]);
    return ippStsNoErr;
}

// As unary with two sources; ippsAddProductC_32f passes the destination as the second source, so
// acc is the destination's old value.
template <typename A, typename B, typename D, typename F>
IppStatus binary(A const* a, B const* b, D* dst, int len, F f)
{
    if (len < 1)
        return ippStsNoErr;
    if (anyNull(a, b, dst))
        return ippStsNullPtrErr;
    for (int i = 0; i < len; ++i)
        dst[i] = f(a[i], b[i]);
    return ippStsNoErr;
}

namespace arithmetic = quorv::kernels::arithmetic;

// The active path's loop for one of the two-vector operations.
IppStatus combined(arithmetic::Combination how, Ipp32f const* a, Ipp32f const* b, Ipp32f* dst, int len)
{
    if (len < 1)
        return ippStsNoErr;
    if (anyNull(a, b, dst))
        return ippStsNullPtrErr;
    // The active path's loop; Combination selects the operation, keeping the kit's operand order
    // of second source minus or over first.
    QUORV_SELECT(arithmetic, combine)(how, a, b, dst, len);
    return ippStsNoErr;
}

// *result = the sum of term(a[i], b[i]) in index order.
template <typename T, typename F>
IppStatus reduce(T const* a, T const* b, int len, T* result, F term)
{
    if (len < 1)
        return ippStsNoErr;
    if (anyNull(a, b, result))
        return ippStsNullPtrErr;
    // The sum starts at zero in T, so the 64-bit dot product accumulates in double and the others
    // in float, with no wider accumulator.
    T sum = T(0);
    for (int i = 0; i < len; ++i)
        sum += term(a[i], b[i]);
    *result = sum;
    return ippStsNoErr;
}

} // namespace

IppStatus ippsMove_8u(const Ipp8u* pSrc, Ipp8u* pDst, int len)
{
    if (len < 1)
        return ippStsNoErr;
    if (anyNull(pSrc, pDst))
        return ippStsNullPtrErr;
    // memmove, not memcpy, because source and destination may overlap.
    std::memmove(pDst, pSrc, static_cast<std::size_t>(len));
    return ippStsNoErr;
}

IppStatus ippsAdd_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len)
{
    return combined(arithmetic::Combination::sum, pSrc1, pSrc2, pDst, len);
}

IppStatus ippsSub_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len)
{
    return combined(arithmetic::Combination::difference, pSrc1, pSrc2, pDst, len);
}

IppStatus ippsMul_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len)
{
    return combined(arithmetic::Combination::product, pSrc1, pSrc2, pDst, len);
}

IppStatus ippsDiv_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len)
{
    // Divisors are looked at before any quotient is written (the destination may be the divisor),
    // in a loop of their own so that both loops vectorise.
    int zeroDivisors = 0;
    // A null divisor pointer skips the count; combined then returns the null-pointer error, which
    // wins over any warning.
    if (len >= 1 && pSrc1 != nullptr)
        for (int i = 0; i < len; ++i)
            zeroDivisors += pSrc1[i] == 0.0f ? 1 : 0;
    IppStatus const status = combined(arithmetic::Combination::quotient, pSrc1, pSrc2, pDst, len);
    // Example: divisors {2, 0, 4} still produce all three quotients and return ippStsDivByZero;
    // any non-zero status from combined is returned as it is.
    return status == ippStsNoErr && zeroDivisors > 0 ? ippStsDivByZero : status;
}

IppStatus ippsAddC_32f(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len)
{
    return unary(pSrc, pDst, len, [val](float x) { return x + val; });
}

IppStatus ippsSubC_32f(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len)
{
    return unary(pSrc, pDst, len, [val](float x) { return x - val; });
}

IppStatus ippsMulC_32f(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len)
{
    if (len < 1)
        return ippStsNoErr;
    if (anyNull(pSrc, pDst))
        return ippStsNullPtrErr;
    // Scaling by a constant goes to the active path's kernel instead of the plain unary loop.
    QUORV_SELECT(arithmetic, scale)(pSrc, val, pDst, len);
    return ippStsNoErr;
}

IppStatus ippsAddProductC_32f(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pSrcDst, int len)
{
    // Each destination element becomes its old value plus x times val.
    return binary(pSrc, pSrcDst, pSrcDst, len, [val](float x, float acc) { return acc + x * val; });
}

IppStatus ippsAddProduct_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pSrcDst, int len)
{
    if (len < 1)
        return ippStsNoErr;
    if (anyNull(pSrc1, pSrc2, pSrcDst))
        return ippStsNullPtrErr;
    // A plain loop that reads pSrcDst[i] before writing it at each index.
    for (int i = 0; i < len; ++i)
        pSrcDst[i] = pSrcDst[i] + pSrc1[i] * pSrc2[i];
    return ippStsNoErr;
}

IppStatus ippsSet_32f(Ipp32f val, Ipp32f* pDst, int len)
{
    if (len < 1)
        return ippStsNoErr;
    if (anyNull(pDst))
        return ippStsNullPtrErr;
    for (int i = 0; i < len; ++i)
        pDst[i] = val;
    return ippStsNoErr;
}

IppStatus ippsZero_32f(Ipp32f* pDst, int len)
{
    // Same length and null rules as ippsSet_32f, filling with +0.
    return ippsSet_32f(0.0f, pDst, len);
}

IppStatus ippsExp_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len)
{
    if (len < 1)
        return ippStsNoErr;
    if (anyNull(pSrc, pDst))
        return ippStsNullPtrErr;
    namespace k = quorv::kernels::exponential;
    // The exponential comes from the active path's kernel family.
    QUORV_SELECT(k, exp)(pSrc, pDst, len);
    return ippStsNoErr;
}

IppStatus ippsLn_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len)
{
    IppStatus warning = ippStsNoErr;
    // The lambda captures warning by reference and never stops the loop. A negative argument
    // always sets ippStsLnNegArg, overriding an earlier zero warning, while a zero sets
    // ippStsLnZeroArg only when no warning is set yet. Example: {0, -1, 0} returns ippStsLnNegArg.
    IppStatus const status = unary(pSrc, pDst, len, [&](float x) {
        if (x < 0.0f)
            warning = ippStsLnNegArg;
        else if (x == 0.0f && warning == ippStsNoErr)
            warning = ippStsLnZeroArg;
        return std::log(x);
    });
    // A null-pointer error wins over any warning; the values are std::log results, -inf for zero
    // and NaN for negatives.
    return status == ippStsNoErr ? warning : status;
}

IppStatus ippsThreshold_LTVal_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len, Ipp32f level, Ipp32f value)
{
    // Written as "not at or above" so that a NaN is replaced too.
    return unary(pSrc, pDst, len, [=](float x) { return x >= level ? x : value; });
}

IppStatus ippsThreshold_GTVal_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len, Ipp32f level, Ipp32f value)
{
    // A NaN fails x > level and passes through unchanged, unlike in the lower-threshold form.
    return unary(pSrc, pDst, len, [=](float x) { return x > level ? value : x; });
}

IppStatus ippsThreshold_LTValGTVal_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len, Ipp32f levelLT, Ipp32f valueLT,
                                       Ipp32f levelGT, Ipp32f valueGT)
{
    // A NaN is not at or above the lower level, so it takes the lower value.
    return unary(pSrc, pDst, len, [=](float x) { return !(x >= levelLT) ? valueLT : (x > levelGT ? valueGT : x); });
}

IppStatus ippsDotProd_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, int len, Ipp32f* pDp)
{
    return reduce(pSrc1, pSrc2, len, pDp, [](float a, float b) { return a * b; });
}

IppStatus ippsDotProd_64f(const Ipp64f* pSrc1, const Ipp64f* pSrc2, int len, Ipp64f* pDp)
{
    return reduce(pSrc1, pSrc2, len, pDp, [](double a, double b) { return a * b; });
}

IppStatus ippsNorm_L2_32f(const Ipp32f* pSrc, int len, Ipp32f* pNorm)
{
    // The sum of squares is written to pNorm and then replaced by its square root; for a count
    // below 1 pNorm is left untouched.
    IppStatus const status = reduce(pSrc, pSrc, len, pNorm, [](float a, float) { return a * a; });
    if (status == ippStsNoErr && len >= 1)
        *pNorm = std::sqrt(*pNorm);
    return status;
}

IppStatus ippsSum_32f(const Ipp32f* pSrc, int len, Ipp32f* pSum, IppHintAlgorithm)
{
    // pSrc is passed twice only to fill reduce's second source, which the term ignores; the hint
    // is not used.
    return reduce(pSrc, pSrc, len, pSum, [](float a, float) { return a; });
}

IppStatus ippsAdd_32fc(const Ipp32fc* pSrc1, const Ipp32fc* pSrc2, Ipp32fc* pDst, int len)
{
    return binary(pSrc1, pSrc2, pDst, len, [](Ipp32fc a, Ipp32fc b) { return Ipp32fc{a.re + b.re, a.im + b.im}; });
}

IppStatus ippsMul_32fc(const Ipp32fc* pSrc1, const Ipp32fc* pSrc2, Ipp32fc* pDst, int len)
{
    if (len < 1)
        return ippStsNoErr;
    if (anyNull(pSrc1, pSrc2, pDst))
        return ippStsNullPtrErr;
    namespace k = quorv::kernels::complex;
    QUORV_SELECT(k, multiply)(pSrc1, pSrc2, pDst, len);
    return ippStsNoErr;
}

IppStatus ippsMulC_32fc(const Ipp32fc* pSrc, Ipp32fc val, Ipp32fc* pDst, int len)
{
    if (len < 1)
        return ippStsNoErr;
    if (anyNull(pSrc, pDst))
        return ippStsNullPtrErr;
    namespace k = quorv::kernels::complex;
    QUORV_SELECT(k, multiplyByConstant)(pSrc, val, pDst, len);
    return ippStsNoErr;
}

IppStatus ippsMagnitude_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len)
{
    // std::hypot avoids the overflow that squaring large parts would cause.
    return unary(pSrc, pDst, len, [](Ipp32fc x) { return std::hypot(x.re, x.im); });
}

IppStatus ippsPhase_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len)
{
    // std::atan2 gives an angle in [-pi, pi] that takes the signs of both parts into account.
    return unary(pSrc, pDst, len, [](Ipp32fc x) { return std::atan2(x.im, x.re); });
}

IppStatus ippsPolarToCart_32fc(const Ipp32f* pSrcMagn, const Ipp32f* pSrcPhase, Ipp32fc* pDst, int len)
{
    return binary(pSrcMagn, pSrcPhase, pDst, len,
                  [](float m, float p) { return Ipp32fc{m * std::cos(p), m * std::sin(p)}; });
}

IppStatus ippsConvert_32f64f(const Ipp32f* pSrc, Ipp64f* pDst, int len)
{
    return unary(pSrc, pDst, len, [](float x) { return static_cast<double>(x); });
}

IppStatus ippsConvert_64f32f(const Ipp64f* pSrc, Ipp32f* pDst, int len)
{
    return unary(pSrc, pDst, len, [](double x) { return static_cast<float>(x); });
}

IppStatus ippsSampleDown_32f(const Ipp32f* pSrc, int srcLen, Ipp32f* pDst, int* pDstLen, int factor, int* pPhase)
{
    // The length and phase pointers are checked even for an empty source, because *pDstLen is
    // written on every other path.
    if (anyNull(pDstLen, pPhase))
        return ippStsNullPtrErr;
    // A factor below 1 or a phase outside 0 .. factor - 1 gives zero outputs and success, not an
    // error.
    if (srcLen < 1 || factor < 1 || *pPhase < 0 || *pPhase >= factor) {
        *pDstLen = 0;
        return ippStsNoErr;
    }
    if (anyNull(pSrc, pDst))
        return ippStsNullPtrErr;
    int count = 0;
    // Example: srcLen 10, factor 3, phase 1 picks indices 1, 4 and 7, giving 3 outputs. The long
    // long index keeps i += factor from overflowing int, and *pPhase is read but never updated.
    for (long long i = *pPhase; i < srcLen; i += factor)
        pDst[count++] = pSrc[i];
    *pDstLen = count;
    return ippStsNoErr;
}
