/*
 * Tests BaseSpectralProcessor's streaming short-time transform through ScriptedProcessor, whose
 * per-frame spectral step is a function that the test supplies. Each test configures format, frame
 * size N, hop H and window symmetry, then feeds noise in blocks with the stream helpers. It checks
 * window shapes, a latency of (C + 3) H, on which call each hop arrives, and the queue and
 * pending-frame counts left behind, with an identity step that must reproduce the input. Other
 * steps hold spectra back, return them in pairs, return nothing, scale bins or throw, to test
 * alignment, block-split independence, reset, storage reuse, pass-through without a frame size and
 * the lock after an error.
 */
#include "processing/BaseSpectralProcessor.h"

#include "support/StreamHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace quorv {
namespace {

using test::channelSamples;
using test::feedInBlocks;
using test::fixedBlockSizes;
using test::makeFormat;
using test::makeNoise;
using test::randomBlockSizes;
using test::slice;

using Spectra = std::list<ComplexSignal32>;
using Step = std::function<Spectra(ComplexSignal32 const&)>;

// 2 pi in double, for the reference window shapes computed here.
constexpr double kTwoPi = 6.283185307179586;

// The step with no effect: one result per frame, the frame's own spectra.
Spectra identity(ComplexSignal32 const& spectra)
{
    return {spectra};
}

// Returns each frame's spectra `frames` frames later, in order.
Step holdBack(int frames)
{
    // The queue is held by a shared_ptr, so every copy of the returned function works on one
    // queue. With frames = 1, the first call returns nothing and each later call returns the
    // previous frame's spectra.
    auto kept = std::make_shared<std::deque<ComplexSignal32>>();
    return [kept, frames](ComplexSignal32 const& spectra) -> Spectra {
        kept->push_back(spectra);
        // Until more than `frames` spectra are kept, nothing is due. For example, frames = 2 gives
        // empty results on calls 1 and 2 and frame 1 on call 3.
        if (static_cast<int>(kept->size()) <= frames)
            return {};
        Spectra result{kept->front()};
        kept->pop_front();
        return result;
    };
}

// Nothing for the first frame of each pair, then both spectra of the pair at once.
Step inPairs()
{
    // Shared like the holdBack queue. The two spectra come out in arrival order, and the clear
    // starts the next pair.
    auto held = std::make_shared<std::deque<ComplexSignal32>>();
    return [held](ComplexSignal32 const& spectra) -> Spectra {
        held->push_back(spectra);
        if (held->size() < 2)
            return {};
        Spectra result(held->begin(), held->end());
        held->clear();
        return result;
    };
}

// A stateless step that changes the spectra: bin k is scaled by 1 / (1 + k / 64).
Spectra tilt(ComplexSignal32 const& spectra)
{
    // The result has new storage of the same shape. Channel c starts at c * stride, so each
    // channel is scaled separately; bin 64, for example, is halved.
    ComplexSignal32 result(spectra.channels, spectra.length);
    for (int c = 0; c < spectra.channels; ++c) {
        auto const* in = spectra.data->buffer + static_cast<std::ptrdiff_t>(c) * spectra.data->stride;
        auto* out = result.data->buffer + static_cast<std::ptrdiff_t>(c) * result.data->stride;
        for (int k = 0; k < spectra.length; ++k)
            out[k] = in[k] / (1.0f + static_cast<float>(k) / 64.0f);
    }
    return {result};
}

// A spectral processor whose step is given by the test, with access to the framework's state.
class ScriptedProcessor : public BaseSpectralProcessor {
public:
    using BaseSpectralProcessor::process;

    // Without an argument the step is identity, so the output should be the delayed input.
    explicit ScriptedProcessor(Step step_ = identity) : step(std::move(step_)) {}

    Spectra process(ComplexSignal32 const& spectra) override
    {
        ++stepCalls;
        return step(spectra);
    }

    // What a derived class does to configure the framework: formats, sizes, windows, reset.
    void configure(int n, int h, bool asymmetric, AudioFormat const& format)
    {
        // The framework's lock is held across the whole change. Formats come first; the sizes
        // follow; the windows are built from those sizes; then reset, which primes the queue from
        // the new format and sizes.
        std::lock_guard lock(mutex);
        setFormat(format, format);
        asymmetricWindows = asymmetric;
        frameSize = n;
        hopSize = h;
        generateWindows();
        reset();
    }

    void configure(int n, int h, bool asymmetric, int channels = 1)
    {
        configure(n, h, asymmetric, makeFormat(channels, 48000.0));
    }

    // Sets the frame size alone, without windows or reset, to reach the pass-through path for
    // sizes below 1.
    void setFrameSize(int n) { frameSize = n; }
    // Read access to the framework's protected state: the synthesis shift C, the frames
    // overlapping each output section, both windows, frames still awaiting output, samples queued,
    // the queue's channel count (-1 when unset), the transform size and the lock.
    int shift() const { return synthesisShift; }
    int overlap() const { return overlapFrames; }
    Signal32 const& analysis() const { return analysisWindow; }
    Signal32 const& synthesis() const { return synthesisWindow; }
    std::size_t pending() const { return pendingFrames.size(); }
    std::int64_t queued() const { return inputQueue.totalSamples; }
    int queueChannels() const { return inputQueue.channels; }
    int transformSize() const { return fourierTransform.size; }
    std::recursive_mutex& lock() { return mutex; }

    Step step;
    // Counts the frames that reached the step, including ones whose step threw.
    int stepCalls = 0;
};

// Largest deviation of the output from the input stream it should reproduce, all channels.
float worstDeviation(test::StreamOutput const& output, Signal32 const& input)
{
    // Output sample i is compared with input sample i. Only the output's length is compared, since
    // it stops short of the input's.
    float worst = 0.0f;
    for (int c = 0; c < input.channels; ++c) {
        auto const out = output.channel(c);
        auto const in = channelSamples(input, c);
        for (std::size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::fabs(out[i] - in[i]));
    }
    return worst;
}

// ---------------------------------------------------------------------------------------------
// Default window design, reconstruction and hop timing over the supported frame/hop ratios.

struct Design {
    // The frame size N and hop H. `asymmetric` asks for the warped analysis window, which is used
    // only when N is at least 3H.
    int n;
    int h;
    bool asymmetric;
    int expectedShift; // C
};

// Lets gtest print a Design in failure messages.
void PrintTo(Design const& design, std::ostream* out)
{
    *out << "N " << design.n << ", H " << design.h << (design.asymmetric ? ", asymmetric" : ", symmetric");
}

// Gives test names such as N512H64Symmetric.
std::string designName(testing::TestParamInfo<Design> const& info)
{
    return "N" + std::to_string(info.param.n) + "H" + std::to_string(info.param.h)
        + (info.param.asymmetric ? "Asymmetric" : "Symmetric");
}

class DefaultDesign : public testing::TestWithParam<Design> {};

// Asymmetric designs expect C = 0. For symmetric designs, C centres the 2H output section on the
// frame: N / (2H) - 1, rounded down. For example, 512 / 128 - 1 = 3, and 512 / 320 - 1 rounds down
// to 0.
INSTANTIATE_TEST_SUITE_P(Ratios, DefaultDesign,
                         testing::Values(Design{128, 64, true, 0}, Design{128, 64, false, 0},
                                         Design{256, 64, true, 0}, Design{256, 64, false, 1},
                                         Design{512, 64, true, 0}, Design{512, 64, false, 3},
                                         Design{512, 160, true, 0}, Design{512, 160, false, 0}),
                         designName);

TEST_P(DefaultDesign, WindowsWeighEachFrameWithAHannOverTheTwoOutputSections)
{
    auto const [n, h, asymmetric, shift] = GetParam();
    ScriptedProcessor processor;
    processor.configure(n, h, asymmetric, 3);
    EXPECT_EQ(processor.shift(), shift);
    EXPECT_EQ(processor.overlap(), 2);
    // For example, N 512, H 64 and symmetric give (3 + 3) * 64 = 384 samples.
    EXPECT_EQ(processor.getLatency(), (shift + 3) * h);

    // The analysis shape, computed here in double.
    std::vector<double> shape(static_cast<std::size_t>(n));
    double shapeSum = 0.0;
    // Samples are taken at centres i + 0.5. The shape is the square root of Hann when N < 3H, Hann
    // warped by u^2 for asymmetric designs (which moves its peak later), and plain Hann otherwise.
    for (int i = 0; i < n; ++i) {
        double const x = i + 0.5;
        double const u = x / n;
        double const hann = 0.5 - 0.5 * std::cos(kTwoPi * x / n);
        shape[static_cast<std::size_t>(i)] = n < 3 * h ? std::sqrt(hann)
            : asymmetric                              ? std::sqrt(0.5 - 0.5 * std::cos(kTwoPi * u * u))
                                                      : hann;
        shapeSum += shape[static_cast<std::size_t>(i)];
    }

    Signal32 const& analysis = processor.analysis();
    Signal32 const& synthesis = processor.synthesis();
    ASSERT_EQ(analysis.channels, 3);
    ASSERT_EQ(synthesis.channels, 3);
    ASSERT_EQ(analysis.length, n);
    ASSERT_EQ(synthesis.length, n);
    for (int c = 1; c < 3; ++c) {
        EXPECT_EQ(channelSamples(analysis, c), channelSamples(analysis, 0));
        EXPECT_EQ(channelSamples(synthesis, c), channelSamples(synthesis, 0));
    }

    auto const a = channelSamples(analysis, 0);
    auto const s = channelSamples(synthesis, 0);
    // First sample of the 2H output section: N - 2H - CH. For example, N 256, H 64 and C 1 give
    // samples 64 to 191, centred on the frame.
    int const start = n - 2 * h - h * shift;
    double analysisSum = 0.0;
    for (int i = 0; i < n; ++i) {
        auto const at = static_cast<std::size_t>(i);
        analysisSum += a[at];
        // The analysis window is the shape scaled to sum to 2. The tolerance grows with the value.
        EXPECT_NEAR(a[at], shape[at] * 2.0 / shapeSum, 1e-6 * (1.0 + a[at])) << "analysis sample " << i;
        // Within the section, analysis times synthesis times N must be a Hann window of length 2H.
        // Two such windows overlap at each sample when added at hop H, and they sum to 1 there,
        // which gives reconstruction.
        double const weight = static_cast<double>(a[at]) * s[at] * n;
        if (i < start || i >= start + 2 * h)
            EXPECT_EQ(s[at], 0.0f) << "synthesis sample " << i;
        else
            EXPECT_NEAR(weight, 0.5 - 0.5 * std::cos(kTwoPi * (i - start + 0.5) / (2 * h)), 2e-6) << "sample " << i;
    }
    EXPECT_NEAR(analysisSum, 2.0, 1e-5);
}

TEST_P(DefaultDesign, IdentityStepReproducesTheInputStreamWithNothingAhead)
{
    auto const [n, h, asymmetric, shift] = GetParam();
    ScriptedProcessor processor;
    processor.configure(n, h, asymmetric, 2);

    // 30.5 hops of input in random blocks of up to 3H, so both the block sizes and the last
    // partial hop vary.
    int const length = 30 * h + h / 2;
    Signal32 const input = makeNoise(2, length, 7);
    auto const output = feedInBlocks(processor, input, randomBlockSizes(length, 3 * h, 11));

    // Hop k arrives once (k + C + D + 1) H samples are in: every such hop, nothing more.
    EXPECT_EQ(output.totalLength(), (length / h - (shift + 3) + 1) * h);
    EXPECT_LT(worstDeviation(output, input), 2e-6f);
    for (auto const& block : output.blocks)
        EXPECT_EQ(block.channels, 2);
}

TEST_P(DefaultDesign, FirstHopArrivesOnTheCallThatReachesTheLatency)
{
    auto const [n, h, asymmetric, shift] = GetParam();
    ScriptedProcessor processor;
    processor.configure(n, h, asymmetric);

    // One hop per call. The output stays empty until call C + 3, the call whose input brings the
    // total to the latency; after that, each call returns one hop.
    int const calls = shift + 8;
    auto const output = feedInBlocks(processor, makeNoise(1, calls * h, 3), fixedBlockSizes(calls * h, h));

    std::vector<int> expected;
    for (int call = 1; call <= calls; ++call)
        expected.push_back(call >= shift + 3 ? h : 0);
    EXPECT_EQ(output.lengths(), expected);
}

// ---------------------------------------------------------------------------------------------
// Hop counts, steps that hold results back or return several, and steps that return nothing.

TEST(BaseSpectralProcessor, LongBlockReturnsEveryCompletedHopAndKeepsTheRest)
{
    // With N = 4H, a symmetric design has C = 1 and gives 10 - 4 + 1 = 7 hops. An asymmetric one
    // has C = 0 and gives 10 - 3 + 1 = 8. The next one-hop block then gives one hop in each case.
    int const h = 32;
    struct Case {
        bool asymmetric;
        int hops; // returned for a first block of 10 hops with N = 4H
    };
    for (auto const [asymmetric, hops] : {Case{false, 7}, Case{true, 8}}) {
        SCOPED_TRACE(asymmetric ? "asymmetric" : "symmetric");
        ScriptedProcessor processor;
        processor.configure(4 * h, h, asymmetric);
        Signal32 const input = makeNoise(1, 11 * h, 5);

        auto const output = feedInBlocks(processor, input, {10 * h, h});
        EXPECT_EQ(output.lengths(), (std::vector<int>{hops * h, h}));
        // Afterwards two frames still await output, and the queue holds N - H = 3H samples toward
        // the next frame.
        EXPECT_EQ(processor.pending(), 2u);
        EXPECT_EQ(processor.queued(), 3 * h);
        EXPECT_LT(worstDeviation(output, input), 2e-6f);
    }
}

TEST(BaseSpectralProcessor, HeldBackStepStaysAlignedAndArrivesThatManyCallsLater)
{
    int const h = 64;
    int const length = 24 * h;
    Signal32 const input = makeNoise(2, length, 13);
    auto const blocks = fixedBlockSizes(length, h);

    ScriptedProcessor reference;
    // Same design, identity step: the stream that the held-back runs must equal after their delay.
    reference.configure(4 * h, h, false, 2);
    auto const immediate = feedInBlocks(reference, input, blocks);

    for (int frames : {1, 2}) {
        SCOPED_TRACE(frames);
        ScriptedProcessor processor(holdBack(frames));
        processor.configure(4 * h, h, false, 2);
        auto const held = feedInBlocks(processor, input, blocks);

        std::vector<int> expected(static_cast<std::size_t>(frames), 0);
        auto const lengths = immediate.lengths();
        // The held-back run returns `frames` empty blocks first, then the reference lengths, minus
        // the last `frames` hops, which are still held.
        expected.insert(expected.end(), lengths.begin(), lengths.end() - frames);
        EXPECT_EQ(held.lengths(), expected);
        // The same frames summed in the same way: bit for bit the immediate stream.
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(held.channel(c), slice(immediate.channel(c), 0, static_cast<std::size_t>(held.totalLength())));
    }
}

TEST(BaseSpectralProcessor, TwoResultsForOneFrameAreOverlapAddedInTheOrderReturned)
{
    int const h = 64;
    int const length = 20 * h;
    Signal32 const input = makeNoise(1, length, 17);

    ScriptedProcessor reference;
    reference.configure(4 * h, h, true);
    auto const immediate = feedInBlocks(reference, input, fixedBlockSizes(length, h));

    ScriptedProcessor processor(inPairs());
    processor.configure(4 * h, h, true);
    test::StreamOutput paired;
    std::vector<std::size_t> pendingAfterCall;
    // Hop-sized blocks, recording after each call how many frames await output.
    for (int start = 0; start < length; start += h) {
        paired.blocks.push_back(processor.process(input.extractSection(start, h)));
        pendingAfterCall.push_back(processor.pending());
    }

    // Frames arrive two at a time, so a hop is missing only while a pair is half done.
    EXPECT_GE(paired.totalLength(), immediate.totalLength() - h);
    EXPECT_EQ(paired.channel(0), slice(immediate.channel(0), 0, static_cast<std::size_t>(paired.totalLength())));
    // Pending frames never exceed the two that overlap each output section, even when a pair
    // arrives at once.
    for (std::size_t pending : pendingAfterCall)
        EXPECT_LE(pending, 2u);
}

TEST(BaseSpectralProcessor, StepThatReturnsNothingYieldsEmptyHopsAndKeepsTheQueueShort)
{
    int const h = 32;
    // The step returns no spectra, so no frame adds anything to the output.
    ScriptedProcessor processor([](ComplexSignal32 const&) { return Spectra{}; });
    processor.configure(4 * h, h, false, 2);

    auto const output = feedInBlocks(processor, makeNoise(2, 20 * h, 19), randomBlockSizes(20 * h, 5 * h, 23));
    for (auto const& block : output.blocks) {
        EXPECT_EQ(block.channels, 2);
        EXPECT_EQ(block.length, 0);
    }
    // 2H of priming and 20H of input give a frame at every hop from 0 to 18H.
    EXPECT_EQ(processor.stepCalls, 19);
    EXPECT_EQ(processor.pending(), 0u);
    // The queue still holds N - H samples, and no frame is left pending, since none was returned.
    EXPECT_EQ(processor.queued(), 3 * h);
}

// ---------------------------------------------------------------------------------------------
// Block-split independence, reset and reconfiguration.

TEST(BaseSpectralProcessor, OutputDoesNotDependOnHowTheInputIsSplit)
{
    struct Case {
        int n;
        int h;
        bool asymmetric;
    };
    // The cases include a hop that does not divide N (512 and 160) and several values of C. 24H +
    // 7 samples leave a partial hop at the end.
    for (auto const [n, h, asymmetric] : {Case{512, 160, false}, Case{256, 64, true}, Case{512, 64, false}}) {
        SCOPED_TRACE("N " + std::to_string(n) + " H " + std::to_string(h));
        int const length = 24 * h + 7;
        Signal32 const input = makeNoise(2, length, 29);
        // A step that changes the spectra and holds them back, so kept spectra must stay intact.
        auto run = [&](std::vector<int> const& sizes) {
            // The init-capture runs each time run is called, so each run gets its own holdBack
            // queue and no spectra carry over between runs.
            Step const shaped = [late = holdBack(1)](ComplexSignal32 const& spectra) {
                // tilt returns exactly one result, which is what front() reads.
                return late(tilt(spectra).front());
            };
            ScriptedProcessor processor(shaped);
            processor.configure(n, h, asymmetric, 2);
            return feedInBlocks(processor, input, sizes);
        };

        // The whole input in one block is the reference. It is compared with one-sample blocks and
        // with random blocks of up to 3H and of up to 9 samples.
        auto const whole = run({length});
        ASSERT_GT(whole.totalLength(), 0);
        for (auto const& sizes : {fixedBlockSizes(length, 1), randomBlockSizes(length, 3 * h, 31),
                                  randomBlockSizes(length, 9, 37)}) {
            auto const split = run(sizes);
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(split.channel(c), whole.channel(c));
        }
    }
}

TEST(BaseSpectralProcessor, ResetStartsTheStreamAgainLikeAFreshProcessor)
{
    int const h = 64;
    int const length = 16 * h + 5;
    Signal32 const input = makeNoise(2, length, 41);

    // tilt keeps no state, so any difference between the runs would come from the framework's own
    // state.
    ScriptedProcessor processor(tilt);
    processor.configure(8 * h, h, false, 2);
    auto const first = feedInBlocks(processor, input, randomBlockSizes(length, 2 * h, 43));
    // Reset must drop the pending frames and prime the queue again, as configure did.
    processor.reset();
    EXPECT_EQ(processor.pending(), 0u);
    // Fed in one block this time. The output must still match the first run, which used random
    // blocks.
    auto const second = feedInBlocks(processor, input, {length});

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(second.channel(c), first.channel(c));
}

TEST(BaseSpectralProcessor, NewFrameLengthSetsUpTheTransformAgain)
{
    ScriptedProcessor processor;
    // The same processor is reconfigured to larger and smaller frames. 128 and 64 also switch to
    // the square-root window, since N < 3H.
    for (auto const& [n, h] : {std::pair{256, 64}, std::pair{512, 128}, std::pair{128, 64}}) {
        SCOPED_TRACE(n);
        processor.configure(n, h, false);
        int const length = 12 * n;
        Signal32 const input = makeNoise(1, length, 47);
        // Blocks of 100 samples match neither the hop nor the frame.
        auto const output = feedInBlocks(processor, input, fixedBlockSizes(length, 100));
        EXPECT_EQ(processor.transformSize(), n);
        EXPECT_GT(output.totalLength(), 0);
        EXPECT_LT(worstDeviation(output, input), 2e-6f);
    }
}

TEST(BaseSpectralProcessor, SpectraStorageIsReusedWhileTheStepKeepsNone)
{
    std::vector<void const*> seen;
    // Records the address of the storage that each step call receives.
    ScriptedProcessor processor([&seen](ComplexSignal32 const& spectra) {
        seen.push_back(spectra.data.get());
        return identity(spectra);
    });
    processor.configure(256, 64, false);
    feedInBlocks(processor, makeNoise(1, 2048, 53), fixedBlockSizes(2048, 300));

    // At least three frames, so that reuse across several frames is tested.
    ASSERT_GT(seen.size(), 2u);
    for (void const* storage : seen)
        EXPECT_EQ(storage, seen.front());
}

// ---------------------------------------------------------------------------------------------
// Pass-through, empty blocks, priming, and the lock on error.

TEST(BaseSpectralProcessor, WithoutAFrameSizeBlocksPassThroughSharingStorage)
{
    // Frame sizes of 0 and below switch the transform off.
    for (int n : {0, -8}) {
        SCOPED_TRACE(n);
        ScriptedProcessor processor;
        processor.setFormat(makeFormat(2, 48000.0), makeFormat(2, 48000.0));
        processor.setFrameSize(n);
        Signal32 const block = makeNoise(2, 37, 59);

        Signal32 const result = processor.process(block);
        // The block comes back as is: the same storage, not a copy.
        EXPECT_EQ(result.data.get(), block.data.get());
        EXPECT_EQ(result.channels, 2);
        EXPECT_EQ(result.length, 37);
        EXPECT_EQ(processor.queued(), 0);
        // The queue was never set up, so it has no channel count and holds nothing.
        EXPECT_EQ(processor.queueChannels(), -1);
        EXPECT_EQ(processor.stepCalls, 0);
    }
}

TEST(BaseSpectralProcessor, EmptyBlockReturnsNoSamplesInTheInputChannelCount)
{
    ScriptedProcessor processor;
    processor.configure(256, 64, false, 2);
    // A first block of 100 samples leaves some state to compare against.
    processor.process(makeNoise(2, 100, 61));
    std::int64_t const queued = processor.queued();
    std::size_t const pending = processor.pending();
    int const calls = processor.stepCalls;

    // An empty two-channel block and a default-constructed one both come back as two channels of
    // length 0. Queue, pending frames and step count stay as they were.
    for (Signal32 const& block : {Signal32(2, 0), Signal32()}) {
        Signal32 const result = processor.process(block);
        EXPECT_EQ(result.channels, 2);
        EXPECT_EQ(result.length, 0);
        EXPECT_EQ(processor.queued(), queued);
        EXPECT_EQ(processor.pending(), pending);
        EXPECT_EQ(processor.stepCalls, calls);
    }
}

TEST(BaseSpectralProcessor, ResetPrimesTheQueueOnlyForAFormatWithSpeakersAndRate)
{
    int const n = 256;
    int const h = 64;
    struct Case {
        char const* name;
        AudioFormat format;
        std::int64_t primed; // N - (C + 1) H with C = 1
    };
    // A format with speakers and a positive rate primes N - 2H = 128 samples. Formats without
    // speakers, or with a rate of zero, below zero or NaN, prime nothing and leave the channel
    // count unset.
    Case const cases[] = {
        {"speakers and rate", makeFormat(2, 48000.0), n - 2 * h},
        {"no speakers", makeFormat(0, 48000.0), 0},
        {"rate 0", makeFormat(2, 0.0), 0},
        {"negative rate", makeFormat(2, -44100.0), 0},
        {"NaN rate", makeFormat(2, std::numeric_limits<double>::quiet_NaN()), 0},
    };
    for (auto const& [name, format, primed] : cases) {
        SCOPED_TRACE(name);
        ScriptedProcessor processor;
        processor.configure(n, h, false, format);
        // Less than a frame, so that only the queue holds anything.
        processor.process(makeNoise(2, h, 67));
        processor.reset();
        EXPECT_EQ(processor.queued(), primed);
        EXPECT_EQ(processor.queueChannels(), primed > 0 ? 2 : -1);
        EXPECT_EQ(processor.pending(), 0u);
    }
}

TEST(BaseSpectralProcessor, ErrorFromTheStepLeavesTheLockFreeForAnotherThread)
{
    int const h = 64;
    // Captured by reference, so that the same step can fail first and pass later.
    bool fail = true;
    ScriptedProcessor processor([&fail](ComplexSignal32 const& spectra) -> Spectra {
        if (fail)
            throw std::runtime_error("step failed");
        return identity(spectra);
    });
    processor.configure(4 * h, h, false);

    // The step throws on the first complete frame. The exception reaches the caller through
    // process.
    EXPECT_THROW(processor.process(makeNoise(1, 4 * h, 71)), std::runtime_error);
    // The frame that failed stays consumed: priming 2H + 4H input - one hop.
    EXPECT_EQ(processor.queued(), 5 * h);

    fail = false;
    // The mutex is recursive, so try_lock on this thread would succeed even if process had left it
    // locked. Only another thread shows that it was released.
    auto freeElsewhere = std::async(std::launch::async, [&processor] {
        bool const free = processor.lock().try_lock();
        if (free)
            processor.lock().unlock();
        return free;
    });
    ASSERT_TRUE(freeElsewhere.get());
    // With the step no longer failing, a process call from another thread goes through and returns
    // the input's one channel.
    auto processedElsewhere =
        std::async(std::launch::async, [&processor] { return processor.process(makeNoise(1, h, 73)); });
    EXPECT_EQ(processedElsewhere.get().channels, 1);
}

} // namespace
} // namespace quorv
