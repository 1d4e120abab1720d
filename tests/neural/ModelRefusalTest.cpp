// Graph-wide rules of the loader, each shown by a model it refuses next to the same model with
// the one fault mended, which it loads: what reaches the output must decode one frame of the
// header's features per input frame, and a layer may not read one input twice.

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
        {"output without channels", [](bool broken) {
             return std::move(ModelBuilder(header()).addConv("x", "input", conv(broken ? 0 : 1)).setOutput("x"));
         }},
        {"no features", [](bool broken) { return ModelBuilder(header(broken ? 0 : 1)); }},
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
