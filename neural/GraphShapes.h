#pragma once

#include "neural/BaseLayer.h"
#include "neural/FrameShape.h"

#include <cstdint>
#include <map>
#include <optional>

namespace quorv {

// Largest frame a layer may emit: 2^24 values (64 MiB). The input frame of any header whose
// bins fit its own frame's spectrum stays below it: at most 4 * 16385 features of 127 channels.
inline constexpr std::int64_t maximumFrameValues = std::int64_t{1} << 24;
// Largest number of values the layers of one model may hold while streaming, all together:
// 2^26 (256 MiB). Each layer is charged its result and one working frame, what its footprint
// names, and, at a layer with several inputs, the frames its queues can hold while the other
// inputs catch up.
inline constexpr std::int64_t maximumModelValues = std::int64_t{1} << 26;

// The frame shape every layer of a graph emits, derived layer by layer in build order from
// the frame that enters the graph, and the memory the graph will hold while streaming.
class GraphShapes {
public:
    GraphShapes(BaseLayer const& entry, FrameShape entryFrame);

    // Derives the shape layer emits from its inputs' shapes. False refuses the model: an input
    // named twice or not yet derived, a refusal of the layer itself, a frame too large, or a
    // graph that would hold more than maximumModelValues.
    bool add(BaseLayer& layer);

    // The derived shape of a layer added before, or of the entry.
    std::optional<FrameShape> shapeOf(BaseLayer const& layer) const;
    // At most how many model-input frames the frames of a layer added before trail those
    // entering the graph: what the layers before it withhold, and what strided stretches
    // bunch.
    std::optional<std::int64_t> lagOf(BaseLayer const& layer) const;
    // Values charged so far, the entry frame included.
    std::int64_t heldValues() const { return static_cast<std::int64_t>(heldValues_); }

private:
    struct Stream {
        FrameShape shape;
        double lag = 0;  // model-input frames withheld before it
    };

    std::map<BaseLayer const*, Stream> streams_;
    // Counted in double: the charges of a hostile graph may pass 64 bits before they are refused.
    double heldValues_ = 0;
    // Model-input frames by which the strided stretches added so far can bunch their frames.
    double bunching_ = 0;
};

} // namespace quorv
