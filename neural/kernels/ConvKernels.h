#pragma once

// The convolution's output frame, one implementation per instruction-set path (see
// primitives/Simd.h). Each output value is the sum, starting from +0, of history * weight over
// the time taps (oldest frame first), then the width taps in range, then the input channels,
// each product rounded before it is added; the bias is added last.

#include "primitives/PerPath.h"

#include <cstdint>

namespace quorv::kernels::conv {

struct ConvFrame {
    float const* history;     // ring of kernelTime frames [historyWidth, inChannels]
    std::int64_t oldestRow;   // the ring row that time tap 0 reads; tap t reads the row t after it
    float const* weights;     // [kernelTime, kernelWidth, inChannels, outChannels]
    float const* bias;        // outChannels values, or null for none
    float* output;            // [outputWidth, outChannels]
    std::int32_t kernelTime;
    std::int32_t kernelWidth;
    std::int32_t inChannels;
    std::int32_t outChannels;
    std::int32_t historyWidth;
    std::int32_t widthStride;
    std::int32_t outputWidth;
    std::int64_t firstPosition;  // the input position under width tap 0 of output position 0
};

QUORV_DECLARE_FOR_EACH_PATH(
    void convolve(ConvFrame const& frame);
)

} // namespace quorv::kernels::conv
