#include "neural/GraphShapes.h"

#include <algorithm>
#include <climits>

namespace quorv {

namespace {

// Frames are copied and moved with 32-bit byte counts.
constexpr long long maximumFrameElements = INT_MAX / static_cast<int>(sizeof(float));

bool fits(FrameShape const& shape)
{
    return shape.width >= 0 && shape.channels >= 0 && shape.rate.modelFrames >= 1 && shape.rate.frames >= 1
        && static_cast<long long>(shape.width) * shape.channels <= maximumFrameElements;
}

} // namespace

GraphShapes::GraphShapes(BaseLayer const& entry, FrameShape entryFrame)
{
    shapes_.emplace(&entry, entryFrame);
}

bool GraphShapes::add(BaseLayer& layer)
{
    std::vector<BaseLayer*> inputs = layer.inputLayers();
    std::vector<FrameShape> inputShapes;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (std::find(inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(i), inputs[i])
            != inputs.begin() + static_cast<std::ptrdiff_t>(i))
            return false;
        auto const known = shapes_.find(inputs[i]);
        if (known == shapes_.end())
            return false;
        inputShapes.push_back(known->second);
    }
    std::optional<FrameShape> const emitted = layer.deriveFrameShape(inputShapes);
    if (!emitted || !fits(*emitted))
        return false;
    shapes_.insert_or_assign(&layer, *emitted);
    return true;
}

std::optional<FrameShape> GraphShapes::shapeOf(BaseLayer const& layer) const
{
    auto const known = shapes_.find(&layer);
    if (known == shapes_.end())
        return std::nullopt;
    return known->second;
}

} // namespace quorv
