#pragma once

// Short-time Fourier processing: queues incoming audio, cuts it into windowed frames of N
// samples every H samples, hands each frame's spectra to a spectral step, and overlap-adds
// what the step returns into whole hops of output.

#include "processing/BaseAudioProcessor.h"
#include "signal/FourierTransform.h"
#include "signal/Signal.h"
#include "signal/SignalQueue.h"

#include <cstdint>
#include <list>
#include <mutex>

namespace quorv {

class BaseSpectralProcessor : public BaseAudioProcessor {
public:
    BaseSpectralProcessor() = default;
    ~BaseSpectralProcessor() override = default;
    BaseSpectralProcessor(BaseSpectralProcessor const&) = delete;
    BaseSpectralProcessor& operator=(BaseSpectralProcessor const&) = delete;

    // (C + D + 1) * H: samples between an input sample and its place in the output.
    int getLatency() const override;
    // Forgets the stream and primes the input queue so that output starts at the first new sample.
    void reset() override;
    // Returns every hop completed by this block: a whole number of hops with the input
    // format's channel count, possibly none. With N of 0 or below the block passes through.
    Signal32 process(Signal32 const& input) override;

    // The spectral step: one frame's spectra (one channel per frame channel, N/2 + 1 bins) in,
    // zero or more processed spectra out, oldest first. Called with the mutex held.
    virtual std::list<ComplexSignal32> process(ComplexSignal32 const& spectra) = 0;

    // Default design with exact reconstruction; sets C and D. The caller holds the mutex and
    // has set N and H (N of at least 2H).
    virtual void generateWindows();

protected:
    bool asymmetricWindows = true;     // warped analysis window and C = 0 in the default design
    std::int32_t frameSize = 0;        // N; 0 or below passes blocks through
    std::int32_t hopSize = 0;          // H
    std::int32_t synthesisShift = 0;   // C, in hops
    std::int32_t overlapFrames = 2;    // D, frames summed into each hop
    Signal32 analysisWindow;
    Signal32 synthesisWindow;
    FourierTransform fourierTransform;
    std::list<Signal32> pendingFrames; // oldest first, N samples each
    SignalQueue<Signal32> inputQueue;
    std::recursive_mutex mutex;

private:
    void setUpTransform(int size);
    // Windowed frame -> spectra -> step -> windowed result frames at the end of pendingFrames.
    void processFrame();
    // Sums D sections per hop out of pendingFrames and drops one frame per hop.
    Signal32 overlapAdd();

    // Per-frame scratch, reused while no one else holds on to it.
    Signal32 frameScratch;
    ComplexSignal32 spectraScratch;
    std::list<Signal32> spareFrames; // dropped pending frames, ready to take the next result
};

} // namespace quorv
