/*
 * Reads the weights, the bias and five int8 fields that every convolution layer starts with, and
 * rejects records whose strides, kernel shape or bias length the loops cannot use. The helpers
 * that follow are shared with the convolution layers: the width centring offset, the bias test,
 * tensor zeroing, the frame storage limit and the latency added by a delay.
 */
#include "neural/layers/ConvolutionRecord.h"

#include "neural/InputStream.h"
#include "signal/VectorOperations.h"

#include <climits>
#include <stdexcept>

namespace quorv {

// outputChannelDimension names the kernel dimension whose size the bias must reach.
ConvolutionRecord ConvolutionRecord::read(std::shared_ptr<InputStream> const& stream, int outputChannelDimension)
{
    ConvolutionRecord record;
    record.weights = Tensor<float>(stream);
    record.bias = Tensor<float>(stream);
    record.timeStride = readLittleEndian<std::int8_t>(*stream);
    record.widthStride = readLittleEndian<std::int8_t>(*stream);
    record.timeDilation = readLittleEndian<std::int8_t>(*stream);
    record.widthDilation = readLittleEndian<std::int8_t>(*stream);
    // The delay is not range-checked here, so a negative int8 value is kept.
    record.delay = readLittleEndian<std::int8_t>(*stream);

    if (record.timeStride < 1 || record.widthStride < 1)
        throw std::invalid_argument("convolution stride below 1");
    Tensor<float>::Shape const& kernel = record.weights.shape;
    if (kernel.size() != 4)
        throw std::invalid_argument("convolution kernel is not of rank 4");
    if (kernel[0] < 1 || kernel[1] < 1)
        throw std::invalid_argument("convolution kernel size below 1");
    // Without input or output channels the kernel carries no values, and its other dimensions,
    // which nothing in the file then pays for, would still drive the loops over taps.
    if (record.weights.size() == 0)
        throw std::invalid_argument("convolution kernel without channels");
    // A bias longer than the output channel count is accepted. An empty bias means there is no
    // bias.
    if (hasBias(record.bias) && record.bias.size() < kernel[static_cast<std::size_t>(outputChannelDimension)])
        throw std::invalid_argument("convolution bias shorter than the output channels");
    return record;
}

std::int64_t centringOffset(std::int32_t kernelWidth, std::int32_t widthStride)
{
    // Division truncates toward zero: kF = 5 and sF = 2 give -1, and kF = 1 and sF = 2 give -(-1 /
    // 2) = 0.
    return -((static_cast<std::int64_t>(kernelWidth) - widthStride) / 2);
}

bool hasBias(Tensor<float> const& bias)
{
    return bias.size() != 0;
}

void clearTensor(Tensor<float>& tensor)
{
    // Empty tensors are left untouched, so nothing is made unique and nothing is written.
    if (tensor.size() <= 0)
        return;
    tensor.ensureUnique();
    vo::setToZero(tensor.values(), tensor.size());
}

bool fitsFrameStorage(std::initializer_list<std::int64_t> dimensions)
{
    // This element limit keeps the byte size of a float tensor within INT_MAX.
    constexpr std::int64_t maximumElements = INT_MAX / static_cast<int>(sizeof(float));
    std::int64_t count = 1;
    for (std::int64_t dimension : dimensions) {
        // Any zero dimension makes the product zero, so the check succeeds at once, even if a
        // later dimension is negative.
        if (dimension == 0)
            return true;
        // Comparing against maximumElements / dimension before multiplying keeps count from
        // overflowing. {3, 100, 64} reaches 19200 and fits.
        if (dimension < 0 || count > maximumElements / dimension)
            return false;
        count *= dimension;
    }
    return true;
}

int addDelay(int below, int framesPerDelayFrame, std::int32_t delay)
{
    // framesPerDelayFrame * delay is added in 64 bits, then narrowed to int.
    return static_cast<int>(static_cast<std::int64_t>(below) + static_cast<std::int64_t>(framesPerDelayFrame) * delay);
}

} // namespace quorv
