#pragma once

// What a layer emits per frame, derived once while a model loads so that a model whose layers
// would read outside a tensor is refused before any frame flows.

#include <cstdint>
#include <optional>

namespace quorv {

// How many model-input frames one frame at a point of the graph stands for, as a reduced
// fraction modelFrames / frames: 1/1 at the model input, s/1 behind a layer that emits one
// frame per s input frames, 1/s behind one that emits s frames per input frame.
struct FrameRate {
    std::int32_t modelFrames = 1;
    std::int32_t frames = 1;

    // One frame out per `stride` frames in; nullopt for a stride below 1 or on overflow.
    std::optional<FrameRate> decimatedBy(int stride) const;
    // `stride` frames out per frame in; nullopt for a stride below 1 or on overflow.
    std::optional<FrameRate> interpolatedBy(int stride) const;
    // Model-input frames that count frames at this rate stand for, rounded up.
    std::int64_t modelFramesOf(std::int64_t count) const { return (count * modelFrames + frames - 1) / frames; }

    friend bool operator==(FrameRate const&, FrameRate const&) = default;
};

// One frame [width, channels] of a [frames, width, channels] tensor, and its rate.
struct FrameShape {
    std::int32_t width = 0;
    std::int32_t channels = 0;
    FrameRate rate;

    std::int64_t values() const { return static_cast<std::int64_t>(width) * channels; }

    friend bool operator==(FrameShape const&, FrameShape const&) = default;
};

// What a layer holds while frames stream through it, beyond the frame it emits.
struct LayerFootprint {
    std::int64_t values = 0;               // kept between frames: rings, accumulators, pending frames
    std::int64_t withheldModelFrames = 0;  // model-input frames that pass before its first frame
};

} // namespace quorv
