#include "primitives/InstructionSet.h"

#include <atomic>

namespace quorv::isa {

namespace {
// The kit's own state, set at load time; atomic so that a test forcing a path races with nothing.
std::atomic<Path> active{Path::baseline};
} // namespace

Path activePath()
{
    return active.load(std::memory_order_relaxed);
}

bool supports(Path path)
{
    // The library's constructors may run before the compiler runtime has read the processor's
    // features; reading them again is harmless. The runtime also checks that the operating
    // system saves the wide registers.
    __builtin_cpu_init();
    switch (path) {
    case Path::baseline:
        return true;
    case Path::avx2:
        return __builtin_cpu_supports("avx2");
    case Path::avx512:
        // The AVX-512 code uses the foundation with 256-bit forms, byte/word and doubleword/quadword.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
            && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    }
    return false;
}

Path bestPath()
{
    if (supports(Path::avx512))
        return Path::avx512;
    if (supports(Path::avx2))
        return Path::avx2;
    return Path::baseline;
}

char const* name(Path path)
{
    switch (path) {
    case Path::baseline:
        return "baseline";
    case Path::avx2:
        return "avx2";
    case Path::avx512:
        return "avx512";
    }
    return "unknown";
}

void selectBestPath()
{
    active.store(bestPath(), std::memory_order_relaxed);
}

bool forcePathForTesting(Path path)
{
    if (!supports(path))
        return false;
    active.store(path, std::memory_order_relaxed);
    return true;
}

} // namespace quorv::isa
