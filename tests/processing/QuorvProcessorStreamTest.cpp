// Whole streams through the neural spectral processor with a model that hands every spectrum
// back: the output is the input, aligned sample for sample, in whole hops as input arrives.

#include "QuorvProcessorProbe.h"
#include "support/CaseName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace quorv {
namespace {

using test::channelSamples;
using test::feedInBlocks;
using test::makeFormat;
using test::makeNoise;
using test::QuorvProcessorProbe;
using test::randomBlockSizes;

// The processor as a plain audio processor, for the stream helpers.
class Host : public BaseAudioProcessor {
public:
    // Wraps the processor as a BaseAudioProcessor so the stream helpers can drive it; it holds a
    // reference, so the processor must outlive it.
    explicit Host(QuorvProcessor& processor_) : processor(processor_) {}
    Signal32 process(Signal32 const& block) override { return processor.process(block); }
    QuorvProcessor& processor;
};

// Identity model for the host rate: every bin of the host's frame passes through.
bool loadIdentity(QuorvProcessorProbe& processor, double modelRate, int frame, int hop, int channels, double hostRate)
{
    // Bins must cover the host's frame, which is only known once sized; size for the model first.
    test::TempModelFile const sizing = test::writeIdentityModel({modelRate, channels, frame, hop});
    AudioFormat const host = makeFormat(channels, hostRate);
    // Loading and setting the format fix frameSize for the host rate, which the second model
    // needs.
    if (!processor.loadModelFile(sizing.path()) || !processor.setFormat(host, host))
        return false;
    test::TempModelFile const identity =
        test::writeIdentityModel({modelRate, channels, frame, hop, processor.frameSize / 2 + 1});
    return processor.loadModelFile(identity.path());
}

// Samples returned after n input samples: every hop whose last sample is `latency` samples old.
int expectedOutput(long long n, int hop, int latency)
{
    // Input is rounded down to whole hops; for example, n = 1000, hop = 128 and latency = 512 give
    // 896 − 512 + 128 = 512 samples.
    return static_cast<int>(std::max<long long>(0, n / hop * hop - latency + hop));
}

// The output matches the start of the input to float rounding, channel by channel.
void expectInputReturned(test::StreamOutput const& output, Signal32 const& input)
{
    for (int c = 0; c < input.channels; ++c) {
        auto const out = output.channel(c);
        // Output trails input, so only as many leading input samples as were returned are
        // compared.
        auto const expected = test::slice(channelSamples(input, c), 0, out.size());
        EXPECT_THAT(out, testing::Pointwise(testing::FloatNear(1e-5f), expected))
            << "channel " << c;
    }
}

struct RateCase {
    double modelRate;
    double hostRate;
    int channels;
};

void PrintTo(RateCase const& rates, std::ostream* out)
{
    *out << rates.hostRate << " Hz host, " << rates.modelRate << " Hz model, " << rates.channels << " channels";
}

class IdentityStream : public testing::TestWithParam<RateCase> {};

// Two model rates, four host rates and mono or stereo give 16 cases.
std::vector<RateCase> rateCases()
{
    std::vector<RateCase> cases;
    for (double model : {16000.0, 48000.0})
        for (double host : {16000.0, 44100.0, 48000.0, 96000.0})
            for (int channels : {1, 2})
                cases.push_back({model, host, channels});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rates, IdentityStream, testing::ValuesIn(rateCases()), [](auto const& info) {
    return test::caseName({{"Host", static_cast<int>(info.param.hostRate)},
                           {"Model", static_cast<int>(info.param.modelRate)},
                           {"Channels", info.param.channels}});
});

TEST_P(IdentityStream, ReturnsTheInputSampleForSampleHoweverTheBlocksFall)
{
    RateCase const r = GetParam();
    // The 16 kHz model frames two hops, the 48 kHz one four: both window designs.
    int const frame = r.modelRate == 16000.0 ? 256 : 512;
    QuorvProcessorProbe processor;
    ASSERT_TRUE(loadIdentity(processor, r.modelRate, frame, 128, r.channels, r.hostRate));
    Host host(processor);

    // The extra 37 samples leave a partial hop at the end that must not be emitted.
    int const n = 6 * processor.frameSize + 37;
    Signal32 const input = makeNoise(r.channels, n, 11);
    auto const split = feedInBlocks(host, input, randomBlockSizes(n, processor.frameSize, 5));
    EXPECT_EQ(split.totalLength(), expectedOutput(n, processor.hopSize, processor.getLatency()));
    expectInputReturned(split, input);

    // After reset, feeding the whole input as one block must reproduce the split run exactly, with
    // no tolerance.
    processor.reset();
    auto const whole = feedInBlocks(host, input, {n});
    for (int c = 0; c < r.channels; ++c)
        EXPECT_EQ(whole.channel(c), split.channel(c)) << "channel " << c;
}

struct Impulse {
    int frame;
    int hop;
};

void PrintTo(Impulse const& impulse, std::ostream* out)
{
    *out << "N " << impulse.frame << ", H " << impulse.hop;
}

class ImpulsePosition : public testing::TestWithParam<Impulse> {};

INSTANTIATE_TEST_SUITE_P(Designs, ImpulsePosition,
                         testing::Values(Impulse{256, 128}, Impulse{512, 128}, Impulse{1024, 128}, Impulse{512, 160}),
                         [](auto const& info) {
                             return test::caseName({{"N", info.param.frame}, {"H", info.param.hop}});
                         });

TEST_P(ImpulsePosition, AnImpulseComesOutWhereItWentIn)
{
    auto const [frame, hop] = GetParam();
    // Positions tested: the first sample, the last sample of the first hop, and a sample past the
    // first frame.
    for (int j : {0, hop - 1, frame + 3}) {
        QuorvProcessorProbe processor;
        ASSERT_TRUE(loadIdentity(processor, 48000, frame, hop, 1, 48000));
        // Adding the latency plus one hop makes the hop containing j come out, as asserted on the
        // next check.
        int const n = j + processor.getLatency() + hop;
        Signal32 input(1, n, 0.0f);
        input.data->buffer[j] = 1.0f;
        auto const out = channelSamples(processor.process(input), 0);
        ASSERT_GT(static_cast<int>(out.size()), j);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], static_cast<int>(i) == j ? 1.0f : 0.0f, 1e-6) << "impulse at " << j << ", sample " << i;
    }
}

struct Trailing {
    int frame;
    int hop;
    int modelLatency; // frames the model's output trails its input
};

void PrintTo(Trailing const& trailing, std::ostream* out)
{
    *out << "N " << trailing.frame << ", H " << trailing.hop << ", model latency " << trailing.modelLatency;
}

class OutputTiming : public testing::TestWithParam<Trailing> {};

INSTANTIATE_TEST_SUITE_P(Designs, OutputTiming,
                         testing::Values(Trailing{256, 128, 0}, Trailing{512, 128, 0}, Trailing{1024, 128, 0},
                                         Trailing{512, 160, 0}, Trailing{256, 64, 2}, Trailing{512, 128, 3}),
                         [](auto const& info) {
                             return test::caseName(
                                 {{"N", info.param.frame}, {"H", info.param.hop}, {"Latency", info.param.modelLatency}});
                         });

TEST_P(OutputTiming, EveryHopComesOutOnceItsLastSampleIsLatencyOld)
{
    auto const [frame, hop, modelLatency] = GetParam();
    QuorvProcessorProbe processor;
    ASSERT_TRUE(loadIdentity(processor, 48000, frame, hop, 1, 48000));
    // A delaying layer stands in for the network and returns each input tensor only after
    // modelLatency later pushes.
    if (modelLatency > 0) {
        auto held = std::make_shared<std::deque<Tensor<float>>>();
        auto layer = std::make_shared<test::ScriptedLayer>([held, modelLatency](Tensor<float> const& in) {
            held->push_back(in); // a shallow copy: the processor must not write into it again
            std::vector<Tensor<float>> out;
            if (static_cast<int>(held->size()) > modelLatency) {
                out.push_back(held->front());
                held->pop_front();
            }
            return out;
        });
        // Reset must also clear the held tensors, or they would come out after the processor's own
        // reset.
        layer->onReset = [held] { held->clear(); };
        test::splice(processor.model, layer);
        // The declared model latency must be set before reset so that getLatency includes it.
        processor.model.latencyFrames = modelLatency;
        processor.reset();
    }
    int const latency = processor.getLatency();
    // Expected latency for N 512, H 128, model latency 3: (synthesisShift + 6)·128.
    EXPECT_EQ(latency, (processor.synthesisShift + 3 + modelLatency) * hop);

    Host host(processor);
    int const n = 10 * frame + 11;
    Signal32 const input = makeNoise(1, n, 17);
    auto const sizes = randomBlockSizes(n, hop + hop / 2, 23);
    auto const output = feedInBlocks(host, input, sizes);
    long long fed = 0;
    long long returned = 0;
    for (std::size_t b = 0; b < sizes.size(); ++b) {
        fed += sizes[b];
        returned += output.blocks[b].length;
        // Each block returns whole hops only, and the running total is checked after every block,
        // not just at the end.
        EXPECT_EQ(output.blocks[b].length % hop, 0) << "block " << b;
        ASSERT_EQ(returned, expectedOutput(fed, hop, latency)) << "after " << fed << " samples";
    }
    expectInputReturned(output, input);
}

} // namespace
} // namespace quorv
