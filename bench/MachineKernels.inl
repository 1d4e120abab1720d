// The measuring loops, included once per instruction-set path with QUORV_PATH naming the path's
// namespace.

#include "bench/MachineKernels.h"
#include "primitives/Simd.h"

namespace quorv::bench::machine::QUORV_PATH {

namespace {

using simd::Floats;
using simd::lanes;

// Independent chains enough to keep two multiply and two add pipes busy through latencies of up
// to three cycles (six of each in flight) and more, within the path's vector registers: 16 below
// AVX-512 (7 accumulators, 7 inputs and the factor), 32 with it.
constexpr int chains = lanes == 16 ? 12 : 7;

// Accumulators of the read loop: more than enough to hide the add latency behind the loads.
constexpr int sums = 8;

float laneSum(Floats v)
{
    float sum = 0.0f;
    for (int i = 0; i < lanes; ++i)
        sum += v[i];
    return sum;
}

} // namespace

double multiplyAddFlopsPerRound()
{
    return 2.0 * chains * lanes;
}

float multiplyAdd(std::int64_t rounds, float seed)
{
    Floats x[chains];
    Floats acc[chains];
    for (int c = 0; c < chains; ++c) {
        x[c] = simd::broadcast(seed + static_cast<float>(c));
        acc[c] = Floats{};
    }
    Floats y = simd::broadcast(1.0f);
    for (std::int64_t r = 0; r < rounds; ++r) {
        // The factor becomes a value the compiler cannot see in every round, so that it neither
        // drops the products nor moves them out of the loop.
        y = simd::rounded(y);
#pragma GCC unroll 16
        for (int c = 0; c < chains; ++c)
            acc[c] = acc[c] + x[c] * y;
    }
    Floats total{};
    for (int c = 0; c < chains; ++c)
        total = total + acc[c];
    return laneSum(total);
}

float readSum(float const* values, std::size_t count)
{
    constexpr std::size_t step = static_cast<std::size_t>(sums) * lanes;
    Floats acc[sums] = {};
    std::size_t i = 0;
    for (; i + step <= count; i += step) {
#pragma GCC unroll 8
        for (int s = 0; s < sums; ++s)
            acc[s] = acc[s] + simd::load(values + i + static_cast<std::size_t>(s) * lanes);
    }
    float sum = 0.0f;
    for (; i < count; ++i)
        sum += values[i];
    for (int s = 0; s < sums; ++s)
        sum += laneSum(acc[s]);
    return sum;
}

} // namespace quorv::bench::machine::QUORV_PATH
