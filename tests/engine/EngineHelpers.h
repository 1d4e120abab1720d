// Driving a processor through the C interface alone: owned handles, planar test signals,
// feeding a stream in blocks and draining what comes back.
#pragma once

#include "engine/QuorvEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace quorv::test {

struct HandleDeleter {
    void operator()(QuorvProcessorHandle handle) const { quorvDeleteProcessor(handle); }
};
using Handle = std::unique_ptr<ProcessorState, HandleDeleter>;

inline Handle createProcessor(std::string const& path, int channels, double sampleRate)
{
    return Handle(quorvCreateProcessor(path.c_str(), channels, sampleRate));
}

inline QuorvProcessorInfo infoOf(QuorvProcessorHandle handle)
{
    QuorvProcessorInfo info{};
    quorvGetProcessorInfo(handle, &info);
    return info;
}

// One row of samples per channel.
using Planar = std::vector<std::vector<float>>;

inline Planar planarNoise(int channels, int length, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Planar rows(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(length)));
    for (auto& row : rows)
        for (float& sample : row)
            sample = uniform(generator);
    return rows;
}

inline Planar planarSilence(int channels, int length)
{
    return Planar(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(length), 0.0f));
}

// Pointers to sample `start` of every row.
inline std::vector<float*> pointersAt(Planar& rows, int start)
{
    std::vector<float*> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data() + start);
    return pointers;
}

inline void addPlanar(QuorvProcessorHandle handle, Planar const& rows, int start, int count)
{
    // The add functions only read the samples.
    auto pointers = pointersAt(const_cast<Planar&>(rows), start);
    quorvAddAudio(handle, pointers.data(), count);
}

inline void addInterleaved(QuorvProcessorHandle handle, Planar const& rows, int start, int count)
{
    std::vector<float> interleaved;
    for (int f = start; f < start + count; ++f)
        for (auto const& row : rows)
            interleaved.push_back(row[static_cast<std::size_t>(f)]);
    quorvAddAudioInterleaved(handle, interleaved.data(), count);
}

// Takes count pending samples with the planar getter and appends them to out.
inline void getPlanar(QuorvProcessorHandle handle, Planar& out, int count)
{
    Planar taken = planarSilence(static_cast<int>(out.size()), count);
    auto pointers = pointersAt(taken, 0);
    ASSERT_TRUE(quorvGetAudio(handle, pointers.data(), count));
    for (std::size_t c = 0; c < out.size(); ++c)
        out[c].insert(out[c].end(), taken[c].begin(), taken[c].end());
}

// As getPlanar through the interleaved getter.
inline void getInterleaved(QuorvProcessorHandle handle, Planar& out, int count)
{
    std::size_t const channels = out.size();
    std::vector<float> interleaved(channels * static_cast<std::size_t>(count));
    ASSERT_TRUE(quorvGetAudioInterleaved(handle, interleaved.data(), count));
    for (std::size_t f = 0; f < static_cast<std::size_t>(count); ++f)
        for (std::size_t c = 0; c < channels; ++c)
            out[c].push_back(interleaved[f * channels + c]);
}

// Feeds consecutive blocks of the given sizes and takes everything pending after each one.
inline Planar streamThrough(QuorvProcessorHandle handle, Planar const& input, std::vector<int> const& sizes)
{
    Planar output(input.size());
    int start = 0;
    for (int size : sizes) {
        addPlanar(handle, input, start, size);
        start += size;
        getPlanar(handle, output, quorvGetNumOfPendingSamples(handle));
    }
    return output;
}

// The processed stream aligned with the input: the input in blocks, then as many zeros as the
// latency so that every input sample has come out, cut to the input's length.
inline Planar processAligned(QuorvProcessorHandle handle, Planar const& input, int blockSize)
{
    int const length = static_cast<int>(input.front().size());
    int const latency = infoOf(handle).latencyInSamples;
    Planar output(input.size());
    Planar const tail = planarSilence(static_cast<int>(input.size()), latency);
    for (int start = 0; start < length; start += blockSize)
        addPlanar(handle, input, start, std::min(blockSize, length - start));
    addPlanar(handle, tail, 0, latency);
    int const pending = quorvGetNumOfPendingSamples(handle);
    EXPECT_GE(pending, length);
    getPlanar(handle, output, std::min(pending, length));
    return output;
}

} // namespace quorv::test
