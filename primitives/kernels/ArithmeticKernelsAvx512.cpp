// Compiles the shared arithmetic kernels, path named first, as the AVX-512 implementation.
#define QUORV_PATH avx512
#include "primitives/kernels/ArithmeticKernels.inl"
