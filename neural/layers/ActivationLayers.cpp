/*
 * Each activation layer's push reshapes its working tensors to the input and makes them unique,
 * then writes the result into output and pushes it downstream. ELU and the sigmoid call one kernel
 * chosen for the running instruction-set path. The other layers chain whole-tensor vector
 * operations, each step reading the previous step's rounded result. The leaky ReLU reads its slope
 * from the stream when it is constructed.
 */
#include "neural/layers/ActivationLayers.h"

#include "neural/InputStream.h"
#include "neural/kernels/ActivationKernels.h"
#include "primitives/InstructionSet.h"
#include "signal/VectorOperations.h"

namespace quorv {

namespace {

namespace activation = kernels::activation;

// Shapes each working tensor like the input and makes it writable; returns the element count.
template <typename... Tensors>
int prepare(Tensor<float> const& input, Tensors&... working)
{
    (working.ensureShape(input.shape), ...);
    (working.ensureUnique(), ...);
    // The input's element count sets the length of every vector step that follows.
    return input.size();
}

} // namespace

ReLULayer::ReLULayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::ReLU)
{
}

bool ReLULayer::push(Tensor<float> const& input, BaseLayer*)
{
    int const n = prepare(input, output);
    vo::lowerBound(input.values(), output.values(), 0.0f, n);
    return pushToConsumers(output);
}

ELULayer::ELULayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::ELU)
{
}

bool ELULayer::push(Tensor<float> const& input, BaseLayer*)
{
    int const n = prepare(input, output);
    // QUORV_SELECT returns the elu implementation for the instruction-set path in use, looked up
    // again on each push.
    auto* const elu = QUORV_SELECT(activation, elu);
    elu(input.values(), output.values(), n);
    return pushToConsumers(output);
}

SigmoidLayer::SigmoidLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::Sigmoid)
{
}

bool SigmoidLayer::push(Tensor<float> const& input, BaseLayer*)
{
    int const n = prepare(input, output);
    auto* const sigmoid = QUORV_SELECT(activation, sigmoid);
    sigmoid(input.values(), output.values(), n);
    return pushToConsumers(output);
}

LeakyReLULayer::LeakyReLULayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::LeakyReLU)
    , slope(readLittleEndian<float>(*stream))
{
}

bool LeakyReLULayer::push(Tensor<float> const& input, BaseLayer*)
{
    // negativePart is scratch that lives as long as the layer, so it is not reallocated on each
    // push while the shape stays the same.
    int const n = prepare(input, output, negativePart);
    vo::lowerBound(input.values(), output.values(), 0.0f, n);
    vo::upperBound(input.values(), negativePart.values(), 0.0f, n);
    // This adds slope * min(x, 0) into output, which already holds max(x, 0). For x = -2 and slope
    // 0.1: 0 + 0.1 * -2 = -0.2.
    vo::constantMultiplyAndAdd(negativePart.values(), slope, output.values(), n);
    return pushToConsumers(output);
}

LogLayer::LogLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::Log)
{
}

bool LogLayer::push(Tensor<float> const& input, BaseLayer*)
{
    int const n = prepare(input, output);
    // Clamping before the logarithm keeps ln away from zero and negative values. For example, x =
    // 0 gives ln(0.001), about -6.91.
    vo::lowerBound(input.values(), output.values(), 0.001f, n);
    vo::ln(output.values(), output.values(), n);
    return pushToConsumers(output);
}

SoftplusLayer::SoftplusLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream)
    : BaseLayer(layers, stream, LayerType::Softplus)
{
}

bool SoftplusLayer::push(Tensor<float> const& input, BaseLayer*)
{
    int const n = prepare(input, output);
    // The three passes run in place on output. An e^x that overflows to +infinity stays +infinity
    // through + 1 and ln.
    vo::exp(input.values(), output.values(), n);
    vo::constantAdd(output.values(), 1.0f, output.values(), n);
    vo::ln(output.values(), output.values(), n);
    return pushToConsumers(output);
}

} // namespace quorv
