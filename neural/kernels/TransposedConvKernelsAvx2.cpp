// Builds the transposed convolution scatter kernels for the AVX2 instruction-set path.
#define QUORV_PATH avx2
#include "neural/kernels/TransposedConvKernels.inl"
