#pragma once

#include <cstdint>

namespace quorv {

// Kind of a layer: the type code of its model-file record (1 for the output layer). Kept with
// each layer; nothing decides on it.
enum class LayerType : std::int32_t {
    None = 0,
    Output = 1,
    Conv = 2,
    TransposedConv = 3,
    ReLU = 4,
    ELU = 5,
    Sigmoid = 6,
    Norm = 7,
    Fixation = 8,
    Concat = 9,
    LeakyReLU = 12,
    Log = 13,
    Dense = 14,
    SeparableChannelConv = 15,
    PreNorm = 16,
    Softplus = 17,
    Arithmetic = 18,
    SelfAttention = 19,
};

} // namespace quorv
