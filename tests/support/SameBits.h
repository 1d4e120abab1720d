#pragma once

// Bit-for-bit comparison of kernel output with plain loops. Which of two NaN operands an
// operation passes on is the compiler's choice of operand order, in the plain loops as much as in
// the kernels: any NaN matches any NaN; every other value must have the same bits (so +0 and -0
// differ).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <span>
#include <vector>

namespace quorv::testing {

inline bool sameBits(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

// The index of the first pair of values that are not the same, or -1 when every value matches
// (and the sizes agree; a size difference reports the shorter size).
template <typename Same>
std::ptrdiff_t firstMismatch(std::span<float const> a, std::span<float const> b, Same same)
{
    std::size_t const n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
        if (!same(a[i], b[i]))
            return static_cast<std::ptrdiff_t>(i);
    return a.size() == b.size() ? -1 : static_cast<std::ptrdiff_t>(n);
}

// The first value that differs from the plain loops' (any NaN matching any NaN), or -1.
inline std::ptrdiff_t firstDifference(std::span<float const> a, std::span<float const> b)
{
    return firstMismatch(a, b, sameBits);
}

// The first value whose bits differ, NaN payloads and signs included, or -1: for a kernel that
// takes a value through several steps in one pass and must give the bits of the steps' own
// kernels, which pass NaNs on in an order of their own.
inline std::ptrdiff_t firstDifferentBits(std::span<float const> a, std::span<float const> b)
{
    return firstMismatch(a, b, [](float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); });
}

// Whether two lists of frames have the same count and, frame by frame, the same values (see
// firstDifference).
inline bool sameFrames(std::vector<std::vector<float>> const& actual, std::vector<std::vector<float>> const& expected)
{
    if (actual.size() != expected.size())
        return false;
    for (std::size_t f = 0; f < expected.size(); ++f)
        if (firstDifference(actual[f], expected[f]) >= 0)
            return false;
    return true;
}

// The same number of frames, each with the same bits; a failure names the frame and the first
// value that differs.
inline void expectSameFrames(std::vector<std::vector<float>> const& actual,
                             std::vector<std::vector<float>> const& expected)
{
    ASSERT_EQ(actual.size(), expected.size()) << "frame count";
    for (std::size_t f = 0; f < expected.size(); ++f) {
        std::ptrdiff_t const at = firstDifference(actual[f], expected[f]);
        if (at < 0)
            continue;
        auto const i = static_cast<std::size_t>(at);
        if (i < actual[f].size() && i < expected[f].size())
            ADD_FAILURE() << "frame " << f << " value " << at << ": "
                          << std::setprecision(std::numeric_limits<float>::max_digits10) << actual[f][i]
                          << " instead of " << expected[f][i];
        else
            ADD_FAILURE() << "frame " << f << " has " << actual[f].size() << " values instead of "
                          << expected[f].size();
    }
}

} // namespace quorv::testing
