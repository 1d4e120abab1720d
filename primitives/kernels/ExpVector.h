#pragma once

// e^x lane by lane, for the fast loops of any instruction-set path (internal linkage, as
// primitives/Simd.h).
//
// Each value is widened to double, where the whole computation has ample precision and range:
// x = k ln2 + r with k the integer nearest x / ln2 and |r| <= ln2 / 2, e^r by a polynomial,
// times 2^k built in the exponent bits. The double result is within 2^-33 of e^x relatively, so
// its one rounding to float leaves the result within 0.51 units in the last place of the exact
// value; every path runs the same IEEE operations lane by lane and gives the same bits. The
// narrowing follows the thread's modes like any arithmetic: a result below the normal range is
// that denormal (rounded once), or zero with flush-to-zero on. Overflow gives +infinity,
// -infinity gives +0, a NaN stays NaN.

#include "primitives/Simd.h"

#include <cstdint>

namespace quorv::simd {
namespace {

namespace expdetail {

constexpr int width = lanes / 2;
using Doubles = double __attribute__((vector_size(width * sizeof(double))));
using Bits = std::uint64_t __attribute__((vector_size(width * sizeof(std::uint64_t))));
using HalfFloats = float __attribute__((vector_size(width * sizeof(float))));

// Beyond these the float result is +infinity or +0 whatever the exact value; clamping keeps
// 2^k a normal double.
constexpr float lowest = -110.0f;
constexpr float highest = 100.0f;
constexpr double log2e = 0x1.71547652b82fep+0;
constexpr double ln2 = 0x1.62e42fefa39efp-1;
// Adding 1.5 * 2^52 leaves round(t) in the low bits of the sum (ties to even).
constexpr double roundingShift = 0x1.8p52;

// A Chebyshev fit of e^r on [-0.3466, 0.3466], highest power first; relative error below 2^-34.
constexpr double coefficients[] = {
    0x1.a17e00d4cc8d1p-13, 0x1.6da762c0bbd6bp-10, 0x1.1110a619d432dp-7, 0x1.5554648e21d60p-5,
    0x1.5555557e75f6cp-3,  0x1.0000005c94bcap-1,  0x1.fffffffff61e4p-1, 0x1.ffffffffa7056p-1,
};

// GCC 12 widens eight floats in two halves; the instruction does it in one.
inline Doubles widen(HalfFloats x)
{
#if defined(__AVX512F__) && defined(__GNUC__) && !defined(__clang__)
    return __builtin_ia32_cvtps2pd512_mask(x, Doubles{}, static_cast<unsigned char>(0xff), 4);
#else
    return __builtin_convertvector(x, Doubles);
#endif
}

inline HalfFloats exp(HalfFloats x)
{
    // Written so that a NaN fails both tests and stays.
    x = x < broadcast<HalfFloats>(lowest) ? broadcast<HalfFloats>(lowest) : x;
    x = x > broadcast<HalfFloats>(highest) ? broadcast<HalfFloats>(highest) : x;
    Doubles const v = widen(x);
    Doubles const shifted = v * broadcast<Doubles>(log2e) + broadcast<Doubles>(roundingShift);
    Doubles const k = shifted - broadcast<Doubles>(roundingShift);
    Doubles const r = v - k * broadcast<Doubles>(ln2);
    Doubles p = broadcast<Doubles>(coefficients[0]);
    for (int i = 1; i < static_cast<int>(sizeof coefficients / sizeof coefficients[0]); ++i)
        p = p * r + broadcast<Doubles>(coefficients[i]);
    // The low bits of the shifted sum hold k; 1023 + k moved into the exponent field is 2^k (the
    // shift drops the rounding constant's own bit).
    Bits const scaleBits = (__builtin_bit_cast(Bits, shifted) + 1023u) << 52;
    return __builtin_convertvector(p * __builtin_bit_cast(Doubles, scaleBits), HalfFloats);
}

} // namespace expdetail

// e^x a half vector of floats at a time (each widens to one vector of doubles); loadPartial and
// storePartial move them, and mapHalves runs a loop of them.
using HalfFloats = expdetail::HalfFloats;
constexpr int halfLanes = expdetail::width;

inline HalfFloats exp(HalfFloats x)
{
    return expdetail::exp(x);
}

// dst[i] = f(src[i]) for len values, f taking and giving half vectors (one exp or more): two at a
// time, so that their chains overlap, then the rest half a vector at a time, the last one partial.
// Element i is read before it is written, so dst may be src.
template <typename F>
inline void mapHalves(float const* src, float* dst, int len, F f)
{
    auto const load = [src](int at, int count) { return loadPartial<HalfFloats>(src + at, count); };
    int i = 0;
    for (; i + 2 * halfLanes <= len; i += 2 * halfLanes) {
        HalfFloats const low = f(load(i, halfLanes));
        HalfFloats const high = f(load(i + halfLanes, halfLanes));
        storePartial(dst + i, low, halfLanes);
        storePartial(dst + i + halfLanes, high, halfLanes);
    }
    for (; i < len; i += halfLanes) {
        int const count = len - i < halfLanes ? len - i : halfLanes;
        storePartial(dst + i, f(load(i, count)), count);
    }
}

} // namespace
} // namespace quorv::simd
