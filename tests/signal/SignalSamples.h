/*
 * Test helpers that convert between Signal storage and Rows, one float vector per channel,
 * reaching each row through buffer and stride.
 */
#pragma once

// Helpers that move samples between signals and plain nested vectors.

#include "signal/Signal.h"

#include <vector>

namespace quorv::test {

using Rows = std::vector<std::vector<float>>;

template <typename T>
T* rowOf(Signal<T> const& signal, int channel)
{
    // Row c starts c strides into the buffer; the ptrdiff_t cast keeps the product out of int
    // arithmetic. data must not be null.
    return signal.data->buffer + static_cast<std::ptrdiff_t>(channel) * signal.data->stride;
}

inline Signal32 makeSignal(Rows const& rows)
{
    int const channels = static_cast<int>(rows.size());
    // Every row is taken to be as long as the first; no rows gives a 0 by 0 signal.
    int const length = channels == 0 ? 0 : static_cast<int>(rows[0].size());
    Signal32 signal(channels, length);
    for (int c = 0; c < channels; ++c)
        std::copy(rows[c].begin(), rows[c].end(), rowOf(signal, c));
    return signal;
}

inline Rows rowsOf(Signal<float> const& signal)
{
    Rows rows;
    for (int c = 0; c < signal.channels; ++c)
        rows.emplace_back(rowOf(signal, c), rowOf(signal, c) + signal.length);
    return rows;
}

} // namespace quorv::test
