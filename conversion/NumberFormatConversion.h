#pragma once

// Converts between the library's float samples (nominal range -1 to 1) and a foreign sample
// format. Each converter takes a stride in foreign samples, so that one channel of an
// interleaved foreign buffer is read into, or written from, a contiguous float buffer.

#include <cstdint>

namespace quorv {

enum class NumberFormat : std::int32_t {
    Int16 = 2,   // native byte order
    Int24 = 3,   // packed in three bytes, least significant first
    Int32 = 4,   // native byte order
    Float32 = 5,
};

class NumberFormatConversion {
public:
    using ToFloat = void (*)(void const* src, float* dst, int n, int stride);
    using FromFloat = void (*)(float const* src, void* dst, int n, int stride);

    // Converts nothing and reports 0 bytes per sample until a format is set.
    NumberFormatConversion() = default;
    explicit NumberFormatConversion(NumberFormat f) { setFormat(f); }

    // Installs the converter pair of f. A value that is no supported format sets the sample
    // size to 0 and keeps the converters that were installed before.
    void setFormat(NumberFormat f);

    NumberFormat getFormat() const { return format; }
    // 2, 3 or 4; 0 before the first setFormat and after an unsupported format.
    int getBytesPerSample() const { return bytesPerSample; }

    // Reads src[0], src[stride], ... (positions in foreign samples) into dst[0 .. n-1].
    // A count below 1 or a stride below 1 converts nothing.
    void toFloat(void const* src, float* dst, int n, int stride = 1) const;
    // Writes src[0 .. n-1] to the foreign positions 0, stride, ...; samples in between are
    // left untouched. Integer formats saturate, round to nearest with ties to even and
    // write NaN as 0. A count below 1 or a stride below 1 converts nothing.
    void fromFloat(float const* src, void* dst, int n, int stride = 1) const;

private:
    NumberFormat format{};
    int bytesPerSample = 0;
    ToFloat toFloatConverter = nullptr;
    FromFloat fromFloatConverter = nullptr;
};

} // namespace quorv
