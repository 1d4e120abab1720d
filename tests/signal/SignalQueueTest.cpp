/*
 * Checks SignalQueue: add appends blocks without copying them, peek reads without consuming, and
 * get and skip consume from the front, dropping used-up blocks and keeping readOffset into the
 * first block that remains. Every check reads the state totalSamples, readOffset, blocks and
 * channels directly. The fixture queues two ramp blocks so that each sample's value equals its
 * stream position, and any read can then be compared with rampRows of the same start and count.
 * The random test relies on the same property across random splits.
 */
#include "signal/SignalQueue.h"

#include "signal/SignalSamples.h"

#include <gtest/gtest.h>

#include <random>

namespace quorv {
namespace {

using test::makeSignal;
using test::rowsOf;
using test::Rows;

// Two channels; channel 1 is channel 0 negated, samples numbered from first.
Signal32 ramp(int first, int length)
{
    // Negating row 1 makes any mix-up of channels show in the values.
    Rows rows(2);
    for (int i = 0; i < length; ++i) {
        rows[0].push_back(static_cast<float>(first + i));
        rows[1].push_back(static_cast<float>(-(first + i)));
    }
    return makeSignal(rows);
}

Rows rampRows(int first, int length)
{
    return rowsOf(ramp(first, length));
}

class SignalQueueTest : public testing::Test {
protected:
    // Blocks of 5 and 3 samples: stream samples 1 to 8.
    void SetUp() override
    {
        queue.add(ramp(1, 5));
        queue.add(ramp(6, 3));
    }

    // channels is checked as 2 in every state, including an empty queue.
    void expectState(std::int64_t total, int offset, std::size_t blocks)
    {
        EXPECT_EQ(queue.totalSamples, total);
        EXPECT_EQ(queue.readOffset, offset);
        EXPECT_EQ(queue.blocks.size(), blocks);
        EXPECT_EQ(queue.channels, 2);
    }

    SignalQueue<Signal32> queue;
};

TEST_F(SignalQueueTest, BlocksAreSharedNotCopied)
{
    Signal32 block = ramp(100, 4);
    // add keeps the caller's storage: the queued block and block hold the same data pointer.
    queue.add(block);
    EXPECT_EQ(queue.blocks.back().data, block.data);
    expectState(12, 0, 3);
}

TEST_F(SignalQueueTest, PeekChangesNothing)
{
    EXPECT_EQ(rowsOf(queue.peek(4)), rampRows(1, 4));
    EXPECT_EQ(rowsOf(queue.peek(7)), rampRows(1, 7)); // across the block border
    expectState(8, 0, 2);
}

TEST_F(SignalQueueTest, SkipAndGetWalkAcrossBlocks)
{
    queue.skip(5); // the first block, taken exactly
    expectState(3, 0, 1);
    // get(2) leaves readOffset at 2 in the three-sample block that remains.
    EXPECT_EQ(rowsOf(queue.get(2)), rampRows(6, 2));
    expectState(1, 2, 1);
    // Taking the last sample removes the block and resets readOffset to 0.
    EXPECT_EQ(rowsOf(queue.get(1)), rampRows(8, 1));
    expectState(0, 0, 0);
}

TEST_F(SignalQueueTest, GetReleasesUsedUpBlocksAndKeepsTheOffset)
{
    // Five samples come from the first block and one from the second, so the first block is
    // released and readOffset becomes 1 in the second, with 2 samples left.
    EXPECT_EQ(rowsOf(queue.get(6)), rampRows(1, 6));
    expectState(2, 1, 1);
    queue.skip(1);
    expectState(1, 2, 1);
}

TEST_F(SignalQueueTest, GetIntoACallerSignalFillsItsChannels)
{
    Signal32 out(1, 3, 0.0f); // fewer channels than queued
    // get(out) reads out.length samples and fills only out's one channel, but consumes those
    // samples from every queued channel: 8 drops to 5.
    queue.get(out);
    EXPECT_EQ(rowsOf(out), (Rows{{1, 2, 3}}));
    expectState(5, 3, 2);

    Signal32 shared = out;
    queue.get(out); // writes into private storage, the sharer keeps its samples
    EXPECT_EQ(rowsOf(out), (Rows{{4, 5, 6}}));
    EXPECT_EQ(rowsOf(shared), (Rows{{1, 2, 3}}));
    // Samples 4 and 5 finish the first block and 6 comes from the second: offset 1, two samples
    // left.
    expectState(2, 1, 1);
}

TEST_F(SignalQueueTest, ZeroAndNegativeCountsChangeNothing)
{
    // A zero-length result still carries the queue's channel count.
    Signal32 none = queue.get(0);
    EXPECT_EQ(none.channels, 2);
    EXPECT_EQ(none.length, 0);
    queue.skip(0);
    queue.skip(-3);
    Signal32 negative = queue.get(-3);
    EXPECT_EQ(negative.length, 0);
    expectState(8, 0, 2);
}

TEST_F(SignalQueueTest, ReadsBeyondTheQueueStopAtTheLastBlock)
{
    // Ten samples are asked of eight: reading stops after sample 8, and the last two 7.0 fills
    // stay.
    Signal32 out(2, 10, 7.0f);
    queue.peek(out);
    Rows expected = rampRows(1, 8);
    expected[0].insert(expected[0].end(), {7, 7});
    expected[1].insert(expected[1].end(), {7, 7});
    EXPECT_EQ(rowsOf(out), expected);
    expectState(8, 0, 2);

    Signal32 taken(2, 10, 7.0f);
    queue.get(taken);
    EXPECT_EQ(rowsOf(taken), expected);
    expectState(0, 0, 0); // only what was there was consumed
}

TEST_F(SignalQueueTest, SkipBeyondTheQueueEmptiesItAndKeepsTheChannelCount)
{
    queue.skip(1);
    queue.skip(100);
    expectState(0, 0, 0);
    queue.add(ramp(50, 2));
    expectState(2, 0, 1);
}

TEST_F(SignalQueueTest, BlockWithAnotherChannelCountReplacesTheQueue)
{
    // After skip(2) the queue holds six samples at offset 2; a one-channel block discards them all
    // and starts afresh.
    queue.skip(2);
    queue.add(makeSignal({{9, 8, 7, 6}}));
    EXPECT_EQ(queue.channels, 1);
    EXPECT_EQ(queue.totalSamples, 4);
    EXPECT_EQ(queue.readOffset, 0);
    EXPECT_EQ(queue.blocks.size(), 1u);
    EXPECT_EQ(rowsOf(queue.get(4)), (Rows{{9, 8, 7, 6}}));
}

TEST(SignalQueueEdgeTest, BlocksWithoutSamplesAreDropped)
{
    SignalQueue<Signal32> queue;
    // The shared empty signal and a zero-length block are both dropped without fixing the channel
    // count, which stays -1.
    queue.add(Signal32::empty);
    queue.add(Signal32(2, 0));
    EXPECT_EQ(queue.channels, -1);
    EXPECT_TRUE(queue.blocks.empty());
    EXPECT_EQ(queue.peek(3).data, nullptr); // no channel count: an empty signal
    EXPECT_EQ(queue.get(3).channels, 0);

    queue.add(Signal32(2, -4)); // sets the channel count, queues nothing
    EXPECT_EQ(queue.channels, 2);
    EXPECT_EQ(queue.totalSamples, 0);
    EXPECT_TRUE(queue.blocks.empty());

    queue.add(ramp(1, 3));
    // clear returns to the starting state, channel count -1 included.
    queue.clear();
    EXPECT_EQ(queue.channels, -1);
    EXPECT_EQ(queue.totalSamples, 0);
    EXPECT_EQ(queue.readOffset, 0);
    EXPECT_TRUE(queue.blocks.empty());
}

// Whatever the block sizes in and the counts out, the stream comes out as it went in.
TEST(SignalQueueEdgeTest, StreamSurvivesAnySplitting)
{
    // Fixed seed; lengths 0 to 40 include empty blocks, which exercises the dropped-block path.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> blockLength(0, 40);
    SignalQueue<Signal32> queue;
    int added = 0;
    int taken = 0;
    while (taken < 2000) {
        int const inLength = blockLength(random);
        queue.add(ramp(added, inLength));
        added += inLength;
        // Capping at totalSamples keeps each read within what is queued; counts divisible by 3,
        // zero included, are skipped instead of read.
        int const want = std::min<int>(blockLength(random), static_cast<int>(queue.totalSamples));
        if (want % 3 == 0) {
            queue.skip(want);
        } else {
            // Because sample values are stream positions, the expected rows are the ramp starting
            // at taken.
            ASSERT_EQ(rowsOf(queue.get(want)), rampRows(taken, want)) << "at sample " << taken;
        }
        taken += want;
        // The loop ends once 2000 samples have been consumed; after every step totalSamples must
        // equal added minus taken.
        ASSERT_EQ(queue.totalSamples, added - taken);
    }
}

} // namespace
} // namespace quorv
