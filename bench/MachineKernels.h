#pragma once

// The loops that measure what one core can do, one implementation per instruction-set path (see
// primitives/Simd.h): separate vector multiplies and adds on independent chains, and a sum of a
// large buffer read with vector loads.

#include <cstddef>
#include <cstdint>

// multiplyAdd runs rounds of acc = acc + x * y on each of its independent chains and returns the
// sum of the chains; multiplyAddFlopsPerRound counts one round's operations, a multiply and an add
// as two. readSum sums count values.
#define QUORV_MACHINE_KERNELS                                                                  \
    double multiplyAddFlopsPerRound();                                                         \
    float multiplyAdd(std::int64_t rounds, float seed);                                        \
    float readSum(float const* values, std::size_t count);

namespace quorv::bench::machine {
namespace baseline { QUORV_MACHINE_KERNELS }
namespace avx2 { QUORV_MACHINE_KERNELS }
namespace avx512 { QUORV_MACHINE_KERNELS }
} // namespace quorv::bench::machine

#undef QUORV_MACHINE_KERNELS
