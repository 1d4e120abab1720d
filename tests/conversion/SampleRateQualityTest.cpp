#include "ResamplingHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <random>
#include <vector>

namespace quorv {
namespace {

using namespace quorv::testing;

constexpr double amplitude = 0.5;

// A converter of good quality: 4 ms filters, cut-off at 95 % of the lower Nyquist frequency.
std::unique_ptr<SampleRateConversion> makeConverter(double inRate, double outRate, bool interpolate = true)
{
    auto converter = std::make_unique<SampleRateConversion>(4.0f, 95.0f, 256, interpolate);
    EXPECT_TRUE(converter->setFormat(formatOf(1, inRate), formatOf(1, outRate)));
    return converter;
}

// 0.1 s of a sine at the input rate, resampled; the outputs whose filters still reach into the
// silence before the stream are dropped.
std::vector<float> steadyOutput(SampleRateConversion& converter, double inRate, double outRate, double frequency)
{
    std::vector<float> const out = resample(converter, sine(frequency, inRate, int(inRate / 10), amplitude));
    auto const settled = std::size_t(std::ceil(converter.getTapCount() * outRate / inRate));
    return slice(out, settled, out.size());
}

struct PassbandCase {
    double inRate;
    double outRate;
    double frequency;
    bool interpolate;
    double minimumDb; // measured value less a margin
};

class Passband : public ::testing::TestWithParam<PassbandCase> {};

// Output sample n must be the sine at time n / outRate: same amplitude, same phase.
TEST_P(Passband, SineMatchesTheIdealSineAtTheNewRate)
{
    PassbandCase const c = GetParam();
    auto const converter = makeConverter(c.inRate, c.outRate, c.interpolate);
    std::vector<float> const out = steadyOutput(*converter, c.inRate, c.outRate, c.frequency);
    ASSERT_GT(out.size(), 1000u);

    auto const first = std::size_t(std::ceil(converter->getTapCount() * c.outRate / c.inRate));
    double signal = 0.0;
    double error = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        double const t = double(first + i) / c.outRate;
        double const ideal = amplitude * std::sin(2.0 * std::numbers::pi * c.frequency * t);
        signal += ideal * ideal;
        error += (out[i] - ideal) * (out[i] - ideal);
    }
    double const ratioDb = 10.0 * std::log10(signal / error);
    RecordProperty("signalToErrorDb", std::to_string(ratioDb));
    EXPECT_GE(ratioDb, c.minimumDb) << c.inRate << " -> " << c.outRate << " Hz at " << c.frequency << " Hz";
}

// Interpolation between phases leaves the output near the float's own precision in the
// passband; without it the 1/256-sample grid of read positions limits the ratio.
INSTANTIATE_TEST_SUITE_P(
    CommonRates, Passband,
    ::testing::Values(PassbandCase{48000, 44100, 1000, true, 130},  // measured 148.0
                      PassbandCase{48000, 44100, 11025, true, 100}, // 110.7
                      PassbandCase{48000, 44100, 17640, true, 95},  // 102.6
                      PassbandCase{48000, 44100, 19845, true, 45},  // 51.0, near the cut-off
                      PassbandCase{44100, 48000, 1000, true, 130},  // 149.1
                      PassbandCase{44100, 48000, 11025, true, 100}, // 109.3
                      PassbandCase{44100, 48000, 17640, true, 95},  // 101.1
                      PassbandCase{44100, 48000, 19845, true, 45},  // 50.9
                      PassbandCase{48000, 16000, 1000, true, 135},  // 153.1
                      PassbandCase{48000, 16000, 3000, true, 130},  // 148.6
                      PassbandCase{48000, 16000, 6400, true, 50},   // 57.8
                      PassbandCase{48000, 44100, 1000, false, 62},  // 70.6
                      PassbandCase{44100, 48000, 1000, false, 62})); // 69.6

struct StopbandCase {
    double inRate;
    double outRate;
    double frequency; // above the output's Nyquist frequency
    double maximumDb; // output power relative to the input sine's
};

class Stopband : public ::testing::TestWithParam<StopbandCase> {};

TEST_P(Stopband, ToneAboveTheNewNyquistFrequencyIsRemoved)
{
    StopbandCase const c = GetParam();
    auto const converter = makeConverter(c.inRate, c.outRate);
    std::vector<float> const out = steadyOutput(*converter, c.inRate, c.outRate, c.frequency);
    ASSERT_GT(out.size(), 1000u);

    double power = 0.0;
    for (float v : out)
        power += double(v) * v;
    power /= double(out.size());
    double const gainDb = 10.0 * std::log10(power / (amplitude * amplitude / 2.0));
    RecordProperty("gainDb", std::to_string(gainDb));
    EXPECT_LE(gainDb, c.maximumDb) << c.inRate << " -> " << c.outRate << " Hz at " << c.frequency << " Hz";
}

INSTANTIATE_TEST_SUITE_P(CommonRates, Stopband,
                         ::testing::Values(StopbandCase{48000, 44100, 23000, -120},  // measured -136.1
                                           StopbandCase{48000, 16000, 9000, -65},    // -73.3
                                           StopbandCase{48000, 16000, 12000, -140},  // -167.1
                                           StopbandCase{48000, 16000, 20000, -140})); // -161.1

struct SplitCase {
    double inRate;
    double outRate;
    bool interpolate;
    float tolerance;
};

class BlockSplit : public ::testing::TestWithParam<SplitCase> {};

// The read position keeps only its fraction between blocks, so its rounding differs with the
// split: with interpolation that moves a sample by a few units in the last place. Ratios whose
// read positions are exact give identical output. (Without interpolation a fractional ratio may
// land a position exactly on a phase boundary, where the rounding picks either phase.)
TEST_P(BlockSplit, OutputDoesNotDependOnHowTheInputIsSplit)
{
    SplitCase const c = GetParam();
    std::vector<float> const input = noise(3000, 7);
    auto const whole = makeConverter(c.inRate, c.outRate, c.interpolate);
    std::vector<float> const reference = resample(*whole, input);
    ASSERT_GT(reference.size(), 400u);

    std::vector<int> randomSizes;
    std::mt19937 generator(11);
    std::uniform_int_distribution<int> size(1, 500);
    for (int i = 0; i < 40; ++i)
        randomSizes.push_back(size(generator));

    for (std::vector<int> const& sizes : {std::vector<int>{1}, std::vector<int>{7, 300, 1, 64}, randomSizes}) {
        auto const split = makeConverter(c.inRate, c.outRate, c.interpolate);
        std::vector<float> const out = resample(*split, input, sizes);
        // Each call's count ignores the carried fraction, so the last sample may come one call later.
        ASSERT_LE(std::max(out.size(), reference.size()) - std::min(out.size(), reference.size()), 1u);
        std::size_t const common = std::min(out.size(), reference.size());
        for (std::size_t i = 0; i < common; ++i)
            ASSERT_NEAR(out[i], reference[i], c.tolerance) << "sample " << i << " of blocks " << sizes.front();
    }
}

INSTANTIATE_TEST_SUITE_P(CommonRates, BlockSplit,
                         ::testing::Values(SplitCase{48000, 48000, false, 0.0f},
                                           SplitCase{48000, 16000, false, 0.0f},
                                           SplitCase{22050, 44100, false, 0.0f},
                                           SplitCase{48000, 44100, true, 0x1p-22f},
                                           SplitCase{44100, 48000, true, 0x1p-22f},
                                           SplitCase{44100, 8000, true, 0x1p-22f}));

// Channels are filtered apart: a stereo stream gives what two mono streams give.
TEST(SampleRateStreams, ChannelsAreConvertedIndependently)
{
    std::vector<float> const left = noise(2000, 3);
    std::vector<float> const right = sine(3000.0, 48000.0, 2000, amplitude);
    SampleRateConversion stereo(4.0f, 95.0f, 256, true);
    ASSERT_TRUE(stereo.setFormat(formatOf(2, 48000), formatOf(2, 44100)));
    Signal32 const out = stereo.process(signalOf({left, right}));

    auto const mono = makeConverter(48000, 44100);
    EXPECT_EQ(rowOf(out, 0), resample(*mono, left));
    mono->reset();
    EXPECT_EQ(rowOf(out, 1), resample(*mono, right));
}

} // namespace
} // namespace quorv
