// The separable filters, included once per instruction-set path with QUORV_PATH naming the
// path's namespace. Both treat a frame as one flat run of values and sum a few vectors of it side
// by side over every tap; the values left over at the end, and the positions at the edges of the
// frame whose width taps are not all there, are summed one value at a time in the same order.

#include "neural/kernels/SeparableKernels.h"
#include "primitives/Simd.h"

namespace quorv::kernels::separable::QUORV_PATH {

namespace {

using simd::Floats;
using simd::lanes;

constexpr int unroll = 4;
constexpr std::ptrdiff_t chunk = unroll * lanes;

inline std::int32_t previousRow(std::int32_t row, std::int32_t rows)
{
    return row == 0 ? rows - 1 : row - 1;
}

float timeSum(TimeFilter const& f, std::ptrdiff_t i)
{
    std::int32_t row = f.firstRow;
    float sum = f.history[static_cast<std::ptrdiff_t>(row) * f.values + i] * f.taps[0];
    for (std::int32_t b = 1; b < f.rows; ++b) {
        row = previousRow(row, f.rows);
        sum = sum + f.history[static_cast<std::ptrdiff_t>(row) * f.values + i] * f.taps[b];
    }
    return sum;
}

float widthSum(WidthFilter const& f, std::int32_t q, std::int32_t ch)
{
    std::int32_t const d = (f.count - 1) / 2;
    std::ptrdiff_t const c = f.channels;
    float sum = f.filtered[q * c + ch] * f.taps[d];
    for (std::int32_t j = 0; j < f.count; ++j) {
        std::int32_t const p = q + d - j;
        if (j != d && p >= 0 && p < f.width)
            sum = sum + f.filtered[p * c + ch] * f.taps[j];
    }
    return sum;
}

void widthSumsAt(WidthFilter const& f, std::int32_t q)
{
    for (std::int32_t ch = 0; ch < f.channels; ++ch)
        f.output[static_cast<std::ptrdiff_t>(q) * f.channels + ch] = widthSum(f, q, ch);
}

} // namespace

void filterTime(TimeFilter const& f)
{
    std::ptrdiff_t const n = f.values;
    std::ptrdiff_t i = 0;
    for (; i + chunk <= n; i += chunk) {
        std::int32_t row = f.firstRow;
        float const* source = f.history + row * n + i;
        Floats sums[unroll];
        for (int u = 0; u < unroll; ++u)
            sums[u] = simd::load(source + u * lanes) * f.taps[0];
        for (std::int32_t b = 1; b < f.rows; ++b) {
            row = previousRow(row, f.rows);
            source = f.history + row * n + i;
            for (int u = 0; u < unroll; ++u)
                sums[u] = sums[u] + simd::load(source + u * lanes) * f.taps[b];
        }
        for (int u = 0; u < unroll; ++u)
            simd::store(f.filtered + i + u * lanes, sums[u]);
    }
    for (; i < n; ++i)
        f.filtered[i] = timeSum(f, i);
}

void filterWidth(WidthFilter const& f)
{
    std::int32_t const d = (f.count - 1) / 2;
    std::ptrdiff_t const c = f.channels;
    // Position q has every tap when q + d - j stays in the frame for j = 0 ... count - 1.
    std::int32_t const first = f.count - 1 - d < f.width ? f.count - 1 - d : f.width;
    std::int32_t const end = f.width - d > first ? f.width - d : first;
    for (std::int32_t q = 0; q < first; ++q)
        widthSumsAt(f, q);
    for (std::int32_t q = end; q < f.width; ++q)
        widthSumsAt(f, q);

    std::ptrdiff_t i = first * c;
    std::ptrdiff_t const stop = end * c;
    for (; i + chunk <= stop; i += chunk) {
        float const* centre = f.filtered + i;
        Floats sums[unroll];
        for (int u = 0; u < unroll; ++u)
            sums[u] = simd::load(centre + u * lanes) * f.taps[d];
        for (std::int32_t j = 0; j < f.count; ++j) {
            if (j == d)
                continue;
            float const* source = centre + (d - j) * c;
            for (int u = 0; u < unroll; ++u)
                sums[u] = sums[u] + simd::load(source + u * lanes) * f.taps[j];
        }
        for (int u = 0; u < unroll; ++u)
            simd::store(f.output + i + u * lanes, sums[u]);
    }
    for (; i < stop; ++i)
        f.output[i] = widthSum(f, static_cast<std::int32_t>(i / c), static_cast<std::int32_t>(i % c));
}

} // namespace quorv::kernels::separable::QUORV_PATH
