#include "neural/Tensor.h"

#include "neural/InputStream.h"
#include "primitives/Primitives.h"
#include "signal/VectorOperations.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace quorv {

namespace {

// Bytes left between the position and the end, or -1 when the stream cannot tell (a pipe
// knows neither its position nor its length).
long long remainingBytes(InputStream const& stream)
{
    long long const position = stream.getPosition();
    long long const length = stream.getLength();
    return position >= 0 && length > 0 ? std::max(length - position, 0LL) : -1;
}

} // namespace

template <typename T>
TensorData<T>::TensorData(std::int32_t capacity_)
    : capacity(capacity_)
{
    if (capacity < 1)
        return;
    if (capacity > INT_MAX / static_cast<std::int32_t>(sizeof(T)))
        throw std::length_error("tensor storage exceeds the allocator's range");
    buffer = static_cast<T*>(ippMalloc(capacity * static_cast<int>(sizeof(T))));
}

template <typename T>
TensorData<T>::~TensorData()
{
    ippFree(buffer);
}

template <typename T>
std::int32_t Tensor<T>::elementCount(Shape const& shape)
{
    // A zero dimension anywhere leaves no elements, however large the others are.
    if (shape.empty() || std::find(shape.begin(), shape.end(), 0) != shape.end())
        return 0;
    long long count = 1;
    for (std::int32_t dimension : shape) {
        count *= dimension;
        if (count > INT_MAX || count < INT_MIN)
            throw std::length_error("tensor element count exceeds 32 bits");
    }
    return static_cast<std::int32_t>(count);
}

template <typename T>
Tensor<T>::Tensor(Shape const& shape_)
    : data(std::make_shared<TensorData<T>>(std::max(elementCount(shape_), 0)))
    , shape(shape_)
{
}

template <typename T>
Tensor<T>::Tensor(std::shared_ptr<InputStream> stream)
{
    auto const rank = readLittleEndian<std::int8_t>(*stream);
    if (rank < 0)
        throw std::length_error("negative tensor rank");
    shape.resize(static_cast<std::size_t>(rank));
    for (auto& dimension : shape) {
        dimension = readLittleEndian<std::int32_t>(*stream);
        if (dimension < 0)
            throw std::length_error("negative tensor dimension");
    }
    std::int32_t const count = elementCount(shape);
    if (count <= 0)
        return;

    long long const bytes = static_cast<long long>(count) * static_cast<long long>(sizeof(T));
    if (bytes > INT_MAX)
        throw std::length_error("tensor values exceed 32-bit byte count");
    long long const remaining = remainingBytes(*stream);
    if (remaining >= 0) {
        // Refused before allocating when the stream cannot hold the count; otherwise the values
        // arrive with one read straight into the storage.
        if (bytes > remaining)
            throw std::runtime_error("tensor values run past the end of the stream");
        data = std::make_shared<TensorData<T>>(count);
        if (stream->read(data->buffer, static_cast<int>(bytes)) != static_cast<int>(bytes))
            throw std::runtime_error("tensor values run past the end of the stream");
        return;
    }
    // A pipe knows no length: the values come in bounded pieces, so a short stream fails on
    // what it delivers instead of first allocating the count its record claims.
    std::string const values = stream->readInPieces(static_cast<int>(bytes));
    if (static_cast<long long>(values.size()) != bytes)
        throw std::runtime_error("tensor values run past the end of the stream");
    data = std::make_shared<TensorData<T>>(count);
    std::memcpy(data->buffer, values.data(), values.size());
}

template <typename T>
void Tensor<T>::ensureShape(Shape const& newShape)
{
    if (newShape != shape)
        shape = newShape;
    std::int32_t const count = elementCount(shape);
    if (data && count <= data->capacity)
        return;
    data = std::make_shared<TensorData<T>>(std::max(count, 0));
}

template <typename T>
void Tensor<T>::ensureUnique()
{
    if (!data || data.use_count() == 1)
        return;
    auto fresh = std::make_shared<TensorData<T>>(data->capacity);
    vo::copy(data->buffer, fresh->buffer, data->capacity);
    data = std::move(fresh);
}

template struct TensorData<float>;
template class Tensor<float>;

} // namespace quorv
