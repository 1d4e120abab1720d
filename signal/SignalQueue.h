#pragma once

// First-in first-out queue of sample blocks. Blocks are queued by sharing their storage;
// samples are copied once, when they are read out.

#include "signal/Signal.h"

#include <cstdint>
#include <list>

namespace quorv {

template <typename SignalType = Signal32>
class SignalQueue {
public:
    // Appends the block, sharing its storage. Blocks without storage or samples are dropped;
    // a block with another channel count first empties the queue.
    void add(SignalType const& block);

    // The oldest n samples of every channel; nothing is consumed.
    SignalType peek(int n) const;
    // Fills out with the oldest out.length samples of each of its channels; nothing is consumed.
    void peek(SignalType& out) const;
    // Drops the oldest n samples (all of them when n is at least totalSamples).
    void skip(int n);
    // Like peek, and the samples are consumed.
    SignalType get(int n);
    void get(SignalType& out);
    // Releases every block and forgets the channel count.
    void clear();

    std::int64_t totalSamples = 0; // queued samples per channel not yet consumed
    std::list<SignalType> blocks;  // oldest first
    int readOffset = 0;            // samples already consumed from the front block
    int channels = -1;             // -1 until a block sets it

private:
    struct WalkEnd {
        int copied;       // samples per channel copied into the target
        int usedUpBlocks; // front blocks read to their end
        int offset;       // read position in the first block not used up
    };
    // A target of the queue's channels and n samples (none for a negative n).
    SignalType newTarget(int n) const;
    // Copies up to out.length queued samples into out, oldest first; changes nothing in the queue.
    WalkEnd walk(SignalType& out) const;
};

extern template class SignalQueue<Signal32>;

} // namespace quorv
