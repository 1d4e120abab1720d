/*
 * Keeps a ring of the last N frame levels, each the root mean square of a frame's values, and
 * divides each frame by a weighted sum of that ring. The constructor sizes the ring from the
 * weights and clears it. push stores one level per frame, and reset clears the ring so the next
 * frame counts as the first.
 */
#include "neural/layers/PreNormLayer.h"

#include "neural/layers/LayerFrames.h"
#include "signal/VectorOperations.h"

#include <cmath>
#include <stdexcept>

namespace quorv {

PreNormLayer::PreNormLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::PreNorm)
    , weights(stream)
    , historyLength(weights.shape.empty() ? 0 : weights.shape[0])
{
    // Checked before the ring is allocated: a record may claim any N while carrying no values.
    if (historyLength < 1 || weights.size() < historyLength)
        throw std::invalid_argument("pre-normalisation needs at least one weight per remembered level");
    levels = Tensor<float>({historyLength});
    reset();
}

bool PreNormLayer::push(Tensor<float> const& input, BaseLayer*)
{
    FrameDims const dims = FrameDims::of(input);
    output.ensureShape(input.shape);
    output.ensureUnique();
    levels.ensureUnique();

    std::int32_t const n = historyLength;
    std::int32_t const frameSize = dims.frameSize();
    float const rootSize = std::sqrt(static_cast<float>(frameSize));
    float const* w = weights.values();
    float* ring = levels.values();
    for (std::int32_t f = 0; f < dims.frames; ++f) {
        float const* x = input.values() + static_cast<std::ptrdiff_t>(f) * frameSize;
        std::int32_t const idx = frameCount % n;

        float level = 0.0f;
        // An empty frame keeps level 0, so nothing is divided by the square root of zero.
        if (frameSize > 0) {
            vo::checkStatus(ippsNorm_L2_32f(x, frameSize, &level));
            level = level / rootSize;
        }
        if (frameCount == 0)
            vo::setToValue(level, ring, n);
        else
            ring[idx] = level;

        // Slot idx holds the current level and slot idx + k the level N - k frames back, so the
        // two dot products pair W in order with the ring rotated to start at idx. For N 3 and
        // frameCount 4, idx is 1, g = W[0] * level(4) + W[1] * level(2) and h = W[2] * level(3).
        float const g = vo::dotProduct(w, ring + idx, n - idx);
        float const h = vo::dotProduct(w + (n - idx), ring, idx);
        float const divisor = (h + g) + 1e-12f;
        vo::constantMultiply(x, 1.0f / divisor, output.values() + static_cast<std::ptrdiff_t>(f) * frameSize,
                             frameSize);
        // After the first frame the counter stays nonzero and keeps its value modulo N, which is
        // all that idx and the first-frame test use.
        frameCount = nextFrameCount(frameCount, n);
    }
    return pushToConsumers(output);
}

LayerFootprint PreNormLayer::footprint(std::span<FrameShape const>) const
{
    return {historyLength, 0};
}

void PreNormLayer::reset()
{
    frameCount = 0;
    levels.ensureUnique();
    vo::setToZero(levels.values(), levels.size());
}

} // namespace quorv
