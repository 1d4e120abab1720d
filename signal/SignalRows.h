#pragma once

// Row access and scratch reuse for code that walks a signal's storage directly.

#include "signal/Signal.h"

#include <cstddef>

namespace quorv {

// Row c of the signal's storage; null when the signal has none, so that a vector operation
// given a count reports the missing storage instead of crashing.
template <typename T>
T* row(Signal<T>& signal, int channel)
{
    return signal.data ? signal.data->buffer + static_cast<std::ptrdiff_t>(channel) * signal.data->stride : nullptr;
}

template <typename T>
T const* row(Signal<T> const& signal, int channel)
{
    return signal.data ? signal.data->buffer + static_cast<std::ptrdiff_t>(channel) * signal.data->stride : nullptr;
}

// Leaves scratch with these dimensions and storage nobody else shares, keeping the storage it
// has when that already fits; the samples are then undefined.
template <typename SignalType>
void ensureScratch(SignalType& scratch, int channels, int length)
{
    bool const fits = scratch.data && scratch.data.use_count() == 1 && scratch.channels == channels
        && scratch.length == length;
    if (!fits)
        scratch = SignalType(channels, length);
}

} // namespace quorv
