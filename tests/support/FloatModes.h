#pragma once

// Flush-to-zero and denormals-are-zero for one check: both on, as the library's threads have
// them, or both off, as a host's other threads may. They are processor state of the calling
// thread, so the guard puts the thread's control and status register back as it found it.

#include "primitives/Primitives.h"

#include <xmmintrin.h>

namespace quorv::testing {

class ScopedFloatModes {
public:
    explicit ScopedFloatModes(bool flush) : saved_(_mm_getcsr())
    {
        ippSetFlushToZero(flush ? 1 : 0, nullptr);
        ippSetDenormAreZeros(flush ? 1 : 0);
    }
    ~ScopedFloatModes() { _mm_setcsr(saved_); }
    ScopedFloatModes(ScopedFloatModes const&) = delete;
    ScopedFloatModes& operator=(ScopedFloatModes const&) = delete;

private:
    unsigned int saved_;
};

} // namespace quorv::testing
