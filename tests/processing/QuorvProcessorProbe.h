// Shared pieces of the neural spectral processor's tests: a processor with its inner state in
// reach, model files built from a header, and small test-only layers spliced into the graph.
#pragma once

#include "processing/QuorvProcessor.h"

#include "support/ModelFiles.h"
#include "support/StreamHelpers.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorv::test {

class QuorvProcessorProbe : public QuorvProcessor {
public:
    using QuorvProcessor::process; // the spectral step too

    using QuorvProcessor::analysisWindow;
    using QuorvProcessor::blockExponent;
    using QuorvProcessor::frameSize;
    using QuorvProcessor::generateWindows;
    using QuorvProcessor::hopSize;
    using QuorvProcessor::inputQueue;
    using QuorvProcessor::maskQueue;
    using QuorvProcessor::modelInputFormat;
    using QuorvProcessor::modelOutputFormat;
    using QuorvProcessor::overlapFrames;
    using QuorvProcessor::spectrumHistory;
    using QuorvProcessor::synthesisShift;
    using QuorvProcessor::synthesisWindow;
    using QuorvProcessor::updateBlockSize;
};

// A model header with no layers ("input" feeds "output"); sizes and bins as given.
inline modelwriter::ModelHeader headerOf(double sampleRate, int frameSize, int hopSize, int channels = 1)
{
    modelwriter::ModelHeader header;
    header.sampleRate = sampleRate;
    header.frameSize = static_cast<std::int16_t>(frameSize);
    header.hopSize = static_cast<std::int16_t>(hopSize);
    header.inputChannels = static_cast<std::int8_t>(channels);
    header.outputChannels = static_cast<std::int8_t>(channels);
    header.inputBins = static_cast<std::int16_t>(frameSize / 2 + 1);
    return header;
}

// Split bins first, then magnitude bins up to `bins` in all.
inline modelwriter::ModelHeader withBins(modelwriter::ModelHeader header, int complexBins, int bins)
{
    header.inputFeatureMode = 2;
    header.complexInputBins = static_cast<std::int16_t>(complexBins);
    header.magnitudeBins = static_cast<std::int16_t>(bins - complexBins);
    return header;
}

inline bool loadHeader(QuorvProcessor& processor, modelwriter::ModelHeader const& header)
{
    TempModelFile const file{modelwriter::ModelBuilder(header)};
    return processor.loadModelFile(file.path());
}

// A layer whose frames come from a script: given each pushed tensor, the tensors to push on.
class ScriptedLayer : public BaseLayer {
public:
    using Script = std::function<std::vector<Tensor<float>>(Tensor<float> const&)>;

    explicit ScriptedLayer(Script script_) : BaseLayer(LayerType::None), script(std::move(script_)) {}

    using BaseLayer::push;
    bool push(Tensor<float> const& tensor, BaseLayer*) override
    {
        bool reached = false;
        for (Tensor<float> const& frame : script(tensor))
            reached = pushToConsumers(frame) || reached;
        return reached;
    }

    void reset() override
    {
        if (onReset)
            onReset();
    }

    Script script;
    std::function<void()> onReset;
};

// Puts the layer between the model's input and output layer, under the given name.
inline ScriptedLayer& splice(NeuralModel& model, std::shared_ptr<ScriptedLayer> layer,
                             std::string const& name = "scripted")
{
    model.inputLayer->outputs = {layer.get()};
    layer->outputs = {model.outputLayer.get()};
    model.layers[name] = layer;
    return *layer;
}

// Spectra of one frame: one row of bins per channel.
inline ComplexSignal32 makeSpectra(std::vector<std::vector<std::complex<float>>> const& rows)
{
    int const length = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    ComplexSignal32 spectra(static_cast<int>(rows.size()), length);
    for (std::size_t c = 0; c < rows.size(); ++c)
        for (int b = 0; b < length; ++b)
            spectra.data->buffer[static_cast<std::ptrdiff_t>(c) * spectra.data->stride + b] =
                rows[c][static_cast<std::size_t>(b)];
    return spectra;
}

inline std::vector<std::complex<float>> binsOf(ComplexSignal32 const& spectra, int channel)
{
    auto const* row = spectra.data->buffer + static_cast<std::ptrdiff_t>(channel) * spectra.data->stride;
    return {row, row + spectra.length};
}

} // namespace quorv::test
