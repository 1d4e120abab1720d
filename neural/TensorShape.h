#pragma once

// Dimensions of a tensor, row-major. Frames between layers have rank 3 and parameters seldom
// more than 4, so shapes up to that rank are held inline: the per-frame paths build, copy and
// compare shapes without touching the heap. A parameter of larger rank, which a model file may
// give, keeps its dimensions on the heap.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace quorv {

class TensorShape {
public:
    using value_type = std::int32_t;
    using size_type = std::size_t;
    using iterator = std::int32_t*;
    using const_iterator = std::int32_t const*;

    static constexpr size_type inlineRank = 4;

    TensorShape() = default;
    TensorShape(std::initializer_list<std::int32_t> dimensions) { assign(dimensions.begin(), dimensions.size()); }
    TensorShape(std::vector<std::int32_t> const& dimensions) { assign(dimensions.data(), dimensions.size()); }

    size_type size() const { return rank_; }
    bool empty() const { return rank_ == 0; }

    std::int32_t* data() { return rank_ > inlineRank ? spilled_.data() : inline_.data(); }
    std::int32_t const* data() const { return rank_ > inlineRank ? spilled_.data() : inline_.data(); }
    iterator begin() { return data(); }
    iterator end() { return data() + rank_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + rank_; }

    std::int32_t& operator[](size_type i) { return data()[i]; }
    std::int32_t operator[](size_type i) const { return data()[i]; }
    std::int32_t at(size_type i) const
    {
        if (i >= rank_)
            throw std::out_of_range("tensor shape index out of range");
        return data()[i];
    }

    // Keeps the leading dimensions; new ones are 0.
    void resize(size_type rank)
    {
        std::vector<std::int32_t> dimensions(begin(), end());
        dimensions.resize(rank, 0);
        assign(dimensions.data(), dimensions.size());
    }

    friend bool operator==(TensorShape const& a, TensorShape const& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void assign(std::int32_t const* dimensions, size_type rank)
    {
        if (rank > inlineRank) {
            spilled_.assign(dimensions, dimensions + rank);
        } else {
            std::copy_n(dimensions, rank, inline_.begin());
            spilled_.clear();
        }
        rank_ = rank;
    }

    size_type rank_ = 0;
    std::array<std::int32_t, inlineRank> inline_{};
    std::vector<std::int32_t> spilled_;  // every dimension, for ranks above inlineRank only
};

} // namespace quorv
