// The real FFT loops, included once per instruction-set path with QUORV_PATH naming the path's
// namespace. Every step is written once over a value type T: simd::Floats for as many
// butterflies as a vector has lanes, float for the ones left over.

#include "primitives/Simd.h"
#include "primitives/kernels/RealFftKernels.h"

namespace quorv::kernels::realfft::QUORV_PATH {

namespace {

using simd::Floats;
using simd::lanes;

// Lane masks: the even or the odd lanes of two vectors; the lower or upper halves of two vectors,
// lane by lane in turn; the lanes in reverse order.
constexpr int evenLanes(int i)
{
    return 2 * i;
}

constexpr int oddLanes(int i)
{
    return 2 * i + 1;
}

constexpr int lowerHalvesInTurn(int i)
{
    return i / 2 + (i % 2) * lanes;
}

constexpr int upperHalvesInTurn(int i)
{
    return lanes / 2 + i / 2 + (i % 2) * lanes;
}

constexpr int reversedLanes(int i)
{
    return lanes - 1 - i;
}

inline void get(float const* p, float& v)
{
    v = *p;
}

inline void get(float const* p, Floats& v)
{
    v = simd::load(p);
}

inline void put(float* p, float v)
{
    *p = v;
}

inline void put(float* p, Floats v)
{
    simd::store(p, v);
}

inline void fill(float x, float& v)
{
    v = x;
}

inline void fill(float x, Floats& v)
{
    v = simd::broadcast(x);
}

inline float reversed(float v)
{
    return v;
}

inline Floats reversed(Floats v)
{
    return simd::shuffle<reversedLanes>(v, v);
}

// The values at p, p - 1, ... (one per lane).
inline void getDown(float const* p, float& v)
{
    v = *p;
}

inline void getDown(float const* p, Floats& v)
{
    v = reversed(simd::load(p - (lanes - 1)));
}

inline void putDown(float* p, float v)
{
    *p = v;
}

inline void putDown(float* p, Floats v)
{
    simd::store(p - (lanes - 1), reversed(v));
}

// Interleaved complex values from p on, as real and imaginary parts.
inline void getComplex(float const* p, float& re, float& im)
{
    re = p[0];
    im = p[1];
}

inline void getComplex(float const* p, Floats& re, Floats& im)
{
    Floats const low = simd::load(p);
    Floats const high = simd::load(p + lanes);
    re = simd::shuffle<evenLanes>(low, high);
    im = simd::shuffle<oddLanes>(low, high);
}

inline void putComplex(float* p, float re, float im)
{
    p[0] = re;
    p[1] = im;
}

inline void putComplex(float* p, Floats re, Floats im)
{
    simd::store(p, simd::shuffle<lowerHalvesInTurn>(re, im));
    simd::store(p + lanes, simd::shuffle<upperHalvesInTurn>(re, im));
}

// The complex values at p, p - 2, ... (p at a real part).
template <typename T>
inline void getComplexDown(float const* p, T& re, T& im)
{
    getComplex(p - 2 * (sizeof(T) / sizeof(float) - 1), re, im);
    re = reversed(re);
    im = reversed(im);
}

template <typename T>
inline void putComplexDown(float* p, T re, T im)
{
    putComplex(p - 2 * (sizeof(T) / sizeof(float) - 1), reversed(re), reversed(im));
}

// step(T{}, i) for i = 0 .. count - 1, a vector's worth at a time while they last.
template <typename Step>
inline void sweep(std::ptrdiff_t count, Step step)
{
    std::ptrdiff_t i = 0;
    for (; i + lanes <= count; i += lanes)
        step(Floats{}, i);
    for (; i < count; ++i)
        step(0.0f, i);
}

// Swaps bit H of the row number with bit H of the lane number in pairs of rows of a square of
// vectors; the swaps of all bits transpose the square.
template <int H>
constexpr int swapLower(int i)
{
    return (i & H) != 0 ? lanes + i - H : i;
}

template <int H>
constexpr int swapUpper(int i)
{
    return (i & H) != 0 ? lanes + i : i + H;
}

template <int H>
inline void swapBits(Floats (&rows)[lanes])
{
    if constexpr (H < lanes) {
        for (int i = 0; i < lanes; ++i)
            if ((i & H) == 0) {
                Floats const a = rows[i];
                Floats const b = rows[i + H];
                rows[i] = simd::shuffle<swapLower<H>>(a, b);
                rows[i + H] = simd::shuffle<swapUpper<H>>(a, b);
            }
        swapBits<2 * H>(rows);
    }
}

template <typename T>
struct Twiddles {
    T re[3];
    T im[3];
};

// The twiddles of butterfly k of a stage whose table starts at tw.
template <typename T>
inline Twiddles<T> twiddlesAt(float const* tw, std::ptrdiff_t span, std::ptrdiff_t k, int legs)
{
    Twiddles<T> w;
    for (int leg = 0; leg < legs; ++leg) {
        get(tw + 2 * leg * span + k, w.re[leg]);
        get(tw + (2 * leg + 1) * span + k, w.im[leg]);
    }
    return w;
}

// KissFFT's radix-4 butterfly. The inverse differs only in which of legs 1 and 3 takes which
// result.
template <bool Inverse, typename T>
inline void radix4(T (&re)[4], T (&im)[4], Twiddles<T> const& w)
{
    T const s0r = w.re[0] * re[1] - w.im[0] * im[1];
    T const s0i = im[1] * w.re[0] + w.im[0] * re[1];
    T const p2 = re[2] * w.re[1];
    T const q2 = im[2] * w.im[1];
    T const s1i = im[2] * w.re[1] + re[2] * w.im[1];
    T const p3 = re[3] * w.re[2];
    T const q3 = im[3] * w.im[2];
    T const s2i = im[3] * w.re[2] + re[3] * w.im[2];

    T const s5r = (re[0] + q2) - p2;
    T const s5i = im[0] - s1i;
    T const f0r = (re[0] + p2) - q2;
    T const f0i = im[0] + s1i;
    T const s3r = (s0r - q3) + p3;
    T const s4r = (s0r - p3) + q3;
    T const s3i = s2i + s0i;
    T const s4i = s0i - s2i;

    re[2] = f0r - s3r;
    im[2] = f0i - s3i;
    re[0] = f0r + s3r;
    im[0] = f0i + s3i;
    T const plusRe = s5r + s4i;
    T const plusIm = s5i - s4r;
    T const minusRe = (s2i - s0i) + s5r;
    T const minusIm = s5i + s4r;
    re[Inverse ? 3 : 1] = plusRe;
    im[Inverse ? 3 : 1] = plusIm;
    re[Inverse ? 1 : 3] = minusRe;
    im[Inverse ? 1 : 3] = minusIm;
}

template <typename T>
inline void radix2(T (&re)[2], T (&im)[2], Twiddles<T> const& w)
{
    T const p = re[1] * w.re[0];
    T const q = im[1] * w.im[0];
    T const ti = re[1] * w.im[0] + im[1] * w.re[0];
    re[1] = (re[0] + q) - p;
    im[1] = im[0] - ti;
    re[0] = (re[0] + p) - q;
    im[0] = im[0] + ti;
}

// The butterfly on the values at `at` + 0, 1, ... legs.
template <int Radix, bool Inverse, typename T>
inline void butterflyAt(float* re, float* im, std::ptrdiff_t at, std::ptrdiff_t leg, Twiddles<T> const& w)
{
    T r[Radix], i[Radix];
    for (int q = 0; q < Radix; ++q) {
        get(re + at + q * leg, r[q]);
        get(im + at + q * leg, i[q]);
    }
    if constexpr (Radix == 4)
        radix4<Inverse>(r, i, w);
    else
        radix2(r, i, w);
    for (int q = 0; q < Radix; ++q) {
        put(re + at + q * leg, r[q]);
        put(im + at + q * leg, i[q]);
    }
}

// A deep stage in the input order: the butterflies of a block lie `stride` apart, side by side,
// and share the block's twiddles. KissFFT's first `span` positions sit where the blocks start.
template <int Radix, bool Inverse>
void deepStage(Stage const& stage, float const* table, int const* inputIndex, float* re, float* im)
{
    float const* const tw = table + stage.twiddles;
    std::ptrdiff_t const span = stage.span;
    std::ptrdiff_t const stride = stage.stride;
    for (std::ptrdiff_t k = 0; k < span; ++k) {
        std::ptrdiff_t const base = inputIndex[k];
        Twiddles<float> const narrow = twiddlesAt<float>(tw, span, k, Radix - 1);
        Twiddles<Floats> wide;
        for (int leg = 0; leg < Radix - 1; ++leg) {
            wide.re[leg] = simd::broadcast(narrow.re[leg]);
            wide.im[leg] = simd::broadcast(narrow.im[leg]);
        }
        std::ptrdiff_t i = 0;
        for (; i + lanes <= stride; i += lanes)
            butterflyAt<Radix, Inverse>(re, im, base + i, stride, wide);
        for (; i < stride; ++i)
            butterflyAt<Radix, Inverse>(re, im, base + i, stride, narrow);
    }
}

// The Size values of the group of KissFFT's position `first` (one group) or of `lanes` groups
// from there (one per lane), in the input order.
template <int Size>
inline void getGroups(float const* src, int const* inputIndex, float (&values)[Size])
{
    for (int v = 0; v < Size; ++v)
        values[v] = src[inputIndex[0] + v];
}

template <int Size>
inline void getGroups(float const* src, int const* inputIndex, Floats (&values)[Size])
{
    for (int part = 0; part < Size / lanes; ++part) {
        Floats rows[lanes];
        for (int group = 0; group < lanes; ++group)
            rows[group] = simd::load(src + inputIndex[group] + part * lanes);
        swapBits<1>(rows);
        for (int v = 0; v < lanes; ++v)
            values[part * lanes + v] = rows[v];
    }
}

// The upper stages (the one or two whose butterflies in the input order lie closer together than
// a vector's lanes) on groups of Size values that no deep stage mixes: each group is contiguous in
// the input order and the upper stages work within it. The groups are taken in KissFFT's order,
// a vector's worth at a time, and the results stored in that order.
template <int Size, bool Inverse, typename T>
inline void upperStagesOfGroups(Plan const& plan, float const* table, float const* inRe, float const* inIm,
                                float* outRe, float* outIm, std::ptrdiff_t first)
{
    T re[Size], im[Size];
    getGroups(inRe, plan.inputIndex + first, re);
    getGroups(inIm, plan.inputIndex + first, im);
    Stage const& outer = plan.stages[0];
    std::ptrdiff_t const outerSpan = outer.span;
    if constexpr (Size == 16) {
        Stage const& inner = plan.stages[1];
        std::ptrdiff_t const innerSpan = inner.span;
        Twiddles<T> const w = twiddlesAt<T>(table + inner.twiddles, innerSpan, first, 3);
        for (int low = 0; low < 4; ++low) {
            T r[4] = {re[low], re[low + 4], re[low + 8], re[low + 12]};
            T i[4] = {im[low], im[low + 4], im[low + 8], im[low + 12]};
            radix4<Inverse>(r, i, w);
            for (int q = 0; q < 4; ++q) {
                re[low + 4 * q] = r[q];
                im[low + 4 * q] = i[q];
            }
        }
        for (int high = 0; high < 4; ++high) {
            std::ptrdiff_t const k = high * innerSpan + first;
            T r[4] = {re[4 * high], re[4 * high + 1], re[4 * high + 2], re[4 * high + 3]};
            T i[4] = {im[4 * high], im[4 * high + 1], im[4 * high + 2], im[4 * high + 3]};
            radix4<Inverse>(r, i, twiddlesAt<T>(table + outer.twiddles, outerSpan, k, 3));
            for (int q = 0; q < 4; ++q) {
                put(outRe + q * outerSpan + k, r[q]);
                put(outIm + q * outerSpan + k, i[q]);
            }
        }
    } else {
        radix4<Inverse>(re, im, twiddlesAt<T>(table + outer.twiddles, outerSpan, first, 3));
        for (int q = 0; q < 4; ++q) {
            put(outRe + q * outerSpan + first, re[q]);
            put(outIm + q * outerSpan + first, im[q]);
        }
    }
}

template <int Size, bool Inverse>
void upperStages(Plan const& plan, float const* table, float const* inRe, float const* inIm, float* outRe,
                 float* outIm)
{
    std::ptrdiff_t const groups = plan.points / Size;
    std::ptrdiff_t first = 0;
    if constexpr (Size >= lanes)
        for (; first + lanes <= groups; first += lanes)
            upperStagesOfGroups<Size, Inverse, Floats>(plan, table, inRe, inIm, outRe, outIm, first);
    for (; first < groups; ++first)
        upperStagesOfGroups<Size, Inverse, float>(plan, table, inRe, inIm, outRe, outIm, first);
}

// KissFFT's complex FFT of the split values in the first half of the work area, in the input
// order; the result, in the usual order, is in the second half.
template <bool Inverse>
void complexTransform(Plan const& plan, float const* table)
{
    std::ptrdiff_t const n = plan.points;
    float* const inRe = plan.work;
    float* const inIm = inRe + n;
    float* const outRe = inIm + n;
    float* const outIm = outRe + n;
    // The upper stages are the radix-4 ones whose legs lie closer than a vector's lanes in the
    // input order: one or two of them, on groups of 4 or 16 values.
    int deep = 0;
    while (deep < plan.stageCount && plan.stages[deep].radix == 4 && plan.stages[deep].stride < lanes)
        ++deep;
    for (int s = plan.stageCount - 1; s >= deep; --s) {
        if (plan.stages[s].radix == 4)
            deepStage<4, Inverse>(plan.stages[s], table, plan.inputIndex, inRe, inIm);
        else
            deepStage<2, Inverse>(plan.stages[s], table, plan.inputIndex, inRe, inIm);
    }
    std::ptrdiff_t const groupSize = deep < plan.stageCount ? plan.stages[deep].stride : n;
    if (groupSize == 16)
        upperStages<16, Inverse>(plan, table, inRe, inIm, outRe, outIm);
    else if (groupSize == 4)
        upperStages<4, Inverse>(plan, table, inRe, inIm, outRe, outIm);
    else
        for (std::ptrdiff_t position = 0; position < n; ++position) {
            outRe[position] = inRe[plan.inputIndex[position]];
            outIm[position] = inIm[plan.inputIndex[position]];
        }
}

template <typename T>
struct Mirrored {
    T lowRe, lowIm, highRe, highIm;
};

// KissFFT's split of bins k (a + ib) and points - k (c + id) with the twiddle w, the same both
// ways but for the halving of the forward transform.
template <bool Halve, typename T>
inline Mirrored<T> mirrored(T a, T b, T c, T d, T wr, T wi)
{
    T const f1r = c + a;
    T const f1i = b - d;
    T const f2r = a - c;
    T const f2i = d + b;
    T const p = f2r * wr;
    T const s = f2r * wi;
    T const q = f2i * wi;
    T const r = f2i * wr;
    T const ti = r + s;
    Mirrored<T> m{(f1r + p) - q, f1i + ti, (f1r + q) - p, (d - b) + ti};
    if constexpr (Halve) {
        T half;
        fill(0.5f, half);
        m = {m.lowRe * half, m.lowIm * half, m.highRe * half, m.highIm * half};
    }
    return m;
}

} // namespace

void forward(Plan const& plan, float const* src, float* dst)
{
    std::ptrdiff_t const n = plan.points;
    float* const inRe = plan.work;
    float* const inIm = inRe + n;
    sweep(n, [&](auto lane, std::ptrdiff_t i) {
        decltype(lane) re, im;
        getComplex(src + 2 * i, re, im);
        put(inRe + i, re);
        put(inIm + i, im);
    });
    complexTransform<false>(plan, plan.twiddles[0]);

    float const* const re = inIm + n;
    float const* const im = re + n;
    float const* const wRe = plan.splitTwiddles[0];
    float const* const wIm = wRe + n / 2;
    dst[0] = re[0] + im[0];
    dst[1] = 0.0f;
    dst[2 * n] = re[0] - im[0];
    dst[2 * n + 1] = 0.0f;
    auto const pair = [&](auto lane, std::ptrdiff_t k) {
        using T = decltype(lane);
        T a, b, c, d, wr, wi;
        get(re + k, a);
        get(im + k, b);
        getDown(re + n - k, c);
        getDown(im + n - k, d);
        get(wRe + k - 1, wr);
        get(wIm + k - 1, wi);
        Mirrored<T> const m = mirrored<true>(a, b, c, d, wr, wi);
        putComplex(dst + 2 * k, m.lowRe, m.lowIm);
        putComplexDown(dst + 2 * (n - k), m.highRe, m.highIm);
    };
    // Below the middle bin the two halves do not meet; the middle bin is its own mirror.
    sweep(n / 2 - 1, [&](auto lane, std::ptrdiff_t i) { pair(lane, 1 + i); });
    if (n >= 2)
        pair(0.0f, n / 2);
}

void inverse(Plan const& plan, float const* src, float* dst)
{
    std::ptrdiff_t const n = plan.points;
    float* const re = plan.work;
    float* const im = re + n;
    float const* const wRe = plan.splitTwiddles[1];
    float const* const wIm = wRe + n / 2;
    re[0] = src[0] + src[2 * n];
    im[0] = src[0] - src[2 * n];
    auto const pair = [&](auto lane, std::ptrdiff_t k) {
        using T = decltype(lane);
        T a, b, c, d, wr, wi;
        getComplex(src + 2 * k, a, b);
        getComplexDown(src + 2 * (n - k), c, d);
        get(wRe + k - 1, wr);
        get(wIm + k - 1, wi);
        Mirrored<T> const m = mirrored<false>(a, b, c, d, wr, wi);
        put(re + k, m.lowRe);
        put(im + k, m.lowIm);
        putDown(re + n - k, m.highRe);
        putDown(im + n - k, m.highIm);
    };
    sweep(n / 2 - 1, [&](auto lane, std::ptrdiff_t i) { pair(lane, 1 + i); });
    if (n >= 2)
        pair(0.0f, n / 2);
    complexTransform<true>(plan, plan.twiddles[1]);

    float const* const outRe = im + n;
    float const* const outIm = outRe + n;
    sweep(n, [&](auto lane, std::ptrdiff_t i) {
        decltype(lane) r, j;
        get(outRe + i, r);
        get(outIm + i, j);
        putComplex(dst + 2 * i, r, j);
    });
}

} // namespace quorv::kernels::realfft::QUORV_PATH
