// Compiles the shared arithmetic kernels, path named first, as the baseline implementation.
#define QUORV_PATH baseline
#include "primitives/kernels/ArithmeticKernels.inl"
