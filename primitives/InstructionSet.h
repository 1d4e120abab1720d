#pragma once

// The instruction-set path of the kit's fast loops. ippInit picks the widest path the processor
// supports, once, when the library is loaded; every path gives the same bits on every input, so
// the choice only changes speed.

namespace quorv::isa {

enum class Path { baseline, avx2, avx512 };

inline constexpr Path allPaths[] = {Path::baseline, Path::avx2, Path::avx512};

// The path in use; baseline until ippInit has run.
Path activePath();
// True when this processor (and its operating system) can run the path's code.
bool supports(Path path);
// The widest supported path.
Path bestPath();
char const* name(Path path);

// Picks bestPath(); called by ippInit.
void selectBestPath();

// For tests that run every path against plain loops; the shared library does not export it,
// so hosts cannot reach it. Returns false, changing nothing, for a path this processor lacks.
bool forcePathForTesting(Path path);

// The one of three per-path implementations that `path` calls for.
template <typename F>
F* select(Path path, F* baseline, F* avx2, F* avx512)
{
    switch (path) {
    case Path::avx512:
        return avx512;
    case Path::avx2:
        return avx2;
    case Path::baseline:
        break;
    }
    return baseline;
}

// The one that the active path calls for.
template <typename F>
F* select(F* baseline, F* avx2, F* avx512)
{
    return select(activePath(), baseline, avx2, avx512);
}

} // namespace quorv::isa
