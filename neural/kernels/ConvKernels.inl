// The convolution loops, included once per instruction-set path with QUORV_PATH naming the
// path's namespace.
//
// Outputs are summed in blocks of P positions by V channel vectors whose sums stay in registers
// through all their taps, so each input value is broadcast once per block and each weight vector
// loaded once per block; every sum still runs over its own taps in the fixed order. Positions
// whose width taps are clipped at an edge of the frame are summed one at a time over their own
// taps. Blocks that do not fit evenly overlap the block before them: the last channel vector ends
// at the last channel, the last block of positions at the last position that has every tap, and
// what they compute twice comes out with the same bits both times.

#include "neural/kernels/ConvKernels.h"
#include "primitives/Simd.h"

namespace quorv::kernels::conv::QUORV_PATH {

namespace {

// N floats side by side; N = 1 is a plain float, for fewer channels than the narrowest vector.
template <int N>
struct VectorOf;
template <>
struct VectorOf<1> {
    using Type = float;
};
template <>
struct VectorOf<4> {
    using Type = float __attribute__((vector_size(4 * sizeof(float))));
};
template <>
struct VectorOf<8> {
    using Type = float __attribute__((vector_size(8 * sizeof(float))));
};
template <>
struct VectorOf<16> {
    using Type = float __attribute__((vector_size(16 * sizeof(float))));
};
template <int N>
using Vec = typename VectorOf<N>::Type;

template <int N>
inline Vec<N> load(float const* p)
{
    Vec<N> v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <int N>
inline void store(float* p, Vec<N> v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

// Positions per block for V channel vectors: the P * V sums, the V weight vectors and a product
// fill the vector registers (32 with AVX-512: 16, 12, 8, 6 positions; 16 otherwise: 12, 5, 3,
// 2). With one vector, 16 positions rather than 24 leave the general registers enough to hold
// the offsets of the positions' inputs.
template <int V>
constexpr int positionsPerBlock()
{
    if constexpr (simd::lanes == 16)
        return V == 1 ? 16 : 24 / V;
    else
        return (13 - V) / V;
}

// Channels [first, first + V * N - shift) of output positions o0 ... o0 + P - 1, summed over
// width taps kFirst ... kLast of every time tap. Vector v covers channels first + v * N, except
// the last one, which starts `shift` channels earlier.
template <int N, int V, int P>
void sumBlock(ConvFrame const& f, std::int32_t first, std::int32_t shift, std::int64_t o0, std::int64_t kFirst,
              std::int64_t kLast)
{
    Vec<N> sums[P][V];
#pragma GCC unroll 32
    for (int p = 0; p < P; ++p)
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v)
            sums[p][v] = Vec<N>{};  // +0: a first product of -0 gives +0, as it does added to +0

    std::ptrdiff_t const ci = f.inChannels;
    std::ptrdiff_t const co = f.outChannels;
    std::ptrdiff_t const rowSize = static_cast<std::ptrdiff_t>(f.historyWidth) * ci;
    std::ptrdiff_t const step = static_cast<std::ptrdiff_t>(f.widthStride) * ci;  // between neighbouring outputs
    std::ptrdiff_t const lastOffset = (V - 1) * N - shift;
    std::int64_t const x = f.firstPosition + o0 * f.widthStride;
    // Width tap k and input channel c of one position lie at k * ci + c in the frame as in the
    // kernel: the taps in range are one run, in the order they are summed.
    std::ptrdiff_t const taps = kLast >= kFirst ? (kLast - kFirst + 1) * ci : 0;
    std::int64_t row = f.oldestRow;
    for (std::int32_t t = 0; t < f.kernelTime && taps > 0; ++t) {
        float const* in = f.history + row * rowSize + (x + kFirst) * ci;
        float const* w = f.weights + ((static_cast<std::int64_t>(t) * f.kernelWidth + kFirst) * ci) * co + first;
        for (std::ptrdiff_t j = 0; j < taps; ++j, ++in, w += co) {
            Vec<N> weight[V];
#pragma GCC unroll 4
            for (int v = 0; v + 1 < V; ++v)
                weight[v] = load<N>(w + v * N);
            weight[V - 1] = load<N>(w + lastOffset);
#pragma GCC unroll 32
            for (int p = 0; p < P; ++p) {
                float const value = in[p * step];  // in every lane: a move, not zero + value
#pragma GCC unroll 4
                for (int v = 0; v < V; ++v)
                    sums[p][v] = sums[p][v] + value * weight[v];
            }
        }
        row = row + 1 == f.kernelTime ? 0 : row + 1;
    }

    float* out = f.output + o0 * co + first;
    float const* bias = f.bias != nullptr ? f.bias + first : nullptr;
#pragma GCC unroll 32
    for (int p = 0; p < P; ++p)
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            std::ptrdiff_t const offset = v + 1 < V ? v * N : lastOffset;
            Vec<N> sum = sums[p][v];
            if (bias != nullptr)
                sum = load<N>(bias + offset) + sum;
            store<N>(out + p * co + offset, sum);
        }
}

// Output positions whose width taps are all in range: first <= o < end.
struct Interior {
    std::int64_t first;
    std::int64_t end;
};

Interior interiorOf(ConvFrame const& f)
{
    std::int64_t const x0 = f.firstPosition;
    std::int64_t const sF = f.widthStride;
    // Tap 0 at x >= 0; the last tap within the bound: x + kF - 1 <= width - kF.
    std::int64_t const first = x0 >= 0 ? 0 : (-x0 + sF - 1) / sF;
    std::int64_t const room = static_cast<std::int64_t>(f.historyWidth) - 2 * static_cast<std::int64_t>(f.kernelWidth) + 1 - x0;
    std::int64_t end = room < 0 ? 0 : room / sF + 1;
    end = end < f.outputWidth ? end : f.outputWidth;
    return {first, end > first ? end : first};
}

// Channels [first, first + V * N - shift) of every output position.
template <int N, int V>
void sumChannels(ConvFrame const& f, Interior interior, std::int32_t first, std::int32_t shift)
{
    constexpr int P = positionsPerBlock<V>();
    std::int64_t const kF = f.kernelWidth;
    std::int64_t o = 0;
    while (o < f.outputWidth) {
        if (o >= interior.first && interior.end - interior.first >= P && o < interior.end) {
            std::int64_t const o0 = o + P <= interior.end ? o : interior.end - P;
            sumBlock<N, V, P>(f, first, shift, o0, 0, kF - 1);
            o = o0 + P;
            continue;
        }
        std::int64_t const x = f.firstPosition + o * f.widthStride;
        std::int64_t const kFirst = x < 0 ? -x : 0;
        std::int64_t const kLast = kF - 1 < f.historyWidth - x - kF ? kF - 1 : f.historyWidth - x - kF;
        sumBlock<N, V, 1>(f, first, shift, o, kFirst, kLast);
        ++o;
    }
}

// Every channel, in groups of up to four vectors of N channels.
template <int N>
void sumAll(ConvFrame const& f)
{
    Interior const interior = interiorOf(f);
    std::int32_t const co = f.outChannels;
    std::int32_t const vectors = (co + N - 1) / N;
    for (std::int32_t g = 0; g < vectors; g += 4) {
        std::int32_t const count = vectors - g < 4 ? vectors - g : 4;
        std::int32_t const first = g * N;
        std::int32_t const shift = first + count * N > co ? first + count * N - co : 0;
        switch (count) {
        case 1:
            sumChannels<N, 1>(f, interior, first, shift);
            break;
        case 2:
            sumChannels<N, 2>(f, interior, first, shift);
            break;
        case 3:
            sumChannels<N, 3>(f, interior, first, shift);
            break;
        default:
            sumChannels<N, 4>(f, interior, first, shift);
            break;
        }
    }
}

} // namespace

void convolve(ConvFrame const& frame)
{
    if (frame.outputWidth < 1 || frame.outChannels < 1)
        return;
    std::int32_t const co = frame.outChannels;
    if (co >= simd::lanes)
        sumAll<simd::lanes>(frame);
    else if (simd::lanes >= 16 && co >= 8)
        sumAll<(simd::lanes >= 16 ? 8 : 4)>(frame);
    else if (co >= 4)
        sumAll<4>(frame);
    else
        sumAll<1>(frame);
}

} // namespace quorv::kernels::conv::QUORV_PATH
