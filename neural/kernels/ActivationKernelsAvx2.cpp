// Builds the shared activation kernel source for the avx2 path.
#define QUORV_PATH avx2
#include "neural/kernels/ActivationKernels.inl"
