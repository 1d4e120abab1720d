#pragma once

// Shaped arrays that flow between layers and hold layer parameters. Storage is shared between
// copies and cloned only when a holder is about to write while others still share it.
//
// Write protocol for a tensor a layer keeps and pushes again and again:
//     out.ensureShape(resultShape);   // reuses storage whose capacity suffices
//     out.ensureUnique();             // clones it only while a consumer still holds the last frame
//     ... write out.values() ...
//     pushToConsumers(out);           // consumers that keep the frame keep a shallow copy

#include "neural/TensorShape.h"

#include <cstdint>
#include <memory>

namespace quorv {

class InputStream;

// Storage of a tensor: capacity elements in one 64-byte aligned block (null for capacity 0).
template <typename T>
struct TensorData {
    std::int32_t capacity = 0;
    T* buffer = nullptr;

    // Uninitialised elements. Throws std::length_error when the byte count exceeds the
    // allocator's 32-bit length, std::bad_alloc when the allocation fails.
    explicit TensorData(std::int32_t capacity);
    ~TensorData();
    TensorData(TensorData const&) = delete;
    TensorData& operator=(TensorData const&) = delete;
};

template <typename T>
class Tensor {
public:
    using Shape = TensorShape;

    std::shared_ptr<TensorData<T>> data;  // null: no storage
    Shape shape;                          // row-major, last dimension fastest

    // No storage, empty shape.
    Tensor() = default;
    // New storage of exactly the element count, uninitialised.
    explicit Tensor(Shape const& shape);
    // Reads one tensor record of a model file: int8 rank, int32 dimensions, float32 values.
    // A zero dimension means no values and no storage. Throws for a negative rank or
    // dimension, a count beyond 32-bit range, or values the stream cannot deliver.
    explicit Tensor(std::shared_ptr<InputStream> stream);

    // Gives the tensor newShape; allocates only when the storage is missing or too small,
    // whether or not it is shared. Capacity never shrinks. A tensor that already has the shape
    // and its storage is left as it is.
    void ensureShape(Shape const& newShape);
    // Clones shared storage (all capacity elements) so that writes stay private.
    void ensureUnique();

    // Product of the dimensions; 0 for an empty shape or a zero dimension wherever it stands.
    // Throws std::length_error when, without a zero dimension, the product leaves the signed
    // 32-bit range.
    static std::int32_t elementCount(Shape const& shape);
    std::int32_t size() const { return elementCount(shape); }

    T* values() { return data ? data->buffer : nullptr; }
    T const* values() const { return data ? data->buffer : nullptr; }
};

} // namespace quorv
