#pragma once

// Feeding signals through a sample-rate converter and reading its output back.

#include "conversion/SampleRateConversion.h"
#include "signal/AudioFormat.h"
#include "signal/Signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace quorv::testing {

inline AudioFormat formatOf(int channels, double rate)
{
    AudioFormat format;
    format.createDefaultChannelMapping(channels);
    format.sampleRate = rate;
    return format;
}

// One row per channel, all of the same length.
inline Signal32 signalOf(std::vector<std::vector<float>> const& rows)
{
    Signal32 signal(static_cast<int>(rows.size()), static_cast<int>(rows.front().size()));
    float** out = signal.getChannelPointers();
    for (std::size_t c = 0; c < rows.size(); ++c)
        std::copy(rows[c].begin(), rows[c].end(), out[c]);
    return signal;
}

inline std::vector<float> rowOf(Signal32 const& signal, int channel)
{
    if (signal.length < 1)
        return {};
    float const* row = signal.data->buffer + channel * signal.data->stride;
    return {row, row + signal.length};
}

inline std::vector<float> slice(std::vector<float> const& v, std::size_t begin, std::size_t end)
{
    return {v.begin() + begin, v.begin() + end};
}

// Feeds a mono signal in blocks whose sizes cycle through blockSizes (one block when empty)
// and joins what comes out.
inline std::vector<float> resample(SampleRateConversion& converter, std::vector<float> const& input,
                                   std::vector<int> const& blockSizes = {})
{
    std::vector<float> output;
    std::size_t position = 0;
    for (std::size_t block = 0; position < input.size(); ++block) {
        std::size_t size = blockSizes.empty() ? input.size() : std::size_t(blockSizes[block % blockSizes.size()]);
        size = std::min(size, input.size() - position);
        std::vector<float> const part = slice(input, position, position + size);
        position += size;
        std::vector<float> const out = rowOf(converter.process(signalOf({part})), 0);
        output.insert(output.end(), out.begin(), out.end());
    }
    return output;
}

inline std::vector<float> sine(double frequency, double rate, int count, double amplitude)
{
    std::vector<float> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    return samples;
}

// Uniform white noise in [-1, 1), the same for the same seed.
inline std::vector<float> noise(int count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> samples(count);
    for (float& v : samples)
        v = uniform(generator);
    return samples;
}

} // namespace quorv::testing
