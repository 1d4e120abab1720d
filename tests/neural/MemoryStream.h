/*
 * Serves a byte vector through the InputStream interface, so tests can hand the model loader files
 * built in memory. read copies bytes from the current position and advances it. setPosition
 * accepts any non-negative position, even one past the end. getLength always reports the vector's
 * size.
 */
#pragma once

// An input stream over bytes held in memory, for tests that feed the reader hand-made files.

#include "neural/InputStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace quorv::test {

class MemoryStream : public InputStream {
public:
    explicit MemoryStream(std::vector<std::uint8_t> bytes)
        : bytes_(std::move(bytes))
    {
    }

    static std::shared_ptr<MemoryStream> of(std::vector<std::uint8_t> bytes)
    {
        return std::make_shared<MemoryStream>(std::move(bytes));
    }

    int read(void* buffer, int count) override
    {
        if (count < 1)
            return 0;
        auto const available = static_cast<long long>(bytes_.size()) - position_;
        // With 10 bytes, position 8 and count 4, available is 2 and n is 2. Once the position is
        // past the end, available is negative and clamps to 0, so read returns 0 and the position
        // stays put.
        int const n = static_cast<int>(std::clamp<long long>(available, 0, count));
        if (n > 0)
            std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
        position_ += n;
        return n;
    }
    bool setPosition(long long position) override
    {
        if (position < 0)
            return false;
        position_ = position;
        return true;
    }
    long long getPosition() const override { return position_; }
    long long getLength() const override { return static_cast<long long>(bytes_.size()); }
    void close() override {}

private:
    std::vector<std::uint8_t> bytes_;
    long long position_ = 0;
};

} // namespace quorv::test
