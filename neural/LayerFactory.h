#pragma once

#include "neural/BaseLayer.h"

#include <cstdint>
#include <memory>

namespace quorv {

// Builds the layer of a record's type code, reading its payload from the stream; null for a
// code that has no layer class.
std::shared_ptr<BaseLayer> createLayer(std::int16_t typeCode, LayerMap const& layers,
                                       std::shared_ptr<InputStream> const& stream);

} // namespace quorv
