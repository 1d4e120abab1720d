#pragma once

#include "neural/BaseLayer.h"
#include "neural/InputLayer.h"
#include "neural/OutputLayer.h"

#include <cstdint>
#include <memory>

namespace quorv {

class InputStream;

// A loaded network: its layers by name, the graph's two ends and the header values the
// spectral processor reads.
class NeuralModel {
public:
    // The default graph: "input" feeds "output" directly; every header value 0.
    NeuralModel();
    virtual ~NeuralModel() = default;
    NeuralModel(NeuralModel const&) = default;
    NeuralModel& operator=(NeuralModel const&) = default;

    // Reads a whole model file. False, never an exception, for a file that is refused or
    // cannot be read; the model then holds the default graph again and must not be used.
    bool loadModel(std::shared_ptr<InputStream> stream);

    LayerMap layers;
    std::shared_ptr<InputLayer> inputLayer;
    std::shared_ptr<OutputLayer> outputLayer;
    std::int32_t modelId = 0;
    double modelSampleRate = 0.0;
    std::int32_t inputChannels = 0;
    std::int32_t inputFeatureMode = 0;
    std::int32_t outputChannels = 0;
    std::int32_t outputFeatureMode = 0;
    std::int32_t outputMode = 0;
    std::int32_t modelFrameSize = 0;
    std::int32_t modelHopSize = 0;
    std::int32_t inputBins = 0;
    std::int32_t complexInputBins = 0;
    std::int32_t latencyFrames = 0;
    // At most how many model-input frames the output trails the input, whatever the latency
    // says (negative delays lower it): the spectra a processor may keep waiting.
    std::int64_t outputLagFrames = 0;

private:
    void buildDefaultGraph();
    bool readHeader(InputStream& stream);
    bool readLayers(std::shared_ptr<InputStream> const& stream);
};

} // namespace quorv
