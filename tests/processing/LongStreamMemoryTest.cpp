// A processor streams for a minute: its memory after 60 s equals its memory after 1 s, for
// models with every kind of state that could pile up (histories, rings, pending frames, queues
// of multi-input layers behind delayed or strided branches) and for the processor's own queues.

#include "fuzz/SeedModels.h"
#include "support/LiveHeap.h"
#include "support/ModelFiles.h"
#include "support/StreamHelpers.h"

#include "processing/QuorvProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace quorv {
namespace {

// Highest heap reading over a stretch of blocks.
class Peak {
public:
    void note() { highest_ = std::max(highest_, test::liveHeapBytes()); }
    std::size_t take() { return std::exchange(highest_, 0); }

private:
    std::size_t highest_ = 0;
};

// What the same live state can read differently: a deque that cycles takes its next chunk
// before it returns the last one (480 bytes for tensors), and the C library's chunk rounding.
// A frame kept per hop would add hundreds of kilobytes over the minute.
constexpr std::size_t readingSlack = 4096;

struct Stream {
    char const* model;
    int channels;
    double sampleRate;
};

TEST(LongStreamMemoryTest, MemoryAfterAMinuteEqualsMemoryAfterASecond)
{
    Stream const streams[] = {
        {"passthrough", 2, 48000},
        {"time-strided", 1, 16000},
        {"width-strided", 1, 16000},
        {"transposed-conv", 1, 16000},
        {"conv-dilated-delayed", 1, 16000},
        {"separable", 1, 16000},
        {"prenorm", 1, 16000},
        {"concat-strided-branch", 1, 16000},
        {"arithmetic", 3, 44100},
        {"mixed", 2, 16000},
    };
    // Long hops keep a minute of audio quick to process: 256 samples at 16 kHz.
    auto const models = test::seedModels({1024, 256});
    for (Stream const& stream : streams) {
        SCOPED_TRACE(stream.model);
        auto const seed = std::find_if(models.begin(), models.end(), [&](auto const& m) { return m.name == stream.model; });
        ASSERT_NE(seed, models.end());
        test::TempModelFile const file(seed->bytes);
        QuorvProcessor processor;
        ASSERT_TRUE(processor.loadModelFile(file.path()));
        AudioFormat const host = test::makeFormat(stream.channels, stream.sampleRate);
        ASSERT_TRUE(processor.setFormat(host, host));

        // Blocks of 50 ms; the output is dropped as a host would take it.
        constexpr int blocksPerSecond = 20;
        int const blockSize = static_cast<int>(stream.sampleRate / blocksPerSecond);
        Signal32 const block = test::makeNoise(stream.channels, blockSize, 7);
        Peak peak;
        std::size_t firstSecond = 0;
        for (int i = 0; i < 60 * blocksPerSecond; ++i) {
            processor.process(block);
            peak.note();
            if (i == blocksPerSecond - 1)
                firstSecond = peak.take();
        }
        EXPECT_LE(peak.take(), firstSecond + readingSlack);
    }
}

} // namespace
} // namespace quorv
