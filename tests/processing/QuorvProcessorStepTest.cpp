// The spectral step of the neural spectral processor: channel fitting, model features, mask
// decoding, first-in first-out pairing and the output modes.

#include "QuorvProcessorProbe.h"

#include "support/LayerHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace quorv {
namespace {

using modelwriter::ModelHeader;
using test::binsOf;
using test::headerOf;
using test::loadHeader;
using test::makeFormat;
using test::makeSpectra;
using test::QuorvProcessorProbe;
using test::tensorOf;
using test::withBins;

using Bins = std::vector<std::complex<float>>;
using Frames = std::vector<Tensor<float>>;

// ---------------------------------------------------------------------------------------------
// Channel fitting.

struct Fit {
    // Number of host channels in the spectrum handed to ensureChannelFormat.
    int from;
    // Channel count requested back; when it differs from the source count, every output channel is
    // expected to hold the per-bin mean of the source channels.
    int to;
};

// Google Test calls this overload to print a Fit parameter in failure messages, for example "3 to
// 2".
void PrintTo(Fit const& fit, std::ostream* out)
{
    *out << fit.from << " to " << fit.to;
}

class ChannelFit : public testing::TestWithParam<Fit> {};

// Covers downmixing (2→1, 6→1), upmixing (1→2), an uneven 3→2 fit, and the equal-count cases; the
// generated names read like "6To1".
INSTANTIATE_TEST_SUITE_P(Counts, ChannelFit,
                         testing::Values(Fit{2, 1}, Fit{1, 2}, Fit{3, 2}, Fit{6, 1}, Fit{2, 2}, Fit{1, 1}),
                         [](auto const& info) {
                             return std::to_string(info.param.from) + "To" + std::to_string(info.param.to);
                         });

TEST_P(ChannelFit, AveragesSeveralChannelsToOneAndCopiesOneToMany)
{
    // from and to come from the Fit parameter in declaration order.
    auto const [from, to] = GetParam();
    std::vector<Bins> rows;
    for (int c = 0; c < from; ++c)
        rows.push_back({{0.1f * (c + 1), -0.3f * c}, {1.7f - c, 0.01f * c}, {-2.0f / (c + 3), 5.0f}});
    ComplexSignal32 const signal = makeSpectra(rows);

    ComplexSignal32 const fitted = QuorvProcessor::ensureChannelFormat(signal, to);
    ASSERT_EQ(fitted.channels, to);
    ASSERT_EQ(fitted.length, 3);
    // With equal counts the fitted signal must point at the very same data as the source, not at a
    // copy.
    if (from == to) {
        EXPECT_EQ(fitted.data, signal.data);
        return;
    }
    // Mean in the order the channels stand, scaled by the single-precision reciprocal.
    Bins mean = rows[0];
    if (from >= 2) {
        for (int c = 1; c < from; ++c)
            for (std::size_t b = 0; b < mean.size(); ++b)
                mean[b] += rows[static_cast<std::size_t>(c)][b];
        // Multiplying by a float reciprocal, rather than dividing, reproduces the processor's
        // rounding so EXPECT_EQ can compare exactly; for 3 channels the weight is 1.0f / 3.0f.
        float const weight = 1.0f / static_cast<float>(from);
        for (auto& value : mean)
            value = {value.real() * weight, value.imag() * weight};
    }
    for (int c = 0; c < to; ++c)
        EXPECT_EQ(binsOf(fitted, c), mean) << "channel " << c;
    EXPECT_EQ(binsOf(signal, 0), rows[0]); // the source is untouched
}

// ---------------------------------------------------------------------------------------------
// Features: a layer records the tensor pushed into the model.

class FeatureRecorder {
public:
    // Splices a scripted layer into the model that stores the shape and values of each input
    // tensor; it returns no frames, so nothing is decoded or emitted. The lambda captures this, so
    // the recorder must outlive every process call made while it is installed.
    explicit FeatureRecorder(QuorvProcessorProbe& processor)
    {
        test::splice(processor.model, std::make_shared<test::ScriptedLayer>([this](Tensor<float> const& in) {
                         shape = in.shape;
                         values = test::valuesOf(in);
                         return Frames{};
                     }));
    }

    Tensor<float>::Shape shape;
    std::vector<float> values;
};

// Placed in spectra to show that NaN passes through into the features and to detect feature slots
// that a later push leaves unwritten.
float const kNaN = std::numeric_limits<float>::quiet_NaN();

struct FeatureCase {
    char const* name;
    // Each of the first K bins yields four non-negative features, in this order: positive real,
    // positive imaginary, negative real, negative imaginary. For example, (-0.25, 0.5) gives 0,
    // 0.5, 0.25, 0.
    int complexBins; // K
    // Each bin from K up to L yields its magnitude, so a frame holds F = 4K + (L − K) = 3K + L
    // features.
    int bins;        // L
    int modelChannels;
    std::vector<Bins> spectrum; // one row per host channel
    // Entry i is feature i / channels of channel i % channels; every expected zero must be +0.
    std::vector<float> expected; // [feature][channel], channel fastest
    // Used by ShortSpectrumAfterAFullOne to fill the feature storage with NaN before the shorter
    // spectrum arrives.
    std::vector<Bins> earlier = {}; // stepped first through the same processor, if any
};

void PrintTo(FeatureCase const& featureCase, std::ostream* out)
{
    *out << featureCase.name;
}

class Features : public testing::TestWithParam<FeatureCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, Features,
    testing::Values(
        // F = 9: features 0-3 split bin 0, 4-7 split bin 1, 8 is the magnitude of bin 2.
        FeatureCase{"TwoSplitBinsThenOneMagnitude", 2, 3, 1,
                    {{{1.5f, -2.0f}, {-0.25f, 0.5f}, {3.0f, 4.0f}, {9.0f, 9.0f}}},
                    {1.5f, 0.0f, 0.0f, 2.0f, 0.0f, 0.5f, 0.25f, 0.0f, 5.0f}},
        FeatureCase{"MagnitudesOnly", 0, 4, 1, {{{3, 4}, {-6, 8}, {0, -2}, {5, 12}, {1, 1}}}, {5, 10, 2, 13}},
        FeatureCase{"ChannelIsTheFastestIndex", 1, 2, 2, {{{1, 2}, {3, 4}}, {{-1, -2}, {0, 7}}},
                    {1, 0, 2, 0, 0, 1, 0, 2, 5, 7}},
        FeatureCase{"StereoHostIntoAMonoModelFeedsTheMean", 1, 2, 1, {{{1, 2}, {6, 8}}, {{-3, 2}, {0, 0}}},
                    {0, 2, 1, 0, 5}},
        FeatureCase{"MonoHostIntoAStereoModelFeedsBothChannels", 0, 1, 2, {{{3, 4}}}, {5, 5}},
        // Bins at and beyond the spectrum's end give zeros, split ones included.
        FeatureCase{"SpectrumShorterThanTheSplitBins", 3, 4, 1, {{{1, -1}, {-2, 2}}},
                    {1, 0, 0, 1, 0, 2, 2, 0, 0, 0, 0, 0, 0}},
        FeatureCase{"SpectrumShorterThanTheMagnitudeBins", 0, 5, 1, {{{3, 4}, {0, 1}}}, {5, 1, 0, 0, 0}},
        // The feature storage is reused: every slot past a short spectrum is written, none
        // keeps the NaN a full spectrum left in it.
        FeatureCase{"ShortSpectrumAfterAFullOne", 2, 4, 2, {{{1, -1}}},
                    {1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                    {Bins(4, {kNaN, kNaN})}},
        FeatureCase{"NaNReachesTheFeatures", 1, 2, 1, {{{kNaN, -1.0f}, {kNaN, 0.0f}}}, {kNaN, 0, kNaN, 1, kNaN}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_P(Features, SplitBinsThenMagnitudesPerChannel)
{
    FeatureCase const& fc = GetParam();
    // Host format channels follow the spectrum rows, so they can differ from the model's channels
    // and exercise channel fitting.
    int const hostChannels = static_cast<int>(fc.spectrum.size());
    QuorvProcessorProbe processor;
    ModelHeader header = withBins(headerOf(48000, 512, 128, fc.modelChannels), fc.complexBins, fc.bins);
    ASSERT_TRUE(loadHeader(processor, header));
    ASSERT_TRUE(processor.setFormat(makeFormat(hostChannels, 48000), makeFormat(hostChannels, 48000)));
    // The recorder is built after loading and setting the format, so it splices into the model
    // that process will actually run.
    FeatureRecorder recorder(processor);

    // If every feature is NaN after the earlier push, any zero in the final comparison proves that
    // the slot was rewritten.
    if (!fc.earlier.empty()) {
        processor.process(makeSpectra(fc.earlier));
        ASSERT_EQ(recorder.values.size(), fc.expected.size());
        for (std::size_t i = 0; i < recorder.values.size(); ++i)
            ASSERT_TRUE(std::isnan(recorder.values[i])) << "the earlier spectrum fills feature " << i;
    }
    processor.process(makeSpectra(fc.spectrum));

    // For example, K = 2 and L = 3 give 3·2 + 3 = 9 features, matching the first case.
    int const width = 3 * fc.complexBins + fc.bins;
    // A single push gives one frame of F features by the model's channel count, whatever the host
    // channel count.
    EXPECT_EQ(recorder.shape, (Tensor<float>::Shape{1, width, fc.modelChannels}));
    ASSERT_EQ(recorder.values.size(), fc.expected.size());
    for (std::size_t i = 0; i < fc.expected.size(); ++i) {
        // NaN never compares equal, so NaN entries are checked with isnan instead.
        if (std::isnan(fc.expected[i])) {
            EXPECT_TRUE(std::isnan(recorder.values[i])) << "feature " << i;
        } else {
            EXPECT_EQ(recorder.values[i], fc.expected[i]) << "feature " << i;
            // A zero produced by negating a part (for example, the negative-real feature of a
            // positive real part) must be +0, not −0.
            EXPECT_FALSE(std::signbit(recorder.values[i])) << "feature " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Decoding and pairing: a scripted model hands out chosen output frames.

// A processor with a header of K split and L bins in all, `channels` host channels, and a
// scripted layer in place of the network.
struct ScriptedModel {
    // Builds a processor whose header has K split bins, L bins in all, the chosen output mode and
    // the host channel count on both sides, then replaces the network with the given script. Load
    // and format failures are recorded with EXPECT rather than ASSERT, because a constructor
    // cannot return early.
    ScriptedModel(int complexBins, int bins, int hostChannels, int modelChannels, int outputMode,
                  test::ScriptedLayer::Script script)
    {
        ModelHeader header = withBins(headerOf(48000, 512, 128, modelChannels), complexBins, bins);
        // The mode is stored as a signed byte, which lets the pairing test pass -1.
        header.outputMode = static_cast<std::int8_t>(outputMode);
        EXPECT_TRUE(loadHeader(processor, header));
        EXPECT_TRUE(processor.setFormat(makeFormat(hostChannels, 48000), makeFormat(hostChannels, 48000)));
        test::splice(processor.model, std::make_shared<test::ScriptedLayer>(std::move(script)));
    }

    QuorvProcessorProbe processor;
};

// Spectra of value (1, 0) everywhere: in output mode 0 the result is the mask itself.
ComplexSignal32 unitSpectra(int channels, int bins)
{
    Bins const row(static_cast<std::size_t>(bins), {1.0f, 0.0f});
    return makeSpectra(std::vector<Bins>(static_cast<std::size_t>(channels), row));
}

// Next value of the running gain above the model's bins.
float smoothed(float running, std::complex<float> gain)
{
    // One step of the exponential average of the gain magnitude: 98% of the running value plus 2%
    // of |gain|.
    return 0.98f * running + 0.02f * std::hypotf(gain.real(), gain.imag());
}

TEST(QuorvProcessorDecoding, SplitBinsGiveComplexGainsAndTheRestFollowsTheRunningMagnitude)
{
    // K = 2, L = 3: o[0..3] and o[4..7] give bins 0 and 1, o[8] bin 2, bins 3 to 5 the running value.
    std::vector<float> const frame{3.0f, 1.0f, 1.0f, 0.5f, 0.0f, 2.0f, 0.25f, 0.0f, 0.75f};
    // Each push returns the same single frame, shaped [1, F = 9, 1].
    ScriptedModel model(2, 3, 1, 1, 0, [&](Tensor<float> const&) { return Frames{tensorOf({1, 9, 1}, frame)}; });

    auto const out = model.processor.process(unitSpectra(1, 6));
    ASSERT_EQ(out.size(), 1u);
    // Split bins decode as (positive − negative real, positive − negative imaginary): (3 − 1, 1 −
    // 0.5) = (2, 0.5) and (0 − 0.25, 2 − 0) = (−0.25, 2); bin 2 is the real magnitude 0.75.
    Bins expected{{2.0f, 0.5f}, {-0.25f, 2.0f}, {0.75f, 0.0f}};
    // The running value starts at zero and is updated over every model bin in order.
    float running = 0.0f;
    for (auto const& gain : expected)
        running = smoothed(running, gain);
    // Each bin past L takes the current running value, which is then smoothed with itself and so
    // stays essentially constant.
    for (int i = 3; i < 6; ++i) {
        expected.push_back({running, 0.0f});
        running = smoothed(running, expected.back());
    }
    EXPECT_EQ(binsOf(out.front(), 0), expected);
}

TEST(QuorvProcessorDecoding, ConstantGainsBelowTheModelBinsCarryTheirSmoothedValueAbove)
{
    int const bins = 20;
    ScriptedModel model(0, bins, 1, 1, 0,
                        [](Tensor<float> const&) {
                            return Frames{tensorOf({1, bins, 1}, std::vector<float>(bins, 0.5f))};
                        });
    // The spectrum of 257 bins is longer than the model's 20 bins, so bins 20 to 256 come from the
    // carried value.
    auto const out = model.processor.process(unitSpectra(1, 257));
    ASSERT_EQ(out.size(), 1u);
    auto const gains = binsOf(out.front(), 0);
    // Twenty updates of 0.5 starting from 0 leave 0.5·(1 − 0.98^20), roughly 0.1662.
    double const carried = 0.5 * (1.0 - std::pow(0.98, bins));
    for (int i = 0; i < 257; ++i) {
        EXPECT_EQ(gains[static_cast<std::size_t>(i)].imag(), 0.0f);
        EXPECT_NEAR(gains[static_cast<std::size_t>(i)].real(), i < bins ? 0.5 : carried, 1e-6) << "bin " << i;
    }
}

// Output frames are read as [frames, F, Co] whether they arrive as one tensor or several.
class TwoFramesOfTwoChannels : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Arrival, TwoFramesOfTwoChannels, testing::Bool(),
                         [](auto const& info) { return info.param ? "TwoTensors" : "OneTensor"; });

// The first push returns nothing, so its spectrum waits; the second push returns two frames, which
// pair with both spectra in order.
TEST_P(TwoFramesOfTwoChannels, AreReadFromTheirOwnElementsAfterASilentPush)
{
    bool const separate = GetParam();
    int const width = 3; // K = 0, L = 3
    // Element e of the joined output holds e + 1: frame t, feature k, channel c is (t * F + k) * 2 + c.
    std::vector<float> ramp(2 * width * 2);
    // Values start at 1 so that no expected gain is zero; for example, t = 1, k = 2, c = 1 gives
    // index (1·3 + 2)·2 + 1 = 11, which holds 12.
    for (std::size_t e = 0; e < ramp.size(); ++e)
        ramp[e] = static_cast<float>(e + 1);
    int pushes = 0;
    ScriptedModel model(0, width, 2, 2, 0, [&](Tensor<float> const&) {
        if (++pushes == 1)
            return Frames{};
        if (!separate)
            return Frames{tensorOf({2, width, 2}, ramp)};
        // The same frames are split into two single-frame tensors, which must decode exactly like
        // the joined tensor.
        std::size_t const half = ramp.size() / 2;
        return Frames{tensorOf({1, width, 2}, std::vector<float>(ramp.begin(), ramp.begin() + half)),
                      tensorOf({1, width, 2}, std::vector<float>(ramp.begin() + half, ramp.end()))};
    });

    EXPECT_TRUE(model.processor.process(unitSpectra(2, width)).empty());
    EXPECT_EQ(model.processor.spectrumHistory.size(), 1u);
    auto const out = model.processor.process(unitSpectra(2, width));
    ASSERT_EQ(out.size(), 2u);
    int t = 0;
    for (ComplexSignal32 const& spectrum : out) {
        for (int c = 0; c < 2; ++c) {
            auto const gains = binsOf(spectrum, c);
            for (int k = 0; k < width; ++k)
                EXPECT_EQ(gains[static_cast<std::size_t>(k)].real(), static_cast<float>((t * width + k) * 2 + c + 1))
                    << "frame " << t << ", channel " << c << ", bin " << k;
        }
        ++t;
    }
    // Once both spectra are paired, no spectrum, mask or pending output-layer result is left
    // behind.
    EXPECT_TRUE(model.processor.spectrumHistory.empty());
    EXPECT_TRUE(model.processor.maskQueue.empty());
    EXPECT_TRUE(model.processor.model.outputLayer->results.empty());
}

TEST(QuorvProcessorDecoding, MaskChannelsAreFittedToTheHost)
{
    // A mono mask on a stereo host is applied to both channels.
    ScriptedModel monoMask(0, 2, 2, 1, 0,
                           [](Tensor<float> const&) { return Frames{tensorOf({1, 2, 1}, {2.0f, 3.0f})}; });
    auto const stereo = monoMask.processor.process(unitSpectra(2, 2));
    ASSERT_EQ(stereo.size(), 1u);
    EXPECT_EQ(binsOf(stereo.front(), 0), (Bins{{2, 0}, {3, 0}}));
    EXPECT_EQ(binsOf(stereo.front(), 1), (Bins{{2, 0}, {3, 0}}));

    // A two-channel mask on a mono host is averaged.
    ScriptedModel stereoMask(0, 2, 1, 2, 0, [](Tensor<float> const&) {
        // Layout is [feature][channel]: bin 0 has 2 and 4 (mean 3), and bin 1 has 1 and 6 (mean
        // 3.5).
        return Frames{tensorOf({1, 2, 2}, {2.0f, 4.0f, 1.0f, 6.0f})};
    });
    auto const mono = stereoMask.processor.process(unitSpectra(1, 2));
    ASSERT_EQ(mono.size(), 1u);
    EXPECT_EQ(binsOf(mono.front(), 0), (Bins{{3, 0}, {3.5f, 0}}));
}

// ---------------------------------------------------------------------------------------------
// Pairing by order.

// Spectra whose every bin holds (tag, 0), to tell frames apart after a unit mask.
ComplexSignal32 tagged(float tag)
{
    return makeSpectra({Bins(4, {tag, 0.0f})});
}

Tensor<float> unitMaskFrames(int frames)
{
    // With K = 0, every feature is a real gain of 1, so the output spectrum equals the input and
    // its tag survives.
    return tensorOf({frames, 4, 1}, std::vector<float>(static_cast<std::size_t>(frames) * 4, 1.0f));
}

float tagOf(ComplexSignal32 const& spectrum)
{
    return binsOf(spectrum, 0).front().real();
}

TEST(QuorvProcessorPairing, AModelThatDeliversNothingLeavesTheSpectraWaiting)
{
    // Every unpaired spectrum is kept, so the history grows by one per push while the mask queue
    // stays empty.
    ScriptedModel model(0, 4, 1, 1, 0, [](Tensor<float> const&) { return Frames{}; });
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(model.processor.process(tagged(static_cast<float>(i))).empty());
        EXPECT_EQ(model.processor.spectrumHistory.size(), static_cast<std::size_t>(i));
        EXPECT_TRUE(model.processor.maskQueue.empty());
    }
}

TEST(QuorvProcessorPairing, TwoFramesEveryPushPairOneSpectrumAndQueueTheOtherMask)
{
    // Each push yields two masks: one pairs with the newest spectrum and the other stays queued,
    // so the queue grows by one per push.
    ScriptedModel model(0, 4, 1, 1, 0, [](Tensor<float> const&) { return Frames{unitMaskFrames(2)}; });
    for (int i = 1; i <= 3; ++i) {
        auto const out = model.processor.process(tagged(static_cast<float>(i)));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(tagOf(out.front()), static_cast<float>(i));
        EXPECT_TRUE(model.processor.spectrumHistory.empty());
        EXPECT_EQ(model.processor.maskQueue.size(), static_cast<std::size_t>(i));
    }
}

TEST(QuorvProcessorPairing, SpectraHeldBackComeOutOldestFirst)
{
    // Nothing for two pushes, then three frames at once, then one per push.
    int pushes = 0;
    // Pushes 1 and 2 give nothing, push 3 gives three frames that pair spectra 1 to 3, and pushes
    // 4 and 5 give one frame each.
    ScriptedModel model(0, 4, 1, 1, 0, [&](Tensor<float> const&) {
        ++pushes;
        return pushes < 3 ? Frames{} : Frames{unitMaskFrames(pushes == 3 ? 3 : 1)};
    });
    std::vector<float> order;
    for (int i = 1; i <= 5; ++i)
        for (ComplexSignal32 const& spectrum : model.processor.process(tagged(static_cast<float>(i))))
            order.push_back(tagOf(spectrum));
    EXPECT_EQ(order, (std::vector<float>{1, 2, 3, 4, 5}));
}

TEST(QuorvProcessorPairing, KeepsSpectraBySharingAndLetsGoOnceTheyArePaired)
{
    int pushes = 0;
    ScriptedModel model(0, 4, 1, 1, 0, [&](Tensor<float> const&) {
        return ++pushes == 1 ? Frames{} : Frames{unitMaskFrames(2)};
    });
    ComplexSignal32 const first = tagged(1);
    ComplexSignal32 const second = tagged(2);
    // This push gets no frames, so the history must hold the caller's data itself rather than a
    // copy.
    model.processor.process(first);
    EXPECT_EQ(model.processor.spectrumHistory.front().data, first.data);
    model.processor.process(second);
    // The caller may write into its spectra again without a copy.
    EXPECT_EQ(first.data.use_count(), 1);
    EXPECT_EQ(second.data.use_count(), 1);
}

TEST(QuorvProcessorPairing, OtherOutputModesReturnNothingButStillConsumePairs)
{
    // Any mode other than 0 or 1, including a negative one, yields no output, but each push still
    // pairs its spectrum with the single frame.
    for (int mode : {2, -1, 7}) {
        ScriptedModel model(0, 4, 1, 1, mode, [](Tensor<float> const&) { return Frames{unitMaskFrames(1)}; });
        for (int i = 1; i <= 3; ++i) {
            EXPECT_TRUE(model.processor.process(tagged(static_cast<float>(i))).empty()) << "mode " << mode;
            EXPECT_TRUE(model.processor.spectrumHistory.empty()) << "mode " << mode;
            EXPECT_TRUE(model.processor.maskQueue.empty()) << "mode " << mode;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Output modes.

TEST(QuorvProcessorOutputModes, ComplexGainOrMaskMagnitudeWithTheInputPhase)
{
    // Mask bins (1, 2), (3, 4), (0, -2), (-5, 0); input bins (3, -1), (-1, 1), (2, 2), (0, -4).
    std::vector<float> const frame{1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0, 2, 0, 0, 5, 0};
    Bins const input{{3, -1}, {-1, 1}, {2, 2}, {0, -4}};

    ScriptedModel gain(4, 4, 1, 1, 0, [&](Tensor<float> const&) { return Frames{tensorOf({1, 16, 1}, frame)}; });
    auto const product = gain.processor.process(makeSpectra({input}));
    ASSERT_EQ(product.size(), 1u);
    // Mode 0 multiplies complex gain by input, for example (1, 2)·(3, −1) = (5, 5).
    EXPECT_EQ(binsOf(product.front(), 0), (Bins{{5, 5}, {-7, -1}, {4, -4}, {0, 20}}));

    // Mode 1 keeps the mask's magnitude but takes the phase of the input bin, for example |(1, 2)|
    // = √5 along the direction of (3, −1).
    ScriptedModel magnitude(4, 4, 1, 1, 1, [&](Tensor<float> const&) { return Frames{tensorOf({1, 16, 1}, frame)}; });
    auto const polar = magnitude.processor.process(makeSpectra({input}));
    ASSERT_EQ(polar.size(), 1u);
    auto const bins = binsOf(polar.front(), 0);
    std::vector<float> const maskMagnitudes{std::sqrt(5.0f), 5.0f, 2.0f, 5.0f};
    for (std::size_t b = 0; b < input.size(); ++b) {
        EXPECT_NEAR(std::abs(bins[b]), maskMagnitudes[b], 1e-5) << "bin " << b;
        EXPECT_NEAR(std::arg(bins[b]), std::arg(input[b]), 1e-6) << "bin " << b;
    }
}

} // namespace
} // namespace quorv
