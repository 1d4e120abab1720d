#pragma once

#include "signal/AudioFormat.h"
#include "signal/Signal.h"

namespace quorv {

// Root of every audio processor: holds the input and output formats.
class BaseAudioProcessor {
public:
    virtual ~BaseAudioProcessor() = default;

    // Stores the formats (unless both equal the stored ones) and accepts them.
    virtual bool setFormat(AudioFormat const& input, AudioFormat const& output);
    // Delay in samples between input and output stream.
    virtual int getLatency() const;
    // Forgets all audio seen so far.
    virtual void reset();
    // One block of any length in the input format; returns what became ready, possibly empty.
    virtual Signal32 process(Signal32 const& input) = 0;

    AudioFormat inputFormat;
    AudioFormat outputFormat;
};

} // namespace quorv
