/*
 * Implements the polyphase converter. setFormat checks the rates and tap count, sizes and fills a
 * bank of one windowed-sinc row per fractional phase, then resets. process appends each block to a
 * queue, copies the whole queue to double, evaluates the filters at a read position that advances
 * by inRate / outRate per output, then drops the whole input samples passed and keeps the
 * fraction. One recursive mutex guards all of this state, while the latency is atomic so that it
 * can be read without the lock.
 */
#include "conversion/SampleRateConversion.h"

#include "primitives/Primitives.h"
#include "signal/VectorOperations.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace quorv {

namespace {

bool isUsableRate(double rate) { return std::isfinite(rate) && rate > 0.0; }

// The bank is one signal, whose byte count must stay a positive 32-bit number.
bool filterBankFits(double taps, int phaseCount)
{
    // Example: 10 taps and 4 phases give rows of 16 doubles, so 4 * 16 * 8 = 512 bytes.
    double const rowElements = std::ceil(taps / 8.0) * 8.0; // rows are padded to 64 bytes
    return taps <= INT_MAX && double(phaseCount) * rowElements * double(sizeof(double)) <= INT_MAX;
}

} // namespace

SampleRateConversion::SampleRateConversion(float filterLengthMs, float cutoffPercent, int phaseCount,
                                           bool interpolate)
    : filterLengthMs(filterLengthMs), cutoffPercent(cutoffPercent), phaseCount(phaseCount), interpolate(interpolate)
{
    // The phase of a sub-sample index is taken with a mask, and a filter needs taps.
    if (phaseCount < 1 || !std::has_single_bit(static_cast<unsigned>(phaseCount)))
        throw std::invalid_argument("SampleRateConversion: phase count must be a power of two");
    if (!(filterLengthMs > 0.0f) || !std::isfinite(filterLengthMs))
        throw std::invalid_argument("SampleRateConversion: filter length must be above 0 ms");
}

bool SampleRateConversion::setFormat(AudioFormat const& input, AudioFormat const& output)
{
    // Recursive, because reset below locks again while this lock is held.
    std::lock_guard lock(mutex);
    if (input.speakers.size() != output.speakers.size())
        return false;
    if (!isUsableRate(input.sampleRate) || !isUsableRate(output.sampleRate))
        return false;
    // Example: 20 ms at 44100 Hz rounds to 882 taps.
    double const taps = std::nearbyint(double(filterLengthMs) * input.sampleRate / 1000.0);
    // A length that rounds to no tap at this rate leaves the step nothing to read.
    if (taps < 1.0 || !filterBankFits(taps, phaseCount))
        return false;

    // Reached only after every check, so a refused format leaves the previous state untouched.
    BaseAudioProcessor::setFormat(input, output);
    tapCount = static_cast<int>(taps);
    buildFilterBank(inputFormat.sampleRate, outputFormat.sampleRate);
    formatted = true;
    // Example: 882 taps hold back 882 + 1 - 441 = 442 samples; 5 taps hold back 4.
    latency = tapCount + 1 - tapCount / 2;
    reset();
    return true;
}

void SampleRateConversion::buildFilterBank(double inRate, double outRate)
{
    // A mask works only because the constructor enforces a power-of-two phase count.
    phaseMask = phaseCount - 1;
    filterBank = Signal64(phaseCount, tapCount);
    double** rows = filterBank.getChannelPointers();
    filterRows = rows;
    identityPhase = -1;

    // Single precision is part of the design: it decides whether the cut-off is exactly 1.
    float const fc = static_cast<float>(std::min(outRate / inRate, 1.0)) * (cutoffPercent / 100.0f);
    // Sigma is a tenth of the taps, so the window ends near five sigma from the centre, where it
    // is down to exp(-12.5).
    double const sigma = static_cast<float>(tapCount) * 0.1f;
    double const piFc = 3.141592653589793 * double(fc);
    int const half = tapCount / 2;

    for (int i = 0; i < phaseCount; ++i) {
        double const g = double(i) / double(phaseCount);
        for (int j = 0; j < tapCount; ++j) {
            // x is the tap's distance from the centre, shifted by this phase's fraction; with 4
            // phases, g is 0, 0.25, 0.5 and 0.75.
            double const x = double(j - half) - g;
            double const xs = x / sigma;
            double const w = std::exp((xs * xs) * -0.5) * double(fc);
            double const a = piFc * x;
            double const s = a == 0.0 ? 1.0 : std::sin(a) / a;
            rows[i][j] = w * s;
        }
        // A full-band phase centred on a whole input sample is a pure delay.
        if (fc == 1.0f && std::fmod(g - half, 1.0) == 0.0)
            identityPhase = i;
    }
}

int SampleRateConversion::getLatency() const { return latency.load(std::memory_order_relaxed); }

void SampleRateConversion::reset()
{
    std::lock_guard lock(mutex);
    readPosition = 0.0;
    inputQueue.clear();
    // Half a filter of zeros puts every filter's centre on the read position.
    inputQueue.add(Signal32(inputFormat.getNumChannels(), tapCount / 2, 0.0f));
}

double SampleRateConversion::filterAt(double const* row, std::int64_t k) const
{
    // k counts sub-samples. Example: with 8 phases, k = 19 is input sample 2 at phase 3.
    int const phase = static_cast<int>(k & phaseMask);
    double const* start = row + (k >> std::countr_zero(static_cast<unsigned>(phaseCount)));
    if (phase == identityPhase)
        return start[tapCount / 2];
    // Reads tapCount samples from start, which the output count in process keeps inside the queue.
    return vo::dotProduct(start, filterRows[phase], tapCount);
}

Signal32 SampleRateConversion::process(Signal32 const& input)
{
    // Checked before locking, since an empty block needs no state.
    if (!input.data || input.length < 1)
        return Signal32::empty;

    std::lock_guard lock(mutex);
    int const channels = inputFormat.getNumChannels();
    // The read step needs every channel in every queued block.
    if (!formatted || channels < 1 || input.channels != channels)
        return Signal32::empty;

    double const step = inputFormat.sampleRate / outputFormat.sampleRate;
    inputQueue.add(input);
    int const queued = static_cast<int>(inputQueue.totalSamples);
    // Leaves every sample that the filters (and the interpolation's neighbour) read queued.
    double const outputs = std::trunc(double(queued - tapCount - 1) / step);
    if (!(outputs >= 1.0))
        return Signal32::empty;
    int const count = static_cast<int>(outputs);

    // The whole queue is converted again on every call.
    Signal64 history(channels, queued);
    double** b = history.getChannelPointers();
    {
        Signal32 samples = inputQueue.peek(queued);
        float** rows = samples.getChannelPointers();
        for (int c = 0; c < channels; ++c)
            vo::checkStatus(ippsConvert_32f64f(rows[c], b[c], queued));
    }

    Signal64 result(channels, count);
    double** y = result.getChannelPointers();
    // At equal rates the read position stays whole, so the delayed input is copied without
    // filtering.
    if (step == 1.0) {
        for (int c = 0; c < channels; ++c)
            vo::copy<double>(b[c] + tapCount / 2, y[c], count);
        readPosition += count;
    } else {
        double const phases = phaseCount;
        for (int n = 0; n < count; ++n) {
            double const x = readPosition * phases;
            auto const k = static_cast<std::int64_t>(x);
            // Rounded to single precision before it weights the two phases.
            double const frac = static_cast<float>(x - double(k));
            for (int c = 0; c < channels; ++c) {
                double const v = filterAt(b[c], k);
                // At the last phase, k + 1 carries into phase 0 of the next input sample through
                // the shift in filterAt.
                y[c][n] = interpolate ? (filterAt(b[c], k + 1) - v) * frac + v : v;
            }
            readPosition += step;
        }
    }

    // Example: a step of 1.5 from 0.25 over 10 outputs reaches 15.25, so 15 samples are dropped
    // and 0.25 carries into the next block.
    int const consumed = static_cast<int>(readPosition);
    readPosition -= consumed;
    inputQueue.skip(consumed);

    Signal32 output(channels, count);
    float** out = output.getChannelPointers();
    for (int c = 0; c < channels; ++c)
        vo::checkStatus(ippsConvert_64f32f(y[c], out[c], count));
    return output;
}

int SampleRateConversion::getTapCount() const
{
    std::lock_guard lock(mutex);
    return tapCount;
}

int SampleRateConversion::getIdentityPhase() const
{
    std::lock_guard lock(mutex);
    return identityPhase;
}

Signal64 SampleRateConversion::getFilterBank() const
{
    std::lock_guard lock(mutex);
    return filterBank;
}

SignalQueue<Signal32> SampleRateConversion::getInputQueue() const
{
    std::lock_guard lock(mutex);
    return inputQueue;
}

double SampleRateConversion::getReadPosition() const
{
    std::lock_guard lock(mutex);
    return readPosition;
}

} // namespace quorv
