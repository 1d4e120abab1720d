#include "processing/BaseSpectralProcessor.h"

#include "signal/SignalRows.h"
#include "signal/VectorOperations.h"
#include "signal/WindowFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quorv {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// One channel of n samples, sample i = shape(i + 0.5) computed in double, stored as float.
template <typename Shape>
Signal32 tabulate(int n, Shape shape)
{
    Signal32 signal(1, n);
    float* samples = row(signal, 0);
    for (int i = 0; i < n; ++i)
        samples[i] = static_cast<float>(shape(i + 0.5));
    return signal;
}

} // namespace

int BaseSpectralProcessor::getLatency() const
{
    return (synthesisShift + overlapFrames + 1) * hopSize;
}

void BaseSpectralProcessor::reset()
{
    std::lock_guard lock(mutex);
    pendingFrames.clear();
    inputQueue.clear();
    // The priming puts the first new sample where the first hop's sections start.
    if (inputFormat.hasSpeakers() && inputFormat.hasRate())
        inputQueue.add(Signal32(inputFormat.getNumChannels(), frameSize - (synthesisShift + 1) * hopSize, 0.0f));
}

Signal32 BaseSpectralProcessor::process(Signal32 const& input)
{
    std::lock_guard lock(mutex);
    if (frameSize <= 0)
        return input;
    inputQueue.add(input);
    while (inputQueue.totalSamples >= frameSize)
        processFrame();
    return overlapAdd();
}

void BaseSpectralProcessor::setUpTransform(int size)
{
    fourierTransform.release();
    fourierTransform.allocate(size);
}

void BaseSpectralProcessor::processFrame()
{
    int const n = frameSize;
    ensureScratch(frameScratch, inputQueue.channels, n);
    inputQueue.peek(frameScratch);
    inputQueue.skip(hopSize);
    for (int c = 0; c < frameScratch.channels; ++c)
        vo::multiply(row(analysisWindow, c), row(frameScratch, c), row(frameScratch, c), n);

    // The step may keep the spectra; then the next frame gets new ones.
    ensureScratch(spectraScratch, frameScratch.channels, n / 2 + 1);
    if (!fourierTransform.spec || fourierTransform.size != n)
        setUpTransform(n);
    for (int c = 0; c < frameScratch.channels; ++c)
        ippsFFTFwd_RToCCS_32f(row(frameScratch, c), reinterpret_cast<float*>(row(spectraScratch, c)),
                              fourierTransform.spec, fourierTransform.workBuffer);

    std::list<ComplexSignal32> const results = process(spectraScratch);

    std::list<Signal32> ready;
    for (ComplexSignal32 const& result : results) {
        int const length = 2 * result.length - 2;
        if (spareFrames.empty())
            ready.emplace_back();
        else
            ready.splice(ready.end(), spareFrames, spareFrames.begin());
        Signal32& out = ready.back();
        ensureScratch(out, result.channels, length);
        if (!fourierTransform.spec || result.length != fourierTransform.size / 2 + 1)
            setUpTransform(length);
        for (int c = 0; c < result.channels; ++c) {
            ippsFFTInv_CCSToR_32f(reinterpret_cast<float const*>(row(result, c)), row(out, c), fourierTransform.spec,
                                  fourierTransform.workBuffer);
            vo::multiply(row(synthesisWindow, c), row(out, c), row(out, c), length);
        }
    }
    pendingFrames.splice(pendingFrames.end(), ready);
}

Signal32 BaseSpectralProcessor::overlapAdd()
{
    int const n = frameSize;
    int const h = hopSize;
    int const d = overlapFrames;
    int const channels = inputFormat.getNumChannels();
    int const hops = static_cast<int>(std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(pendingFrames.size()) - d, 0));
    Signal32 output(channels, hops * h);
    for (int k = 0; k < hops; ++k) {
        // Frame j started j hops after the oldest one, so each section covers the same samples.
        auto frame = pendingFrames.begin();
        for (int j = 0; j < d; ++j, ++frame) {
            int const start = n - (synthesisShift + j + 1) * h;
            for (int c = 0; c < channels; ++c) {
                float* sum = row(output, c) + static_cast<std::ptrdiff_t>(k) * h;
                float const* section = row(*frame, c) + start;
                if (j == 0)
                    vo::copy(section, sum, h);
                else
                    vo::add(sum, section, sum, h);
            }
        }
        spareFrames.splice(spareFrames.end(), pendingFrames, pendingFrames.begin());
    }
    // Keep as many spares as this call used up: enough for the next call of the same size.
    if (hops > 0) {
        while (spareFrames.size() > static_cast<std::size_t>(hops))
            spareFrames.pop_front();
    }
    return output;
}

void BaseSpectralProcessor::generateWindows()
{
    int const n = frameSize;
    int const h = hopSize;

    Signal32 analysis;
    if (n < 3 * h) {
        analysis = WindowFunctions::generateSqrtHannWindow(1, n);
    } else if (asymmetricWindows) {
        // Peaks where u * u = 0.5 and falls faster towards the frame's end than its start.
        analysis = tabulate(n, [n](double x) {
            double const u = x / n;
            return std::sqrt(0.5 - std::cos(u * kTwoPi * u) * 0.5);
        });
    } else {
        analysis = WindowFunctions::generateHannWindow(n);
    }
    synthesisShift = asymmetricWindows ? 0 : (n - 2 * h) / (2 * h);
    overlapFrames = 2;

    // A Hann window of 2H over exactly the two sections the overlap-add reads from a frame.
    Signal32 synthesis(1, n, 0.0f);
    Signal32 const hann = WindowFunctions::generateHannWindow(2 * h);
    vo::copy(row(hann, 0), row(synthesis, 0) + (n - 2 * h - h * synthesisShift), 2 * h);
    vo::divide(row(analysis, 0), row(synthesis, 0), row(synthesis, 0), n);

    // Analysis samples sum to 2; the synthesis side undoes that and the transform pair's gain N.
    float sum = 0.0f;
    if (n >= 1)
        vo::checkStatus(ippsSum_32f(row(analysis, 0), n, &sum, ippAlgHintFast));
    float const scale = 2.0f / sum;
    analysisWindow = (analysis * scale).createMultichannelSignal(inputFormat.getNumChannels());
    synthesisWindow =
        (synthesis * (1.0f / (scale * static_cast<float>(n)))).createMultichannelSignal(outputFormat.getNumChannels());
}

} // namespace quorv
