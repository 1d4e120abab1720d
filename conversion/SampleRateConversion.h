#pragma once

// Polyphase sample-rate converter: a bank of Gaussian-windowed sinc low-pass filters, one per
// fractional phase of an input sample, designed in double precision when the formats are set.
// Output sample n of a stream is the input interpolated at input position n * inRate / outRate,
// counted from the first sample after a reset: nothing is inserted ahead of the output. Equal
// rates pass the samples through unchanged.
//
// The step holds back the last taps + 1 - taps / 2 input samples (the right half of a filter
// and the neighbour that interpolation reads), and getLatency reports that count. That many
// zeros after the last sample of a stream bring out every output at or before it when
// up-sampling or at equal rates; down-sampling by r = inRate / outRate may need up to
// ceil(r) - 1 more.

#include "processing/BaseAudioProcessor.h"
#include "signal/Signal.h"
#include "signal/SignalQueue.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace quorv {

class SampleRateConversion : public BaseAudioProcessor {
public:
    // filterLengthMs: length of each phase filter in milliseconds of input; above 0.
    // cutoffPercent: low-pass cut-off in percent of the lower of the two Nyquist frequencies.
    // phaseCount: filter phases per input sample; a power of two.
    // interpolate: interpolate linearly between neighbouring phases.
    // Throws std::invalid_argument for a filter length or phase count outside those limits.
    SampleRateConversion(float filterLengthMs, float cutoffPercent, int phaseCount, bool interpolate);

    // Builds the filter bank for the two rates and resets. Returns false, changing nothing,
    // when the channel counts differ, a rate is not a finite positive number, the filter
    // length rounds to no tap at the input rate, or the filter bank would not fit one signal.
    bool setFormat(AudioFormat const& input, AudioFormat const& output) override;
    // Input samples held back behind the last output: taps + 1 - taps / 2; 0 before the
    // first successful setFormat.
    int getLatency() const override;
    // Primes the queue with half a filter of zeros and restarts the read position.
    void reset() override;
    // Queues the block and returns every output sample the queued input supports, possibly
    // none. Before the first successful setFormat, and for a block whose channel count is
    // not the input format's, nothing is queued and the result is empty.
    Signal32 process(Signal32 const& input) override;

    // Inspection of the current state (copies taken under the lock).
    int getTapCount() const;
    int getIdentityPhase() const; // -1 when every phase is filtered
    Signal64 getFilterBank() const;
    SignalQueue<Signal32> getInputQueue() const;
    double getReadPosition() const;

private:
    // One phase filter applied to channel row at sub-sample index k.
    double filterAt(double const* row, std::int64_t k) const;
    void buildFilterBank(double inRate, double outRate);

    mutable std::recursive_mutex mutex;
    float filterLengthMs;
    float cutoffPercent;
    int phaseCount;
    bool interpolate;
    int phaseMask = 0;
    int tapCount = 0;
    int identityPhase = -1;
    Signal64 filterBank;
    SignalQueue<Signal32> inputQueue;
    double readPosition = 0.0;

    bool formatted = false;
    std::atomic<int> latency{0}; // read without the lock
    double const* const* filterRows = nullptr; // row table of filterBank
};

} // namespace quorv
