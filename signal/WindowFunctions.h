#pragma once

#include "signal/Signal.h"

namespace quorv {

class WindowFunctions {
public:
    WindowFunctions() = delete;

    // channels copies of sqrt(0.5 - 0.5 cos(2 pi (i + 0.5) / n)), i = 0 .. n - 1.
    static Signal32 generateSqrtHannWindow(int channels, int n);
    // One channel of 0.5 - 0.5 cos(2 pi (i + 0.5) / n), computed in double, stored as float.
    static Signal32 generateHannWindow(int n);
};

} // namespace quorv
