#pragma once

// Runs a check once on every instruction-set path this processor supports, with that path
// forced, and restores the path chosen at load time afterwards.

#include "primitives/InstructionSet.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorv::testing {

inline std::vector<isa::Path> supportedPaths()
{
    std::vector<isa::Path> paths;
    for (isa::Path const path : isa::allPaths)
        if (isa::supports(path))
            paths.push_back(path);
    return paths;
}

// Forces a path for its lifetime.
class ScopedPath {
public:
    explicit ScopedPath(isa::Path path) : previous_(isa::activePath()) { EXPECT_TRUE(isa::forcePathForTesting(path)); }
    ~ScopedPath() { isa::forcePathForTesting(previous_); }
    ScopedPath(ScopedPath const&) = delete;
    ScopedPath& operator=(ScopedPath const&) = delete;

private:
    isa::Path previous_;
};

template <typename Check>
void forEachPath(Check check)
{
    for (isa::Path const path : supportedPaths()) {
        SCOPED_TRACE(isa::name(path));
        ScopedPath const forced(path);
        check(path);
    }
}

} // namespace quorv::testing
