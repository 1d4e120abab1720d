// Models whose output trails their input by whole frames, built from convolution layers that
// hand each spectrum's magnitudes back a number of frames later: the latency reported through
// the C interface is what the stream shows, and the output stays aligned with the input.

#include "EngineHelpers.h"
#include "support/ModelFiles.h"
#include "support/StreamHelpers.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace quorv::test {
namespace {

using modelwriter::ConvParams;
using modelwriter::ModelBuilder;
using modelwriter::TensorRecord;

constexpr int hop = 128;

struct DelayCase {
    char const* name;
    std::function<void(ModelBuilder&)> layers;  // ends in a layer named "last"
    int latencyFrames;
};

void PrintTo(DelayCase const& c, std::ostream* out)
{
    *out << c.name;
}

ConvParams params(TensorRecord weights, int timeStride, int delay)
{
    ConvParams p{std::move(weights)};
    p.timeStride = static_cast<std::int8_t>(timeStride);
    p.delay = static_cast<std::int8_t>(delay);
    return p;
}

// Down: every second frame, the previous frame in channel 0 and this one in channel 1. Up: channel 0
// to the first of the two frames it completes, channel 1 to the second.
void stridedStretch(ModelBuilder& m, int convDelay, int transposedDelay)
{
    m.addConv("down", "input", params(TensorRecord{{2, 1, 1, 2}, {1, 0, 0, 1}}, 2, convDelay));
    m.addTransposedConv("last", "down", params(TensorRecord{{2, 1, 1, 2}, {1, 0, 0, 1}}, 2, transposedDelay));
}

std::vector<DelayCase> delayCases()
{
    return {
        {"no_delay", [](ModelBuilder& m) { m.addConv("last", "input", params(TensorRecord{{1, 1, 1, 1}, {1}}, 1, 0)); }, 0},
        {"strided_stretch_conv_delay_1", [](ModelBuilder& m) { stridedStretch(m, 1, 0); }, 1},
        {"strided_stretch_transposed_delay_1", [](ModelBuilder& m) { stridedStretch(m, 0, 1); }, 1},
        {"conv_delay_3",
         [](ModelBuilder& m) { m.addConv("last", "input", params(TensorRecord{{4, 1, 1, 1}, {1, 0, 0, 0}}, 1, 3)); },
         3},
    };
}

class DelayingModel : public testing::TestWithParam<DelayCase> {
protected:
    void SetUp() override
    {
        ModelBuilder model = identityModel({48000.0, 1, 4 * hop, hop});
        GetParam().layers(model);
        model.setOutput("last");
        file.emplace(model);
        handle = createProcessor(file->path(), 1, 48000.0);
        ASSERT_NE(handle, nullptr);
    }

    std::optional<TempModelFile> file;
    Handle handle;
};

TEST_P(DelayingModel, ReportsItsFramesInTheLatency)
{
    EXPECT_EQ(infoOf(handle.get()).latencyInSamples, (4 + GetParam().latencyFrames) * hop);
}

// While the host takes nothing, after n input samples exactly max(0, floor(n / H) * H - L + H)
// are pending, L being the reported latency.
TEST_P(DelayingModel, ReleasesOutputAsTheLatencySays)
{
    int const latency = infoOf(handle.get()).latencyInSamples;
    int const total = 3 * latency + 5 * hop;
    auto const input = planarNoise(1, total, 12);
    int fed = 0;
    for (int size : randomBlockSizes(total, hop + 17, 13)) {
        addPlanar(handle.get(), input, fed, size);
        fed += size;
        int const expected = std::max(0, fed / hop * hop - latency + hop);
        ASSERT_EQ(quorvGetNumOfPendingSamples(handle.get()), expected) << "after " << fed << " samples";
    }
}

TEST_P(DelayingModel, OutputIsTheInputSampleForSample)
{
    auto const input = planarNoise(1, 5000, 14);
    auto const output = processAligned(handle.get(), input, 301);
    for (std::size_t i = 0; i < input[0].size(); ++i)
        ASSERT_NEAR(output[0][i], input[0][i], 1e-4f) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Engine, DelayingModel, testing::ValuesIn(delayCases()),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorv::test
