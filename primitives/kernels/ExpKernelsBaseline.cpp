// Compiles the shared exponential kernel, path named first, as the baseline implementation.
#define QUORV_PATH baseline
#include "primitives/kernels/ExpKernels.inl"
