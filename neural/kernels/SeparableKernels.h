#pragma once

// The two filters of the separable channel convolution, one implementation per instruction-set
// path (see primitives/Simd.h). Each value is a sum that starts from the product of its first
// tap and adds the products of the others in the fixed order, each product rounded before it is
// added.

#include "primitives/PerPath.h"

#include <cstdint>

namespace quorv::kernels::separable {

// filtered[i] = taps[0] * row r0 [i], then + taps[b] * row r_b [i] for b = 1 ... rows - 1,
// where r0 = firstRow and each next row is the one before it in the ring (row 0 is followed by
// row rows - 1).
struct TimeFilter {
    float const* history;  // `rows` rows of `values` values
    std::int32_t rows;
    std::int32_t firstRow;
    float const* taps;  // `rows` taps
    std::int32_t values;
    float* filtered;
};

// output[q][ch] = taps[d] * filtered[q][ch], then + taps[j] * filtered[q + d - j][ch] for
// j = 0 ... count - 1 ascending, skipping d = (count - 1) / 2 and positions outside the frame.
struct WidthFilter {
    float const* filtered;  // [width, channels]
    float const* taps;
    std::int32_t count;
    std::int32_t width;
    std::int32_t channels;
    float* output;  // [width, channels]
};

QUORV_DECLARE_FOR_EACH_PATH(
    void filterTime(TimeFilter const& filter);
    void filterWidth(WidthFilter const& filter);
)

} // namespace quorv::kernels::separable
