/*
 * Estimates a loaded graph's work per model-input frame and the frames after which its memory
 * settles, by deriving every layer's frame shape again. profileOf seeds a map with the input
 * layer's frame at lag 0 and sweeps the layer table repeatedly, deriving each layer once all its
 * inputs are known, until a sweep adds nothing. Each derived layer records the largest lag of its
 * inputs plus the frames it withholds. Its work per emitted frame from operationsOf is then scaled
 * by how often it emits.
 */
#include "GraphProfile.h"

#include "neural/layers/ConvLayer.h"
#include "neural/layers/LinearLayers.h"
#include "neural/layers/TransposedConvLayer.h"

#include <algorithm>
#include <map>
#include <vector>

namespace quorv::fuzz {

namespace {

struct Derived {
    FrameShape shape;
    double lag = 0;
};

double period(FrameRate const& rate)
{
    // Ratio of modelFrames to frames: 2 over 1 gives 2.0, and 1 over 2 gives 0.5.
    return static_cast<double>(rate.modelFrames) / rate.frames;
}

// Work of one emitted frame; the layers whose work grows faster than their frames are named.
double operationsOf(BaseLayer const& layer, std::vector<FrameShape> const& inputs, FrameShape const& emitted)
{
    double const in = inputs.empty() ? 0.0 : static_cast<double>(inputs.front().values());
    double const out = static_cast<double>(emitted.values());
    if (auto const* conv = dynamic_cast<ConvLayer const*>(&layer)) {
        // Taps are capped at the input width, so a kernel 5 wide over a frame 3 wide counts 3.
        double const taps = std::min<double>(conv->kernelWidth, inputs.front().width);
        return out * conv->kernelTime * taps * conv->inChannels + in;
    }
    if (auto const* conv = dynamic_cast<TransposedConvLayer const*>(&layer)) {
        double const taps = std::min<double>(conv->kernelWidth, emitted.width);
        // The stride is clamped to at least 1, so a zero or negative stride never divides by zero.
        return in * conv->kernelTime * taps * conv->outChannels / std::max(conv->timeStride, 1) + out;
    }
    if (dynamic_cast<DenseLayer const*>(&layer) != nullptr)
        return out * emitted.width;
    if (dynamic_cast<SelfAttentionLayer const*>(&layer) != nullptr)
        return out * emitted.channels;
    double all = out;
    for (FrameShape const& input : inputs)
        all += static_cast<double>(input.values());
    return 4 * all;
}

} // namespace

GraphProfile profileOf(NeuralModel const& model)
{
    GraphProfile profile;
    std::map<BaseLayer const*, Derived> derived;
    derived[model.inputLayer.get()] = {
        FrameShape{3 * model.complexInputBins + model.inputBins, model.inputChannels, {}}, 0};
    double bunching = 0;
    double lag = 0;
    bool progress = true;
    while (progress && derived.size() < model.layers.size()) {
        progress = false;
        for (auto const& [name, layer] : model.layers) {
            if (derived.contains(layer.get()))
                continue;
            std::vector<FrameShape> inputs;
            double inputLag = 0;
            bool ready = true;
            // The layer table need not list producers first; a layer with an input not yet derived
            // waits for a later sweep.
            for (BaseLayer* input : layer->inputLayers()) {
                auto const known = derived.find(input);
                if (known == derived.end()) {
                    ready = false;
                    break;
                }
                inputs.push_back(known->second.shape);
                inputLag = std::max(inputLag, known->second.lag);
            }
            if (!ready)
                continue;
            std::optional<FrameShape> const emitted = layer->deriveFrameShape(inputs);
            // A layer that rejects its input shapes ends the profile early, with derived still
            // false.
            if (!emitted)
                return profile;
            double const layerLag = inputLag + static_cast<double>(layer->footprint(inputs).withheldModelFrames);
            derived[layer.get()] = {*emitted, layerLag};
            lag = std::max(lag, layerLag);
            // Only a single-input layer that changes the rate adds to bunching; going from period
            // 1 to period 2 adds 2.
            if (inputs.size() == 1 && emitted->rate != inputs.front().rate)
                bunching += std::max(period(inputs.front().rate), period(emitted->rate));
            // Dividing by the period, capped at 1, counts a layer with period 0.5 twice, while a
            // layer with period 2 counts once.
            profile.operationsPerFrame += operationsOf(*layer, inputs, *emitted) / std::min(period(emitted->rate), 1.0);
            progress = true;
        }
    }
    profile.derived = derived.size() == model.layers.size();
    profile.settlingFrames = lag + bunching;
    return profile;
}

} // namespace quorv::fuzz
