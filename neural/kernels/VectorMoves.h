#pragma once

// Moves the layer loops make besides whole-vector loads and stores, each compiled to a few
// instructions and no library call. Internal linkage throughout, as in primitives/Simd.h.

#include "primitives/Simd.h"

namespace quorv::simd {
namespace {

// The first `count` lanes (0 .. lanes) of a vector, for the last values of a row. Wide paths use
// masked moves, which touch no memory beyond the lanes asked for; the baseline path moves lane
// by lane.
#if defined(__AVX512F__)

inline unsigned short firstLanes(int count)
{
    return static_cast<unsigned short>((1u << count) - 1u);
}

inline Floats loadFirst(float const* p, int count)
{
    return __builtin_ia32_loadups512_mask(p, Floats{}, firstLanes(count));
}

inline void storeFirst(float* p, Floats v, int count)
{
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
    return __builtin_ia32_maskloadps256(reinterpret_cast<Floats const*>(p), firstLanes(count));
}

inline void storeFirst(float* p, Floats v, int count)
{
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
