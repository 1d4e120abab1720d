#pragma once

// First-in first-out list of tensors that keeps its slots: once it has held n tensors, holding
// up to n again allocates nothing, where a std::deque takes and frees a block as frames pass
// through. Removing a tensor lets go of its storage at once, so the sender's next ensureUnique
// finds it unshared.

#include "neural/Tensor.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace quorv {

class TensorQueue {
public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

    // The oldest tensor; the queue must not be empty.
    Tensor<float>& front() { return slots_[head_]; }

    void push_back(Tensor<float> tensor)
    {
        if (count_ == slots_.size())
            grow();
        slots_[(head_ + count_) % slots_.size()] = std::move(tensor);
        ++count_;
    }

    // Drops the oldest tensor; the queue must not be empty.
    void pop_front()
    {
        slots_[head_] = Tensor<float>();
        head_ = (head_ + 1) % slots_.size();
        --count_;
    }

    void clear()
    {
        while (!empty())
            pop_front();
        head_ = 0;
    }

private:
    void grow()
    {
        std::vector<Tensor<float>> larger(std::max<std::size_t>(4, 2 * slots_.size()));
        for (std::size_t i = 0; i < count_; ++i)
            larger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_ = std::move(larger);
        head_ = 0;
    }

    std::vector<Tensor<float>> slots_;  // a ring: count_ tensors from head_ on
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

} // namespace quorv
