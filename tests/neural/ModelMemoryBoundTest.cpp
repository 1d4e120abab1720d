// Files that ask for more memory than a model may hold: each is refused while loading, and the
// same file with the one size brought back within the bound loads. Most hostile parts sit on a
// branch that does not reach the output, which still computes every frame.

#include "MemoryStream.h"

#include "neural/GraphShapes.h"
#include "neural/NeuralModel.h"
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

ModelHeader header(std::int16_t bins, std::int8_t channels)
{
    ModelHeader h;
    h.inputBins = bins;
    h.inputChannels = channels;
    h.outputChannels = channels;
    return h;
}

ConvParams kernel(std::vector<std::int32_t> dims)
{
    ConvParams params;
    params.weights = TensorRecord::filled(std::move(dims), 0.5f);
    return params;
}

struct Case {
    std::string what;
    // Writes the model; oversized picks the size that breaks the bound.
    std::function<ModelBuilder(bool oversized)> build;
};

std::vector<Case> cases()
{
    std::int32_t const largest = 32767 * 127;  // the largest one-layout frame: 32767 bins of 127 channels
    return {
        {"input frame beyond the frame bound", [](bool oversized) {
             ModelHeader h = header(0, oversized ? 127 : 100);
             h.inputFeatureMode = 2;  // 4 * 32767 + 32767 features
             h.complexInputBins = 32767;
             h.magnitudeBins = 32767;
             return ModelBuilder(h);
         }},
        {"frame widened beyond the frame bound", [](bool oversized) {
             ConvParams widen = kernel({1, 1, 1, 1});
             widen.widthStride = 127;
             ModelBuilder m(header(4096, 1));
             m.addTransposedConv("wide", "input", widen);
             if (oversized)
                 m.addTransposedConv("wider", "wide", widen);
             return m;
         }},
        {"layers that together hold too much", [largest](bool oversized) {
             // Charged: the entry frame, then two frames for each layer and for the output.
             std::int64_t const fitting = (maximumModelValues - 3 * std::int64_t{largest}) / (2 * std::int64_t{largest});
             ModelBuilder m(header(32767, 127));
             std::string previous = "input";
             for (std::int64_t i = 0; i < fitting + (oversized ? 1 : 0); ++i) {
                 std::string const name = "relu" + std::to_string(i);
                 m.addReLU(name, previous);
                 previous = name;
             }
             m.setOutput(previous);
             return m;
         }},
        {"dilated kernel", [](bool oversized) {
             ConvParams dilated = kernel({127, 127, 1, 1});
             dilated.timeDilation = 127;
             dilated.widthDilation = oversized ? 127 : 1;
             return std::move(ModelBuilder(header(8, 1)).addConv("side", "input", dilated));
         }},
        {"convolution history", [](bool oversized) {
             ConvParams dilated = kernel({127, 1, 1, 1});
             dilated.timeDilation = oversized ? 127 : 1;  // 16003 or 127 frames of 4200 values
             return std::move(ModelBuilder(header(4200, 1)).addConv("side", "input", dilated));
         }},
        {"transposed convolution ring", [](bool oversized) {
             ConvParams widen = kernel({127, 1, 1, 1});
             widen.widthStride = oversized ? 127 : 1;
             return std::move(ModelBuilder(header(4200, 1)).addTransposedConv("side", "input", widen));
         }},
        {"separable convolution history", [](bool oversized) {
             return std::move(ModelBuilder(header(32767, 127))
                                  .addSeparableChannelConv("side", "input",
                                                           TensorRecord::filled({oversized ? 16 : 4}, 0.5f),
                                                           TensorRecord::filled({1}, 1.0f)));
         }},
        {"queue behind withheld frames", [](bool oversized) {
             // Three convolutions of delay 127 hold back 381 frames; their partner's frames queue.
             ConvParams delayed = kernel({1, 1, 8, 8});
             delayed.delay = oversized ? 127 : 1;
             return std::move(ModelBuilder(header(32767, 8))
                                  .addConv("a", "input", delayed)
                                  .addConv("b", "a", delayed)
                                  .addConv("c", "b", delayed)
                                  .addConcat("side", {"input", "c"}));
         }},
    };
}

TEST(ModelMemoryBoundTest, RefusesFilesThatAskForTooMuch)
{
    for (Case const& c : cases()) {
        SCOPED_TRACE(c.what);
        for (bool oversized : {false, true}) {
            NeuralModel model;
            EXPECT_EQ(model.loadModel(test::MemoryStream::of(c.build(oversized).bytes())), !oversized)
                << (oversized ? "oversized" : "within the bound");
        }
    }
}

} // namespace
} // namespace quorv
