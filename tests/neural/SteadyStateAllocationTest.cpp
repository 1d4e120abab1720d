// Heap allocations of a loaded graph in steady state: once its rings, queues and result list
// have filled, a frame pushed through layers of every kind that keeps state or meets another
// branch takes fresh storage only where a consumer still holds the frame it would overwrite.

#include "MemoryStream.h"
#include "support/AllocationScope.h"
#include "support/LayerHarness.h"

#include "neural/NeuralModel.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <random>

namespace quorv {
namespace {

using modelwriter::ArithmeticOperation;
using modelwriter::ConvParams;
using modelwriter::ModelBuilder;
using modelwriter::ModelHeader;
using modelwriter::TensorRecord;

constexpr std::int32_t features = 8;
constexpr std::int32_t channels = 2;

// Weights of the given dimensions and a bias of `out` values.
ConvParams conv(std::vector<std::int32_t> weights, std::int32_t out, std::int8_t timeStride, std::int8_t widthStride)
{
    ConvParams params;
    params.weights = TensorRecord::ramp(std::move(weights), -0.2f, 0.01f);
    params.bias = TensorRecord::filled({out}, 0.1f);
    params.timeStride = timeStride;
    params.widthStride = widthStride;
    return params;
}

// Pre-normalisation, a convolution halving the width (and with timeStride the frame rate), a
// separable convolution of separableTaps time taps, a transposed convolution restoring width
// and rate, a concatenation with the normalised frame, a mixing convolution, a sigmoid and its
// product with the normalised frame.
ModelBuilder encoderDecoder(std::int8_t timeStride, std::int32_t separableTaps)
{
    ModelHeader header;
    header.inputChannels = channels;
    header.outputChannels = channels;
    header.inputBins = features;
    ModelBuilder model(header);
    model.addPreNorm("norm", "input", TensorRecord::filled({3}, 1.0f / 3))
        .addConv("down", "norm", conv({2, 3, channels, 4}, 4, timeStride, 2))
        .addSeparableChannelConv("separable", "down", TensorRecord::ramp({separableTaps}, 1.0f, -0.25f),
                                 TensorRecord{{3}, {0.1f, 1.0f, 0.2f}})
        .addTransposedConv("up", "separable", conv({2, 2, channels, 4}, channels, timeStride, 2))
        .addConcat("skip", {"up", "norm"})
        .addConv("mix", "skip", conv({1, 1, 2 * channels, channels}, channels, 1, 1))
        .addSigmoid("gate", "mix")
        .addArithmetic("product", {"gate", "norm"}, ArithmeticOperation::Multiply)
        .setOutput("product");
    return model;
}

// Pushes frames as the spectral processor does, one [1, features, channels] frame at a time
// written into the same tensor, each time taking and dropping the results. Gives the number of
// results and the allocations made while pushing the frames after the first `warmUp`.
struct Streamed {
    std::size_t results = 0;
    std::uint64_t allocations = 0;
};

Streamed stream(NeuralModel& model, int warmUp, int counted)
{
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> value(0.0f, 2.0f);
    Tensor<float> frame({1, features, channels});
    Streamed run;
    auto pushOne = [&] {
        frame.ensureShape({1, features, channels});
        frame.ensureUnique();
        for (std::int32_t i = 0; i < frame.size(); ++i)
            frame.values()[i] = value(generator);
        model.inputLayer->push(frame, nullptr);
        run.results += model.outputLayer->results.size();
        model.outputLayer->results.clear();
    };
    for (int i = 0; i < warmUp; ++i)
        pushOne();
    test::AllocationScope const scope;
    for (int i = 0; i < counted; ++i)
        pushOne();
    run.allocations = scope.count();
    return run;
}

// What one fresh storage for a tensor costs in allocations in this build.
std::uint64_t allocationsPerStorage()
{
    test::AllocationScope const scope;
    Tensor<float> const storage({1, features, channels});
    return scope.count();
}

// Fresh storage is taken only for a frame that has to outlive the next write of its producer.
// A transposed convolution of time stride 2 completes two frames per input frame, and writes
// the second while the first waits in its list. A combining layer copies a frame that has to
// wait behind an older frame of the same input: in the strided stretch the transposed layer
// hands on its second frame at once, since the first only waits in the concatenation, which
// then holds two; behind a withholding separable layer at half the rate, the normalised frames
// wait several model frames in both the concatenation and the product.
TEST(SteadyStateAllocationTest, FreshStorageOnlyForFramesThatOutliveTheNextWrite)
{
    struct Case {
        char const* name;
        std::int8_t timeStride;
        std::int32_t separableTaps;
        int storagesPerFourFrames;
    } const cases[] = {
        {"model rate, one frame withheld", 1, 3, 0},
        {"time-strided stretch", 2, 1, 2 + 2},
        {"time-strided stretch, one frame withheld", 2, 3, 2 + 4 + 4},
    };
    std::uint64_t const perStorage = allocationsPerStorage();
    ASSERT_GE(perStorage, 1u);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        NeuralModel model;
        ASSERT_TRUE(model.loadModel(test::MemoryStream::of(encoderDecoder(c.timeStride, c.separableTaps).bytes())));
        Streamed const run = stream(model, 16, 64);
        EXPECT_EQ(run.results, static_cast<std::size_t>(80 - model.latencyFrames));
        EXPECT_EQ(run.allocations, 16 * c.storagesPerFourFrames * perStorage);
    }
}

} // namespace
} // namespace quorv
