/*
 * Maps a record's type code to the layer class that reads it. A constant table pairs each
 * LayerType with an instance of a template that constructs that class from the layer map and the
 * stream, and createLayer scans the table in order for the matching code. The constructor consumes
 * the record's payload, so the stream must stand just past the type code. Codes absent from the
 * table, None and Output among them, give null, which the model loader takes as a refused file.
 */
#include "neural/LayerFactory.h"

#include "neural/layers/ActivationLayers.h"
#include "neural/layers/CombiningLayers.h"
#include "neural/layers/ConvLayer.h"
#include "neural/layers/LinearLayers.h"
#include "neural/layers/PreNormLayer.h"
#include "neural/layers/SeparableChannelConvLayer.h"
#include "neural/layers/TransposedConvLayer.h"

namespace quorv {

namespace {

using Create = std::shared_ptr<BaseLayer> (*)(LayerMap const&, std::shared_ptr<InputStream> const&);

template <typename Layer>
std::shared_ptr<BaseLayer> create(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
{
    // An exception thrown by the constructor on a malformed payload propagates to the caller.
    return std::make_shared<Layer>(layers, stream);
}

struct Registration {
    LayerType type;
    Create create;
};

// One line per layer class; a type code missing here refuses the file.
constexpr Registration registrations[] = {
    {LayerType::Conv, create<ConvLayer>},
    {LayerType::TransposedConv, create<TransposedConvLayer>},
    {LayerType::ReLU, create<ReLULayer>},
    {LayerType::ELU, create<ELULayer>},
    {LayerType::Sigmoid, create<SigmoidLayer>},
    {LayerType::LeakyReLU, create<LeakyReLULayer>},
    {LayerType::Log, create<LogLayer>},
    {LayerType::Softplus, create<SoftplusLayer>},
    {LayerType::Norm, create<NormLayer>},
    {LayerType::Fixation, create<FixationLayer>},
    {LayerType::Concat, create<ConcatLayer>},
    {LayerType::Dense, create<DenseLayer>},
    {LayerType::SeparableChannelConv, create<SeparableChannelConvLayer>},
    {LayerType::PreNorm, create<PreNormLayer>},
    {LayerType::Arithmetic, create<ArithmeticLayer>},
    {LayerType::SelfAttention, create<SelfAttentionLayer>},
};

} // namespace

std::shared_ptr<BaseLayer> createLayer(std::int16_t typeCode, LayerMap const& layers,
                                       std::shared_ptr<InputStream> const& stream)
{
    for (Registration const& registration : registrations) {
        // The int16 code is promoted and compared with the enum's int32 value, so 14 picks Dense
        // and a negative code matches nothing.
        if (static_cast<std::int32_t>(registration.type) == typeCode)
            return registration.create(layers, stream);
    }
    return nullptr;
}

} // namespace quorv
