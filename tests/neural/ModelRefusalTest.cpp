// Rules of the loader for untrusted files, each shown by a model it refuses next to the same
// model with the one fault mended, which it loads: what reaches the output must decode one frame
// of the header's features per input frame, a layer may not read one input twice, and a kernel
// must carry values for the taps it claims.

#include "MemoryStream.h"

#include "neural/NeuralModel.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorv {
namespace {

using modelwriter::ArithmeticOperation;
using modelwriter::ConvParams;
using modelwriter::ModelBuilder;
using modelwriter::ModelHeader;
using modelwriter::TensorRecord;

ModelHeader header(std::int16_t bins = 8)
{
    ModelHeader h;
    h.inputBins = bins;
    return h;
}

ConvParams conv(std::int32_t outChannels, std::int8_t widthStride = 1)
{
    ConvParams params;
    params.weights = TensorRecord::filled({1, 1, 1, outChannels}, 0.5f);
    params.widthStride = widthStride;
    return params;
}

struct Case {
    std::string what;
    std::function<ModelBuilder(bool broken)> build;
};

TEST(ModelRefusalTest, EachGraphRuleRefusesItsFaultAlone)
{
    Case const cases[] = {
        {"output narrower than the features", [](bool broken) {
             return std::move(ModelBuilder(header()).addConv("x", "input", conv(1, broken ? 2 : 1)).setOutput("x"));
         }},
        // Frames without values decode to no gains: every spectrum would wait for ever.
        {"no features", [](bool broken) { return ModelBuilder(header(broken ? 0 : 1)); }},
        // A kernel without channels carries no values, yet its other dimensions, which nothing
        // in the file pays for, would still drive the loops over taps on every frame.
        {"convolution kernel without channels", [](bool broken) {
             ConvParams none = conv(broken ? 0 : 1);
             ConvParams tall = conv(1);
             tall.weights = TensorRecord{{1 << 25, 1, 0, 1}, {}};  // 2^25 time taps of nothing
             if (!broken)
                 tall.weights = TensorRecord::filled({1, 1, 1, 1}, 1.0f);
             return std::move(ModelBuilder(header()).addConv("none", "input", none).addConv("side", "none", tall));
         }},
        {"transposed kernel without channels", [](bool broken) {
             ConvParams params = conv(1);
             if (broken)
                 params.weights = TensorRecord{{1 << 25, 1, 0, 1}, {}};  // a ring of 2^25 rows of nothing
             return std::move(ModelBuilder(header()).addTransposedConv("side", "input", params));
         }},
        // Found by the fuzzer: 2 x 67108865 stored taps without channels, dilated, took seconds to
        // expand into nothing.
        {"dilated kernel without channels", [](bool broken) {
             ConvParams dilated;
             dilated.weights = broken ? TensorRecord{{2, 67108865, 0, 2816}, {}} : TensorRecord::filled({2, 3, 1, 1}, 1.0f);
             dilated.timeDilation = 5;
             dilated.widthDilation = 5;
             return std::move(ModelBuilder(header()).addConv("side", "input", dilated));
         }},
        {"output at half the frame rate", [](bool broken) {
             ConvParams halving = conv(1);
             halving.timeStride = broken ? 2 : 1;
             return std::move(ModelBuilder(header()).addConv("x", "input", halving).setOutput("x"));
         }},
        // Each frame would be queued twice under the first input and never be matched.
        {"input named twice", [](bool broken) {
             return std::move(ModelBuilder(header())
                                  .addReLU("relu", "input")
                                  .addArithmetic("x", {"input", broken ? "input" : "relu"}, ArithmeticOperation::Add)
                                  .setOutput("x"));
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool broken : {false, true}) {
            NeuralModel model;
            EXPECT_EQ(model.loadModel(test::MemoryStream::of(c.build(broken).bytes())), !broken)
                << (broken ? "broken" : "mended");
        }
    }
}

} // namespace
} // namespace quorv
