// Compiles the shared machine kernels for the avx512 path.
#define QUORV_PATH avx512
#include "bench/MachineKernels.inl"
