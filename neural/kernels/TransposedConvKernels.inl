// The transposed convolution's loops, included once per instruction-set path with QUORV_PATH
// naming the path's namespace.
//
// A time tap's work is a dot product for every pair (input position p, width tap k) in range and
// every output channel, each its own chain of additions. Across taps and channels, lanes run over
// the kF * co values (k, o) of one input position and a tile holds several positions. Along
// positions (one output channel), lanes run over input positions, laid out by channel a tile at
// a time, and a tile holds four width taps. A partial output value takes its dot products in
// order of ascending input position, that is of descending width tap: tiles of higher taps go
// first, and within a tile positions are added in ascending order.

#include "neural/kernels/TransposedConvKernels.h"
#include "primitives/Simd.h"

namespace quorv::kernels::transposedconv::QUORV_PATH {

namespace {

using simd::Floats;
using simd::Ints;
using simd::lanes;

// AVX-512 has 32 vector registers, the narrower paths 16: the tiles are sized to keep every
// chain in a register.
constexpr bool manyRegisters = lanes == 16;

std::int64_t floorDivide(std::int64_t a, std::int64_t b)
{
    std::int64_t const quotient = a / b;
    return quotient * b > a ? quotient - 1 : quotient;
}

std::int64_t smaller(std::int64_t a, std::int64_t b)
{
    return a < b ? a : b;
}

std::int64_t larger(std::int64_t a, std::int64_t b)
{
    return a > b ? a : b;
}

// ---- Across taps and channels

// Input positions per tile for a tile of a given number of vectors.
template <int Vectors>
constexpr int tilePositions()
{
    if constexpr (manyRegisters)
        return Vectors == 4 ? 6 : 12;
    else
        return Vectors == 2 ? 5 : 10;
}
static_assert(tilePositions<1>() <= acrossTilePositions);

// Row t of the ring: the partial output frame that time tap t adds into.
inline float* tapRow(FrameScatter const& s, std::int32_t t)
{
    std::ptrdiff_t const rowSize = static_cast<std::ptrdiff_t>(s.outputWidth) * s.outChannels;
    return s.accumulator + (s.firstRow + t) % s.rows * rowSize;
}

// The dot products of input positions first ... first + tilePositions - 1 (those past last
// repeat last) for the lanes of vectors vector ... vector + Vectors - 1, added to the output for
// the positions up to last.
template <int Vectors>
inline void scatterAcrossTile(FrameScatter const& s, float const* tap, float* row, std::int32_t rowLength,
                              std::int32_t vector, std::int32_t first, std::int32_t last)
{
    constexpr int positions = tilePositions<Vectors>();
    float const* inputs[positions];
#pragma GCC unroll 16
    for (int i = 0; i < positions; ++i)
        inputs[i] = s.frame + static_cast<std::ptrdiff_t>(first + i < last ? first + i : last) * s.inChannels;
    Floats sums[positions][Vectors];
#pragma GCC unroll 16
    for (int i = 0; i < positions; ++i)
#pragma GCC unroll 4
        for (int u = 0; u < Vectors; ++u)
            sums[i][u] = Floats{};

    float const* weights = tap + static_cast<std::ptrdiff_t>(vector) * lanes;
    for (std::int32_t c = 0; c < s.inChannels; ++c) {
        Floats taps[Vectors];
#pragma GCC unroll 4
        for (int u = 0; u < Vectors; ++u)
            taps[u] = simd::load(weights + u * lanes);
#pragma GCC unroll 16
        for (int i = 0; i < positions; ++i) {
            Floats const input = simd::broadcast(inputs[i][c]);
#pragma GCC unroll 4
            for (int u = 0; u < Vectors; ++u)
                sums[i][u] = sums[i][u] + taps[u] * input;
        }
        weights += rowLength;
    }

    std::int64_t const co = s.outChannels;
#pragma GCC unroll 16
    for (int i = 0; i < positions; ++i) {
        std::int64_t const p = first + i;
        if (p > last)
            break;
        std::int64_t const x = s.firstPosition + p * s.widthStride;
        // Taps kFirst ... kLast reach the output, as values kFirst * co ... (kLast + 1) * co - 1.
        std::int64_t const valuesFirst = larger(0, -x) * co;
        std::int64_t const valuesEnd = (smaller(s.kernelWidth - 1, s.outputWidth - x - s.kernelWidth) + 1) * co;
#pragma GCC unroll 4
        for (int u = 0; u < Vectors; ++u) {
            std::int64_t const value0 = static_cast<std::int64_t>(vector + u) * lanes;
            std::int64_t const from = larger(valuesFirst - value0, 0);
            std::int64_t const to = smaller(valuesEnd - value0, lanes);
            std::ptrdiff_t const at = x * co + value0;
            if (from == 0 && to == lanes) {
                simd::store(row + at, sums[i][u] + simd::load(row + at));
            } else {
                for (std::int64_t j = from; j < to; ++j)
                    row[at + j] = sums[i][u][j] + row[at + j];
            }
        }
    }
}

template <int Vectors>
void scatterAcrossVectors(FrameScatter const& s, float const* tap, float* row, std::int32_t rowLength,
                          std::int32_t vector, std::int32_t first, std::int32_t last)
{
    for (std::int32_t p = first; p <= last; p += tilePositions<Vectors>())
        scatterAcrossTile<Vectors>(s, tap, row, rowLength, vector, p, last);
}

void scatterAcross(FrameScatter const& s)
{
    // Input positions with a tap in range: x = x0 + p * sF in [1 - kF, W2 - kF].
    std::int64_t const first
        = larger(0, floorDivide(-static_cast<std::int64_t>(s.kernelWidth) - s.firstPosition, s.widthStride) + 1);
    std::int64_t const last = smaller(
        s.inputWidth - 1,
        floorDivide(static_cast<std::int64_t>(s.outputWidth) - s.kernelWidth - s.firstPosition, s.widthStride));
    if (first > last)
        return;
    auto const positionFirst = static_cast<std::int32_t>(first);
    auto const positionLast = static_cast<std::int32_t>(last);
    std::int32_t const values = s.kernelWidth * s.outChannels;
    auto const rowLength = static_cast<std::int32_t>(s.tapValues / s.inChannels);
    for (std::int32_t t = 0; t < s.kernelTime; ++t) {
        float const* tap = s.weights + t * s.tapValues;
        float* row = tapRow(s, t);
        // Highest taps first.
        std::int32_t vector = (values + lanes - 1) / lanes;
        while (vector > 0) {
            if constexpr (manyRegisters) {
                if (vector >= 4) {
                    vector -= 4;
                    scatterAcrossVectors<4>(s, tap, row, rowLength, vector, positionFirst, positionLast);
                    continue;
                }
            }
            if (vector >= 2) {
                vector -= 2;
                scatterAcrossVectors<2>(s, tap, row, rowLength, vector, positionFirst, positionLast);
            } else {
                vector -= 1;
                scatterAcrossVectors<1>(s, tap, row, rowLength, vector, positionFirst, positionLast);
            }
        }
    }
}

// ---- Along positions (one output channel)

constexpr int tileVectors = manyRegisters ? 5 : 2;
constexpr int tileWidth = tileVectors * lanes;
static_assert(tileWidth <= tileColumns);

// Two-source lane masks of the shuffles a square transpose is made of, each one instruction of
// the path: within 128-bit chunks, the lower (Half 0) or upper (Half 1) pairs of a and b
// interleaved, and the lower or upper halves of two such results joined; across chunks, chunk
// Select of each pair of chunks (AVX-512), or of each vector half (AVX2), of a then of b.
template <int Half>
constexpr int interleavePairs(int j)
{
    return (j & 1) * lanes + (j & ~3) + 2 * Half + ((j & 3) >> 1);
}

template <int Half>
constexpr int joinHalves(int j)
{
    return ((j & 3) >> 1) * lanes + (j & ~3) + 2 * Half + (j & 1);
}

template <int Select>
constexpr int joinChunks(int j)
{
    int const chunk = j / 4;
    int const fromB = chunk >= lanes / 8 ? 1 : 0;
    int const picked = lanes == 16 ? (chunk % 2) * 2 + Select : Select;
    return fromB * lanes + picked * 4 + j % 4;
}

// rows[i] lane j holds M[i][j]; afterwards columns[s] lane j holds M[j][s].
inline void transposeSquare(Floats const (&rows)[lanes], Floats (&columns)[lanes])
{
    // Chunk q of groups[4m + s]: column 4q + s, rows 4m ... 4m + 3.
    Floats groups[lanes];
#pragma GCC unroll 4
    for (int m = 0; m < lanes / 4; ++m) {
        Floats const low01 = simd::shuffle<interleavePairs<0>>(rows[4 * m], rows[4 * m + 1]);
        Floats const high01 = simd::shuffle<interleavePairs<1>>(rows[4 * m], rows[4 * m + 1]);
        Floats const low23 = simd::shuffle<interleavePairs<0>>(rows[4 * m + 2], rows[4 * m + 3]);
        Floats const high23 = simd::shuffle<interleavePairs<1>>(rows[4 * m + 2], rows[4 * m + 3]);
        groups[4 * m] = simd::shuffle<joinHalves<0>>(low01, low23);
        groups[4 * m + 1] = simd::shuffle<joinHalves<1>>(low01, low23);
        groups[4 * m + 2] = simd::shuffle<joinHalves<0>>(high01, high23);
        groups[4 * m + 3] = simd::shuffle<joinHalves<1>>(high01, high23);
    }
    if constexpr (lanes == 4) {
#pragma GCC unroll 4
        for (int s = 0; s < 4; ++s)
            columns[s] = groups[s];
    } else if constexpr (lanes == 8) {
#pragma GCC unroll 4
        for (int s = 0; s < 4; ++s) {
            columns[s] = simd::shuffle<joinChunks<0>>(groups[s], groups[4 + s]);
            columns[4 + s] = simd::shuffle<joinChunks<1>>(groups[s], groups[4 + s]);
        }
    } else {
#pragma GCC unroll 4
        for (int s = 0; s < 4; ++s) {
            Floats const evenLow = simd::shuffle<joinChunks<0>>(groups[s], groups[4 + s]);
            Floats const oddLow = simd::shuffle<joinChunks<1>>(groups[s], groups[4 + s]);
            Floats const evenHigh = simd::shuffle<joinChunks<0>>(groups[8 + s], groups[12 + s]);
            Floats const oddHigh = simd::shuffle<joinChunks<1>>(groups[8 + s], groups[12 + s]);
            columns[s] = simd::shuffle<joinChunks<0>>(evenLow, evenHigh);
            columns[8 + s] = simd::shuffle<joinChunks<1>>(evenLow, evenHigh);
            columns[4 + s] = simd::shuffle<joinChunks<0>>(oddLow, oddHigh);
            columns[12 + s] = simd::shuffle<joinChunks<1>>(oddLow, oddHigh);
        }
    }
}

// tile[c * tileWidth + j] = frame[(q0 + j) * channels + c], zero past the width.
void transposeTile(float const* frame, std::int32_t width, std::int32_t channels, std::int32_t q0, float* tile)
{
    std::int32_t const present = width - q0 < tileWidth ? width - q0 : tileWidth;
    std::int32_t const squareWidth = present - present % lanes;
    std::int32_t const squareChannels = channels - channels % lanes;
    for (std::int32_t j0 = 0; j0 < squareWidth; j0 += lanes) {
        for (std::int32_t c0 = 0; c0 < squareChannels; c0 += lanes) {
            Floats rows[lanes];
            float const* from = frame + static_cast<std::ptrdiff_t>(q0 + j0) * channels + c0;
#pragma GCC unroll 16
            for (int i = 0; i < lanes; ++i, from += channels)
                rows[i] = simd::load(from);
            Floats square[lanes];
            transposeSquare(rows, square);
            float* to = tile + static_cast<std::ptrdiff_t>(c0) * tileWidth + j0;
#pragma GCC unroll 16
            for (int j = 0; j < lanes; ++j, to += tileWidth)
                simd::store(to, square[j]);
        }
    }
    for (std::int32_t c = 0; c < channels; ++c) {
        float* to = tile + static_cast<std::ptrdiff_t>(c) * tileWidth;
        for (std::int32_t j = c < squareChannels ? squareWidth : 0; j < tileWidth; ++j)
            to[j] = j < present ? frame[static_cast<std::ptrdiff_t>(q0 + j) * channels + c] : 0.0f;
    }
}

// Lane j holds the j-th value of the merged sequence a0 b0 a1 b1 ...; Half picks the second half.
template <bool Half>
constexpr int zipMask(int j)
{
    return (j & 1) * lanes + (Half ? lanes / 2 : 0) + j / 2;
}

inline Floats zipLower(Floats a, Floats b)
{
    return simd::shuffle<zipMask<false>>(a, b);
}

inline Floats zipUpper(Floats a, Floats b)
{
    return simd::shuffle<zipMask<true>>(a, b);
}

// Lane l: a[lanes - Shift + l] below Shift, b[l - Shift] from there on: b moved up by Shift lanes
// behind the top of a.
template <int Shift>
constexpr int shiftMask(int j)
{
    return j < Shift ? lanes - Shift + j : lanes + j - Shift;
}

template <int Shift>
inline Floats shifted(Floats a, Floats b)
{
    return simd::shuffle<shiftMask<Shift>>(a, b);
}

// -1 in the lanes below Limit (Below) or from Limit on (!Below).
template <int Limit, bool Below>
constexpr Ints laneRange()
{
    Ints mask{};
    for (int j = 0; j < lanes; ++j)
        mask[j] = (j < Limit) == Below ? -1 : 0;
    return mask;
}

template <int Stride>
constexpr Ints lanePhases()
{
    Ints phase{};
    for (int j = 0; j < lanes; ++j)
        phase[j] = j % Stride;
    return phase;
}

inline Ints splatInt(int x)
{
    return x + Ints{};
}

// The dot products of taps Round * Stride ... + Stride - 1 interleaved in output order:
// z[m] lane l is that of position (m * lanes + l) / Stride, tap Round * Stride + l mod Stride.
template <int Stride, int Round>
inline void interleaveRound(Floats const (&sums)[tapsPerBlock], Floats (&z)[Stride])
{
    constexpr int tap = Round * Stride;
    if constexpr (Stride == 1) {
        z[0] = sums[tap];
    } else if constexpr (Stride == 2) {
        z[0] = zipLower(sums[tap], sums[tap + 1]);
        z[1] = zipUpper(sums[tap], sums[tap + 1]);
    } else {
        Floats const even0 = zipLower(sums[0], sums[2]);
        Floats const even1 = zipUpper(sums[0], sums[2]);
        Floats const odd0 = zipLower(sums[1], sums[3]);
        Floats const odd1 = zipUpper(sums[1], sums[3]);
        z[0] = zipLower(even0, odd0);
        z[1] = zipUpper(even0, odd0);
        z[2] = zipLower(even1, odd1);
        z[3] = zipUpper(even1, odd1);
    }
}

// Adds the taps of one round to the output vectors out[m], which hold output positions
// lowest + m * lanes ...: the round's taps land Round * Stride positions further on, in lanes
// that no other tap of the round reaches.
template <int Stride, int Round>
inline void addRound(Floats (&out)[Stride + 1], Floats const (&sums)[tapsPerBlock], int taps)
{
    int const present = taps - Round * Stride;
    if (present <= 0)
        return;
    Floats z[Stride];
    interleaveRound<Stride, Round>(sums, z);
    Ints const hasTap = lanePhases<Stride>() < splatInt(present);
    constexpr int shift = Round * Stride;
    if constexpr (shift == 0) {
#pragma GCC unroll 4
        for (int m = 0; m < Stride; ++m)
            out[m] = hasTap ? out[m] + z[m] : out[m];
    } else {
        out[0] = (hasTap & laneRange<shift, false>()) ? out[0] + shifted<shift>(z[0], z[0]) : out[0];
#pragma GCC unroll 4
        for (int m = 1; m < Stride; ++m)
            out[m] = hasTap ? out[m] + shifted<shift>(z[m - 1], z[m]) : out[m];
        out[Stride] = (hasTap & laneRange<shift, true>()) ? out[Stride] + shifted<shift>(z[Stride - 1], z[Stride - 1])
                                                          : out[Stride];
    }
}

// Adds a vector's dot products, taps in descending order, to the output from position `target`
// on: whole vectors of output positions, each loaded and stored once (the last one only when taps
// reach past the vector's Stride * lanes positions, and then the next vector starts there).
template <int Stride>
inline void addAlong(float* target, Floats const (&sums)[tapsPerBlock], int taps)
{
    constexpr int rounds = tapsPerBlock / Stride;
    int const vectors = taps > Stride ? Stride + 1 : Stride;
    Floats out[Stride + 1];
#pragma GCC unroll 8
    for (int m = 0; m <= Stride; ++m)
        out[m] = m < vectors ? simd::load(target + m * lanes) : Floats{};
    if constexpr (rounds > 3)
        addRound<Stride, 3>(out, sums, taps);
    if constexpr (rounds > 2)
        addRound<Stride, 2>(out, sums, taps);
    if constexpr (rounds > 1)
        addRound<Stride, 1>(out, sums, taps);
    addRound<Stride, 0>(out, sums, taps);
#pragma GCC unroll 8
    for (int m = 0; m <= Stride; ++m)
        if (m < vectors)
            simd::store(target + m * lanes, out[m]);
}

// Input positions q0 ... q0 + tileWidth - 1 through width taps 4 * block ... + 3, for width
// stride Stride: sums[v][i][j] is the dot product of position q0 + v * lanes + j with tap
// 4 * block + i, which reaches output position x0 + (q0 + v * lanes + j) * Stride + 4 * block + i.
template <int Stride>
inline void scatterAlongTile(FrameScatter const& s, float const* tap, float* row, std::int32_t block,
                             std::int32_t q0)
{
    Floats sums[tileVectors][tapsPerBlock];
#pragma GCC unroll 8
    for (int v = 0; v < tileVectors; ++v)
#pragma GCC unroll 4
        for (int i = 0; i < tapsPerBlock; ++i)
            sums[v][i] = Floats{};

    float const* weights = tap + static_cast<std::ptrdiff_t>(block) * s.inChannels * tapsPerBlock;
    float const* inputs = s.tile;
    for (std::int32_t c = 0; c < s.inChannels; ++c) {
        Floats positions[tileVectors];
#pragma GCC unroll 8
        for (int v = 0; v < tileVectors; ++v)
            positions[v] = simd::load(inputs + v * lanes);
#pragma GCC unroll 4
        for (int i = 0; i < tapsPerBlock; ++i) {
            Floats const weight = simd::broadcast(weights[i]);
#pragma GCC unroll 8
            for (int v = 0; v < tileVectors; ++v)
                sums[v][i] = sums[v][i] + weight * positions[v];
        }
        weights += tapsPerBlock;
        inputs += tileWidth;
    }

    std::int64_t const lastOutput = static_cast<std::int64_t>(s.outputWidth) - s.kernelWidth;
    std::int32_t const tap0 = block * tapsPerBlock;
    std::int32_t const taps = s.kernelWidth - tap0 < tapsPerBlock ? s.kernelWidth - tap0 : tapsPerBlock;
#pragma GCC unroll 8
    for (int v = 0; v < tileVectors; ++v) {
        std::int64_t const q = q0 + v * lanes;
        if (q >= s.inputWidth)
            break;
        std::int64_t const lowest = s.firstPosition + q * Stride + tap0;
        std::int64_t const highest = s.firstPosition + (q + lanes - 1) * Stride + tap0 + taps - 1;
        // Whole vectors of output positions from `lowest` on (see addAlong).
        std::int64_t const touchedEnd = lowest + (taps > Stride ? Stride + 1 : Stride) * lanes;
        bool const inside = q + lanes <= s.inputWidth && lowest >= 0 && highest <= lastOutput
                         && touchedEnd <= s.outputWidth;
        if (inside) {
            addAlong<Stride>(row + lowest, sums[v], taps);
            continue;
        }
        for (std::int64_t j = 0; j < lanes && q + j < s.inputWidth; ++j) {
            for (int i = taps - 1; i >= 0; --i) {
                std::int64_t const P = s.firstPosition + (q + j) * Stride + tap0 + i;
                if (P >= 0 && P <= lastOutput)
                    row[P] = sums[v][i][j] + row[P];
            }
        }
    }
}

// Each tile of positions is laid out by channel once and goes through every time tap.
template <int Stride>
void scatterAlong(FrameScatter const& s)
{
    std::int32_t const blocks = (s.kernelWidth + tapsPerBlock - 1) / tapsPerBlock;
    for (std::int32_t q0 = 0; q0 < s.inputWidth; q0 += tileWidth) {
        transposeTile(s.frame, s.inputWidth, s.inChannels, q0, s.tile);
        for (std::int32_t t = 0; t < s.kernelTime; ++t) {
            float const* tap = s.weights + t * s.tapValues;
            float* row = tapRow(s, t);
            for (std::int32_t block = blocks - 1; block >= 0; --block)
                scatterAlongTile<Stride>(s, tap, row, block, q0);
        }
    }
}

} // namespace

void finishFrame(float const* row, float const* bias, float* frame, std::int32_t positions, std::int32_t channels)
{
    std::ptrdiff_t const size = static_cast<std::ptrdiff_t>(positions) * channels;
    if (bias == nullptr) {
        for (std::ptrdiff_t i = 0; i < size; ++i)
            frame[i] = row[i];
        return;
    }
    if (channels == 1) {
        Floats const value = simd::broadcast(bias[0]);
        std::ptrdiff_t i = 0;
        for (; i + lanes <= size; i += lanes)
            simd::store(frame + i, value + simd::load(row + i));
        for (; i < size; ++i)
            frame[i] = bias[0] + row[i];
        return;
    }
    for (std::ptrdiff_t at = 0; at < size; at += channels) {
        std::int32_t o = 0;
        for (; o + lanes <= channels; o += lanes)
            simd::store(frame + at + o, simd::load(bias + o) + simd::load(row + at + o));
        for (; o < channels; ++o)
            frame[at + o] = bias[o] + row[at + o];
    }
}

void scatterFrame(FrameScatter const& frame)
{
    if (!frame.alongPositions) {
        scatterAcross(frame);
        return;
    }
    switch (frame.widthStride) {
    case 1:
        scatterAlong<1>(frame);
        break;
    case 2:
        scatterAlong<2>(frame);
        break;
    case 4:
        scatterAlong<4>(frame);
        break;
    default:
        break;
    }
}

} // namespace quorv::kernels::transposedconv::QUORV_PATH
