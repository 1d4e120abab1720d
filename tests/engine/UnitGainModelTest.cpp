// A model whose gains are exactly 1 (a norm layer with scale 0 and offset 1, applied as complex
// gains): the output is the input sample for sample, for host channel counts above, equal to
// and below the model's. Every host channel carries its own signal, so channels that were mixed
// on the way back would show.

#include "EngineHelpers.h"
#include "support/ModelFiles.h"

#include <string>

namespace quorv::test {
namespace {

using modelwriter::TensorRecord;

modelwriter::ModelBuilder unitGainModel(int channels)
{
    modelwriter::ModelBuilder model = identityModel({48000.0, channels, 512, 128});
    model.header().outputMode = 0;
    model.addNorm("gain", "input", TensorRecord::filled({channels}, 1.0f), TensorRecord::filled({channels}, 0.0f))
        .setOutput("gain");
    return model;
}

struct Channels {
    int model;
    int host;
};

class UnitGain : public testing::TestWithParam<Channels> {};

TEST_P(UnitGain, OutputIsTheInputSampleForSample)
{
    TempModelFile const file(unitGainModel(GetParam().model));
    Handle const handle = createProcessor(file.path(), GetParam().host, 48000.0);
    ASSERT_NE(handle, nullptr);
    Planar const input = planarNoise(GetParam().host, 6000, 40);
    Planar const output = processAligned(handle.get(), input, 333);
    for (std::size_t c = 0; c < input.size(); ++c)
        for (std::size_t i = 0; i < input[c].size(); ++i)
            ASSERT_NEAR(output[c][i], input[c][i], 1e-4f) << "channel " << c << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Engine, UnitGain,
                         testing::Values(Channels{1, 1}, Channels{1, 2}, Channels{1, 6}, Channels{2, 1},
                                         Channels{2, 2}, Channels{2, 6}),
                         [](auto const& info) {
                             return "model" + std::to_string(info.param.model) + "_host"
                                 + std::to_string(info.param.host);
                         });

} // namespace
} // namespace quorv::test
