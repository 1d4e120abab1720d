#pragma once

#include "neural/BaseLayer.h"
#include "neural/FrameShape.h"

#include <map>
#include <optional>

namespace quorv {

// The frame shape every layer of a graph emits, derived layer by layer in build order from
// the frame that enters the graph.
class GraphShapes {
public:
    GraphShapes(BaseLayer const& entry, FrameShape entryFrame);

    // Derives the shape layer emits from its inputs' shapes. False refuses the model: an input
    // named twice or not yet derived, a refusal of the layer itself, or a frame too large.
    bool add(BaseLayer& layer);

    // The derived shape of a layer added before, or of the entry.
    std::optional<FrameShape> shapeOf(BaseLayer const& layer) const;

private:
    std::map<BaseLayer const*, FrameShape> shapes_;
};

} // namespace quorv
