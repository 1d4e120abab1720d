// Compiles the shared machine kernels for the baseline path.
#define QUORV_PATH baseline
#include "bench/MachineKernels.inl"
