// Compiles the shared complex-product kernels, path named first, as the baseline implementation.
#define QUORV_PATH baseline
#include "primitives/kernels/ComplexKernels.inl"
