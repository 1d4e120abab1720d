#pragma once

// Element-wise vector operations over the primitives kit. Every member returns at once for a
// count below 1 (dot products then give 0) and raises checkStatus's error on a failing status.
// Destination may be the same pointer as a source; only copy accepts other overlaps.

#include "primitives/Primitives.h"

#include <climits>
#include <complex>
#include <stdexcept>
#include <type_traits>

namespace quorv::vo {

// Raises std::runtime_error("IPP exception: " + status text).
[[noreturn]] void throwStatus(IppStatus status);

// For direct kit callers: negative statuses raise, warnings pass.
inline void checkStatus(IppStatus status)
{
    if (status < 0)
        throwStatus(status);
}

// The kit's complex float has the layout of std::complex<float> (real part first).
inline Ipp32fc* ippComplex(std::complex<float>* p) { return reinterpret_cast<Ipp32fc*>(p); }
inline Ipp32fc const* ippComplex(std::complex<float> const* p) { return reinterpret_cast<Ipp32fc const*>(p); }

template <typename T>
inline void copy(T const* src, T* dst, int n)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (n < 1)
        return;
    long long const bytes = static_cast<long long>(n) * static_cast<long long>(sizeof(T));
    if (bytes > INT_MAX)
        throw std::length_error("vo::copy: byte count exceeds the kit's limit");
    checkStatus(ippsMove_8u(reinterpret_cast<Ipp8u const*>(src), reinterpret_cast<Ipp8u*>(dst),
                            static_cast<int>(bytes)));
}

inline void add(float const* a, float const* b, float* dst, int n)
{
    if (n >= 1)
        checkStatus(ippsAdd_32f(a, b, dst, n));
}

// dst = b - a: the first vector is the subtrahend.
inline void subtract(float const* a, float const* b, float* dst, int n)
{
    if (n >= 1)
        checkStatus(ippsSub_32f(a, b, dst, n));
}

inline void multiply(float const* a, float const* b, float* dst, int n)
{
    if (n >= 1)
        checkStatus(ippsMul_32f(a, b, dst, n));
}

// dst = b / a: the first vector is the divisor.
inline void divide(float const* a, float const* b, float* dst, int n)
{
    if (n >= 1)
        checkStatus(ippsDiv_32f(a, b, dst, n));
}

inline void constantMultiply(float const* src, float c, float* dst, int n)
{
    if (n >= 1)
        checkStatus(ippsMulC_32f(src, c, dst, n));
}

// dst += src * c
inline void constantMultiplyAndAdd(float const* src, float c, float* dst, int n)
{
    if (n >= 1)
        checkStatus(ippsAddProductC_32f(src, c, dst, n));
}

inline void constantAdd(float const* src, float c, float* dst, int n)
{
    if (n >= 1)
        checkStatus(ippsAddC_32f(src, c, dst, n));
}

inline void setToValue(float value, float* dst, int n)
{
    if (n >= 1)
        checkStatus(ippsSet_32f(value, dst, n));
}

inline void setToZero(float* dst, int n)
{
    if (n >= 1)
        checkStatus(ippsZero_32f(dst, n));
}

inline void exp(float const* src, float* dst, int n)
{
    if (n >= 1)
        checkStatus(ippsExp_32f(src, dst, n));
}

inline void ln(float const* src, float* dst, int n)
{
    if (n >= 1)
        checkStatus(ippsLn_32f(src, dst, n));
}

// Everything not at or above level (NaN included) becomes level.
inline void lowerBound(float const* src, float* dst, float level, int n)
{
    if (n >= 1)
        checkStatus(ippsThreshold_LTVal_32f(src, dst, n, level, level));
}

// Everything above level becomes level.
inline void upperBound(float const* src, float* dst, float level, int n)
{
    if (n >= 1)
        checkStatus(ippsThreshold_GTVal_32f(src, dst, n, level, level));
}

namespace detail {
template <typename T>
inline T dotProduct(T const* a, T const* b, int n, IppStatus (*kit)(T const*, T const*, int, T*))
{
    if (n < 1)
        return T(0);
    T result = T(0);
    checkStatus(kit(a, b, n, &result));
    return result;
}
} // namespace detail

inline float dotProduct(float const* a, float const* b, int n)
{
    return detail::dotProduct(a, b, n, ippsDotProd_32f);
}

inline double dotProduct(double const* a, double const* b, int n)
{
    return detail::dotProduct(a, b, n, ippsDotProd_64f);
}

} // namespace quorv::vo
