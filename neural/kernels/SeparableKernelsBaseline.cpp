// Builds the separable convolution filters for the baseline instruction-set path.
#define QUORV_PATH baseline
#include "neural/kernels/SeparableKernels.inl"
