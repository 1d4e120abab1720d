#pragma once

// The weights of a transposed convolution in the layout its scatter loops read (see
// TransposedConvKernels.h).

#include "neural/Tensor.h"

#include <cstdint>

namespace quorv::kernels::transposedconv {

// True when the weights are laid out along positions: one output channel at a width stride of
// 1, 2 or 4.
bool alongPositions(std::int32_t outChannels, std::int32_t widthStride);

// The file's kernel [kT, kF, co, ci] packed, [kT, values per time tap]. Throws
// std::length_error, before allocating, when that would hold more than a whole model may.
Tensor<float> packWeights(Tensor<float> const& weights, std::int32_t widthStride);

} // namespace quorv::kernels::transposedconv
