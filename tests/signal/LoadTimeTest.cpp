#include "signal/Signals.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <xmmintrin.h>

namespace quorv {
namespace {

// The test program's main thread is the one that ran the library's static initialisation.
TEST(LoadTimeTest, DenormalsAreFlushedOnTheLoadingThread)
{
    // Referring to the unit keeps it, and so its initialisation, in the test program.
    ASSERT_FALSE(Signal32::empty.data);

    unsigned int const csr = _mm_getcsr();
    EXPECT_NE(csr & 0x8000u, 0u) << "flush-to-zero";
    EXPECT_NE(csr & 0x0040u, 0u) << "denormals-are-zero";

    volatile float const smallest = FLT_MIN;
    volatile float const half = 0.5f;
    EXPECT_EQ(smallest * half, 0.0f); // a denormal result is flushed

    // A denormal input counts as zero.
    unsigned int const denormalBits = 1;
    float denormal;
    std::memcpy(&denormal, &denormalBits, sizeof denormal);
    volatile float const input = denormal;
    volatile float const one = 1.0f;
    EXPECT_EQ(input * one, 0.0f);
    EXPECT_EQ(input + FLT_MIN, FLT_MIN);
}

} // namespace
} // namespace quorv
