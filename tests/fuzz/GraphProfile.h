#pragma once

// What the fuzzer needs to know of a loaded graph before it drives it: roughly how much work a
// model-input frame costs, and after how many frames every queue of the graph is full.

#include "neural/NeuralModel.h"

#include <cstdint>

namespace quorv::fuzz {

struct GraphProfile {
    bool derived = false;           // every layer's frame shape could be derived again
    double operationsPerFrame = 0;  // multiply-adds and copies per model-input frame, roughly
    double settlingFrames = 0;      // model-input frames after which the graph's memory is steady
};

// Derives the layers' frame shapes again from the model's input frame, inputs before consumers.
GraphProfile profileOf(NeuralModel const& model);

} // namespace quorv::fuzz
