#pragma once

// One node of the push-driven layer graph.
//
// A frame pushed into the model's input layer runs depth-first through the graph: each layer
// computes its result into a tensor of its own (see the write protocol in Tensor.h) and hands
// it to every consumer in registration order with pushToConsumers, which answers whether a
// frame reached the output layer. Tensors are [frames, width, channels], channel fastest.
//
// Adding a computing layer class:
//  - Constructor (LayerMap const&, std::shared_ptr<InputStream>): single-input layers start
//    with BaseLayer(layers, stream, LayerType::X), which reads the input name and registers the
//    layer as its consumer; multi-input layers derive from BaseQueuedLayer. Then read the rest
//    of the record (readLittleEndian<T>, Tensor<float>(stream)). Throwing refuses the file.
//  - One line in LayerFactory.cpp maps the record's type code to the class.
//  - deriveFrameShape: given the frame shapes of the inputs, return the [width, channels] (and
//    rate) the layer emits, or std::nullopt for anything it could not compute without reading
//    outside a tensor. The default passes a single input through unchanged.
//  - Layers that delay frames or change the frame rate override measureLatency, and scale the
//    rate in deriveFrameShape with FrameRate::decimatedBy / interpolatedBy.
//  - Layers that keep more than their result and one working frame between pushes (rings of
//    past frames, accumulators, pending frames, expanded kernels), or withhold their first
//    frames, say so in footprint.

#include "neural/FrameShape.h"
#include "neural/LayerType.h"
#include "neural/Tensor.h"

#include <complex>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorv {

class BaseLayer;
class InputStream;

// Every layer of a model by name; owns them.
using LayerMap = std::map<std::string, std::shared_ptr<BaseLayer>>;

class BaseLayer {
public:
    // Reads the name of the input layer, looks it up (std::out_of_range when it is not in
    // layers) and registers this layer as that layer's last consumer.
    BaseLayer(LayerMap const& layers, std::shared_ptr<InputStream> const& stream, LayerType type);
    virtual ~BaseLayer() = default;
    BaseLayer(BaseLayer const&) = delete;
    BaseLayer& operator=(BaseLayer const&) = delete;

    // Hands a tensor to the layer for the duration of the call; sender is the pushing layer
    // (null from outside the graph). Answers whether a frame reached the output layer.
    virtual bool push(Tensor<float> const& tensor, BaseLayer* sender);
    // Never called; kept so the interface can carry complex frames.
    virtual bool push(Tensor<std::complex<float>> const& tensor, BaseLayer* sender);
    // Clears running state.
    virtual void reset();
    // Latency in model-input frames along the longest path below this layer; framesPerStep is
    // how many model-input frames one frame here stands for.
    virtual int measureLatency(int framesPerStep);
    // Passes an input step that produced no frame down to every consumer.
    virtual void triggerForward();

    // The layers this one reads from, in the order its record names them.
    virtual std::vector<BaseLayer*> inputLayers() const;
    // Frame shape this layer emits given its inputs' (in inputLayers order), or nullopt to
    // refuse the model. Called once while loading, after construction.
    virtual std::optional<FrameShape> deriveFrameShape(std::span<FrameShape const> inputs);
    // What the layer holds for those inputs besides its result and one working frame, and how
    // long it withholds its first frame; loading charges it against the model's memory bound.
    // The default holds nothing more and withholds nothing.
    virtual LayerFootprint footprint(std::span<FrameShape const> inputs) const;

    std::vector<BaseLayer*> outputs;  // consumers, not owned
    LayerType layerType = LayerType::None;

protected:
    explicit BaseLayer(LayerType type);
    // Registers this layer as the last consumer of source.
    void attachTo(BaseLayer& source);
    // Pushes to every consumer in order, none skipped; the OR of their answers.
    bool pushToConsumers(Tensor<float> const& tensor);

private:
    BaseLayer* source_ = nullptr;  // the input of a single-input layer
};

} // namespace quorv
