#pragma once

// The loops that measure what one core can do, one implementation per instruction-set path (see
// primitives/Simd.h): separate vector multiplies and adds on independent chains, and a sum of a
// large buffer read with vector loads.

#include "primitives/PerPath.h"

#include <cstddef>
#include <cstdint>

// multiplyAdd runs rounds of acc = acc + x * y on each of its independent chains and returns the
// sum of the chains; multiplyAddFlopsPerRound counts one round's operations, a multiply and an add
// as two. readSum sums count values.
namespace quorv::bench::machine {

QUORV_DECLARE_FOR_EACH_PATH(
    double multiplyAddFlopsPerRound();
    float multiplyAdd(std::int64_t rounds, float seed);
    float readSum(float const* values, std::size_t count);
)

} // namespace quorv::bench::machine
