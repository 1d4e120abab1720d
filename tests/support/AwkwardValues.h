#pragma once

// Random values for bit-for-bit comparisons of kernels with plain loops: values that show a sum
// started from another value (signed zeros), a term added that should be left out (0 * inf is
// NaN), or an overflow, besides ordinary ones.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace quorv::testing {

// Uniform in [-2, 2), a quarter of them zeros of either sign; with specialEvery > 0, about one
// value in specialEvery is an infinity of either sign, a NaN, a value near the top of the range
// or a subnormal.
inline std::vector<float> awkwardValues(std::size_t count, std::mt19937& generator, int specialEvery)
{
    float const specials[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 3e38f, -3e38f, 1e-40f};
    std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
    std::vector<float> values(count);
    for (float& v : values) {
        v = uniform(generator);
        if (generator() % 4 == 0)
            v = generator() % 2 == 0 ? 0.0f : -0.0f;
        if (specialEvery > 0 && generator() % static_cast<unsigned>(specialEvery) == 0)
            v = specials[generator() % std::size(specials)];
    }
    return values;
}

// awkwardValues (about one in six special), a third of them replaced by any bit pattern (NaNs of
// either sign with payloads, subnormals of either sign) and a third by values uniform in
// [-120, 120): across a clamp to [-10, 10], the exponential's underflow to subnormals and zero,
// and its saturation.
inline std::vector<float> valuesOfEveryKind(std::size_t count, std::mt19937& generator)
{
    std::vector<float> values = awkwardValues(count, generator, 6);
    std::uniform_real_distribution<float> wide(-120.0f, 120.0f);
    for (float& v : values) {
        switch (generator() % 3) {
        case 0:
            v = std::bit_cast<float>(static_cast<std::uint32_t>(generator()));
            break;
        case 1:
            v = wide(generator);
            break;
        default:
            break;
        }
    }
    return values;
}

} // namespace quorv::testing
