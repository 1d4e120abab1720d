// Creating and deleting processors through the C interface, and what a new one reports.

#include "EngineHelpers.h"
#include "support/AllocationScope.h"
#include "support/ModelFiles.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

namespace quorv::test {
namespace {

using modelwriter::ModelBuilder;

double const nan = std::numeric_limits<double>::quiet_NaN();

// A model file (or a path that is not one), the host's channel count and rate.
struct RefusedCase {
    char const* name;
    std::optional<std::vector<std::uint8_t>> bytes; // none: a path where no file exists
    int hostChannels = 1;
    double hostRate = 48000.0;
};

ModelBuilder modelWith(void (*adjust)(ModelBuilder&))
{
    ModelBuilder model = identityModel();
    adjust(model);
    return model;
}

std::vector<std::uint8_t> bytesWith(void (*adjust)(ModelBuilder&))
{
    return modelWith(adjust).bytes();
}

std::vector<std::uint8_t> truncatedModel()
{
    auto bytes = modelWith([](ModelBuilder& m) { m.addReLU("relu", "input").setOutput("relu"); }).bytes();
    bytes.resize(bytes.size() - 3);
    return bytes;
}

std::vector<RefusedCase> refusedCases()
{
    auto const identity = identityModel().bytes();
    return {
        {"missing_path", std::nullopt},
        {"not_a_model", std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"empty_file", std::vector<std::uint8_t>{}},
        {"ends_early", truncatedModel()},
        {"unknown_type_code_20", bytesWith([](ModelBuilder& m) { m.addRecord("x", 20, {}).setOutput("x"); })},
        {"retired_type_code_10", bytesWith([](ModelBuilder& m) { m.addRecord("x", 10, {}).setOutput("x"); })},
        {"model_rate_0", bytesWith([](ModelBuilder& m) { m.header().sampleRate = 0.0; })},
        {"model_rate_negative", bytesWith([](ModelBuilder& m) { m.header().sampleRate = -48000.0; })},
        {"model_rate_nan", bytesWith([](ModelBuilder& m) { m.header().sampleRate = nan; })},
        {"model_input_channels_0", bytesWith([](ModelBuilder& m) { m.header().inputChannels = 0; })},
        {"model_output_channels_0", bytesWith([](ModelBuilder& m) { m.header().outputChannels = 0; })},
        {"model_input_channels_negative", bytesWith([](ModelBuilder& m) { m.header().inputChannels = -1; })},
        {"model_output_channels_negative", bytesWith([](ModelBuilder& m) { m.header().outputChannels = -3; })},
        {"hop_0", bytesWith([](ModelBuilder& m) { m.header().hopSize = 0; })},
        {"frame_not_power_of_two", bytesWith([](ModelBuilder& m) { m.header().frameSize = 500; })},
        {"frame_below_two_hops", bytesWith([](ModelBuilder& m) { m.header().hopSize = 300; })},
        {"host_channels_0", identity, 0},
        {"host_channels_negative", identity, -2},
        {"host_rate_nan", identity, 1, nan},
        {"host_rate_0", identity, 1, 0.0},
        {"host_rate_negative", identity, 1, -44100.0},
        {"host_rate_infinite", identity, 1, std::numeric_limits<double>::infinity()},
        // 512/128 at 48 kHz: 100 Hz scales the hop to half a sample, 10^12 Hz the frame to 2^34.
        {"host_rate_hop_below_one_sample", identity, 1, 100.0},
        {"host_rate_frame_beyond_32_bits", identity, 1, 1e12},
    };
}

class RefusedModel : public testing::TestWithParam<RefusedCase> {};

// Each is a null handle, never an exception or a crash; the sanitize build shows nothing leaks.
TEST_P(RefusedModel, CreationGivesNull)
{
    RefusedCase const& c = GetParam();
    std::optional<TempModelFile> file;
    std::string path = TempModelFile::uniquePath();
    if (c.bytes) {
        file.emplace(*c.bytes);
        path = file->path();
    }
    QuorvProcessorHandle handle = quorvCreateProcessor(path.c_str(), c.hostChannels, c.hostRate);
    EXPECT_EQ(handle, nullptr);
    quorvDeleteProcessor(handle);
}

INSTANTIATE_TEST_SUITE_P(Engine, RefusedModel, testing::ValuesIn(refusedCases()),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(Creation, NullPathAndDirectoryGiveNull)
{
    EXPECT_EQ(quorvCreateProcessor(nullptr, 1, 48000.0), nullptr);
    auto const directory = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(quorvCreateProcessor(directory.c_str(), 1, 48000.0), nullptr);
}

TEST(Creation, DeleteIgnoresNullAndReleasesPendingAudio)
{
    quorvDeleteProcessor(nullptr);
    auto const file = writeIdentityModel();
    QuorvProcessorHandle handle = quorvCreateProcessor(file.path().c_str(), 1, 48000.0);
    ASSERT_NE(handle, nullptr);
    addPlanar(handle, planarNoise(1, 4096, 1), 0, 4096);
    EXPECT_GT(quorvGetNumOfPendingSamples(handle), 0);
    quorvDeleteProcessor(handle); // the sanitize build reports the queued blocks if they stay
}

TEST(Creation, ModelFileIsNotNeededAfterCreation)
{
    Handle handle;
    {
        auto const file = writeIdentityModel();
        handle = createProcessor(file.path(), 1, 48000.0);
    }
    ASSERT_NE(handle, nullptr);
    auto const input = planarNoise(1, 3000, 2);
    auto const output = processAligned(handle.get(), input, 512);
    for (std::size_t i = 0; i < input[0].size(); ++i)
        ASSERT_NEAR(output[0][i], input[0][i], 1e-4f) << "sample " << i;
}

// More host channels than standard layouts, on a one-channel model: every channel goes
// through the model's mean, so identical channels come back unchanged.
TEST(Creation, TwelveHostChannelsOnAOneChannelModel)
{
    auto const file = writeIdentityModel();
    auto handle = createProcessor(file.path(), 12, 48000.0);
    ASSERT_NE(handle, nullptr);
    auto const mono = planarNoise(1, 2000, 3);
    Planar const input(12, mono[0]);
    auto const output = processAligned(handle.get(), input, 700);
    for (std::size_t c = 0; c < 12; ++c)
        for (std::size_t i = 0; i < mono[0].size(); ++i)
            ASSERT_NEAR(output[c][i], mono[0][i], 1e-4f) << "channel " << c << " sample " << i;
}

// A host's channel count is answered before anything whose size follows it is built: a count the
// processor cannot keep within its memory bound is a null handle at the cost of a one-channel
// creation, however large the count.
TEST(Creation, HugeChannelCountsAreRefusedBeforeAnythingGrowsWithThem)
{
    auto const file = writeIdentityModel();
    AllocationScope oneChannel;
    createProcessor(file.path(), 1, 48000.0);
    std::uint64_t const count = oneChannel.count();
    std::uint64_t const bytes = oneChannel.bytes();
    for (int channels : {1000000, 100000000, INT_MAX}) {
        AllocationScope scope;
        QuorvProcessorHandle handle = quorvCreateProcessor(file.path().c_str(), channels, 48000.0);
        EXPECT_EQ(handle, nullptr) << channels << " channels";
        quorvDeleteProcessor(handle);
        EXPECT_LE(scope.count(), count) << channels << " channels";
        EXPECT_LE(scope.bytes(), bytes) << channels << " channels";
    }
}

// All channels together may keep 2^26 values. Here a channel keeps eight rows of a 1024-sample
// frame and four spectra of 513 bins, each row padded to 64 bytes: 8 * 1024 + 4 * 1040 = 12352
// values, so 2^26 / 12352 = 5433.1 channels fit.
TEST(Creation, ChannelCountsUpToTheMemoryBoundAreServed)
{
    auto const file = writeIdentityModel({48000.0, 1, 1024, 256});
    int const largest = 5433;
    EXPECT_EQ(createProcessor(file.path(), largest + 1, 48000.0), nullptr);
    EXPECT_NE(createProcessor(file.path(), largest, 48000.0), nullptr);
}

struct InfoCase {
    char const* name;
    IdentityShape model; // its channels are the model's input channels
    double hostRate;
    int expectedLatency;    // in host-rate samples
    int outputChannels = 0; // 0: as many as the input
};

class ProcessorInfo : public testing::TestWithParam<InfoCase> {};

// The model's own rate and input channels, and the latency in host samples: frame N and hop H
// are the model's sizes times the smallest power of two not below host rate / model rate,
// and the latency is (C + 3) hops with C = (N - 2H) / 2H when N is at least 3H, else 0.
TEST_P(ProcessorInfo, ReportsModelRateChannelsAndHostLatency)
{
    InfoCase const& c = GetParam();
    ModelBuilder model = identityModel(c.model);
    if (c.outputChannels > 0)
        model.header().outputChannels = static_cast<std::int8_t>(c.outputChannels);
    TempModelFile const file(model);
    auto handle = createProcessor(file.path(), 2, c.hostRate);
    ASSERT_NE(handle, nullptr);
    QuorvProcessorInfo const info = infoOf(handle.get());
    EXPECT_EQ(info.sampleRate, c.model.sampleRate);
    EXPECT_EQ(info.numOfModelChannels, c.model.channels);
    EXPECT_EQ(info.latencyInSamples, c.expectedLatency);
    EXPECT_EQ(infoOf(handle.get()).latencyInSamples, c.expectedLatency) << "asking twice changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ProcessorInfo,
    testing::Values(
        // ratio 3: scale 4, N = 2048, H = 512, C = 1
        InfoCase{"model_16k_on_host_48k", {16000.0, 1, 512, 128}, 48000.0, 2048},
        InfoCase{"two_channel_model", {48000.0, 2, 512, 128}, 48000.0, 512},
        // The input side is reported whatever the output side has.
        InfoCase{"two_in_one_out", {48000.0, 2, 512, 128}, 48000.0, 512, 1},
        InfoCase{"one_in_two_out", {48000.0, 1, 512, 128}, 48000.0, 512, 2},
        InfoCase{"frame_of_two_hops", {48000.0, 1, 256, 128}, 48000.0, 384},
        InfoCase{"frame_of_eight_hops", {48000.0, 1, 1024, 128}, 48000.0, 768},
        InfoCase{"frame_of_3_2_hops", {48000.0, 1, 512, 160}, 48000.0, 480},
        // ratio 1.088: scale 2
        InfoCase{"model_44k1_on_host_48k", {44100.0, 1, 512, 128}, 48000.0, 1024},
        // ratio 0.919: scale 1
        InfoCase{"model_48k_on_host_44k1", {48000.0, 1, 512, 128}, 44100.0, 512},
        // ratio 1/3: scale 1/2, hop 25 -> 12.5 -> 12 (ties to even), N = 32 < 3H
        InfoCase{"model_48k_on_host_16k", {48000.0, 1, 64, 25}, 16000.0, 36}),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorv::test
