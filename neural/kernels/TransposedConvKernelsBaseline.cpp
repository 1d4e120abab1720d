// Builds the transposed convolution scatter kernels for the baseline instruction-set path.
#define QUORV_PATH baseline
#include "neural/kernels/TransposedConvKernels.inl"
