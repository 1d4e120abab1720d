/*
 * Implements the block queue: add shares each block's storage, and every read goes through walk.
 * walk copies into the caller's target from the front block at readOffset onward, across later
 * blocks, without changing the queue. get then commits walk's end position by popping used-up
 * blocks and moving readOffset and totalSamples, while peek discards it. skip moves the same
 * position without copying anything. The first block sets the channel count, and clear resets it.
 */
#include "signal/SignalQueue.h"

#include "signal/VectorOperations.h"

#include <algorithm>

namespace quorv {

template <typename SignalType>
void SignalQueue<SignalType>::add(SignalType const& block)
{
    if (!block.data || block.length == 0)
        return;
    if (channels != block.channels) {
        // A different channel count drops every queued block, because rows of differing counts
        // cannot be read as one stream. The first block arrives with channels at -1 and sets the
        // count without clearing.
        if (channels != -1)
            clear();
        channels = block.channels;
    }
    if (block.length < 1)
        return;
    blocks.push_back(block);
    totalSamples += block.length;
}

template <typename SignalType>
typename SignalQueue<SignalType>::WalkEnd SignalQueue<SignalType>::walk(SignalType& out) const
{
    // The walk starts at readOffset in the front block with nothing copied. An out without storage
    // returns this position unchanged, so get then consumes nothing.
    WalkEnd end{0, 0, readOffset};
    if (!out.data)
        return end;
    // Never read a row the queued blocks do not have.
    int const rows = std::min(out.channels, channels);
    int remaining = out.length;
    for (auto block = blocks.begin(); remaining > 0 && block != blocks.end(); ++block) {
        int const available = block->length - end.offset;
        // Example: a front block of 100 samples with readOffset 30 and out.length 50 gives
        // available 70 and taken 50, so offset becomes 80 and the block stays. With out.length 90,
        // taken is 70, the block is used up, and 20 more come from the next block at offset 0.
        int const taken = std::min(remaining, available);
        for (int c = 0; c < rows; ++c) {
            // This runs inside the row loop so that out's storage is private before its first
            // write; later calls find it unique and return at once.
            out.ensureUnique();
            auto const* source = block->data->buffer + static_cast<std::ptrdiff_t>(c) * block->data->stride;
            auto* target = out.data->buffer + static_cast<std::ptrdiff_t>(c) * out.data->stride;
            vo::copy(source + end.offset, target + end.copied, taken);
        }
        end.copied += taken;
        remaining -= taken;
        if (taken < available) {
            end.offset += taken;
            break;
        }
        ++end.usedUpBlocks;
        end.offset = 0;
    }
    // Samples of out past end.copied, and rows beyond the queue's channel count, keep whatever
    // they held before.
    return end;
}

template <typename SignalType>
void SignalQueue<SignalType>::peek(SignalType& out) const
{
    walk(out);
}

template <typename SignalType>
void SignalQueue<SignalType>::get(SignalType& out)
{
    WalkEnd const end = walk(out);
    // Blocks taken to their end are released at once; only what was copied is consumed.
    for (int i = 0; i < end.usedUpBlocks; ++i)
        blocks.pop_front();
    // end.offset is already a position within the new front block. It includes the old readOffset
    // when no block was used up, and counts from 0 on the first later block otherwise.
    readOffset = end.offset;
    totalSamples -= end.copied;
}

template <typename SignalType>
SignalType SignalQueue<SignalType>::peek(int n) const
{
    SignalType result = newTarget(n);
    peek(result);
    return result;
}

template <typename SignalType>
SignalType SignalQueue<SignalType>::get(int n)
{
    SignalType result = newTarget(n);
    get(result);
    return result;
}

template <typename SignalType>
SignalType SignalQueue<SignalType>::newTarget(int n) const
{
    // Without a channel count the read gives an empty signal and, having no rows, consumes nothing.
    if (channels < 1)
        return SignalType();
    return SignalType(channels, std::max(n, 0));
}

template <typename SignalType>
void SignalQueue<SignalType>::skip(int n)
{
    if (n <= 0)
        return;
    // This clears the blocks but keeps the channel count, unlike clear.
    if (n >= totalSamples) {
        blocks.clear();
        readOffset = 0;
        totalSamples = 0;
        return;
    }
    int remaining = n;
    // Example: readOffset 30 on blocks of 100 and 50 with skip 90. The first 70 pop the first
    // block, and the remaining 20 leave readOffset 20 on the second block.
    while (remaining > 0) {
        int const available = blocks.front().length - readOffset;
        if (remaining < available) {
            readOffset += remaining;
            break;
        }
        blocks.pop_front();
        remaining -= available;
        readOffset = 0;
    }
    totalSamples -= n;
}

template <typename SignalType>
void SignalQueue<SignalType>::clear()
{
    blocks.clear();
    totalSamples = 0;
    readOffset = 0;
    channels = -1;
}

// Only the Signal32 queue is compiled here, matching the extern declaration in the header.
template class SignalQueue<Signal32>;

} // namespace quorv
