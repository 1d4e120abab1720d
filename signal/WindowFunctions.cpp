#include "signal/WindowFunctions.h"

#include "signal/VectorOperations.h"

#include <cmath>

namespace quorv {

Signal32 WindowFunctions::generateSqrtHannWindow(int channels, int n)
{
    Signal32 window(channels, n);
    window.ensureUnique();
    float* first = window.data->buffer;
    // Without a channel there is no row to write into.
    if (n > 0 && channels > 0) {
        double const step = 6.283185307179586 / n;
        // The half-sample offset keeps the window symmetric and nowhere zero.
        for (int i = 0; i < n; ++i)
            first[i] = static_cast<float>(std::sqrt(0.5 - std::cos((i + 0.5) * step) * 0.5));
    }
    for (int c = 1; c < channels; ++c) {
        window.ensureUnique();
        vo::copy(first, window.data->buffer + static_cast<std::ptrdiff_t>(c) * window.data->stride, n);
    }
    return window;
}

Signal32 WindowFunctions::generateHannWindow(int n)
{
    Signal32 window(1, n);
    if (n > 0) {
        double const step = 6.283185307179586 / n;
        float* samples = window.data->buffer;
        for (int i = 0; i < n; ++i)
            samples[i] = static_cast<float>(0.5 - 0.5 * std::cos((i + 0.5) * step));
    }
    return window;
}

} // namespace quorv
