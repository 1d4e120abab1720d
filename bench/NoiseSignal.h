/*
 * Builds a Signal32 of reproducible noise by drawing channels × length values from one seeded
 * generator, then copying consecutive slices into the channel rows with the signal's row stride.
 */
#pragma once

#include "bench/BenchSupport.h"
#include "signal/Signal.h"

#include <algorithm>
#include <cstddef>

namespace quorv::bench {

// A signal of reproducible noise, uniform in [-0.5, 0.5), each channel different.
inline Signal32 makeNoiseSignal(int channels, int length, unsigned seed)
{
    Signal32 signal(channels, length);
    std::vector<float> const samples = makeNoise(static_cast<std::size_t>(channels) * length, seed);
    // Channel c takes values [c*length, (c+1)*length), so the channels differ while the whole
    // signal depends only on the seed.
    for (int c = 0; c < channels; ++c)
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(c) * length, length,
                    signal.data->buffer + static_cast<std::ptrdiff_t>(c) * signal.data->stride);
    return signal;
}

} // namespace quorv::bench
