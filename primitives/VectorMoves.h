#pragma once

// Moves the fast loops make besides whole-vector loads and stores, each compiled to a few
// instructions and no library call. Internal linkage throughout, as in primitives/Simd.h.

#include "primitives/AddressSanitizer.h"
#include "primitives/Simd.h"

#if defined(QUORV_ADDRESS_SANITIZER) && (defined(__AVX512F__) || defined(__AVX2__))
// The sanitizer's own checks of an access of size bytes, which report it when it leaves the
// memory the program may touch.
extern "C" void __asan_loadN(void const* address, unsigned long size);
extern "C" void __asan_storeN(void* address, unsigned long size);
#endif

namespace quorv::simd {
namespace {

// The first `count` lanes (0 .. lanes) of a vector, for the last values of a row. Wide paths use
// masked moves, which touch no memory beyond the lanes asked for; the baseline path moves lane
// by lane. GCC's AddressSanitizer does not check masked moves, so sanitizer builds check the
// lanes asked for before each one.
#if defined(QUORV_ADDRESS_SANITIZER) && (defined(__AVX512F__) || defined(__AVX2__))

inline void checkLoad(float const* p, int count)
{
    if (count > 0)
        __asan_loadN(p, static_cast<unsigned long>(count) * sizeof(float));
}

inline void checkStore(float* p, int count)
{
    if (count > 0)
        __asan_storeN(p, static_cast<unsigned long>(count) * sizeof(float));
}

#else

inline void checkLoad(float const*, int) {}
inline void checkStore(float*, int) {}

#endif

#if defined(__AVX512F__)

inline unsigned short firstLanes(int count)
{
    return static_cast<unsigned short>((1u << count) - 1u);
}

inline Floats loadFirst(float const* p, int count)
{
    checkLoad(p, count);
    return __builtin_ia32_loadups512_mask(p, Floats{}, firstLanes(count));
}

inline void storeFirst(float* p, Floats v, int count)
{
    checkStore(p, count);
    __builtin_ia32_storeups512_mask(p, v, firstLanes(count));
}

#elif defined(__AVX2__)

inline Ints firstLanes(int count)
{
    Ints lane;
    for (int i = 0; i < lanes; ++i)
        lane[i] = i;
    return lane < count;
}

inline Floats loadFirst(float const* p, int count)
{
    checkLoad(p, count);
    return __builtin_ia32_maskloadps256(reinterpret_cast<Floats const*>(p), firstLanes(count));
}

inline void storeFirst(float* p, Floats v, int count)
{
    checkStore(p, count);
    __builtin_ia32_maskstoreps256(reinterpret_cast<Floats*>(p), firstLanes(count), v);
}

#else

inline Floats loadFirst(float const* p, int count)
{
    Floats v{};
    for (int i = 0; i < lanes; ++i)
        if (i < count)
            v[i] = p[i];
    return v;
}

inline void storeFirst(float* p, Floats v, int count)
{
    for (int i = 0; i < lanes; ++i)
        if (i < count)
            p[i] = v[i];
}

#endif

} // namespace
} // namespace quorv::simd
