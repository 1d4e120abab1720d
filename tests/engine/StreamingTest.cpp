// Feeding, draining and resetting through the C interface: how much output is pending when,
// where it lands in time, and that nothing depends on how the host cuts its blocks.

#include "EngineHelpers.h"
#include "support/ModelFiles.h"
#include "support/StreamHelpers.h"

#include <algorithm>
#include <cmath>

namespace quorv::test {
namespace {

// A model with the host's channel count, the host rate, and the hop H at that rate.
struct Setup {
    char const* name;
    // The model's shape; its channel count is also the host's, since channels() returns it.
    IdentityShape model;
    double hostRate;
    // The smallest power of two not below host rate / model rate scales the model's hop. For 16
    // kHz on 48 kHz the ratio is 3, the scale 4, so H = 4 * 128 = 512. For 48 kHz on 24 kHz the
    // scale is 1/2, so H = 64.
    int hop;
};

// Frames of two, 3.2, four and eight hops, mono and stereo, with the model rate below, equal to
// and above the host's.
std::vector<Setup> setups()
{
    return {
        {"frame_of_four_hops", {48000.0, 1, 512, 128}, 48000.0, 128},
        {"stereo_frame_of_two_hops", {48000.0, 2, 256, 128}, 48000.0, 128},
        {"frame_of_3_2_hops", {48000.0, 1, 512, 160}, 48000.0, 160},
        {"stereo_frame_of_eight_hops", {48000.0, 2, 1024, 128}, 48000.0, 128},
        {"model_16k_on_host_48k", {16000.0, 1, 512, 128, 1025}, 48000.0, 512},
        {"model_48k_on_host_24k", {48000.0, 1, 512, 128}, 24000.0, 64},
    };
}

class Stream : public testing::TestWithParam<Setup> {
protected:
    void SetUp() override
    {
        handle = createProcessor(file.path(), channels(), GetParam().hostRate);
        ASSERT_NE(handle, nullptr);
    }
    int channels() const { return GetParam().model.channels; }

    // A default member initializer, so the file exists before SetUp reads its path. Being declared
    // before handle, it also outlives the processor.
    TempModelFile file = writeIdentityModel(GetParam().model);
    Handle handle;
};

// Nothing is pending until the first whole hop is out; then, while the host takes nothing,
// after n input samples exactly max(0, floor(n / H) * H - L + H) are, L being the reported latency.
TEST_P(Stream, PendingCountFollowsTheLatency)
{
    int const hop = GetParam().hop;
    int const latency = infoOf(handle.get()).latencyInSamples;
    EXPECT_EQ(quorvGetNumOfPendingSamples(handle.get()), 0);
    // Four latencies plus five hops, so the count is checked both before the first output and long
    // after it.
    int const total = 4 * latency + 5 * hop;
    auto const input = planarNoise(channels(), total, 10);
    int fed = 0;
    for (int size : randomBlockSizes(total, 2 * hop + 3, 11)) {
        addPlanar(handle.get(), input, fed, size);
        fed += size;
        // For frame_of_four_hops, L = (1 + 3) * 128 = 512. At n = 400: 384 - 512 + 128 = 0. At n =
        // 512: 512 - 512 + 128 = 128. So the first hop appears once a whole latency has been fed.
        int const expected = std::max(0, fed / hop * hop - latency + hop);
        ASSERT_EQ(quorvGetNumOfPendingSamples(handle.get()), expected) << "after " << fed << " samples";
    }
}

// Through a model that hands every spectrum back, output sample j is input sample j.
TEST_P(Stream, OutputIsTheInputSampleForSample)
{
    auto const input = planarNoise(channels(), 6000, 20);
    // 333 is not a multiple of any setup's hop, so blocks straddle hop boundaries.
    auto const output = processAligned(handle.get(), input, 333);
    for (int c = 0; c < channels(); ++c)
        for (std::size_t i = 0; i < input[0].size(); ++i)
            ASSERT_NEAR(output[c][i], input[c][i], 1e-4f) << "channel " << c << " sample " << i;
}

TEST_P(Stream, ImpulseComesOutAtItsOwnSample)
{
    // The first sample, the second, the last of the first hop, and 1001, which falls inside a hop
    // in every setup.
    for (int at : {0, 1, GetParam().hop - 1, 1001}) {
        // Each position starts from an empty stream, so the previous impulse's output cannot be
        // mistaken for this one.
        quorvResetProcessorState(handle.get());
        auto input = planarSilence(channels(), 2048);
        for (auto& row : input)
            row[static_cast<std::size_t>(at)] = 1.0f;
        auto const output = processAligned(handle.get(), input, 256);
        for (auto const& row : output) {
            // Compared by magnitude, so an inverted or negative peak would still be found. Ties go
            // to the earliest sample.
            auto const peak = std::max_element(row.begin(), row.end(),
                                               [](float a, float b) { return std::fabs(a) < std::fabs(b); });
            EXPECT_EQ(peak - row.begin(), at);
            EXPECT_NEAR(*peak, 1.0f, 1e-4f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, Stream, testing::ValuesIn(setups()),
                         [](auto const& info) { return std::string(info.param.name); });

// Output through a two-channel soft-gate model, compared bit for bit with one reference stream.
class StereoStream : public testing::Test {
protected:
    Handle fresh() const
    {
        auto handle = createProcessor(file.path(), 2, 48000.0);
        EXPECT_NE(handle, nullptr);
        return handle;
    }

    TempModelFile file{softGateModel({48000.0, 2, 512, 128})};
    Planar const input = planarNoise(2, 9000, 30);
    // Built from one 9000-sample block on its own processor. It relies on file and input being
    // declared above it, because members initialize in declaration order.
    Planar const reference = streamThrough(fresh().get(), input, {9000});
};

TEST_F(StereoStream, OutputDoesNotDependOnTheBlockPartition)
{
    // The reference must cover most of the input, or equal streams would prove little.
    ASSERT_GT(reference[0].size(), 7000u);
    // Single samples, one below a hop, exactly a hop, a whole frame, and random sizes both large
    // and small.
    std::vector<std::vector<int>> const partitions = {
        fixedBlockSizes(9000, 1),   fixedBlockSizes(9000, 127), fixedBlockSizes(9000, 128),
        fixedBlockSizes(9000, 512), randomBlockSizes(9000, 700, 1), randomBlockSizes(9000, 50, 2),
    };
    for (auto const& sizes : partitions) {
        auto const output = streamThrough(fresh().get(), input, sizes);
        // Exact equality: the partition may not change a single bit.
        EXPECT_EQ(output, reference) << "first block " << sizes.front();
    }
}

// Both add and both get functions work on the same queues, and interleaved order is
// channel-fastest: any transposition would swap or smear the two different channels.
TEST_F(StereoStream, PlanarAndInterleavedCallsMix)
{
    auto handle = fresh();
    Planar output(2);
    int fed = 0;
    bool planarIn = true;
    bool planarOut = false;
    for (int size : randomBlockSizes(9000, 600, 3)) {
        (planarIn ? addPlanar : addInterleaved)(handle.get(), input, fed, size);
        fed += size;
        planarIn = !planarIn;
        int const pending = quorvGetNumOfPendingSamples(handle.get());
        // A third of what is pending and then the rest. When fewer than three samples are pending,
        // the first take is 0, which the getters serve without effect.
        for (int part : {pending / 3, pending - pending / 3}) {
            (planarOut ? getPlanar : getInterleaved)(handle.get(), output, part);
            planarOut = !planarOut;
        }
    }
    EXPECT_EQ(output, reference);
}

TEST_F(StereoStream, AddOfNoSamplesChangesNothing)
{
    auto handle = fresh();
    addPlanar(handle.get(), input, 0, 4000);
    int const pending = quorvGetNumOfPendingSamples(handle.get());
    for (int count : {0, -5}) {
        addPlanar(handle.get(), input, 0, count);
        // The interleaved helper clamps the count, so it sends 0 in both rounds. The direct call
        // below passes the negative count itself.
        addInterleaved(handle.get(), input, 0, std::max(count, 0));
        quorvAddAudioInterleaved(handle.get(), input[0].data(), count);
        EXPECT_EQ(quorvGetNumOfPendingSamples(handle.get()), pending);
    }
    // Continuing from sample 4000 must rebuild the reference exactly, so the empty adds inserted
    // nothing.
    addPlanar(handle.get(), input, 4000, 5000);
    Planar output(2);
    getPlanar(handle.get(), output, quorvGetNumOfPendingSamples(handle.get()));
    EXPECT_EQ(output, reference);
}

TEST_F(StereoStream, ResetStartsANewStream)
{
    auto handle = fresh();
    auto const other = planarNoise(2, 5000, 31);
    addPlanar(handle.get(), other, 0, 5000);
    Planar discarded(2);
    // Part of the queue has been taken, so the reset must drop a partly drained queue.
    getPlanar(handle.get(), discarded, 100);
    ASSERT_GT(quorvGetNumOfPendingSamples(handle.get()), 0);

    quorvResetProcessorState(handle.get());
    EXPECT_EQ(quorvGetNumOfPendingSamples(handle.get()), 0);
    float sample = 7.0f;
    float* one[2] = {&sample, &sample};
    // With nothing pending, a request for one sample fails and a request for none succeeds.
    // Neither writes, which the 7 shows.
    EXPECT_FALSE(quorvGetAudio(handle.get(), one, 1));
    EXPECT_TRUE(quorvGetAudio(handle.get(), one, 0));
    EXPECT_EQ(sample, 7.0f);
    EXPECT_EQ(infoOf(handle.get()).latencyInSamples, infoOf(fresh().get()).latencyInSamples);

    // The whole input after a reset must match a fresh processor, so nothing of the other stream
    // survives.
    EXPECT_EQ(streamThrough(handle.get(), input, {9000}), reference);
}

// Requests the getters must refuse or serve without effect, for both of them.
class Getter : public testing::TestWithParam<bool> {
protected:
    // True takes the planar getter. False takes the interleaved one, which writes both channels
    // into left and leaves right unused.
    bool get(QuorvProcessorHandle handle, std::vector<float>& left, std::vector<float>& right, int count)
    {
        if (GetParam()) {
            float* pointers[2] = {left.data(), right.data()};
            return quorvGetAudio(handle, pointers, count);
        }
        return quorvGetAudioInterleaved(handle, left.data(), count); // left holds both channels here
    }
};

TEST_P(Getter, TakesExactlyWhatIsPendingOrNothing)
{
    auto const file = writeIdentityModel({48000.0, 2, 512, 128});
    auto handle = createProcessor(file.path(), 2, 48000.0);
    ASSERT_NE(handle, nullptr);
    float const untouched = -123.0f;
    auto const expectUntouched = [&](std::vector<float> const& buffer) {
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [&](float v) { return v == untouched; }));
    };

    // 8192 floats leave room for interleaved output: 3000 samples with L = 512 leave 2944 - 512 +
    // 128 = 2560 pending, which needs 5120 slots.
    std::vector<float> left(8192, untouched);
    std::vector<float> right(8192, untouched);
    EXPECT_FALSE(get(handle.get(), left, right, 1)) << "nothing pending yet";
    EXPECT_TRUE(get(handle.get(), left, right, 0));

    auto const input = planarNoise(2, 3000, 40);
    addPlanar(handle.get(), input, 0, 3000);
    int const pending = quorvGetNumOfPendingSamples(handle.get());
    ASSERT_GT(pending, 0);
    // Over-asking by one and negative counts are refused; only 0 succeeds. None of them may write
    // or consume anything.
    for (int count : {pending + 1, -1, -pending, 0})
        EXPECT_EQ(get(handle.get(), left, right, count), count == 0) << count;
    expectUntouched(left);
    expectUntouched(right);
    EXPECT_EQ(quorvGetNumOfPendingSamples(handle.get()), pending);

    ASSERT_TRUE(get(handle.get(), left, right, pending));
    EXPECT_EQ(quorvGetNumOfPendingSamples(handle.get()), 0);
    for (int i = 0; i < pending; ++i) {
        auto const index = static_cast<std::size_t>(i);
        float const l = GetParam() ? left[index] : left[2 * index];
        float const r = GetParam() ? right[index] : left[2 * index + 1];
        ASSERT_NEAR(l, input[0][index], 1e-4f) << i;
        ASSERT_NEAR(r, input[1][index], 1e-4f) << i;
    }
    // The first slot past the request: index pending when planar, 2 * pending when interleaved.
    float const* after = GetParam() ? left.data() + pending : left.data() + 2 * pending;
    EXPECT_EQ(*after, untouched) << "wrote past the request";
}

INSTANTIATE_TEST_SUITE_P(Engine, Getter, testing::Values(true, false),
                         [](auto const& info) { return std::string(info.param ? "planar" : "interleaved"); });

} // namespace
} // namespace quorv::test
