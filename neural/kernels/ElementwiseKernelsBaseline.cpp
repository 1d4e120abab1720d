// Builds the shared element-wise kernel source for the baseline path.
#define QUORV_PATH baseline
#include "neural/kernels/ElementwiseKernels.inl"
