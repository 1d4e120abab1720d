#include "neural/NeuralModel.h"

#include "neural/CheckedInputStream.h"
#include "neural/GraphShapes.h"
#include "neural/InputStream.h"
#include "neural/LayerFactory.h"

#include <stdexcept>

namespace quorv {

NeuralModel::NeuralModel()
{
    buildDefaultGraph();
}

void NeuralModel::buildDefaultGraph()
{
    layers.clear();
    inputLayer = std::make_shared<InputLayer>();
    outputLayer = std::make_shared<OutputLayer>(*inputLayer);
    layers["input"] = inputLayer;
    layers["output"] = outputLayer;
}

bool NeuralModel::loadModel(std::shared_ptr<InputStream> stream)
{
    try {
        if (!stream)
            return false;
        layers.clear();
        inputLayer = std::make_shared<InputLayer>();
        layers["input"] = inputLayer;
        stream->setPosition(0);
        auto const checked = std::make_shared<CheckedInputStream>(std::move(stream));
        if (readHeader(*checked) && readLayers(checked))
            return true;
    } catch (...) {
    }
    // A layer whose constructor failed may still be listed as a consumer of its input: drop the
    // partial graph so that nothing can reach it.
    try {
        buildDefaultGraph();
    } catch (...) {
        layers.clear();
        inputLayer.reset();
        outputLayer.reset();
    }
    return false;
}

bool NeuralModel::readHeader(InputStream& stream)
{
    std::string const text = stream.readString();
    if (text != "QUORV.model" && text != "Wexa.model")
        return false;
    if (readLittleEndian<std::int32_t>(stream) < 4100)
        return false;

    modelId = readLittleEndian<std::int16_t>(stream);
    modelSampleRate = readLittleEndian<double>(stream);
    inputChannels = readLittleEndian<std::int8_t>(stream);
    inputFeatureMode = readLittleEndian<std::int8_t>(stream);
    std::int32_t magnitudeBins = 0;
    if (inputFeatureMode == 2) {
        complexInputBins = readLittleEndian<std::int16_t>(stream);
        magnitudeBins = readLittleEndian<std::int16_t>(stream);
        inputBins = complexInputBins + magnitudeBins;
    } else {
        complexInputBins = 0;
        inputBins = readLittleEndian<std::int16_t>(stream);
    }
    outputMode = readLittleEndian<std::int8_t>(stream);
    outputChannels = readLittleEndian<std::int8_t>(stream);
    outputFeatureMode = readLittleEndian<std::int8_t>(stream);
    readLittleEndian<std::int16_t>(stream);
    if (outputFeatureMode == 2)
        readLittleEndian<std::int16_t>(stream);
    modelFrameSize = readLittleEndian<std::int16_t>(stream);
    modelHopSize = readLittleEndian<std::int16_t>(stream);

    return inputChannels >= 0 && outputChannels >= 0 && complexInputBins >= 0 && magnitudeBins >= 0
        && inputBins >= 0;
}

bool NeuralModel::readLayers(std::shared_ptr<InputStream> const& stream)
{
    std::int32_t const features = 3 * complexInputBins + inputBins;
    GraphShapes shapes(*inputLayer, FrameShape{features, inputChannels, {}});

    auto const count = readLittleEndian<std::int32_t>(*stream);
    for (std::int32_t i = 0; i < count; ++i) {
        std::string name = stream->readString();
        if (name == "input" || name == "output" || layers.contains(name))
            return false;
        auto const typeCode = readLittleEndian<std::int16_t>(*stream);
        std::shared_ptr<BaseLayer> layer = createLayer(typeCode, layers, stream);
        if (!layer)
            return false;
        layers.emplace(std::move(name), layer);
        if (!shapes.add(*layer))
            return false;
    }
    latencyFrames = inputLayer->measureLatency(1);

    outputLayer = std::make_shared<OutputLayer>(layers, stream);
    layers["output"] = outputLayer;
    if (!shapes.add(*outputLayer))
        return false;

    // The decoder reads frames of exactly `features` values per channel, the split bins first,
    // and pairs them one to one with the frames pushed in: a rate other than 1/1, or frames
    // without values, which decode to nothing, would leave frames or spectra piling up without
    // bound. (A model without input channels is served by no processor.)
    FrameShape const emitted = *shapes.shapeOf(*outputLayer);
    outputLagFrames = *shapes.lagOf(*outputLayer);
    bool const decodes = emitted.width > 0 && (emitted.channels > 0 || inputChannels == 0);
    return emitted.width == features && decodes && emitted.rate == FrameRate{} && complexInputBins <= inputBins;
}

} // namespace quorv
