#pragma once

// Multichannel sample blocks with shared, copy-on-write, 64-byte aligned planar storage.

#include <complex>
#include <concepts>
#include <memory>
#include <vector>

namespace quorv {

// Storage shared by the signals that refer to it. Rows are planar, each starting on a
// 64-byte boundary: channel c occupies buffer[c * stride, c * stride + length).
template <typename T>
struct SignalData {
    SignalData(int length, int channels, int stride);
    ~SignalData();
    SignalData(SignalData const&) = delete;
    SignalData& operator=(SignalData const&) = delete;

    int length;
    int channels;
    int stride;
    int alignment = 64;
    T* buffer = nullptr; // null when there are no bytes to hold
    std::vector<T*> channelPointers; // filled by Signal::getChannelPointers
};

template <typename T>
class Signal {
public:
    constexpr Signal() noexcept = default;
    // Samples are left uninitialised.
    Signal(int channels, int length);
    Signal(int channels, int length, float value) requires std::same_as<T, float>;

    // Gives this signal private storage if anybody else shares it; call before writing.
    void ensureUnique();

    // Channel 0 spread over n channels; n below 2 shares this signal's storage.
    Signal<float> createMultichannelSignal(int n) const requires std::same_as<T, float>;
    Signal<float> extractSection(int start, int length) const requires std::same_as<T, float>;
    // other must have at least this signal's channels and length.
    Signal<float> operator*(Signal<float> const& other) const requires std::same_as<T, float>;
    Signal<float> operator*(float factor) const requires std::same_as<T, float>;
    Signal<float> operator+(Signal<float> const& other) const requires std::same_as<T, float>;

    // Row-pointer table, filled once per storage (makes the storage private first).
    T** getChannelPointers();

    int channels = 0;
    int length = 0;
    std::shared_ptr<SignalData<T>> data;
};

extern template class Signal<float>;
extern template class Signal<double>;
extern template class Signal<std::complex<float>>;
extern template class Signal<std::complex<double>>;

class Signal32 : public Signal<float> {
public:
    using Signal<float>::Signal;
    constexpr Signal32() noexcept = default;
    Signal32(Signal<float> const& other) : Signal<float>(other) {}
    Signal32(Signal<float>&& other) noexcept : Signal<float>(std::move(other)) {}
    static Signal32 const empty;
};

class Signal64 : public Signal<double> {
public:
    using Signal<double>::Signal;
    constexpr Signal64() noexcept = default;
    Signal64(Signal<double> const& other) : Signal<double>(other) {}
    Signal64(Signal<double>&& other) noexcept : Signal<double>(std::move(other)) {}
    static Signal64 const empty;
};

class ComplexSignal32 : public Signal<std::complex<float>> {
public:
    using Signal<std::complex<float>>::Signal;
    constexpr ComplexSignal32() noexcept = default;
    ComplexSignal32(Signal<std::complex<float>> const& other) : Signal<std::complex<float>>(other) {}
    ComplexSignal32(Signal<std::complex<float>>&& other) noexcept : Signal<std::complex<float>>(std::move(other)) {}
    static ComplexSignal32 const empty;
};

class ComplexSignal64 : public Signal<std::complex<double>> {
public:
    using Signal<std::complex<double>>::Signal;
    constexpr ComplexSignal64() noexcept = default;
    ComplexSignal64(Signal<std::complex<double>> const& other) : Signal<std::complex<double>>(other) {}
    ComplexSignal64(Signal<std::complex<double>>&& other) noexcept : Signal<std::complex<double>>(std::move(other)) {}
    static ComplexSignal64 const empty;
};

} // namespace quorv
