// A tiny graph around one layer under test: named source layers that frames are pushed into,
// the layer built from its record payload, and an output layer collecting what it pushes.
//
//     LayerHarness rig;                          // one source, "input"
//     auto& dense = rig.build<DenseLayer>(LayerType::Dense, streamOfRecordAfterNameAndCode);
//     rig.push(tensorOf({1, 2, 1}, {10, 20}));
//     std::vector<std::vector<float>> out = rig.take();
#pragma once

#include "neural/BaseLayer.h"
#include "neural/InputLayer.h"
#include "neural/LayerFactory.h"
#include "neural/OutputLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorv::test {

// A tensor of the given shape holding values (which must fill it).
inline Tensor<float> tensorOf(Tensor<float>::Shape const& shape, std::vector<float> const& values)
{
    Tensor<float> tensor(shape);
    EXPECT_EQ(static_cast<std::size_t>(std::max(tensor.size(), 0)), values.size());
    std::copy_n(values.begin(), std::min<std::size_t>(values.size(), static_cast<std::size_t>(tensor.size())),
                tensor.values());
    return tensor;
}

// The values of a tensor, copied out.
inline std::vector<float> valuesOf(Tensor<float> const& tensor)
{
    if (tensor.values() == nullptr || tensor.size() <= 0)
        return {};
    return {tensor.values(), tensor.values() + tensor.size()};
}

class LayerHarness {
public:
    // Source layers under these names; the layer's record names them as its inputs.
    explicit LayerHarness(std::vector<std::string> const& sources = {"input"})
    {
        for (std::string const& name : sources)
            layers[name] = std::make_shared<InputLayer>();
    }

    // Builds the layer of a type code from a stream holding its record after the name and
    // code, and attaches the output layer to it. Throws what construction throws.
    BaseLayer& build(LayerType type, std::shared_ptr<InputStream> const& record)
    {
        layer = createLayer(static_cast<std::int16_t>(type), layers, record);
        if (!layer)
            throw std::invalid_argument("no layer class for this type code");
        output = std::make_shared<OutputLayer>(*layer);
        return *layer;
    }

    template <typename Layer>
    Layer& build(LayerType type, std::shared_ptr<InputStream> const& record)
    {
        return dynamic_cast<Layer&>(build(type, record));
    }

    // Pushes a tensor into a source; the answer of the push.
    bool push(Tensor<float> const& tensor, std::string const& source = "input")
    {
        return layers.at(source)->push(tensor, nullptr);
    }

    // The frame shape the layer derives at load time from these input shapes.
    std::optional<FrameShape> derive(std::vector<FrameShape> const& inputs) const
    {
        return layer->deriveFrameShape(inputs);
    }

    // The values of every frame tensor collected since the last take, in arrival order.
    std::vector<std::vector<float>> take()
    {
        std::vector<std::vector<float>> values;
        for (Tensor<float> const& result : output->results)
            values.push_back(valuesOf(result));
        output->results.clear();
        return values;
    }

    LayerMap layers;
    std::shared_ptr<BaseLayer> layer;
    std::shared_ptr<OutputLayer> output;
};

} // namespace quorv::test
