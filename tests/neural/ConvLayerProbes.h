// Pieces shared by the tests of the two convolution layers: their record payload, a consumer that
// logs what reaches it, and reproducible random parameters.
#pragma once

#include "MemoryStream.h"

#include "neural/BaseLayer.h"
#include "tools/modelwriter/ModelWriter.h"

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
