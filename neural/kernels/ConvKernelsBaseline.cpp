// Builds the shared convolution kernel source for the baseline path.
#define QUORV_PATH baseline
#include "neural/kernels/ConvKernels.inl"
