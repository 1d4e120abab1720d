#pragma once

// Vector types for the fast loops, as wide as the instruction set the including file is compiled
// for: files named *Avx2.cpp are built for AVX2 and files named *Avx512.cpp for AVX-512, every
// other file for baseline x86-64. A loop written once over these types is compiled once per path
// from a per-path source that includes it inside a namespace of its own.
//
// Everything here has internal linkage: code built for a wider path must never be shared through
// the linker with code that runs on the baseline path. For the same reason a per-path file
// includes no header that defines inline functions or templates of external linkage (the standard
// containers and algorithms, the library's own classes): it works on pointers and counts only.
//
// Only IEEE additions, multiplications, comparisons and moves are used, never fused
// multiply-add, so every path rounds every operation as the plain loops do.

#include <cstdint>
#include <utility>

namespace quorv::simd {
namespace {

#if defined(__AVX512F__)
constexpr int lanes = 16;
#elif defined(__AVX2__)
constexpr int lanes = 8;
#else
constexpr int lanes = 4;
#endif

using Floats = float __attribute__((vector_size(lanes * sizeof(float))));
using Ints = std::int32_t __attribute__((vector_size(lanes * sizeof(std::int32_t))));

inline Floats load(float const* p)
{
    Floats v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, Floats v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

// The first count (0 .. the vector's lanes) values, the other lanes zero: loops finish their last
// values with the same vector code as the others. V may be a narrower float vector.
template <typename V = Floats>
inline V loadPartial(float const* p, int count)
{
    V v{};
    __builtin_memcpy(&v, p, static_cast<unsigned>(count) * sizeof(float));
    return v;
}

template <typename V>
inline void storePartial(float* p, V v, int count)
{
    __builtin_memcpy(p, &v, static_cast<unsigned>(count) * sizeof(float));
}

// x in every lane of a Floats, or of another vector type V. Subtracting +0 changes no value
// (-0 - +0 is -0, where +0 + x would give +0) and compiles to one broadcast; a lane-by-lane fill
// can become one move per lane inside a loop.
template <typename V = Floats, typename T>
inline V broadcast(T x)
{
    return x - V{};
}

template <int (*Pick)(int), typename V, int... I>
inline V shuffle(V a, V b, std::integer_sequence<int, I...>)
{
    return __builtin_shufflevector(a, b, Pick(I)...);
}

// Lane i of the result is lane Pick(i) of a (0 .. lanes - 1) or of b (lanes .. 2 lanes - 1); Pick
// runs at compile time, so each shuffle is the path's one or two instructions.
template <int (*Pick)(int), typename V>
inline V shuffle(V a, V b)
{
    return shuffle<Pick>(a, b, std::make_integer_sequence<int, lanes>{});
}

// Hands a product to the next operation as a value the compiler cannot look into. GCC merges a
// product with a following alternating subtraction and addition into a fused multiply-add even
// when contraction is off; a product passed through here stays a rounded product.
inline Floats rounded(Floats v)
{
    asm("" : "+v"(v));
    return v;
}

} // namespace
} // namespace quorv::simd
