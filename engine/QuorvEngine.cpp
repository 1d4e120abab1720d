#include "engine/QuorvEngine.h"

#include "engine/ProcessorState.h"
#include "signal/AudioFormat.h"
#include "signal/SignalRows.h"
#include "signal/VectorOperations.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

using quorv::Signal32;

namespace {

// Queues what the block completes; the processed block is shared, not copied.
void addBlock(ProcessorState& state, Signal32 const& block)
{
    state.outputQueue.add(state.process(block));
}

// The oldest n pending samples, or nothing when n is negative or more than are pending.
bool takePending(ProcessorState& state, int n, Signal32& taken)
{
    if (n < 0 || state.outputQueue.totalSamples < n)
        return false;
    if (n > 0)
        taken = state.outputQueue.get(n);
    return true;
}

} // namespace

extern "C" {

QuorvProcessorHandle quorvCreateProcessor(const char* modelFilePath, int numOfChannels, double sampleRate)
{
    // A processor without channels serves no host, and a negative count cannot make a format.
    if (modelFilePath == nullptr || numOfChannels < 1)
        return nullptr;
    // Nothing may cross the C boundary as an exception; whatever the file holds, a failed
    // creation is a null handle and leaves nothing behind.
    try {
        auto state = std::make_unique<ProcessorState>();
        if (!state->processor.loadModelFile(std::string(modelFilePath)))
            return nullptr;
        // Asked before the host format is built: its size, like everything the processor keeps
        // per channel, follows the channel count, which the host may give as anything up to INT_MAX.
        if (!state->processor.servesHost(numOfChannels, sampleRate))
            return nullptr;
        quorv::AudioFormat host;
        host.createDefaultChannelMapping(numOfChannels);
        host.sampleRate = sampleRate;
        if (!state->processor.setFormat(host, host))
            return nullptr;
        state->numOfChannels = numOfChannels;
        return state.release();
    } catch (...) {
        return nullptr;
    }
}

void quorvDeleteProcessor(QuorvProcessorHandle handle)
{
    delete handle;
}

void quorvAddAudio(QuorvProcessorHandle handle, float* const* channelPointers, int numOfSamples)
{
    if (numOfSamples < 1)
        return;
    ProcessorState& state = *handle;
    Signal32 block(state.numOfChannels, numOfSamples);
    for (int c = 0; c < state.numOfChannels; ++c)
        quorv::vo::copy(channelPointers[c], quorv::row(block, c), numOfSamples);
    addBlock(state, block);
}

void quorvAddAudioInterleaved(QuorvProcessorHandle handle, const float* interleavedSamples, int numOfSamples)
{
    if (numOfSamples < 1)
        return;
    ProcessorState& state = *handle;
    int const channels = state.numOfChannels;
    Signal32 block(channels, numOfSamples);
    for (int c = 0; c < channels; ++c) {
        float* samples = quorv::row(block, c);
        for (int f = 0; f < numOfSamples; ++f)
            samples[f] = interleavedSamples[static_cast<std::ptrdiff_t>(f) * channels + c];
    }
    addBlock(state, block);
}

int32_t quorvGetNumOfPendingSamples(QuorvProcessorHandle handle)
{
    return static_cast<int32_t>(static_cast<uint32_t>(handle->outputQueue.totalSamples));
}

bool quorvGetAudio(QuorvProcessorHandle handle, float* const* channelPointers, int numOfSamples)
{
    Signal32 taken;
    if (!takePending(*handle, numOfSamples, taken))
        return false;
    if (numOfSamples == 0)
        return true;
    for (int c = 0; c < handle->numOfChannels; ++c)
        quorv::vo::copy(quorv::row(std::as_const(taken), c), channelPointers[c], numOfSamples);
    return true;
}

bool quorvGetAudioInterleaved(QuorvProcessorHandle handle, float* interleavedSamples, int numOfSamples)
{
    Signal32 taken;
    if (!takePending(*handle, numOfSamples, taken))
        return false;
    if (numOfSamples == 0)
        return true;
    int const channels = handle->numOfChannels;
    for (int c = 0; c < channels; ++c) {
        float const* samples = quorv::row(std::as_const(taken), c);
        for (int f = 0; f < numOfSamples; ++f)
            interleavedSamples[static_cast<std::ptrdiff_t>(f) * channels + c] = samples[f];
    }
    return true;
}

void quorvResetProcessorState(QuorvProcessorHandle handle)
{
    handle->outputQueue.clear();
    handle->processor.reset();
}

void quorvGetProcessorInfo(QuorvProcessorHandle handle, QuorvProcessorInfo* info)
{
    quorv::NeuralModel const& model = handle->processor.model;
    info->sampleRate = model.modelSampleRate;
    info->numOfModelChannels = model.inputChannels;
    info->latencyInSamples = handle->processor.getLatency();
}

} // extern "C"
