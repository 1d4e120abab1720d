// Prints the instruction-set path the library picked on this processor and the fingerprint of a
// model of every layer type streamed through the C interface. CheckEmulatedPaths.cmake runs it
// natively and on emulated older processors: the paths differ, the fingerprints must not.
// It links the library's area archives, the objects the shared library is made of, so that it can
// ask which path was picked; the shared library exports the C functions alone.

#include "RecordedModel.h"
#include "support/ModelFiles.h"
#include "support/StreamHelpers.h"

#include "primitives/InstructionSet.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quorv::test {
namespace {

TEST(PathStream, ModelOfEveryLayerTypeThroughTheCInterface)
{
    std::printf("path: %s\n", isa::name(isa::activePath()));
    // Shown even when a wider instruction than the processor has kills the run.
    std::fflush(stdout);
    TempModelFile const file(recordedModel(Exponentials::included));
    // Emulation is slow: half a second of audio, in blocks of every size.
    Planar const input = planarNoise(2, 24000, 5u);
    Handle const handle = createProcessor(file.path(), 2, 48000.0);
    ASSERT_NE(handle, nullptr);
    Planar const output = streamThrough(handle.get(), input, randomBlockSizes(24000, 699, 1u));
    ASSERT_GT(output.front().size(), 20000u);
    EXPECT_GT(nonzeroSamples(output), 10000);
    std::printf("output: %016llx over %zu samples\n", static_cast<unsigned long long>(fingerprint(output)),
                output.front().size());
}

} // namespace
} // namespace quorv::test
