/*
 * Tests the square-root Hann window through rowsOf, which turns each channel of the returned
 * Signal32 into a vector. It checks fixed values for two lengths and the window's shape over
 * several lengths. It also checks that every channel holds identical rows, including results with
 * zero length or zero channels.
 */
#include "signal/WindowFunctions.h"

#include "signal/SignalSamples.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace quorv {
namespace {

using test::rowsOf;
using ::testing::ElementsAre;
using ::testing::FloatEq;

TEST(WindowFunctionsTest, SqrtHannValues)
{
    EXPECT_THAT(rowsOf(WindowFunctions::generateSqrtHannWindow(1, 4))[0],
                ElementsAre(FloatEq(0.382683426f), FloatEq(0.923879504f), FloatEq(0.923879504f),
                            FloatEq(0.382683426f)));
    EXPECT_THAT(rowsOf(WindowFunctions::generateSqrtHannWindow(1, 8))[0],
                ElementsAre(FloatEq(0.195090324f), FloatEq(0.555570245f), FloatEq(0.831469595f),
                            FloatEq(0.980785251f), FloatEq(0.980785251f), FloatEq(0.831469595f),
                            FloatEq(0.555570245f), FloatEq(0.195090324f)));
}

TEST(WindowFunctionsTest, SqrtHannIsSymmetricNowhereZeroAndSquaresOverlapToOne)
{
    for (int n : {2, 6, 64, 1000, 1024}) {
        SCOPED_TRACE(n);
        std::vector<float> const w = rowsOf(WindowFunctions::generateSqrtHannWindow(1, n))[0];
        for (int i = 0; i < n; ++i) {
            // The half-sample offset keeps both ends off zero; for n = 2, both values are
            // sin(π/4).
            EXPECT_GT(w[i], 0.0f);
            EXPECT_FLOAT_EQ(w[i], w[n - 1 - i]);
            // sqrt(0.5 - 0.5 cos x) = sin(x / 2), an independent form
            EXPECT_NEAR(w[i], std::sin((i + 0.5) * M_PI / n), 1e-7);
        }
        // For even n, w[i + n/2] = sin((i + 0.5)π/n + π/2) = cos((i + 0.5)π/n), so the two squares
        // add to one; every n in the list is even, so n/2 is exact.
        for (int i = 0; i < n / 2; ++i)
            EXPECT_NEAR(w[i] * w[i] + w[i + n / 2] * w[i + n / 2], 1.0f, 2e-7);
    }
}

TEST(WindowFunctionsTest, EveryChannelHoldsTheSameWindow)
{
    auto const rows = rowsOf(WindowFunctions::generateSqrtHannWindow(3, 33));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], rows[0]);
    EXPECT_EQ(rows[2], rows[0]);

    Signal32 const none = WindowFunctions::generateSqrtHannWindow(3, 0);
    EXPECT_EQ(none.channels, 3);
    EXPECT_EQ(none.length, 0);

    Signal32 const noChannel = WindowFunctions::generateSqrtHannWindow(0, 8);
    EXPECT_EQ(noChannel.channels, 0);
}

} // namespace
} // namespace quorv
