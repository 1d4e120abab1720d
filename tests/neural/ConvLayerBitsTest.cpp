// The convolution's output against plain loops written in the order of its definition, bit for
// bit, on every instruction-set path: per output value the time taps (oldest frame first), then
// the width taps, then the input channels, each product added to a sum that starts at +0, the
// bias last. Inputs carry signed zeros, and some cases infinities, NaNs and tiny values, so that
// a tap added that should be skipped (0 * inf, +0 + -0) or a sum started elsewhere shows.

#include "ConvLayerProbes.h"

#include "neural/layers/ConvLayer.h"
#include "support/AwkwardValues.h"
#include "support/InstructionSetPaths.h"
#include "support/LayerHarness.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace quorv {
namespace {

using modelwriter::ConvParams;
using modelwriter::TensorRecord;
using test::Frames;
using test::LayerHarness;

struct BitsCase : test::ConvShape {
    bool bias;
    bool specials;  // infinities, NaNs and tiny values among the values
};

std::ostream& operator<<(std::ostream& out, BitsCase const& c)
{
    return out << "kernel " << c.kT << "x" << c.kF << "x" << c.ci << "x" << c.co << ", strides " << c.sT << "/"
               << c.sF << ", dilations " << c.dT << "/" << c.dF << ", delay " << c.delay << ", width " << c.width
               << (c.bias ? ", bias" : "") << (c.specials ? ", specials" : "");
}

void checkCase(BitsCase const& c, unsigned seed)
{
    SCOPED_TRACE(::testing::Message() << c);
    std::mt19937 generator(seed);
    int const terms = c.kT * c.kF * c.ci;
    int const specialEvery = c.specials ? 4 * terms : 0;
    TensorRecord weights{{c.kT, c.kF, c.ci, c.co},
                         testing::awkwardValues(static_cast<std::size_t>(terms) * c.co, generator, specialEvery)};
    TensorRecord bias = c.bias ? TensorRecord{{c.co}, testing::awkwardValues(static_cast<std::size_t>(c.co), generator, specialEvery)}
                               : TensorRecord::empty();
    ConvParams const params = test::convParams(c, std::move(weights), std::move(bias));
    // The first frames meet the zeros before the stream start; the later ones a full ring.
    int const frameCount = (c.kT - 1) * c.dT + 1 + 3 + std::max(c.delay, 0);
    Frames input;
    for (int f = 0; f < frameCount; ++f)
        input.push_back(testing::awkwardValues(static_cast<std::size_t>(c.width) * c.ci, generator, specialEvery));
    Frames const expected = test::plainConvolution(c, params.weights.values, params.bias.values, input);

    testing::forEachPath([&](isa::Path) {
        LayerHarness harness;
        harness.build<ConvLayer>(LayerType::Conv, test::convRecord(params));
        testing::expectSameFrames(test::pushInChunks(harness, input, c.width, c.ci, {1, 3, 2}), expected);
    });
}

// Every output channel count from 1 to 70 (every remainder of the channel vectors of each path
// and of the groups of vectors summed together), each with another input channel count from 1 to
// 70 and a kernel, strides, dilations and width that change from case to case.
TEST(ConvLayerBitsTest, EveryChannelCountMatchesPlainLoopsOnEveryPath)
{
    int const kernelWidths[] = {3, 1, 2, 5, 4, 3, 7};
    int const widths[] = {19, 1, 8, 33, 12, 2, 26, 41, 5};
    for (int co = 1; co <= 70; ++co) {
        int const ci = co * 37 % 70 + 1;  // runs through 1 ... 70 as co does
        BitsCase const c{1 + co % 3,
                         kernelWidths[co % std::size(kernelWidths)],
                         ci,
                         co,
                         1 + co % 2,
                         1 + co / 3 % 3,
                         co % 5 == 0 ? 2 : 1,
                         co % 4 == 0 ? 2 : 1,
                         co % 3 - 1,
                         widths[co % std::size(widths)],
                         co % 2 == 0,
                         co % 3 == 0};
        checkCase(c, static_cast<unsigned>(co));
    }
}

// Every frame width up to beyond the widest block of positions, for channel counts that make
// one to four channel vectors on the widest path (and more on the narrower ones): each count
// of positions, those whose width taps are clipped at either edge included.
TEST(ConvLayerBitsTest, EveryWidthMatchesPlainLoopsOnEveryPath)
{
    for (int co : {5, 16, 40, 64})
        for (int width = 1; width <= 56; ++width) {
            BitsCase const c{1, 3, 3, co, 1, 1 + width % 2, 1, 1, 0, width, width % 3 != 0, width % 4 == 0};
            checkCase(c, static_cast<unsigned>(co * 100 + width));
        }
}

TEST(ConvLayerBitsTest, StridesDilationsAndDelaysMatchPlainLoopsOnEveryPath)
{
    BitsCase const cases[] = {
        // kT kF ci co sT sF dT dF delay width bias specials
        {3, 3, 1, 16, 1, 1, 1, 1, 0, 40, true, false},    // the first layer of a typical model
        {2, 3, 16, 32, 1, 2, 1, 1, 0, 41, true, true},     // strided in width
        {2, 3, 32, 64, 2, 2, 1, 1, 1, 30, true, false},    // strided in time and width, delayed
        {3, 3, 7, 13, 3, 3, 1, 1, -2, 29, false, true},    // width stride 3, negative delay
        {1, 1, 4, 9, 1, 3, 1, 1, 0, 20, true, false},      // one tap: x0 > 0
        {2, 4, 5, 18, 1, 1, 1, 1, 0, 17, true, true},      // even kernel width
        {2, 6, 3, 21, 1, 2, 1, 1, 0, 23, false, false},    // even kernel, even stride
        {3, 2, 6, 20, 2, 1, 3, 1, 2, 10, true, false},     // time dilation
        {2, 3, 4, 24, 1, 1, 2, 3, 0, 27, true, true},      // both dilations: zero taps add 0 * x
        {1, 9, 2, 17, 1, 1, 1, 1, 0, 6, true, false},      // kernel wider than the frame
        {2, 5, 3, 33, 1, 2, 1, 2, 3, 4, true, true},       // dilated kernel wider than the frame
        {4, 3, 70, 70, 1, 1, 1, 1, 0, 9, true, false},     // widest channels
    };
    unsigned seed = 500;
    for (BitsCase const& c : cases)
        checkCase(c, seed++);
}

} // namespace
} // namespace quorv
