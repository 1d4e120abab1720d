// Compiles the shared real-FFT transforms, path named first, as the baseline implementation.
#define QUORV_PATH baseline
#include "primitives/kernels/RealFftKernels.inl"
