#pragma once

// Small pieces of frame bookkeeping shared by the computing layers.

#include "neural/Tensor.h"

#include <climits>
#include <cstdint>

namespace quorv {

// [frames, width, channels] of a tensor pushed through the graph.
struct FrameDims {
    std::int32_t frames = 0;
    std::int32_t width = 0;
    std::int32_t channels = 0;

    // All 0 for a tensor of rank below 3: an empty shape is a push of no frames.
    static FrameDims of(Tensor<float> const& tensor)
    {
        if (tensor.shape.size() < 3)
            return {};
        return {tensor.shape[0], tensor.shape[1], tensor.shape[2]};
    }

    // Values in one frame; throws std::length_error beyond 32 bits.
    std::int32_t frameSize() const { return Tensor<float>::elementCount({width, channels}); }
};

// The frame counter after count, for a layer that only needs the counter modulo period and
// whether it has passed a start count below period. Near the top of the 32-bit range it steps
// back by period - 1 instead of overflowing, which keeps both facts (for period < 2^29, which
// any tensor of period values satisfies).
inline std::int32_t nextFrameCount(std::int32_t count, std::int32_t period)
{
    return count < INT_MAX - period ? count + 1 : count - (period - 1);
}

} // namespace quorv
