/*
 * Unit tests for SampleRateConversion, driven through the resampling harness. Each converter is
 * built with a filter length in milliseconds, a cut-off in percent, a phase count and an
 * interpolation flag, and must get a successful setFormat before process yields anything. The
 * EqualRates fixture converts stereo 1000 Hz to 1000 Hz, so output should be the input delayed
 * exactly; ramps with a distinct value per sample let bit-exact comparisons show which input
 * sample came out where. The other tests check tap count, latency, filter bank shape, identity
 * phase and the refusal of bad formats, rates and parameters.
 */
#include "ResamplingHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace quorv {
namespace {

using namespace quorv::testing;

// Builds start, start + step, start + 2 step, ...; for example ramp(3, 5, 1) gives {5, 6, 7}.
std::vector<float> ramp(int count, float start, float step)
{
    std::vector<float> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = start + step * float(i);
    return v;
}

// At 1000 Hz a filter of 10 ms has 10 taps: half a filter of 5 zeros primes the queue.
class EqualRates : public ::testing::Test {
protected:
    // An ASSERT inside SetUp stops the test body from running when setFormat fails.
    void SetUp() override { ASSERT_TRUE(converter.setFormat(formatOf(2, 1000), formatOf(2, 1000))); }

    // The left row counts up from start and the right row counts down from -start - 0.5, so no
    // value appears in both rows and swapped channels would show; stereoBlock(2, 3) gives {2, 3,
    // 4} and {-2.5, -3.5, -4.5}.
    Signal32 stereoBlock(int start, int count)
    {
        return signalOf({ramp(count, float(start), 1.0f), ramp(count, -float(start) - 0.5f, -1.0f)});
    }

    // Passes only when out holds, bit for bit, samples start to start + count - 1 of the endless
    // stereo ramp.
    void expectStereoSamples(Signal32 const& out, int start, int count)
    {
        ASSERT_EQ(out.channels, 2);
        EXPECT_EQ(rowOf(out, 0), ramp(count, float(start), 1.0f));
        EXPECT_EQ(rowOf(out, 1), ramp(count, -float(start) - 0.5f, -1.0f));
    }

    SampleRateConversion converter{10.0f, 100.0f, 16, true};
};

TEST_F(EqualRates, SamplesPassThroughUnchangedBehindTheQueue)
{
    // Latency 6 is taps + 1 - taps / 2 = 10 + 1 - 5, so 100 samples in give 94 out, and the next
    // 100 give 100 continuing at sample 94.
    EXPECT_EQ(converter.getTapCount(), 10);
    EXPECT_EQ(converter.getLatency(), 6);
    expectStereoSamples(converter.process(stereoBlock(0, 100)), 0, 94);
    expectStereoSamples(converter.process(stereoBlock(100, 100)), 94, 100);
}

TEST_F(EqualRates, ShortFirstBlockIsHeldBackUntilLaterBlocks)
{
    for (int first = 1; first <= 7; ++first) {
        // Resetting at the top of each round gives every first block a freshly primed queue.
        converter.reset();
        Signal32 const held = converter.process(stereoBlock(0, first));
        // Six samples are always kept back: five to fill the filter, one for interpolation.
        EXPECT_EQ(held.length, std::max(first - 6, 0)) << "first block of " << first;
        Signal32 const later = converter.process(stereoBlock(first, 100));
        // Held and later output together cover first + 100 - 6 samples; for first = 7 the first
        // call returns sample 0 and the second continues at sample 1.
        expectStereoSamples(later, held.length, first + 100 - 6 - held.length);
    }
}

TEST_F(EqualRates, EmptyBlockChangesNothing)
{
    converter.process(stereoBlock(0, 30));
    std::int64_t const queued = converter.getInputQueue().totalSamples;
    // Default-constructed, two channels of length zero, and no channels at all: each must return
    // an output with no data.
    for (Signal32 const& empty : {Signal32(), Signal32(2, 0), Signal32(0, 0)}) {
        Signal32 const out = converter.process(empty);
        EXPECT_EQ(out.length, 0);
        EXPECT_EQ(out.data, nullptr);
    }
    EXPECT_EQ(converter.getInputQueue().totalSamples, queued);
    // The 30 samples given earlier brought out 24, so the next block must continue exactly at
    // sample 24.
    expectStereoSamples(converter.process(stereoBlock(30, 50)), 24, 50);
}

TEST_F(EqualRates, BlockOfAnotherChannelCountIsRefusedAndTheStreamGoesOn)
{
    converter.process(stereoBlock(0, 30));
    SignalQueue<Signal32> const before = converter.getInputQueue();
    for (int channels : {1, 3}) {
        // Mono and three-channel blocks of constant 0.25 must be refused without touching the
        // queued stereo samples.
        Signal32 const refused = converter.process(Signal32(channels, 40, 0.25f));
        EXPECT_EQ(refused.length, 0) << channels << " channels";
        EXPECT_EQ(converter.getInputQueue().totalSamples, before.totalSamples);
        EXPECT_EQ(converter.getInputQueue().channels, 2);
    }
    expectStereoSamples(converter.process(stereoBlock(30, 50)), 24, 50);
}

TEST_F(EqualRates, ResetPrimesHalfAFilterOfZeros)
{
    converter.process(stereoBlock(0, 30));
    converter.reset();
    // Reset leaves exactly 5 zeros (half of 10 taps) on two channels and a read position of 0, and
    // the stream then restarts at sample 0 with nothing left from before.
    SignalQueue<Signal32> queue = converter.getInputQueue();
    ASSERT_EQ(queue.totalSamples, 5);
    ASSERT_EQ(queue.channels, 2);
    Signal32 const primed = queue.peek(5);
    EXPECT_EQ(rowOf(primed, 0), std::vector<float>(5, 0.0f));
    EXPECT_EQ(rowOf(primed, 1), std::vector<float>(5, 0.0f));
    EXPECT_EQ(converter.getReadPosition(), 0.0);
    expectStereoSamples(converter.process(stereoBlock(0, 100)), 0, 94);
}

// Nothing is inserted ahead of the output: an impulse comes out at its own position, for odd
// and even tap counts alike.
TEST(SampleRateConversion, ImpulseComesOutAtItsOwnPosition)
{
    // The input impulse at index 1000 belongs at output index 1000 × outRate / 1000; 10 and 11 ms
    // give 10 and 11 taps.
    struct Case {
        float filterLengthMs;
        double outRate;
        int impulseOut; // input impulse at 1000
    } const cases[] = {{10.0f, 1000, 1000}, {11.0f, 1000, 1000}, {10.0f, 2000, 2000}, {11.0f, 2000, 2000}};
    for (Case const& c : cases) {
        SampleRateConversion converter(c.filterLengthMs, 100.0f, 16, true);
        ASSERT_TRUE(converter.setFormat(formatOf(1, 1000), formatOf(1, c.outRate)));
        std::vector<float> input(3000, 0.0f);
        input[1000] = 1.0f;
        // Blocks of 7 make the impulse cross block boundaries; the exact 1.0 checks it arrives
        // undiluted.
        std::vector<float> const out = resample(converter, input, {7});
        ASSERT_GT(out.size(), std::size_t(c.impulseOut));
        EXPECT_EQ(out[c.impulseOut], 1.0f) << converter.getTapCount() << " taps to " << c.outRate << " Hz";
    }
}

// getLatency zeros after the last sample bring out every output at or before it (down-sampling
// by r may need ceil(r) - 1 more); at equal rates one zero fewer leaves the last sample in.
TEST(SampleRateConversion, LatencyZerosBringOutTheLastSample)
{
    // Taps follow length × input rate, rounded: 0.1 ms at 48000 Hz is 4.8, giving 5, and at 44100
    // Hz 4.41, giving 4; 10.5 ms at 2000 Hz is exactly 21.
    struct Case {
        float filterLengthMs;
        double inRate;
        double outRate;
        int phaseCount;
        int taps;
    } const cases[] = {
        {10.0f, 1000, 1000, 16, 10},  {11.0f, 1000, 1000, 16, 11}, {11.0f, 1000, 2000, 16, 11},
        {0.125f, 8000, 44100, 2, 1},  {0.1f, 48000, 44100, 64, 5}, {0.1f, 44100, 48000, 64, 4},
        {10.5f, 2000, 1000, 16, 21},  {11.0f, 2000, 1000, 16, 22},
    };
    int const length = 3001;
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.taps << " taps, " << c.inRate << " -> " << c.outRate << " Hz");
        SampleRateConversion converter(c.filterLengthMs, 100.0f, c.phaseCount, true);
        ASSERT_TRUE(converter.setFormat(formatOf(1, c.inRate), formatOf(1, c.outRate)));
        ASSERT_EQ(converter.getTapCount(), c.taps);
        // With integer division: 10 taps give 6, 11 give 7, 1 gives 2, 21 give 12.
        EXPECT_EQ(converter.getLatency(), c.taps + 1 - c.taps / 2);

        double const step = c.inRate / c.outRate;
        // Step is input samples per output; 2000 to 1000 Hz gives step 2 and one extra zero, 48000
        // to 44100 Hz gives about 1.088, ceil 2, again one extra.
        int const extra = step > 1.0 ? int(std::ceil(step)) - 1 : 0;
        std::vector<float> input = noise(length, 3);
        input.resize(std::size_t(length + converter.getLatency() + extra), 0.0f);
        // Counts outputs n with n × step ≤ length - 1: 3001 at equal rates, floor(3000 / 2) + 1 =
        // 1501 for step 2.
        std::size_t const upToLast = std::size_t(std::floor((length - 1) / step)) + 1;
        EXPECT_GE(resample(converter, input, {7}).size(), upToLast);

        if (step == 1.0) {
            converter.reset();
            // One padding zero fewer must leave the last noise sample queued, so exactly 3000
            // outputs appear.
            input.pop_back();
            EXPECT_EQ(resample(converter, input, {7}).size(), std::size_t(length - 1));
        }
    }
}

// A filter length that rounds to no tap at the input rate would leave the step reading past
// the queue; one tap is the smallest bank.
TEST(SampleRateConversion, FilterLengthRoundingToNoTapIsRefused)
{
    // A refused format must leave latency 0 and produce nothing, yet the same converter accepts a
    // later format with taps (0.05 ms at 48000 Hz is 2.4).
    for (float lengthMs : {0.05f, 0.0625f}) { // 0.4 and 0.5 taps at 8000 Hz
        SampleRateConversion converter(lengthMs, 100.0f, 2, true);
        EXPECT_FALSE(converter.setFormat(formatOf(1, 8000), formatOf(1, 44100))) << lengthMs << " ms";
        EXPECT_EQ(converter.getLatency(), 0);
        EXPECT_EQ(resample(converter, noise(300, 4), {7}).size(), 0u);
        // At a higher input rate the same length has taps.
        EXPECT_TRUE(converter.setFormat(formatOf(1, 48000), formatOf(1, 48000))) << lengthMs << " ms";
    }
}

TEST(SampleRateConversion, TapCountFollowsFilterLengthAndInputRate)
{
    // 2 ms at 48000 Hz is 96 taps; latency is 96 + 1 - 48 = 49.
    SampleRateConversion converter(2.0f, 95.0f, 64, true);
    ASSERT_TRUE(converter.setFormat(formatOf(1, 48000), formatOf(1, 44100)));
    EXPECT_EQ(converter.getTapCount(), 96);
    EXPECT_EQ(converter.getLatency(), 49);
    Signal64 const bank = converter.getFilterBank();
    // One row of doubles per phase, each row as long as the tap count.
    EXPECT_EQ(bank.channels, 64);
    EXPECT_EQ(bank.length, 96);
}

// A phase whose filter is a pure delay exists only for a cut-off of exactly the full band.
TEST(SampleRateConversion, IdentityPhaseOnlyWhenTheFilterPassesTheWholeInputBand)
{
    struct Case {
        double inRate;
        double outRate;
        float cutoffPercent;
        int identityPhase;
    };
    Case const cases[] = {
        {1000, 2000, 100.0f, 0},   {1000, 1000, 100.0f, 0},  {44100, 48000, 100.0f, 0},
        {1000, 2000, 90.0f, -1},   {2000, 1000, 100.0f, -1}, {48000, 44100, 100.0f, -1},
    };
    for (Case const& c : cases) {
        // Four phases without interpolation; -1 marks that no phase is an identity phase.
        SampleRateConversion converter(20.0f, c.cutoffPercent, 4, false);
        ASSERT_TRUE(converter.setFormat(formatOf(1, c.inRate), formatOf(1, c.outRate)));
        EXPECT_EQ(converter.getIdentityPhase(), c.identityPhase)
            << c.inRate << " -> " << c.outRate << " at " << c.cutoffPercent << " %";
    }
}

// Every phase is the same low-pass, delayed by its fraction of a sample.
TEST(SampleRateConversion, EveryPhasePassesDirectCurrentWithUnitGain)
{
    SampleRateConversion converter(20.0f, 90.0f, 8, false);
    ASSERT_TRUE(converter.setFormat(formatOf(1, 2000), formatOf(1, 1000)));
    Signal64 bank = converter.getFilterBank();
    double* const* rows = bank.getChannelPointers();
    for (int phase = 0; phase < bank.channels; ++phase) {
        // Taps summing to 1 within 1e-3 mean a constant input comes out at the same level through
        // that phase.
        double const sum = std::accumulate(rows[phase], rows[phase] + bank.length, 0.0);
        EXPECT_NEAR(sum, 1.0, 1e-3) << "phase " << phase;
    }
}

TEST(SampleRateConversion, UpsamplingByTwoKeepsEveryInputSampleExactly)
{
    std::vector<float> const input = noise(300, 5);
    for (bool interpolate : {false, true}) {
        SampleRateConversion converter(20.0f, 100.0f, 4, interpolate);
        ASSERT_TRUE(converter.setFormat(formatOf(1, 1000), formatOf(1, 2000)));
        EXPECT_EQ(converter.getIdentityPhase(), 0);
        std::vector<float> const out = resample(converter, input, {37});
        ASSERT_GT(out.size(), 500u);
        // At twice the rate output 2m falls on the instant of input m, so it must equal it bit for
        // bit with or without interpolation.
        for (std::size_t m = 0; 2 * m < out.size(); ++m)
            ASSERT_EQ(out[2 * m], input[m]) << "output " << 2 * m << ", interpolate " << interpolate;
    }
}

TEST(SampleRateConversion, FormatsOfDifferentChannelCountsAreRefused)
{
    SampleRateConversion converter(10.0f, 100.0f, 16, true);
    ASSERT_TRUE(converter.setFormat(formatOf(1, 1000), formatOf(1, 1000)));
    converter.process(signalOf({ramp(20, 1.0f, 1.0f)}));

    // The refused call must leave rates, channel count and the 10-tap bank as they were.
    EXPECT_FALSE(converter.setFormat(formatOf(1, 2000), formatOf(2, 4000)));
    EXPECT_EQ(converter.inputFormat.sampleRate, 1000);
    EXPECT_EQ(converter.outputFormat.getNumChannels(), 1);
    EXPECT_EQ(converter.getTapCount(), 10);
    // The stream goes on where it was: 20 samples in, 14 out, 6 held back.
    EXPECT_EQ(rowOf(converter.process(signalOf({ramp(10, 21.0f, 1.0f)})), 0), ramp(10, 15.0f, 1.0f));

    EXPECT_TRUE(converter.setFormat(formatOf(1, 2000), formatOf(1, 2000)));
    // 20 taps at 2000 Hz, and the queue holds 10, half of them, the same priming reset gives at 10
    // taps.
    EXPECT_EQ(converter.getTapCount(), 20);
    EXPECT_EQ(converter.getInputQueue().totalSamples, 10);
}

TEST(SampleRateConversion, RatesThatAreNotFinitePositiveNumbersAreRefused)
{
    double const bad[] = {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()};
    for (double rate : bad) {
        SampleRateConversion converter(2.0f, 95.0f, 16, true);
        // Each bad rate is refused whether it is the input or the output rate, and no later
        // process call yields samples.
        EXPECT_FALSE(converter.setFormat(formatOf(1, rate), formatOf(1, 48000))) << rate;
        EXPECT_FALSE(converter.setFormat(formatOf(1, 48000), formatOf(1, rate))) << rate;
        EXPECT_EQ(converter.process(signalOf({ramp(200, 0.0f, 0.001f)})).length, 0);
    }
}

TEST(SampleRateConversion, FilterBankTooLargeForOneSignalIsRefused)
{
    // 2^20 phases of 256 taps would need 2 GiB.
    SampleRateConversion converter(256.0f, 95.0f, 1 << 20, true);
    // 256 ms at 1000 Hz gives 256 taps per phase; the refusal leaves latency at 0.
    EXPECT_FALSE(converter.setFormat(formatOf(1, 1000), formatOf(1, 1000)));
    EXPECT_EQ(converter.getLatency(), 0);
}

TEST(SampleRateConversion, ParametersOutsideTheirLimitsAreRejected)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // Counts of zero, -8 and 12 throw, while every count accepted in these tests (1, 2, 4, 8, 16,
    // 64, 256) is a power of two.
    EXPECT_THROW(SampleRateConversion(2.0f, 95.0f, 0, true), std::invalid_argument);
    EXPECT_THROW(SampleRateConversion(2.0f, 95.0f, -8, true), std::invalid_argument);
    EXPECT_THROW(SampleRateConversion(2.0f, 95.0f, 12, true), std::invalid_argument);
    EXPECT_THROW(SampleRateConversion(0.0f, 95.0f, 16, true), std::invalid_argument);
    EXPECT_THROW(SampleRateConversion(-1.0f, 95.0f, 16, true), std::invalid_argument);
    EXPECT_THROW(SampleRateConversion(nan, 95.0f, 16, true), std::invalid_argument);
    EXPECT_NO_THROW(SampleRateConversion(2.0f, 95.0f, 1, false));
}

TEST(SampleRateConversion, NothingIsProducedBeforeTheFormatsAreSet)
{
    // Without a format there is no latency and no output, and reset alone does not make the
    // converter produce.
    SampleRateConversion converter(2.0f, 95.0f, 16, true);
    EXPECT_EQ(converter.getLatency(), 0);
    EXPECT_EQ(converter.process(signalOf({ramp(500, 0.0f, 0.001f)})).length, 0);
    converter.reset();
    EXPECT_EQ(converter.process(signalOf({ramp(500, 0.0f, 0.001f)})).length, 0);
}

} // namespace
} // namespace quorv
