#pragma once

// The real FFT of 2 * points values (points a power of two) in CCS packing, unscaled both ways,
// with the bits of KissFFT 131 as Debian builds it (float, -O3 -ffast-math): a complex FFT of
// `points` values made of the even and odd inputs, by radix-4 stages and one radix-2 stage where
// the power of two is odd, then the split into the spectrum of the real input (and the reverse
// for the inverse). Each butterfly does KissFFT's operations in the grouping its optimiser gave
// them; the paths only do many independent butterflies at once.
//
// The stages run on split copies of the data (real parts, imaginary parts). The deep stages,
// whose butterflies lie side by side when the data stays in its input order, run in that order;
// the last one or two stages run on tiles of as many butterfly groups as a vector has lanes,
// transposed as they are loaded, and leave the result in KissFFT's order.
//
// One implementation of the transforms per instruction-set path (see primitives/Simd.h); the
// set-up is shared.

#include "primitives/PerPath.h"

#include <cstddef>

namespace quorv::kernels::realfft {

// Enough for any length an int can count: 2^31 points need fifteen radix-4 stages and one radix-2.
constexpr int maxStages = 16;

struct Stage {
    int radix;    // 4 or 2
    int span;     // butterflies per block in KissFFT's order: the distance between their legs there
    int stride;   // the distance between the legs of one butterfly in the input order
    int twiddles; // where the stage's twiddles start in a direction's table, in floats
};

// Stage 0 is KissFFT's outermost (last computed) stage. The twiddles of a stage are 2 (radix - 1)
// arrays of `span` floats (real, imaginary part for leg 1, then leg 2, ...), indexed by the
// butterfly's position within its block in KissFFT's order.
struct Plan {
    int points;
    int stageCount;
    Stage stages[maxStages];
    int const* inputIndex;          // points entries: where each value of KissFFT's order sits in the input order
    float const* twiddles[2];       // forward, inverse
    float const* splitTwiddles[2];  // forward, inverse: points / 2 real parts, then points / 2 imaginary parts
    float* work;                    // 4 * points floats: two split copies of the data
};

// The last stages take groups of 16 values (4 on the baseline path), a vector's worth of groups
// at a time. Shorter transforms than these fill the wider vectors only in part and run faster on
// the narrower path, with the same bits.
constexpr int fewestPointsForAvx2 = 16 * 8;
constexpr int fewestPointsForAvx512 = 16 * 16;

// Bytes of the arrays that a plan of `points` (a power of two, at least 1) refers to.
std::size_t planBytes(int points);
// Lays out the arrays in `memory` (planBytes(points) bytes, 64-byte aligned) and fills them. Each
// array starts on a 64-byte boundary; in sanitizer builds the bytes after each one are memory the
// program must not touch (see primitives/AddressSanitizer.h).
void buildPlan(Plan& plan, int points, unsigned char* memory);

QUORV_DECLARE_FOR_EACH_PATH(
    // src and dst may be the same array: the input is read in full before the output is written.
    void forward(Plan const& plan, float const* src, float* dst);
    void inverse(Plan const& plan, float const* src, float* dst);
)

} // namespace quorv::kernels::realfft
