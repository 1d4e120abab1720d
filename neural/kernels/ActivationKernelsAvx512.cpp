// Builds the shared activation kernel source for the avx512 path.
#define QUORV_PATH avx512
#include "neural/kernels/ActivationKernels.inl"
