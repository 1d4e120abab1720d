#pragma once

// Layers that combine the k-th frame of each of several inputs. Every input must arrive at the
// first input's frame rate, or one queue would grow without bound.

#include "neural/BaseQueuedLayer.h"

namespace quorv {

// Joins one frame of every input along the channel axis: at each position the first input's
// channels, then the second's, and so on. Inputs must have the first input's width.
class ConcatLayer : public BaseQueuedLayer {
public:
    // Reads the input count and names.
    ConcatLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);

    using BaseQueuedLayer::push;
    bool push(std::vector<Tensor<float>> const& frames, std::vector<BaseLayer*> const& inputs) override;
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputShapes) override;

    Tensor<float> output;
};

// Combines one frame of every input element by element, folding the inputs in order into an
// accumulator that starts as the first frame. Operand order follows the primitives kit: the
// accumulator is the divisor and the subtrahend, so two inputs a, b give b / a and b - a.
// Inputs must have the first input's shape.
class ArithmeticLayer : public BaseQueuedLayer {
public:
    enum Operation : std::int32_t { Multiply = 0, Divide = 1, Add = 2, Subtract = 3 };

    // Reads the input count and names, then the int8 operation code; any code loads, and one
    // outside the four passes the first frame through.
    ArithmeticLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream);

    using BaseQueuedLayer::push;
    bool push(std::vector<Tensor<float>> const& frames, std::vector<BaseLayer*> const& inputs) override;
    std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputShapes) override;

    std::int32_t operation = 0;
    Tensor<float> output;
};

} // namespace quorv
