// A model decides how much a processor keeps per channel: its frame, scaled up by the ratio of
// host rate to model rate, and one spectrum for every frame by which its output trails. A model
// that would make that exceed the bound is refused for the host format; the same model with the
// one size brought back within it is served.

#include "support/ModelFiles.h"
#include "support/StreamHelpers.h"

#include "processing/QuorvProcessor.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorv {
namespace {

using modelwriter::ConvParams;
using modelwriter::ModelBuilder;
using modelwriter::ModelHeader;
using modelwriter::TensorRecord;

ModelHeader header(double sampleRate, std::int16_t frameSize)
{
    ModelHeader h;
    h.sampleRate = sampleRate;
    h.frameSize = frameSize;
    h.hopSize = 16;
    h.inputBins = 8;
    return h;
}

// A first convolution of delay -128, then eight of delay 127 each: the output trails the input
// by 1016 frames, but the reported latency is 888.
ModelBuilder trailing(ModelHeader const& h)
{
    ModelBuilder model(h);
    ConvParams delayed;
    delayed.weights = TensorRecord::filled({1, 1, 1, 1}, 1.0f);
    delayed.delay = -128;
    model.addConv("early", "input", delayed);
    delayed.delay = 127;
    std::string previous = "early";
    for (int i = 0; i < 8; ++i) {
        std::string const name = "delay" + std::to_string(i);
        model.addConv(name, previous, delayed);
        previous = name;
    }
    model.setOutput(previous);
    return model;
}

struct Case {
    std::string what;
    std::function<ModelBuilder(bool oversized)> build;
};

TEST(ProcessorMemoryBoundTest, RefusesModelsThatMakeAProcessorKeepTooMuch)
{
    Case const cases[] = {
        {"model rate far below the host rate", [](bool oversized) {
             // A ratio of 2^18 scales a frame of 64 to 2^24 samples; a ratio of 2^7 to 2^13.
             return ModelBuilder(header(oversized ? 48000.0 / (1 << 18) : 375.0, 64));
         }},
        {"long frame behind a trailing output", [](bool oversized) {
             return trailing(header(48000, oversized ? 16384 : 4096));
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool oversized : {false, true}) {
            test::TempModelFile const file(c.build(oversized));
            QuorvProcessor processor;
            ASSERT_TRUE(processor.loadModelFile(file.path()));
            AudioFormat const host = test::makeFormat(1, 48000);
            EXPECT_EQ(processor.setFormat(host, host), !oversized) << (oversized ? "oversized" : "within the bound");
        }
    }
}

TEST(ProcessorMemoryBoundTest, TheOutputLagCountsWhatTheLatencyHides)
{
    test::TempModelFile const file(trailing(header(48000, 64)));
    QuorvProcessor processor;
    ASSERT_TRUE(processor.loadModelFile(file.path()));
    EXPECT_EQ(processor.model.latencyFrames, 8 * 127 - 128);
    EXPECT_EQ(processor.model.outputLagFrames, 8 * 127);
}

} // namespace
} // namespace quorv
