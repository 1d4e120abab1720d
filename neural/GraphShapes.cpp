/*
 * Walks layers in build order and records in streams_ each added layer's emitted shape and lag,
 * starting from the entry at lag 0 with its frame charged. add looks up the inputs' streams and
 * asks the layer for its shape and footprint. It then charges the memory the layer and its queues
 * will hold against the running total and records the new stream. shapeOf and lagOf only read that
 * map.
 */
#include "neural/GraphShapes.h"

#include <algorithm>
#include <cmath>

namespace quorv {

namespace {

bool fits(FrameShape const& shape)
{
    return shape.width >= 0 && shape.channels >= 0 && shape.rate.modelFrames >= 1 && shape.rate.frames >= 1
        && shape.values() <= maximumFrameValues;
}

// Model-input frames that one frame at this rate stands for.
double period(FrameRate const& rate)
{
    return static_cast<double>(rate.modelFrames) / rate.frames;
}

} // namespace

GraphShapes::GraphShapes(BaseLayer const& entry, FrameShape entryFrame)
    : heldValues_(static_cast<double>(entryFrame.values()))
{
    streams_.emplace(&entry, Stream{entryFrame, 0});
}

bool GraphShapes::add(BaseLayer& layer)
{
    std::vector<BaseLayer*> const inputs = layer.inputLayers();
    std::vector<Stream> streams;
    std::vector<FrameShape> inputShapes;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // An input listed twice is refused; the search covers only the inputs before position i.
        if (std::find(inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(i), inputs[i])
            != inputs.begin() + static_cast<std::ptrdiff_t>(i))
            return false;
        auto const known = streams_.find(inputs[i]);
        if (known == streams_.end())
            return false;
        streams.push_back(known->second);
        inputShapes.push_back(known->second.shape);
    }
    std::optional<FrameShape> const emitted = layer.deriveFrameShape(inputShapes);
    if (!emitted || !fits(*emitted))
        return false;
    LayerFootprint const footprint = layer.footprint(inputShapes);

    double lag = 0;
    for (Stream const& stream : streams)
        lag = std::max(lag, stream.lag);
    // The emitted frame is charged twice, once for the result and once for one working frame; a
    // negative footprint counts as zero.
    double charge = 2.0 * static_cast<double>(emitted->values());
    charge += static_cast<double>(std::max<std::int64_t>(footprint.values, 0));
    if (streams.size() > 1) {
        // An input queues its frames until the slowest input delivers the matching ones.
        for (Stream const& stream : streams) {
            // Example: inputs with lags 0 and 4, period 1 and no bunching: the faster input queues
            // ceil(4/1)+1 = 5 frames and the slower one queues 1.
            double const queued = std::ceil((lag - stream.lag + bunching_) / period(stream.shape.rate)) + 1;
            charge += queued * static_cast<double>(stream.shape.values());
        }
    }
    // Written as a negated <= so that a NaN total is refused too.
    if (!(heldValues_ + charge <= static_cast<double>(maximumModelValues)))
        return false;
    heldValues_ += charge;
    if (streams.size() == 1 && emitted->rate != streams.front().shape.rate)
        bunching_ += std::max(period(streams.front().shape.rate), period(emitted->rate));
    lag += static_cast<double>(std::max<std::int64_t>(footprint.withheldModelFrames, 0));
    streams_.insert_or_assign(&layer, Stream{*emitted, lag});
    return true;
}

std::optional<FrameShape> GraphShapes::shapeOf(BaseLayer const& layer) const
{
    auto const known = streams_.find(&layer);
    if (known == streams_.end())
        return std::nullopt;
    return known->second.shape;
}

std::optional<std::int64_t> GraphShapes::lagOf(BaseLayer const& layer) const
{
    auto const known = streams_.find(&layer);
    if (known == streams_.end())
        return std::nullopt;
    constexpr double largest = 0x1p62;  // lags of hostile graphs need not fit 64 bits
    return static_cast<std::int64_t>(std::min(std::ceil(known->second.lag + bunching_), largest));
}

} // namespace quorv
