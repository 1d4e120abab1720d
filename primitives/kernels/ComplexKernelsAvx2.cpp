// Compiles the shared complex-product kernels, path named first, as the AVX2 implementation.
#define QUORV_PATH avx2
#include "primitives/kernels/ComplexKernels.inl"
