// Helpers for whole-stream tests of audio processors: building signals and formats, cutting a
// stream into blocks of chosen sizes, feeding them through a processor and joining what it returns.
#pragma once

#include "processing/BaseAudioProcessor.h"
#include "signal/AudioFormat.h"
#include "signal/Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace quorv::test {

// Samples of one channel, copied out.
inline std::vector<float> channelSamples(Signal32 const& signal, int channel)
{
    if (!signal.data || signal.length <= 0)
        return {};
    float const* row = signal.data->buffer + static_cast<std::ptrdiff_t>(channel) * signal.data->stride;
    return {row, row + signal.length};
}

// A signal with one row per entry; every row must have the same length.
inline Signal32 makeSignal(std::vector<std::vector<float>> const& rows)
{
    int const length = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    Signal32 signal(static_cast<int>(rows.size()), length);
    for (std::size_t c = 0; c < rows.size(); ++c) {
        float* row = signal.data->buffer + static_cast<std::ptrdiff_t>(c) * signal.data->stride;
        for (int i = 0; i < length; ++i)
            row[i] = rows[c][static_cast<std::size_t>(i)];
    }
    return signal;
}

// Reproducible noise, uniform in [-1, 1), independent per channel.
inline Signal32 makeNoise(int channels, int length, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(length)));
    for (auto& row : rows)
        for (float& sample : row)
            sample = uniform(generator);
    return makeSignal(rows);
}

// The default speaker layout for the channel count at the given rate.
inline AudioFormat makeFormat(int channels, double sampleRate)
{
    AudioFormat format;
    format.createDefaultChannelMapping(channels);
    format.sampleRate = sampleRate;
    return format;
}

// Blocks of one size covering total samples; the last one holds the remainder.
inline std::vector<int> fixedBlockSizes(int total, int size)
{
    std::vector<int> sizes;
    if (size < 1) {
        ADD_FAILURE() << "block size must be at least 1";
        return sizes;
    }
    for (int start = 0; start < total; start += size)
        sizes.push_back(start + size <= total ? size : total - start);
    return sizes;
}

// Random block sizes from 0 to maxSize (zeros included) that add up to total.
inline std::vector<int> randomBlockSizes(int total, int maxSize, unsigned seed)
{
    std::vector<int> sizes;
    if (maxSize < 1) {
        ADD_FAILURE() << "largest block size must be at least 1";
        return sizes;
    }
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> pick(0, maxSize);
    for (int fed = 0; fed < total;) {
        int const size = std::min(pick(generator), total - fed);
        sizes.push_back(size);
        fed += size;
    }
    return sizes;
}

// What a processor returned for each block of a stream.
struct StreamOutput {
    std::vector<Signal32> blocks;

    std::vector<int> lengths() const
    {
        std::vector<int> result;
        for (auto const& block : blocks)
            result.push_back(block.length);
        return result;
    }

    int totalLength() const
    {
        int total = 0;
        for (auto const& block : blocks)
            total += block.length;
        return total;
    }

    // The joined samples of one channel over all blocks.
    std::vector<float> channel(int c) const
    {
        std::vector<float> joined;
        for (auto const& block : blocks) {
            auto const samples = channelSamples(block, c);
            joined.insert(joined.end(), samples.begin(), samples.end());
        }
        return joined;
    }
};

// Feeds the stream as consecutive blocks of the given sizes (which must not add up to more
// than the stream holds) and keeps every block the processor returns.
inline StreamOutput feedInBlocks(BaseAudioProcessor& processor, Signal32 const& stream, std::vector<int> const& sizes)
{
    StreamOutput output;
    int start = 0;
    for (int size : sizes) {
        if (start + size > stream.length) {
            ADD_FAILURE() << "block sizes run past the end of the stream";
            break;
        }
        output.blocks.push_back(processor.process(stream.extractSection(start, size)));
        start += size;
    }
    return output;
}

// Elements start .. start + count - 1.
inline std::vector<float> slice(std::vector<float> const& samples, std::size_t start, std::size_t count)
{
    return {samples.begin() + static_cast<std::ptrdiff_t>(start),
            samples.begin() + static_cast<std::ptrdiff_t>(start + count)};
}

} // namespace quorv::test
