/*
 * Computes rate changes in 64-bit arithmetic and reduces the fraction by its gcd before checking
 * that both parts fit in 32 bits.
 */
#include "neural/FrameShape.h"

#include <climits>
#include <numeric>

namespace quorv {

namespace {

std::optional<FrameRate> reduced(long long modelFrames, long long frames)
{
    long long const divisor = std::gcd(modelFrames, frames);
    modelFrames /= divisor;
    frames /= divisor;
    // Example: rate 3/2 decimated by 4 gives 12/2, reduced to 6/1; interpolating 4/1 by 2 gives
    // 4/2, reduced to 2/1.
    if (modelFrames > INT_MAX || frames > INT_MAX)
        return std::nullopt;
    return FrameRate{static_cast<std::int32_t>(modelFrames), static_cast<std::int32_t>(frames)};
}

} // namespace

std::optional<FrameRate> FrameRate::decimatedBy(int stride) const
{
    if (stride < 1)
        return std::nullopt;
    return reduced(static_cast<long long>(modelFrames) * stride, frames);
}

std::optional<FrameRate> FrameRate::interpolatedBy(int stride) const
{
    if (stride < 1)
        return std::nullopt;
    return reduced(modelFrames, static_cast<long long>(frames) * stride);
}

} // namespace quorv
