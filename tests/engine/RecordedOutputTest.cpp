// A model of every layer type that uses neither the exponential nor the logarithm, streamed
// through the C interface: its output must keep the bits recorded from the plain-loop build of
// the library, for any partition of the host's blocks. The fast loops may only compute the same
// sums faster, so any change in how a layer or the spectral arithmetic rounds shows here.

#include "RecordedModel.h"
#include "support/ModelFiles.h"
#include "support/StreamHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quorv::test {
namespace {

constexpr std::uint64_t recordedFingerprint = 0x1c7f1939f9698dfdull;

TEST(RecordedOutputTest, ModelWithoutExponentialKeepsTheRecordedBitsForAnyBlockPartition)
{
    TempModelFile const file(recordedModel(Exponentials::leftOut));
    Planar const input = planarNoise(2, 12000, 5u);
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Handle const handle = createProcessor(file.path(), 2, 48000.0);
        ASSERT_NE(handle, nullptr);
        Planar const output = streamThrough(handle.get(), input, randomBlockSizes(12000, 699, seed));
        ASSERT_GT(output.front().size(), 10000u);
        EXPECT_GT(nonzeroSamples(output), 5000);
        EXPECT_EQ(fingerprint(output), recordedFingerprint) << std::hex << "0x" << fingerprint(output);
    }
}

} // namespace
} // namespace quorv::test
