#pragma once

// What the convolution and the transposed convolution share: the payload of their records and
// the arithmetic of the centred, strided width axis.

#include "neural/Tensor.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

namespace quorv {

class InputStream;

struct ConvolutionRecord {
    Tensor<float> weights;  // rank 4: [kT, kF, ., .]
    Tensor<float> bias;     // empty, or at least one value per output channel
    std::int32_t timeStride = 1;
    std::int32_t widthStride = 1;
    std::int32_t timeDilation = 1;
    std::int32_t widthDilation = 1;
    std::int32_t delay = 0;

    // Reads the weights, the bias and the five int8 values that follow the input name.
    // outputChannelDimension names the weights dimension that counts output channels.
    // Throws std::invalid_argument for a stride or kernel size below 1, weights of another rank
    // than 4 or without channels, or a bias that is neither empty nor long enough, so that such
    // a model is refused.
    static ConvolutionRecord read(std::shared_ptr<InputStream> const& stream, int outputChannelDimension);

    // Hands every value to the layer field of the same name.
    template <typename Layer>
    void moveInto(Layer& layer) &&
    {
        layer.weights = std::move(weights);
        layer.bias = std::move(bias);
        layer.timeStride = timeStride;
        layer.widthStride = widthStride;
        layer.timeDilation = timeDilation;
        layer.widthDilation = widthDilation;
        layer.delay = delay;
    }
};

// The first position (relative to its centre) that a kernel of kernelWidth taps covers for
// position 0 of the strided axis: -((kF - sF) / 2), truncated toward zero.
std::int64_t centringOffset(std::int32_t kernelWidth, std::int32_t widthStride);

// True when a bias tensor takes part: a non-empty shape whose product is not 0.
bool hasBias(Tensor<float> const& bias);

// Sets every element of a tensor that has any to zero, after making its storage private.
void clearTensor(Tensor<float>& tensor);

// True when a tensor of these non-negative dimensions stays within what a frame copy can move
// (a byte count of 32 bits).
bool fitsFrameStorage(std::initializer_list<std::int64_t> dimensions);

// below + framesPerDelayFrame * delay, wrapped to 32 bits as the latency sums are.
int addDelay(int below, int framesPerDelayFrame, std::int32_t delay);

} // namespace quorv
