// Reads little-endian fields back out of a written file, byte by byte, so the tests
// check the writer's layout without going through the writer's own encoding.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorv::modelwriter::test {

class ByteCursor {
public:
    explicit ByteCursor(std::vector<uint8_t> const& bytes, std::size_t position = 0)
        : bytes_(bytes), position_(position) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }

    uint64_t unsignedValue(int width) {
        need(static_cast<std::size_t>(width));
        uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            value |= static_cast<uint64_t>(bytes_[position_ + static_cast<std::size_t>(i)]) << (8 * i);
        }
        position_ += static_cast<std::size_t>(width);
        return value;
    }
    int32_t i8() { return static_cast<int8_t>(unsignedValue(1)); }
    int32_t i16() { return static_cast<int16_t>(unsignedValue(2)); }
    int32_t i32() { return static_cast<int32_t>(unsignedValue(4)); }
    float f32() {
        auto bits = static_cast<uint32_t>(unsignedValue(4));
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double f64() {
        uint64_t bits = unsignedValue(8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string str() {
        int32_t count = i32();
        if (count < 0) {
            throw std::length_error("negative string count");
        }
        need(static_cast<std::size_t>(count));
        std::string text(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                         bytes_.begin() + static_cast<std::ptrdiff_t>(position_) + count);
        position_ += static_cast<std::size_t>(count);
        return text;
    }

private:
    void need(std::size_t count) const {
        if (count > remaining()) {
            throw std::out_of_range("read past the end of the written bytes");
        }
    }

    std::vector<uint8_t> const& bytes_;
    std::size_t position_;
};

}  // namespace quorv::modelwriter::test
