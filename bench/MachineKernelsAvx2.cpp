// Compiles the shared machine kernels for the avx2 path.
#define QUORV_PATH avx2
#include "bench/MachineKernels.inl"
