// Builds the shared matrix kernel source for the baseline path.
#define QUORV_PATH baseline
#include "neural/kernels/MatrixKernels.inl"
