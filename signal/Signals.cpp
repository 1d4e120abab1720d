/*
 * Implements the shared signal storage. strideFor rounds each row up to whole 64-byte units,
 * allocateRows gets one kit buffer for all rows, and SignalData owns that buffer. Signal shares a
 * SignalData through shared_ptr and copies it only in ensureUnique, which every writing member
 * calls before touching rows. The float-only arithmetic builds a fresh result and fills it row by
 * row with vector operations.
 */
#include "signal/Signals.h"

#include <climits>
#include <cstdint>
#include <new>

namespace quorv {

namespace {

// Elements per 64-byte unit; every row covers a whole number of units.
template <typename T>
constexpr int kRowGranule = 64 / static_cast<int>(sizeof(T));

template <typename T>
int strideFor(int length)
{
    if (length <= 0)
        return 0;
    // Computed in 64 bits so that a length near INT_MAX cannot wrap before the check. Example for
    // float, 16 per unit: length 100 rounds to 112, so each row is 448 bytes and every row starts
    // on a 64-byte boundary.
    std::int64_t const rounded = (static_cast<std::int64_t>(length) + kRowGranule<T> - 1) / kRowGranule<T> * kRowGranule<T>;
    if (rounded > INT_MAX)
        throw std::bad_alloc();
    return static_cast<int>(rounded);
}

template <typename T>
T* allocateRows(int channels, int stride)
{
    // Example: 2 double channels of length 100 get stride 104 and 1664 bytes.
    std::int64_t const bytes = static_cast<std::int64_t>(stride) * channels * static_cast<std::int64_t>(sizeof(T));
    // One buffer must stay below 2^31 bytes: the kit takes a 32-bit byte count.
    if (bytes > INT_MAX)
        throw std::bad_alloc();
    return static_cast<T*>(ippMalloc(static_cast<int>(bytes)));
}

// Null without storage, so that a vector operation given a count reports it instead of crashing.
template <typename T>
T* row(std::shared_ptr<SignalData<T>> const& data, int channel)
{
    return data ? data->buffer + static_cast<std::ptrdiff_t>(channel) * data->stride : nullptr;
}

// A new signal of a's dimensions with operation(other row, a row, result row) on every row.
Signal<float> combineRows(Signal<float> const& a, Signal<float> const& other,
                          void (*operation)(float const*, float const*, float*, int))
{
    // The result always has a's dimensions, and other is read over a.length per row. Because other
    // comes first, vo::subtract or vo::divide here would give a - other or a / other.
    Signal<float> result(a.channels, a.length);
    for (int c = 0; c < a.channels; ++c) {
        // result is new and unshared, so this returns at once; it keeps the rule that rows are
        // written only after the call.
        result.ensureUnique();
        operation(row(other.data, c), row(a.data, c), row(result.data, c), a.length);
    }
    return result;
}

} // namespace

template <typename T>
SignalData<T>::SignalData(int length_, int channels_, int stride_)
    : length(length_), channels(channels_), stride(stride_), buffer(allocateRows<T>(channels_, stride_))
{
}

template <typename T>
SignalData<T>::~SignalData()
{
    // The buffer is freed once, when the last Signal sharing this SignalData lets go of it.
    ippFree(buffer);
}

template <typename T>
Signal<T>::Signal(int channels_, int length_)
    : channels(channels_), length(length_),
      data(std::make_shared<SignalData<T>>(length_, channels_, strideFor<T>(length_)))
{
}

template <typename T>
Signal<T>::Signal(int channels_, int length_, float value) requires std::same_as<T, float>
    : Signal(channels_, length_)
{
    // A zero-channel signal skips the loop, and a zero length writes nothing, because
    // vo::setToValue returns at once for counts below 1.
    for (int c = 0; c < channels; ++c) {
        ensureUnique();
        vo::setToValue(value, row(data, c), length);
    }
}

template <typename T>
void Signal<T>::ensureUnique()
{
    // A default signal has no storage to copy, and a use count of 1 means no other signal would
    // see the writes.
    if (!data || data.use_count() == 1)
        return;
    auto fresh = std::make_shared<SignalData<T>>(data->length, data->channels, data->stride);
    // Copies whole strides, padding included, as one run; 2 channels of stride 112 copy 224
    // floats. The new SignalData starts with an empty channelPointers table, so getChannelPointers
    // rebuilds one pointing into the new buffer.
    vo::copy(data->buffer, fresh->buffer, data->channels * data->stride);
    data = std::move(fresh);
}

template <typename T>
Signal<float> Signal<T>::createMultichannelSignal(int n) const requires std::same_as<T, float>
{
    if (n < 2)
        return *this;
    Signal<float> result(n, length);
    for (int c = 0; c < n; ++c) {
        result.ensureUnique();
        // Every output row receives channel 0 of this signal; any other input channels are not
        // read.
        vo::copy(row(data, 0), row(result.data, c), length);
    }
    return result;
}

template <typename T>
Signal<float> Signal<T>::extractSection(int start, int length_) const requires std::same_as<T, float>
{
    Signal<float> result(channels, length_);
    for (int c = 0; c < channels; ++c) {
        result.ensureUnique();
        // Each row yields samples start to start + length_ - 1, for example 10 to 29 for start 10
        // and length 20. The caller keeps that range inside the source rows.
        vo::copy(row(data, c) + start, row(result.data, c), length_);
    }
    return result;
}

template <typename T>
Signal<float> Signal<T>::operator*(Signal<float> const& other) const requires std::same_as<T, float>
{
    return combineRows(*this, other, vo::multiply);
}

template <typename T>
Signal<float> Signal<T>::operator*(float factor) const requires std::same_as<T, float>
{
    Signal<float> result(channels, length);
    for (int c = 0; c < channels; ++c) {
        result.ensureUnique();
        // The product goes into the new signal, and this signal's storage is only read.
        vo::constantMultiply(row(data, c), factor, row(result.data, c), length);
    }
    return result;
}

template <typename T>
Signal<float> Signal<T>::operator+(Signal<float> const& other) const requires std::same_as<T, float>
{
    return combineRows(*this, other, vo::add);
}

template <typename T>
T** Signal<T>::getChannelPointers()
{
    // The storage is made private first, so that writing through the returned pointers cannot
    // change other signals that shared the buffer.
    ensureUnique();
    if (!data)
        return nullptr;
    // The table is built once per SignalData. A SignalData swapped in by ensureUnique starts with
    // an empty table, which this rebuilds.
    if (data->channelPointers.empty() && data->channels > 0) {
        data->channelPointers.resize(static_cast<std::size_t>(data->channels));
        for (int c = 0; c < data->channels; ++c)
            data->channelPointers[static_cast<std::size_t>(c)] = row(data, c);
    }
    return data->channelPointers.data();
}

template struct SignalData<float>;
template struct SignalData<double>;
template struct SignalData<std::complex<float>>;
template struct SignalData<std::complex<double>>;
// Signal<float> is instantiated whole, float-only members included, matching the extern template
// in the header.
template class Signal<float>;
// The other sample types get their members one by one: clang instantiates the float-only
// members too when a whole class is instantiated.
template Signal<double>::Signal(int, int);
template void Signal<double>::ensureUnique();
template double** Signal<double>::getChannelPointers();
template Signal<std::complex<float>>::Signal(int, int);
template void Signal<std::complex<float>>::ensureUnique();
template std::complex<float>** Signal<std::complex<float>>::getChannelPointers();
template Signal<std::complex<double>>::Signal(int, int);
template void Signal<std::complex<double>>::ensureUnique();
template std::complex<double>** Signal<std::complex<double>>::getChannelPointers();

// Each is a signal of 0 channels and 0 length with no storage. constinit rejects any initialiser
// that is not constant, so these never depend on load order across files.
constinit Signal32 const Signal32::empty;
constinit Signal64 const Signal64::empty;
constinit ComplexSignal32 const ComplexSignal32::empty;
constinit ComplexSignal64 const ComplexSignal64::empty;

namespace {

// Load-time set-up of the primitives, after the empty signals above (constant-initialised).
// Flush-to-zero and denormals-are-zero apply to the loading thread only.
struct PrimitivesInitialiser {
    PrimitivesInitialiser()
    {
        // ippInit selects the kit's code path for the running processor before the mode settings
        // that follow.
        ippInit();
        ippSetFlushToZero(1, nullptr);
        ippSetDenormAreZeros(1);
    }
};

// A namespace-scope object, so its constructor runs once, during this file's dynamic
// initialisation.
PrimitivesInitialiser const loadTimeInitialisation;

} // namespace

} // namespace quorv
