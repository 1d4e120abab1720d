// Pieces shared by the tests of the two convolution layers: their record payload, a consumer that
// logs what reaches it, reproducible random parameters, and the convolution written out as plain
// loops.
#pragma once

#include "MemoryStream.h"

#include "neural/BaseLayer.h"
#include "support/LayerHarness.h"
#include "tools/modelwriter/ModelWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <random>
#include <string>
#include <vector>

namespace quorv::test {

// The record of a convolution layer after its name and type code, reading from "input".
inline std::shared_ptr<MemoryStream> convRecord(modelwriter::ConvParams const& p)
{
    modelwriter::ByteWriter w;
    w.string("input").tensor(p.weights).tensor(p.bias);
    w.int8(p.timeStride).int8(p.widthStride).int8(p.timeDilation).int8(p.widthDilation).int8(p.delay);
    return MemoryStream::of(w.data());
}

// A consumer attached after the others: logs "P" for a push and "T" for a trigger into a shared
// log, answers pushes as told, and stands for a layer with a chosen latency.
class Probe : public BaseLayer {
public:
    Probe(BaseLayer& source, std::string& log, bool answer = false)
        : BaseLayer(LayerType::None), answer(answer), log_(log)
    {
        attachTo(source);
    }
    using BaseLayer::push;
    bool push(Tensor<float> const& tensor, BaseLayer*) override
    {
        log_ += 'P';
        shapes.push_back(tensor.shape);
        frames.emplace_back(tensor.values(), tensor.values() + tensor.size());
        return answer;
    }
    void triggerForward() override { log_ += 'T'; }
    int measureLatency(int framesPerStep) override
    {
        askedWith.push_back(framesPerStep);
        return latency;
    }

    bool answer;
    std::vector<Tensor<float>::Shape> shapes;  // of every push
    std::vector<std::vector<float>> frames;    // values of every push
    std::vector<int> askedWith;                // every measureLatency argument
    int latency = 0;

private:
    std::string& log_;
};

// Values uniform in [-1, 1), the same for the same seed.
inline modelwriter::TensorRecord randomTensor(std::vector<std::int32_t> dims, std::mt19937& generator)
{
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    modelwriter::TensorRecord record{std::move(dims), {}};
    record.values.resize(static_cast<std::size_t>(record.elementCount()));
    for (float& v : record.values)
        v = uniform(generator);
    return record;
}

// Frames [width, channels] as one flat vector each.
using Frames = std::vector<std::vector<float>>;

inline Frames randomFrames(int count, int frameSize, std::mt19937& generator)
{
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Frames frames(static_cast<std::size_t>(count), std::vector<float>(static_cast<std::size_t>(frameSize)));
    for (auto& frame : frames)
        for (float& v : frame)
            v = uniform(generator);
    return frames;
}

// frames[first, first + count) as one tensor [count, width, channels].
inline Tensor<float> stacked(Frames const& frames, std::size_t first, std::size_t count, std::int32_t width,
                             std::int32_t channels)
{
    Tensor<float> tensor({static_cast<std::int32_t>(count), width, channels});
    float* out = tensor.values();
    for (std::size_t f = first; f < first + count; ++f)
        for (float v : frames[f])
            *out++ = v;
    return tensor;
}

// Pushes frames in chunks of the given sizes (cycled) and returns what the layer pushed.
inline Frames pushInChunks(LayerHarness& harness, Frames const& frames, std::int32_t width, std::int32_t channels,
                           std::vector<std::size_t> const& chunks)
{
    for (std::size_t next = 0, i = 0; next < frames.size(); ++i) {
        std::size_t const count = std::min(chunks[i % chunks.size()], frames.size() - next);
        harness.push(stacked(frames, next, count, width, channels));
        next += count;
    }
    return harness.take();
}

// A convolution's stored kernel [kT, kF, ci, co], strides, dilations and delay, and the width of
// its input frames.
struct ConvShape {
    int kT, kF, ci, co;
    int sT, sF, dT, dF, delay;
    int width;
};

// The layer's parameters for a shape, with these weights and bias.
inline modelwriter::ConvParams convParams(ConvShape const& c, modelwriter::TensorRecord weights,
                                          modelwriter::TensorRecord bias)
{
    modelwriter::ConvParams params;
    params.weights = std::move(weights);
    params.bias = std::move(bias);
    params.timeStride = static_cast<std::int8_t>(c.sT);
    params.widthStride = static_cast<std::int8_t>(c.sF);
    params.timeDilation = static_cast<std::int8_t>(c.dT);
    params.widthDilation = static_cast<std::int8_t>(c.dF);
    params.delay = static_cast<std::int8_t>(c.delay);
    return params;
}

// Whether the layer pushes an output frame for input frame f (counted from 0).
inline bool convOutputAt(ConvShape const& c, int f)
{
    return f >= c.delay && (f - c.delay) % c.sT == 0;
}

// The kernel with dilation gaps filled with zeros: stored tap (i, j) at (i * dT, j * dF).
inline std::vector<float> dilatedKernel(ConvShape const& c, std::vector<float> const& stored)
{
    int const kTd = (c.kT - 1) * c.dT + 1;
    int const kFd = (c.kF - 1) * c.dF + 1;
    std::size_t const block = static_cast<std::size_t>(c.ci) * c.co;
    std::vector<float> dilated(static_cast<std::size_t>(kTd) * kFd * block, 0.0f);
    for (int i = 0; i < c.kT; ++i)
        for (int j = 0; j < c.kF; ++j)
            std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(i) * c.kF + j) * block),
                        block,
                        dilated.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(i) * c.dT * kFd + j * c.dF) * block));
    return dilated;
}

// The output frames the layer pushes for these input frames, in order, in the layer's order of
// operations: per output value the taps of the dilated kernel (zeros in the gaps included) with
// time oldest frame first, then width, then input channels, each product added to a sum that
// starts at +0, the bias added last. Width tap k of output position o reads input position
// x0 + o * sF + k while that lies in [0, width - kFd]; frames before the stream start are zeros.
inline Frames plainConvolution(ConvShape const& c, std::vector<float> const& stored, std::vector<float> const& bias,
                               Frames const& input)
{
    std::vector<float> const weights = dilatedKernel(c, stored);
    int const kT = (c.kT - 1) * c.dT + 1;
    int const kF = (c.kF - 1) * c.dF + 1;
    int const w = c.width;
    int const wo = w / c.sF;
    int const x0 = -((kF - c.sF) / 2);
    std::vector<float> const zeros(static_cast<std::size_t>(w) * c.ci, 0.0f);
    Frames outputs;
    for (int f = 0; f < static_cast<int>(input.size()); ++f) {
        if (!convOutputAt(c, f))
            continue;
        std::vector<float> out(static_cast<std::size_t>(wo) * c.co, 0.0f);
        for (int t = 0; t < kT; ++t) {
            int const g = f - kT + 1 + t;
            std::vector<float> const& frame = g >= 0 ? input[static_cast<std::size_t>(g)] : zeros;
            for (int o = 0; o < wo; ++o) {
                int const x = x0 + o * c.sF;
                for (int k = std::max(0, -x); k <= std::min(kF - 1, w - x - kF); ++k)
                    for (int ch = 0; ch < c.ci; ++ch) {
                        float const h = frame[static_cast<std::size_t>((x + k) * c.ci + ch)];
                        float const* tap = &weights[static_cast<std::size_t>(((t * kF + k) * c.ci + ch) * c.co)];
                        for (int j = 0; j < c.co; ++j) {
                            float& sum = out[static_cast<std::size_t>(o * c.co + j)];
                            sum = sum + tap[j] * h;
                        }
                    }
            }
        }
        if (!bias.empty())
            for (int o = 0; o < wo; ++o)
                for (int j = 0; j < c.co; ++j) {
                    float& v = out[static_cast<std::size_t>(o * c.co + j)];
                    v = bias[static_cast<std::size_t>(j)] + v;
                }
        outputs.push_back(std::move(out));
    }
    return outputs;
}

// An input position, an output position, and the width tap that links them.
struct Link {
    int input;
    int output;
    int tap;
    auto operator<=>(Link const&) const = default;
};

// 1, 2, 4, ...: width taps whose weight names them.
inline std::vector<float> powersOfTwo(int count)
{
    std::vector<float> values;
    for (int k = 0; k < count; ++k)
        values.push_back(std::ldexp(1.0f, k));
    return values;
}

// Every link of a one-channel layer whose width taps are powersOfTwo: run maps an input frame of
// `width` values to the output frame; input positions are set to 1 one at a time.
inline std::set<Link> oneHotLinks(int width, std::function<std::vector<float>(std::vector<float> const&)> const& run)
{
    std::set<Link> links;
    for (int p = 0; p < width; ++p) {
        std::vector<float> frame(static_cast<std::size_t>(width), 0.0f);
        frame[static_cast<std::size_t>(p)] = 1.0f;
        std::vector<float> const out = run(frame);
        for (int o = 0; o < static_cast<int>(out.size()); ++o)
            if (out[static_cast<std::size_t>(o)] != 0.0f)
                links.insert({p, o, std::ilogb(out[static_cast<std::size_t>(o)])});
    }
    return links;
}

// The links at one input position as (output, tap) pairs, or at one output position as
// (input, tap) pairs.
inline std::set<std::pair<int, int>> linksAt(std::set<Link> const& links, int Link::*position, int value)
{
    std::set<std::pair<int, int>> selected;
    for (Link const& link : links)
        if (link.*position == value)
            selected.insert({position == &Link::input ? link.output : link.input, link.tap});
    return selected;
}

} // namespace quorv::test
