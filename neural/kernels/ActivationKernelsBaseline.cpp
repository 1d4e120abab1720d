// Builds the shared activation kernel source for the baseline path.
#define QUORV_PATH baseline
#include "neural/kernels/ActivationKernels.inl"
