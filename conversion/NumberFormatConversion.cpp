#include "conversion/NumberFormatConversion.h"

#include "signal/VectorOperations.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace quorv {

namespace {

// Foreign buffers are caller bytes of any alignment, so samples go through memcpy.
template <typename T>
T load(void const* base, std::ptrdiff_t position)
{
    T value;
    std::memcpy(&value, static_cast<unsigned char const*>(base) + position * std::ptrdiff_t(sizeof(T)), sizeof(T));
    return value;
}

template <typename T>
void store(void* base, std::ptrdiff_t position, T value)
{
    std::memcpy(static_cast<unsigned char*>(base) + position * std::ptrdiff_t(sizeof(T)), &value, sizeof(T));
}

// Nearest integer, ties to even: adding 1.5 * 2^52 leaves the rounded integer in the low
// bits of the sum. Callers clamp to the int32 range first; NaN becomes 0.
std::int32_t roundToInt32(double w)
{
    if (std::isnan(w))
        return 0;
    auto const bits = std::bit_cast<std::uint64_t>(w + 6755399441055744.0);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

// Scales and clamps in single precision.
std::int16_t floatToInt16(float sample)
{
    float v = sample * 32768.0f;
    if (v > 32767.0f)
        v = 32767.0f;
    else if (v < -32768.0f)
        v = -32768.0f;
    return static_cast<std::int16_t>(roundToInt32(v));
}

// Scales and clamps in double precision.
std::int32_t floatToInt32(float sample)
{
    double w = static_cast<double>(sample) * 2147483648.0;
    if (w > 2147483647.0)
        w = 2147483647.0;
    else if (w < -2147483648.0)
        w = -2147483648.0;
    return roundToInt32(w);
}

template <typename Read>
void readEach(void const* src, float* dst, int n, int stride, Read read)
{
    for (int i = 0; i < n; ++i)
        dst[i] = read(src, std::ptrdiff_t(i) * stride);
}

template <typename Write>
void writeEach(float const* src, void* dst, int n, int stride, Write write)
{
    for (int i = 0; i < n; ++i)
        write(dst, std::ptrdiff_t(i) * stride, src[i]);
}

// Integer samples scale by a power of two only, so every integer maps to the float that the
// exact division gives (up to the float's 24-bit mantissa for int32).
template <typename T, float scale>
void integerToFloat(void const* src, float* dst, int n, int stride)
{
    readEach(src, dst, n, stride,
             [](void const* s, std::ptrdiff_t p) { return static_cast<float>(load<T>(s, p)) * scale; });
}

template <typename T, T (*convert)(float)>
void integerFromFloat(float const* src, void* dst, int n, int stride)
{
    writeEach(src, dst, n, stride, [](void* d, std::ptrdiff_t p, float v) { store(d, p, convert(v)); });
}

void int24ToFloat(void const* src, float* dst, int n, int stride)
{
    readEach(src, dst, n, stride, [](void const* s, std::ptrdiff_t p) {
        auto const* bytes = static_cast<unsigned char const*>(s) + 3 * p;
        // The three bytes land in the top of an int32, which carries the sign; the scale by
        // 2^-31 is exact since the value has at most 24 significant bits.
        auto const raw = static_cast<std::uint32_t>(bytes[0]) << 8 | static_cast<std::uint32_t>(bytes[1]) << 16
                         | static_cast<std::uint32_t>(bytes[2]) << 24;
        return static_cast<float>(static_cast<std::int32_t>(raw)) * 0x1p-31f;
    });
}

void int24FromFloat(float const* src, void* dst, int n, int stride)
{
    writeEach(src, dst, n, stride, [](void* d, std::ptrdiff_t p, float v) {
        // The top three bytes of the 32-bit result: the value divided by 256, rounded down.
        auto const x = static_cast<std::uint32_t>(floatToInt32(v));
        auto* bytes = static_cast<unsigned char*>(d) + 3 * p;
        bytes[0] = static_cast<unsigned char>(x >> 8);
        bytes[1] = static_cast<unsigned char>(x >> 16);
        bytes[2] = static_cast<unsigned char>(x >> 24);
    });
}

void float32ToFloat(void const* src, float* dst, int n, int stride)
{
    auto const* samples = static_cast<float const*>(src);
    if (stride == 1) {
        vo::copy(samples, dst, n);
        return;
    }
    int phase = 0;
    int written = 0;
    vo::checkStatus(ippsSampleDown_32f(samples, (n - 1) * stride + 1, dst, &written, stride, &phase));
}

void float32FromFloat(float const* src, void* dst, int n, int stride)
{
    if (stride == 1) {
        vo::copy(src, static_cast<float*>(dst), n);
        return;
    }
    writeEach(src, dst, n, stride, [](void* d, std::ptrdiff_t p, float v) { store(d, p, v); });
}

struct ConverterPair {
    NumberFormatConversion::ToFloat toFloat;
    NumberFormatConversion::FromFloat fromFloat;
    int bytesPerSample;
};

constexpr ConverterPair int16Pair{integerToFloat<std::int16_t, 0x1p-15f>,
                                  integerFromFloat<std::int16_t, floatToInt16>, 2};
constexpr ConverterPair int24Pair{int24ToFloat, int24FromFloat, 3};
constexpr ConverterPair int32Pair{integerToFloat<std::int32_t, 0x1p-31f>,
                                  integerFromFloat<std::int32_t, floatToInt32>, 4};
constexpr ConverterPair float32Pair{float32ToFloat, float32FromFloat, 4};

ConverterPair const* converterPairOf(NumberFormat f)
{
    switch (f) {
    case NumberFormat::Int16: return &int16Pair;
    case NumberFormat::Int24: return &int24Pair;
    case NumberFormat::Int32: return &int32Pair;
    case NumberFormat::Float32: return &float32Pair;
    }
    return nullptr;
}

} // namespace

void NumberFormatConversion::setFormat(NumberFormat f)
{
    format = f;
    ConverterPair const* pair = converterPairOf(f);
    if (!pair) {
        bytesPerSample = 0;
        return;
    }
    toFloatConverter = pair->toFloat;
    fromFloatConverter = pair->fromFloat;
    bytesPerSample = pair->bytesPerSample;
}

void NumberFormatConversion::toFloat(void const* src, float* dst, int n, int stride) const
{
    if (n >= 1 && stride >= 1 && toFloatConverter)
        toFloatConverter(src, dst, n, stride);
}

void NumberFormatConversion::fromFloat(float const* src, void* dst, int n, int stride) const
{
    if (n >= 1 && stride >= 1 && fromFloatConverter)
        fromFloatConverter(src, dst, n, stride);
}

} // namespace quorv
