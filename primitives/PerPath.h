#pragma once

// Declares the same functions once in the namespace of every instruction-set path (baseline,
// avx2, avx512), for a family of fast loops compiled once per path; isa::select picks one.
#define QUORV_DECLARE_FOR_EACH_PATH(...)                                                       \
    namespace baseline {                                                                       \
    __VA_ARGS__                                                                                \
    }                                                                                          \
    namespace avx2 {                                                                           \
    __VA_ARGS__                                                                                \
    }                                                                                          \
    namespace avx512 {                                                                         \
    __VA_ARGS__                                                                                \
    }

// The function of such a family that the active path calls for, as QUORV_SELECT(kernels::matrix,
// dense); where it is used, primitives/InstructionSet.h is included.
#define QUORV_SELECT(family, function)                                                          \
    ::quorv::isa::select(family::baseline::function, family::avx2::function, family::avx512::function)
