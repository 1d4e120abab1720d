// Handles share nothing: two used at once from two threads give what each gives alone.

#include "EngineHelpers.h"
#include "support/ModelFiles.h"
#include "support/StreamHelpers.h"

#include <thread>

namespace quorv::test {
namespace {

TEST(Threads, TwoHandlesAtOnceMatchOneAfterTheOther)
{
    TempModelFile const file(softGateModel({48000.0, 2, 512, 128}));

    // Each handle gets its own noise and its own block sizes, so a handle that picked up the
    // other's state would change at least one output.
    Planar const inputs[2] = {planarNoise(2, 20000, 50), planarNoise(2, 20000, 51)};
    std::vector<int> const sizes[2] = {randomBlockSizes(20000, 400, 52), randomBlockSizes(20000, 900, 53)};
    auto const run = [&](int which) {
        auto handle = createProcessor(file.path(), 2, 48000.0);
        // A handle that fails to be created gives an empty result, which the assertion below
        // catches.
        return handle ? streamThrough(handle.get(), inputs[which], sizes[which]) : Planar{};
    };

    Planar const alone[2] = {run(0), run(1)};
    ASSERT_FALSE(alone[0].empty());
    ASSERT_GT(alone[0][0].size(), 19000u);

    Planar together[2];
    // Each thread writes only its own slot, and both are joined before the slots are compared.
    std::thread first([&] { together[0] = run(0); });
    std::thread second([&] { together[1] = run(1); });
    first.join();
    second.join();
    EXPECT_EQ(together[0], alone[0]);
    EXPECT_EQ(together[1], alone[1]);
}

} // namespace
} // namespace quorv::test
