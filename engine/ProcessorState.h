#pragma once

// What a handle points to. Declared outside the namespace so that the C header can name it
// as an opaque struct.

#include "processing/QuorvProcessor.h"
#include "signal/Signal.h"
#include "signal/SignalQueue.h"

#include <cstdint>

struct ProcessorState {
    // Every hop this block completes, with the host's channel count; possibly empty.
    quorv::Signal32 process(quorv::Signal32 const& block);

    std::int32_t numOfChannels = 0; // host channels; set once creation succeeds
    quorv::QuorvProcessor processor;
    quorv::SignalQueue<quorv::Signal32> outputQueue; // processed audio the host has not taken
};
