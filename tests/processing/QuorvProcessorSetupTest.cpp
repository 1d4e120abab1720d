// Set-up of the neural spectral processor: model loading, frame and hop for the host rate,
// format refusals, both window designs, priming, latency and reset.

#include "QuorvProcessorProbe.h"

#include "support/CaseName.h"
#include "support/LayerHarness.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace quorv {
namespace {

using modelwriter::ModelHeader;
using test::channelSamples;
using test::headerOf;
using test::loadHeader;
using test::makeFormat;
using test::QuorvProcessorProbe;

// Used by hann below to turn a sample position into a phase over the window length.
constexpr double kTwoPi = 6.283185307179586;

// ---------------------------------------------------------------------------------------------
// Frame and hop for the host rate.

struct Scaling {
    // One row of the sizing table: a model's rate, frame and hop, the host rate it is served at,
    // and the exponent, frame and hop the processor must settle on. In every row the frame and hop
    // are the model's scaled by two to the exponent, and a negative exponent shrinks them.
    char const* name;
    double modelRate;
    double hostRate;
    int modelFrame;
    int modelHop;
    int exponent;
    int frame;
    int hop;
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
void PrintTo(Scaling const& scaling, std::ostream* out)
{
    *out << scaling.name;
}

class BlockSizeScaling : public testing::TestWithParam<Scaling> {};

INSTANTIATE_TEST_SUITE_P(
    Ratios, BlockSizeScaling,
    testing::Values(Scaling{"Equal", 48000, 48000, 512, 128, 0, 512, 128},
                    Scaling{"Twice", 16000, 32000, 512, 128, 1, 1024, 256},
                    Scaling{"Half", 16000, 8000, 512, 128, -1, 256, 64},
                    Scaling{"Three", 16000, 48000, 512, 128, 2, 2048, 512},
                    Scaling{"OneThird", 48000, 16000, 512, 128, -1, 256, 64},
                    Scaling{"NinePercentAbove", 16000, 16000 * 1.09, 512, 128, 1, 1024, 256},
                    Scaling{"EightPercentBelow", 16000, 16000 * 0.92, 512, 128, 0, 512, 128},
                    Scaling{"HopTieRoundsDownToEven", 48000, 16000, 64, 25, -1, 32, 12},
                    Scaling{"HopTieRoundsUpToEven", 48000, 16000, 64, 27, -1, 32, 14}),
    [](auto const& info) { return std::string(info.param.name); });

// Both windows must be rebuilt at the scaled frame length, not at the model's.
TEST_P(BlockSizeScaling, FrameGrowsByTheSmallestPowerOfTwoNotBelowTheRateRatio)
{
    Scaling const s = GetParam();
    QuorvProcessorProbe processor;
    ASSERT_TRUE(loadHeader(processor, headerOf(s.modelRate, s.modelFrame, s.modelHop)));
    ASSERT_TRUE(processor.setFormat(makeFormat(1, s.hostRate), makeFormat(1, s.hostRate)));
    EXPECT_EQ(processor.blockExponent, s.exponent);
    EXPECT_EQ(processor.frameSize, s.frame);
    EXPECT_EQ(processor.hopSize, s.hop);
    EXPECT_EQ(processor.analysisWindow.length, s.frame);
    EXPECT_EQ(processor.synthesisWindow.length, s.frame);
}

TEST(QuorvProcessorSizing, WithoutAnInputFormatTheModelSizesStand)
{
    QuorvProcessorProbe processor;
    ASSERT_TRUE(loadHeader(processor, headerOf(16000, 512, 128)));
    EXPECT_EQ(processor.frameSize, 0); // loading alone does not size
    // With no host format set, calling the sizing step directly yields exponent 0, so the model's
    // own frame and hop are used unchanged.
    ASSERT_TRUE(processor.updateBlockSize());
    EXPECT_EQ(processor.blockExponent, 0);
    EXPECT_EQ(processor.frameSize, 512);
    EXPECT_EQ(processor.hopSize, 128);
}

// ---------------------------------------------------------------------------------------------
// Loading.

TEST(QuorvProcessorLoading, ModelFormatsFollowTheHeader)
{
    // The model's input and output formats come from the header's channel counts and rate at load
    // time, before any host format is set.
    QuorvProcessorProbe processor;
    ModelHeader header = headerOf(22050, 512, 128);
    header.inputChannels = 2;
    header.outputChannels = 1;
    ASSERT_TRUE(loadHeader(processor, header));
    EXPECT_EQ(processor.modelInputFormat.speakers, makeFormat(2, 22050).speakers);
    EXPECT_EQ(processor.modelOutputFormat.speakers, makeFormat(1, 22050).speakers);
    EXPECT_EQ(processor.modelInputFormat.sampleRate, 22050);
    EXPECT_EQ(processor.modelOutputFormat.sampleRate, 22050);
}

// One model file that loading must refuse, described by how its path is obtained.
struct Refusal {
    char const* name;
    std::function<std::string(test::TempModelFile&)> path; // given a scratch file to write to
};

void PrintTo(Refusal const& refusal, std::ostream* out)
{
    *out << refusal.name;
}

// A model file written over the scratch file's path, for header values the writer takes as given.
std::function<std::string(test::TempModelFile&)> fileOf(int frame, int hop, double rate = 48000)
{
    // The capture by value keeps frame, hop and rate alive inside the returned function after
    // fileOf has returned.
    return [=](test::TempModelFile& scratch) {
        modelwriter::ModelBuilder(headerOf(rate, frame, hop)).writeFile(scratch.path());
        return scratch.path();
    };
}

class RefusedModel : public testing::TestWithParam<Refusal> {};

// "MissingPath" names a file never written. "NotAModel" loads the scratch bytes as they are.
// "FrameBelowTwoHops" has 256 < 2 × 129 = 258. In "CannotServeTheHostRate" a frame of 2 with a hop
// of 1 passes the two-hop rule, but the ratio 8000 / 32000 = 1/4 gives an exponent of -2.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedModel,
    testing::Values(Refusal{"MissingPath", [](test::TempModelFile&) { return test::TempModelFile::uniquePath(); }},
                    Refusal{"NotAModel", [](test::TempModelFile& scratch) { return scratch.path(); }},
                    Refusal{"HopZero", fileOf(512, 0)}, Refusal{"HopNegative", fileOf(512, -4)},
                    Refusal{"FrameNotPowerOfTwo", fileOf(384, 128)},
                    Refusal{"FrameBelowTwoHops", fileOf(256, 129)},
                    // Serves its own rate, but its hop would fall below 1 at the host's 8000 Hz.
                    Refusal{"CannotServeTheHostRate", fileOf(2, 1, 32000)}),
    [](auto const& info) { return std::string(info.param.name); });

// A refused load must leave the model, the formats and the sizes already in place.
TEST_P(RefusedModel, LeavesTheWorkingModelAndSizesInPlace)
{
    QuorvProcessorProbe processor;
    ASSERT_TRUE(loadHeader(processor, headerOf(16000, 512, 128)));
    // A 16000 Hz model at an 8000 Hz host: the ratio is 1/2, so the exponent is -1, the frame 256
    // and the hop 64. The checks after the refusal compare against these values.
    ASSERT_TRUE(processor.setFormat(makeFormat(1, 8000), makeFormat(1, 8000)));
    ASSERT_EQ(processor.frameSize, 256);

    // The scratch file holds plain text, so any case that does not write over it hands the loader
    // something that is not a model.
    test::TempModelFile scratch(std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'});
    EXPECT_FALSE(processor.loadModelFile(GetParam().path(scratch)));
    EXPECT_EQ(processor.model.modelFrameSize, 512);
    EXPECT_EQ(processor.model.modelSampleRate, 16000);
    EXPECT_EQ(processor.modelInputFormat.sampleRate, 16000);
    EXPECT_EQ(processor.frameSize, 256);
    EXPECT_EQ(processor.hopSize, 64);
}

TEST(QuorvProcessorLoading, ANewModelIsSizedForTheHostFormatAlreadySet)
{
    QuorvProcessorProbe processor;
    ASSERT_TRUE(loadHeader(processor, headerOf(48000, 512, 128)));
    ASSERT_TRUE(processor.setFormat(makeFormat(1, 96000), makeFormat(1, 96000)));
    ASSERT_EQ(processor.frameSize, 1024);
    // Running audio first leaves the queues filled, so the priming check below shows that loading
    // the new model cleared them. The expected priming is 512 - 2 × 128 = 256.
    processor.process(test::makeNoise(1, 700, 1));

    ASSERT_TRUE(loadHeader(processor, headerOf(48000, 256, 64)));
    // The new 256/64 model is scaled by the existing 96000 / 48000 ratio, giving 512 and 128
    // without another setFormat.
    EXPECT_EQ(processor.frameSize, 512);
    EXPECT_EQ(processor.hopSize, 128);
    EXPECT_EQ(processor.analysisWindow.length, 512);
    // Reset: only the priming of the new sizes is queued.
    EXPECT_EQ(processor.inputQueue.totalSamples, 512 - 2 * 128);
}

// ---------------------------------------------------------------------------------------------
// Format refusals keep the sizes.

struct FormatCase {
    char const* name;
    AudioFormat input;
    AudioFormat output;
    // An optional tweak applied after the processor is sized and before the refused call. It is
    // empty for every case except the latency one.
    std::function<void(QuorvProcessorProbe&)> prepare = {};
};

void PrintTo(FormatCase const& formatCase, std::ostream* out)
{
    *out << formatCase.name;
}

// Builds a format from an explicit speaker list, so the order can be swapped or the list left
// empty.
AudioFormat withSpeakers(std::vector<SpeakerId> speakers, double rate)
{
    AudioFormat format;
    format.speakers = std::move(speakers);
    format.sampleRate = rate;
    return format;
}

double const kNaN = std::numeric_limits<double>::quiet_NaN();
double const kInfinity = std::numeric_limits<double>::infinity();

class RefusedFormat : public testing::TestWithParam<FormatCase> {};

// "LatencyBeyondAnInt": at 48000 Hz the hop stays 128, and INT_MAX / 64 frames times 128 samples
// is about twice INT_MAX. "HopBelowOneSample": 48000 / 256 - 1 = 186.5 Hz, a ratio just under
// 2^-8, so the exponent is -8.
INSTANTIATE_TEST_SUITE_P(
    Formats, RefusedFormat,
    testing::Values(
        FormatCase{"UnequalRates", makeFormat(1, 48000), makeFormat(1, 44100)},
        FormatCase{"UnequalSpeakerCounts", makeFormat(1, 48000), makeFormat(2, 48000)},
        FormatCase{"SwappedSpeakers", withSpeakers({SpeakerId::Left, SpeakerId::Right}, 48000),
                   withSpeakers({SpeakerId::Right, SpeakerId::Left}, 48000)},
        FormatCase{"NaNRate", makeFormat(1, kNaN), makeFormat(1, kNaN)},
        FormatCase{"ZeroRate", makeFormat(1, 0), makeFormat(1, 0)},
        FormatCase{"NegativeRate", makeFormat(1, -48000), makeFormat(1, -48000)},
        FormatCase{"InfiniteRate", makeFormat(1, kInfinity), makeFormat(1, kInfinity)},
        // 2^20 times the model's frame needs spectra beyond a signal's 32-bit byte count.
        FormatCase{"FrameTooLargeForASignal", makeFormat(1, 48000.0 * (1 << 20)), makeFormat(1, 48000.0 * (1 << 20))},
        // 2^-8 of the model's hop of 128 is half a sample.
        FormatCase{"HopBelowOneSample", makeFormat(1, 48000.0 / 256 - 1), makeFormat(1, 48000.0 / 256 - 1)},
        FormatCase{"LatencyBeyondAnInt", makeFormat(1, 48000), makeFormat(1, 48000),
                   [](QuorvProcessorProbe& processor) { processor.model.latencyFrames = INT_MAX / 64; }}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_P(RefusedFormat, LeavesFrameAndHopAsTheyWere)
{
    FormatCase const& formatCase = GetParam();
    QuorvProcessorProbe processor;
    ASSERT_TRUE(loadHeader(processor, headerOf(48000, 512, 128)));
    ASSERT_TRUE(processor.setFormat(makeFormat(1, 96000), makeFormat(1, 96000)));
    // Runs after sizing, so the later refusal is caused by the format and not by the load.
    if (formatCase.prepare)
        formatCase.prepare(processor);
    // Keeps the window's data pointer so the check below can tell whether the refused call
    // replaced the window.
    Signal32 const analysis = processor.analysisWindow;

    EXPECT_FALSE(processor.setFormat(formatCase.input, formatCase.output));
    EXPECT_EQ(processor.frameSize, 1024);
    EXPECT_EQ(processor.hopSize, 256);
    EXPECT_EQ(processor.analysisWindow.data, analysis.data);
}

// A processor state in which no format can be served, even though the load itself succeeded.
struct UnservedModel {
    char const* name;
    std::function<bool(QuorvProcessorProbe&)> load; // false: nothing to load
};

void PrintTo(UnservedModel const& model, std::ostream* out)
{
    *out << model.name;
}

class FormatWithoutUsableModel : public testing::TestWithParam<UnservedModel> {};

// A valid 48000 Hz, 512/128 header with exactly one field changed.
ModelHeader headerWith(std::function<void(ModelHeader&)> const& change)
{
    ModelHeader header = headerOf(48000, 512, 128);
    change(header);
    return header;
}

// The loader accepts each of these headers (the test asserts so), and only setFormat must refuse
// them.
INSTANTIATE_TEST_SUITE_P(
    Models, FormatWithoutUsableModel,
    testing::Values(UnservedModel{"NoModelLoaded", [](QuorvProcessorProbe&) { return true; }},
                    UnservedModel{"ModelRateZero",
                                  [](QuorvProcessorProbe& p) {
                                      return loadHeader(p, headerWith([](ModelHeader& h) { h.sampleRate = 0; }));
                                  }},
                    UnservedModel{"ModelRateNaN",
                                  [](QuorvProcessorProbe& p) {
                                      return loadHeader(p, headerWith([](ModelHeader& h) { h.sampleRate = kNaN; }));
                                  }},
                    UnservedModel{"NoModelInputChannels",
                                  [](QuorvProcessorProbe& p) {
                                      return loadHeader(p, headerWith([](ModelHeader& h) { h.inputChannels = 0; }));
                                  }},
                    UnservedModel{"NoModelOutputChannels",
                                  [](QuorvProcessorProbe& p) {
                                      return loadHeader(p, headerWith([](ModelHeader& h) { h.outputChannels = 0; }));
                                  }}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_P(FormatWithoutUsableModel, IsRefusedAndNothingIsSized)
{
    QuorvProcessorProbe processor;
    ASSERT_TRUE(GetParam().load(processor));
    EXPECT_FALSE(processor.setFormat(makeFormat(1, 48000), makeFormat(1, 48000)));
    // Zero frame and hop are the unsized state that process checks below.
    EXPECT_EQ(processor.frameSize, 0);
    EXPECT_EQ(processor.hopSize, 0);
    // Unsized, the processor hands blocks back untouched.
    Signal32 const block = test::makeNoise(1, 100, 2);
    EXPECT_EQ(processor.process(block).data, block.data);
}

// ---------------------------------------------------------------------------------------------
// Windows, synthesis shift, priming and latency.

struct Design {
    // Field values in each row: priming is N - (C + 1) H, e.g. 512 - 2 × 128 = 256, and the
    // latency is (C + 3) hops, e.g. 4 for C = 1.
    int frame;
    int hop;
    int shift;     // C
    int hannStart; // first sample of the synthesis stretch (designs of three hops or more)
    int priming;
    int latencyHops;
};

void PrintTo(Design const& design, std::ostream* out)
{
    *out << "N " << design.frame << ", H " << design.hop;
}

class WindowDesign : public testing::TestWithParam<Design> {};

// Case names are built from N and H by caseName.
INSTANTIATE_TEST_SUITE_P(Ratios, WindowDesign,
                         testing::Values(Design{256, 128, 0, 0, 128, 3}, Design{512, 128, 1, 128, 256, 4},
                                         Design{1024, 128, 3, 384, 512, 6}, Design{512, 160, 0, 192, 352, 3}),
                         [](auto const& info) {
                             return test::caseName({{"N", info.param.frame}, {"H", info.param.hop}});
                         });

// A periodic Hann of length n at position x. It is called at sample centres i + 0.5, so no sample
// lands exactly on a zero of the window.
double hann(double x, int n)
{
    return 0.5 - 0.5 * std::cos(x * (kTwoPi / n));
}

TEST_P(WindowDesign, WeighsEachFrameByAHannOverItsTwoOutputSections)
{
    Design const d = GetParam();
    QuorvProcessorProbe processor;
    ASSERT_TRUE(loadHeader(processor, headerOf(48000, d.frame, d.hop)));
    ASSERT_TRUE(processor.setFormat(makeFormat(2, 48000), makeFormat(2, 48000)));

    EXPECT_EQ(processor.synthesisShift, d.shift);
    // Every design overlaps exactly two frames, whatever its shift.
    EXPECT_EQ(processor.overlapFrames, 2);
    EXPECT_EQ(processor.inputQueue.totalSamples, d.priming);
    EXPECT_EQ(processor.getLatency(), d.latencyHops * d.hop);
    // Each frame of model latency adds one whole hop to the reported latency.
    processor.model.latencyFrames = 2;
    EXPECT_EQ(processor.getLatency(), (d.latencyHops + 2) * d.hop);

    ASSERT_EQ(processor.analysisWindow.channels, 2);
    ASSERT_EQ(processor.synthesisWindow.channels, 2);
    ASSERT_EQ(processor.analysisWindow.length, d.frame);
    ASSERT_EQ(processor.synthesisWindow.length, d.frame);
    auto const analysis = channelSamples(processor.analysisWindow, 0);
    auto const synthesis = channelSamples(processor.synthesisWindow, 0);
    // Every channel must carry the same windows as channel 0.
    EXPECT_EQ(channelSamples(processor.analysisWindow, 1), analysis);
    EXPECT_EQ(channelSamples(processor.synthesisWindow, 1), synthesis);

    int const n = d.frame;
    // Only the first row (256 < 3 × 128) uses the square-root design. There the analysis window is
    // the square root of the Hann, and from three hops on it is the full Hann.
    bool const sqrtDesign = n < 3 * d.hop;
    for (int i = 0; i < n; ++i) {
        double const x = i + 0.5;
        double const expectedAnalysis = sqrtDesign ? std::sqrt(hann(x, n)) : hann(x, n);
        EXPECT_NEAR(analysis[i], expectedAnalysis, 1e-7) << "sample " << i;
        // The pair's product times N: the whole Hann for two hops, else a Hann of two hops
        // over the stretch the overlap-add reads, 0 elsewhere.
        double const product = static_cast<double>(analysis[i]) * synthesis[i] * n;
        double expectedProduct = 0.0;
        if (sqrtDesign)
            expectedProduct = hann(x, n);
        else if (i >= d.hannStart && i < d.hannStart + 2 * d.hop)
            expectedProduct = hann(i - d.hannStart + 0.5, 2 * d.hop);
        // Outside the stretch the synthesis window must be exactly zero, checked exactly rather
        // than through the product. Inside it, centred sample positions keep the Hann above zero.
        if (expectedProduct == 0.0)
            EXPECT_EQ(synthesis[i], 0.0f) << "sample " << i;
        else
            EXPECT_NEAR(product, expectedProduct, 1e-6) << "sample " << i;
    }
}

// At 96000 Hz the 512/128 model runs at 1024/256, which gives the shift of 1 checked below.
TEST(QuorvProcessorWindows, AnOutputFormatWithoutSpeakersKeepsWindowsAndShift)
{
    QuorvProcessorProbe processor;
    ASSERT_TRUE(loadHeader(processor, headerOf(48000, 512, 128)));
    ASSERT_TRUE(processor.setFormat(makeFormat(1, 96000), makeFormat(1, 96000)));
    Signal32 const analysis = processor.analysisWindow;
    Signal32 const synthesis = processor.synthesisWindow;

    AudioFormat const silent = withSpeakers({}, 96000);
    // The return value is not checked; the test only requires that the earlier windows, shift and
    // overlap survive.
    processor.setFormat(silent, silent);
    EXPECT_EQ(processor.analysisWindow.data, analysis.data);
    EXPECT_EQ(processor.synthesisWindow.data, synthesis.data);
    EXPECT_EQ(processor.synthesisShift, 1);
    EXPECT_EQ(processor.overlapFrames, 2);
}

// ---------------------------------------------------------------------------------------------
// Reset.

TEST(QuorvProcessorReset, ReturnsToTheStateRightAfterSizing)
{
    // Both processors are built by this same step, so they differ only in the audio the first one
    // has seen. The 129 magnitude bins are 256 / 2 + 1, with no split bins.
    auto const prepare = [](QuorvProcessorProbe& processor, std::vector<std::string>* resets) {
        ASSERT_TRUE(loadHeader(processor, test::withBins(headerOf(48000, 256, 64), 0, 129)));
        processor.model.outputMode = 1;
        auto held = std::make_shared<std::vector<Tensor<float>>>();
        // Trails its input by one frame, so spectra wait while the stream runs.
        auto layer = std::make_shared<test::ScriptedLayer>([held](Tensor<float> const& in) {
            held->push_back(in);
            std::vector<Tensor<float>> out;
            // The first frame is held back, and from the second frame on the oldest one is pushed,
            // giving a lag of one frame.
            if (held->size() > 1) {
                out.push_back(held->front());
                held->erase(held->begin());
            }
            return out;
        });
        // Clearing the held frames on reset makes this layer match a fresh one. Each reset also
        // records the layer's name.
        layer->onReset = [held, resets] {
            held->clear();
            resets->push_back("middle");
        };
        test::splice(processor.model, layer, "middle");
        // These idle layers sit only in the model's layer map, outside the graph. They are added
        // after "middle" as "zulu" then "alpha", so the order expected below, sorted by name,
        // differs from the insertion order.
        for (char const* name : {"zulu", "alpha"}) {
            auto idle = std::make_shared<test::ScriptedLayer>(
                [](Tensor<float> const&) { return std::vector<Tensor<float>>{}; });
            idle->onReset = [resets, name] { resets->push_back(name); };
            processor.model.layers[name] = idle;
        }
        ASSERT_TRUE(processor.setFormat(makeFormat(1, 48000), makeFormat(1, 48000)));
    };

    std::vector<std::string> resets;
    QuorvProcessorProbe used;
    prepare(used, &resets);
    // The first half of the noise primes the used processor; the second half is compared later.
    Signal32 const noise = test::makeNoise(1, 2000, 3);
    used.process(noise.extractSection(0, 1000));
    // Spectra must be waiting here, because the middle layer trails by a frame, so the reset has
    // history to clear.
    ASSERT_FALSE(used.spectrumHistory.empty());
    // A stray result in the output layer makes its clearing by reset observable.
    used.model.outputLayer->results.push_back(test::tensorOf({1, 1, 1}, {1.0f}));

    resets.clear();
    used.reset();
    EXPECT_EQ(resets, (std::vector<std::string>{"alpha", "middle", "zulu"}));
    EXPECT_TRUE(used.spectrumHistory.empty());
    EXPECT_TRUE(used.maskQueue.empty());
    EXPECT_TRUE(used.model.outputLayer->results.empty());
    EXPECT_EQ(used.inputQueue.totalSamples, 256 - 2 * 64); // N - (C + 1) H with C = 1

    // From here on it runs exactly like a processor that never saw audio.
    std::vector<std::string> freshResets;
    QuorvProcessorProbe fresh;
    prepare(fresh, &freshResets);
    Signal32 const second = noise.extractSection(1000, 1000);
    auto const afterReset = used.process(second);
    auto const fromFresh = fresh.process(second);
    // A non-empty output keeps the comparison below from passing on two empty signals.
    EXPECT_GT(fromFresh.length, 0);
    // Equal samples show that reset cleared every queue, history and layer state that would
    // otherwise shape the output.
    EXPECT_EQ(channelSamples(afterReset, 0), channelSamples(fromFresh, 0));
}

} // namespace
} // namespace quorv
