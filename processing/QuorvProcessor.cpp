#include "processing/QuorvProcessor.h"

#include "neural/FileStream.h"
#include "neural/GraphShapes.h"
#include "primitives/Alignment.h"
#include "signal/SignalRows.h"
#include "signal/VectorOperations.h"
#include "signal/WindowFunctions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>

namespace quorv {

namespace {

constexpr double kLn2 = 0.6931471805599453;
constexpr std::int32_t kOverlapFrames = 2;

bool isPowerOfTwo(std::int64_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// What the framing needs: a hop of at least one sample, a power-of-two frame of two hops or more.
bool servesFrames(std::int64_t frame, std::int64_t hop)
{
    return hop >= 1 && isPowerOfTwo(frame) && frame >= 2 * hop;
}

// Hops between the end of a frame and the end of the part of it that becomes output.
std::int32_t synthesisShiftFor(std::int32_t frame, std::int32_t hop)
{
    return frame < 3 * hop ? 0 : (frame - 2 * hop) / (2 * hop);
}

// Bytes of a signal row of n elements: rows are padded to the kit's alignment.
std::int64_t rowBytes(std::int64_t n, std::size_t elementSize)
{
    return static_cast<std::int64_t>(memory::alignUp(static_cast<std::size_t>(n) * elementSize));
}

std::int64_t spectrumBins(std::int64_t frame)
{
    return frame / 2 + 1;
}

// What a processor keeps per channel grows with its frame: windows, the input queue, frames
// waiting for overlap-add and scratch (about eight frames), and one spectrum for every frame by
// which the model's output trails. One channel may not keep more than the largest frame a layer
// may emit, 2^24 values (so frames stay below 2^21 samples); all channels together no more than
// a model's layers may hold, 2^26 values. Rows count with their padding, which is most of a small
// frame's. That also keeps every signal's byte count within 32 bits.
bool stateFits(std::int64_t frame, std::int64_t outputLagFrames, int channels)
{
    double const frameRow = static_cast<double>(rowBytes(frame, sizeof(float)));
    double const spectrumRow = static_cast<double>(rowBytes(spectrumBins(frame), sizeof(std::complex<float>)));
    double const kept = (8.0 * frameRow + (static_cast<double>(outputLagFrames) + 4) * spectrumRow) / sizeof(float);
    return kept <= static_cast<double>(maximumFrameValues)
        && kept * std::max(channels, 1) <= static_cast<double>(maximumModelValues);
}

AudioFormat modelFormat(int channels, double sampleRate)
{
    AudioFormat format;
    format.createDefaultChannelMapping(channels);
    format.sampleRate = sampleRate;
    return format;
}

// Gives tensor the shape [frames, width, channels] without building a shape when it has it already.
void ensureFrameShape(Tensor<float>& tensor, std::int32_t frames, std::int32_t width, std::int32_t channels)
{
    auto const& shape = tensor.shape;
    if (shape.size() != 3 || shape[0] != frames || shape[1] != width || shape[2] != channels)
        tensor.ensureShape({frames, width, channels});
}

float positivePart(float v)
{
    return 0.0f > v ? 0.0f : v; // keeps NaN and -0.0
}

} // namespace

QuorvProcessor::QuorvProcessor()
{
    asymmetricWindows = false;
}

bool QuorvProcessor::loadModelFile(std::string path)
{
    std::lock_guard lock(mutex);
    // Read into a fresh model so that a refused file leaves the working one in place.
    NeuralModel loaded;
    {
        auto stream = std::make_shared<FileStream>();
        if (!stream->open(path.c_str(), "rb"))
            return false;
        if (!loaded.loadModel(stream))
            return false;
    }
    if (!servesFrames(loaded.modelFrameSize, loaded.modelHopSize))
        return false;
    bool const sized = inputFormat.hasSpeakers() && inputFormat.hasRate();
    if (sized && !scaledBlockSizes(loaded, inputFormat.getNumChannels(), inputFormat.sampleRate))
        return false;

    model = std::move(loaded);
    modelInputFormat = modelFormat(model.inputChannels, model.modelSampleRate);
    modelOutputFormat = modelFormat(model.outputChannels, model.modelSampleRate);
    if (sized)
        updateBlockSize();
    return true;
}

bool QuorvProcessor::setFormat(AudioFormat const& input, AudioFormat const& output)
{
    std::lock_guard lock(mutex);
    BaseAudioProcessor::setFormat(input, output);
    if (!modelInputFormat.hasSpeakers() || !modelInputFormat.hasRate() || !modelOutputFormat.hasSpeakers()
        || !modelOutputFormat.hasRate())
        return false;
    if (!(input.sampleRate == output.sampleRate) || input.speakers != output.speakers)
        return false;
    // Without a rate the windows would stay unbuilt while frames flow.
    if (!input.hasRate())
        return false;
    return updateBlockSize();
}

bool QuorvProcessor::servesHost(int channels, double sampleRate) const
{
    return channels >= 1 && sampleRate > 0.0 && scaledBlockSizes(model, channels, sampleRate).has_value();
}

std::optional<QuorvProcessor::BlockSizes> QuorvProcessor::scaledBlockSizes(NeuralModel const& candidate,
                                                                           int hostChannels, double hostRate)
{
    double exponent = 0.0;
    if (hostChannels >= 1 && hostRate > 0.0 && candidate.inputChannels >= 1 && candidate.modelSampleRate > 0.0)
        exponent = std::ceil(std::log(hostRate / candidate.modelSampleRate) / kLn2);
    // Far outside this range every hop is below 1 or every frame too large; NaN fails too.
    if (!(exponent >= -64.0 && exponent <= 64.0))
        return std::nullopt;
    auto const p = static_cast<std::int32_t>(exponent);
    double const scale = std::ldexp(1.0, p);
    double const frame = std::nearbyint(scale * candidate.modelFrameSize); // ties to even
    double const hop = std::nearbyint(scale * candidate.modelHopSize);
    if (!(frame <= static_cast<double>(INT_MAX))
        || !servesFrames(static_cast<std::int64_t>(frame), static_cast<std::int64_t>(hop)))
        return std::nullopt;

    BlockSizes const sizes{p, static_cast<std::int32_t>(frame), static_cast<std::int32_t>(hop)};
    int const channels = std::max({hostChannels, candidate.inputChannels, candidate.outputChannels});
    std::int64_t const latency = (static_cast<std::int64_t>(synthesisShiftFor(sizes.frame, sizes.hop)) + kOverlapFrames
                                  + candidate.latencyFrames + 1)
        * sizes.hop;
    if (!stateFits(sizes.frame, candidate.outputLagFrames, channels) || latency > INT_MAX)
        return std::nullopt;
    return sizes;
}

bool QuorvProcessor::updateBlockSize()
{
    std::lock_guard lock(mutex);
    auto const sizes = scaledBlockSizes(model, inputFormat.getNumChannels(), inputFormat.sampleRate);
    if (!sizes)
        return false;
    blockExponent = sizes->exponent;
    frameSize = sizes->frame;
    hopSize = sizes->hop;
    generateWindows();
    reset();
    return true;
}

void QuorvProcessor::generateWindows()
{
    if (!outputFormat.hasSpeakers() || !outputFormat.hasRate())
        return;
    int const n = frameSize;
    int const h = hopSize;
    if (n < 3 * h) {
        analysisWindow = WindowFunctions::generateSqrtHannWindow(outputFormat.getNumChannels(), n);
        synthesisWindow = WindowFunctions::generateSqrtHannWindow(outputFormat.getNumChannels(), n)
            * (1.0f / static_cast<float>(n));
        synthesisShift = 0;
    } else {
        Signal32 const analysis = WindowFunctions::generateHannWindow(n);
        synthesisShift = synthesisShiftFor(n, h);
        // A Hann window of 2H over exactly the two sections the overlap-add reads from a frame;
        // divided by analysis * N so that the product of both windows and N is that Hann window.
        Signal32 synthesis(1, n, 0.0f);
        Signal32 const hann = WindowFunctions::generateHannWindow(2 * h);
        vo::copy(row(hann, 0), row(synthesis, 0) + (n - 2 * h - synthesisShift * h), 2 * h);
        Signal32 const divisor = analysis * static_cast<float>(n);
        vo::divide(row(divisor, 0), row(synthesis, 0), row(synthesis, 0), n);
        analysisWindow = analysis.createMultichannelSignal(inputFormat.getNumChannels());
        synthesisWindow = synthesis.createMultichannelSignal(outputFormat.getNumChannels());
    }
    overlapFrames = kOverlapFrames;
}

void QuorvProcessor::reset()
{
    BaseSpectralProcessor::reset();
    std::lock_guard lock(mutex);
    spectrumHistory.clear();
    maskQueue.clear();
    for (auto const& [name, layer] : model.layers)
        layer->reset();
}

int QuorvProcessor::getLatency() const
{
    std::int64_t const latency =
        (static_cast<std::int64_t>(synthesisShift) + overlapFrames + model.latencyFrames + 1) * hopSize;
    return static_cast<int>(std::clamp<std::int64_t>(latency, INT_MIN, INT_MAX));
}

Signal32 QuorvProcessor::process(Signal32 const& block)
{
    return BaseSpectralProcessor::process(block);
}

ComplexSignal32 QuorvProcessor::ensureChannelFormat(ComplexSignal32 const& signal, int channels)
{
    ComplexSignal32 mono;
    ComplexSignal32 spread;
    return fitChannels(signal, channels, mono, spread);
}

ComplexSignal32 const& QuorvProcessor::fitChannels(ComplexSignal32 const& signal, int channels, ComplexSignal32& mono,
                                                   ComplexSignal32& spread)
{
    if (signal.channels == channels)
        return signal;
    int const length = signal.length;
    ComplexSignal32 const* fitted = &signal;
    if (signal.channels >= 2) {
        ensureScratch(mono, 1, length);
        Ipp32fc* sum = vo::ippComplex(row(mono, 0));
        vo::copy(row(signal, 0), row(mono, 0), length);
        if (length >= 1) {
            for (int c = 1; c < signal.channels; ++c)
                vo::checkStatus(ippsAdd_32fc(vo::ippComplex(row(signal, c)), sum, sum, length));
            Ipp32fc const weight{1.0f / static_cast<float>(signal.channels), 0.0f};
            vo::checkStatus(ippsMulC_32fc(sum, weight, sum, length));
        }
        fitted = &mono;
    }
    if (channels <= 1)
        return *fitted;
    ensureScratch(spread, channels, length);
    for (int c = 0; c < channels; ++c)
        vo::copy(row(*fitted, 0), row(spread, c), length);
    return spread;
}

std::list<ComplexSignal32> QuorvProcessor::process(ComplexSignal32 const& spectrum)
{
    appendNode(spectrumHistory, false) = spectrum;

    ComplexSignal32 const& fitted = fitChannels(spectrum, modelInputFormat.getNumChannels(), fitMono, fitSpread);
    int const bins = fitted.length;
    writeFeatures(fitted);
    model.inputLayer->push(features, nullptr);

    auto& results = model.outputLayer->results;
    // Emptied on every way out, so that a failed decode leaves nothing behind for the next frame.
    struct ClearResults {
        std::vector<Tensor<float>>& results;
        ~ClearResults() { results.clear(); }
    } const clearResults{results};
    if (!results.empty())
        decodeMasks(results.size() == 1 ? results.front() : joinResults(), bins);

    return pairMasks();
}

void QuorvProcessor::writeFeatures(ComplexSignal32 const& fitted)
{
    int const k = model.complexInputBins;
    int const l = model.inputBins;
    int const width = 3 * k + l;
    int const channels = modelInputFormat.getNumChannels();
    ensureFrameShape(features, 1, width, channels);
    features.ensureUnique();
    if (channels <= 0 || width <= 0)
        return;
    int const bins = fitted.length;
    for (int c = 0; c < channels; ++c) {
        std::complex<float> const* spectrum = row(fitted, c);
        float* out = features.values() + c;
        auto const put = [&out, channels](float value) {
            *out = value;
            out += channels;
        };
        for (int b = 0; b < k; ++b) {
            if (b >= bins) {
                for (int j = 0; j < 4; ++j)
                    put(0.0f);
                continue;
            }
            float const re = spectrum[b].real();
            float const im = spectrum[b].imag();
            put(positivePart(re));
            put(positivePart(im));
            put(positivePart(-re));
            put(positivePart(-im));
        }
        for (int b = k; b < l; ++b)
            put(b < bins ? std::hypotf(spectrum[b].real(), spectrum[b].imag()) : 0.0f);
    }
}

Tensor<float> const& QuorvProcessor::joinResults()
{
    auto const& results = model.outputLayer->results;
    Tensor<float>::Shape const& first = results.front().shape;
    std::int64_t frames = 0;
    for (auto const& tensor : results) {
        // The loader admits only graphs whose output frames all have one shape.
        if (tensor.shape.size() != 3 || tensor.shape[1] != first[1] || tensor.shape[2] != first[2])
            throw std::logic_error("model output frames differ in shape");
        frames += tensor.shape[0];
    }
    if (frames > INT_MAX)
        throw std::length_error("model output too long");
    ensureFrameShape(joined, static_cast<std::int32_t>(frames), first[1], first[2]);
    joined.ensureUnique();
    float* out = joined.values();
    for (auto const& tensor : results) {
        int const count = tensor.size();
        vo::copy(tensor.values(), out, count);
        out += count;
    }
    return joined;
}

void QuorvProcessor::decodeMasks(Tensor<float> const& output, int bins)
{
    int const k = model.complexInputBins;
    int const l = model.inputBins;
    int const width = 3 * k + l;
    if (output.size() == 0)
        return;
    if (output.shape.size() != 3 || output.shape[1] != width)
        throw std::logic_error("model output frames do not match the features");
    int const frames = output.shape[0];
    int const channels = output.shape[2];
    // Only bins at or above L read the running value: without such bins it is not tracked.
    bool const smoothed = bins > l;
    for (int t = 0; t < frames; ++t) {
        ComplexSignal32& mask = appendSignal(maskQueue, channels, bins);
        for (int c = 0; c < channels; ++c) {
            float const* frame = output.values() + static_cast<std::ptrdiff_t>(t) * width * channels + c;
            auto const o = [frame, channels](int feature) {
                return frame[static_cast<std::ptrdiff_t>(feature) * channels];
            };
            std::complex<float>* gains = row(mask, c);
            float running = 0.0f;
            for (int i = 0; i < bins; ++i) {
                std::complex<float> gain;
                if (i < k)
                    gain = {o(4 * i) - o(4 * i + 2), o(4 * i + 1) - o(4 * i + 3)};
                else if (i < l)
                    gain = {o(3 * k + i), 0.0f};
                else
                    gain = {running, 0.0f};
                gains[i] = gain;
                // Above the model's bins the gain follows the smoothed magnitude of those below.
                if (smoothed)
                    running = 0.98f * running + 0.02f * std::hypotf(gain.real(), gain.imag());
            }
        }
    }
}

std::list<ComplexSignal32> QuorvProcessor::pairMasks()
{
    std::list<ComplexSignal32> processed;
    int const channels = inputFormat.getNumChannels();
    while (!maskQueue.empty() && !spectrumHistory.empty()) {
        ComplexSignal32 const& input = spectrumHistory.front();
        ComplexSignal32 const& mask = fitChannels(maskQueue.front(), channels, fitMono, fitSpread);
        if (model.outputMode == 0) {
            ComplexSignal32& out = pooledOutput(input.channels, input.length);
            for (int c = 0; c < input.channels; ++c)
                vo::checkStatus(ippsMul_32fc(vo::ippComplex(row(mask, c)), vo::ippComplex(row(input, c)),
                                             vo::ippComplex(row(out, c)), input.length));
            processed.push_back(out);
        } else if (model.outputMode == 1) {
            ensureScratch(magnitudes, mask.channels, mask.length);
            ensureScratch(phases, input.channels, input.length);
            for (int c = 0; c < mask.channels; ++c)
                vo::checkStatus(ippsMagnitude_32fc(vo::ippComplex(row(mask, c)), row(magnitudes, c), mask.length));
            for (int c = 0; c < input.channels; ++c)
                vo::checkStatus(ippsPhase_32fc(vo::ippComplex(row(input, c)), row(phases, c), input.length));
            ComplexSignal32& out = pooledOutput(magnitudes.channels, magnitudes.length);
            for (int c = 0; c < magnitudes.channels; ++c)
                vo::checkStatus(ippsPolarToCart_32fc(row(magnitudes, c), row(phases, c), vo::ippComplex(row(out, c)),
                                                     magnitudes.length));
            processed.push_back(out);
        }
        retireFront(maskQueue, true);
        retireFront(spectrumHistory, false);
    }
    return processed;
}

ComplexSignal32& QuorvProcessor::appendNode(std::list<ComplexSignal32>& list, bool withStorage)
{
    if (spareSpectra.empty())
        list.emplace_back();
    else
        list.splice(list.end(), spareSpectra, withStorage ? spareSpectra.begin() : std::prev(spareSpectra.end()));
    return list.back();
}

ComplexSignal32& QuorvProcessor::appendSignal(std::list<ComplexSignal32>& list, int channels, int length)
{
    // Sized before it joins the list, so that a failed allocation leaves the list as it was.
    std::list<ComplexSignal32> node;
    ComplexSignal32& signal = appendNode(node, true);
    try {
        ensureScratch(signal, channels, length);
    } catch (...) {
        spareSpectra.splice(spareSpectra.end(), node);
        throw;
    }
    list.splice(list.end(), node);
    return list.back();
}

void QuorvProcessor::retireFront(std::list<ComplexSignal32>& list, bool keepStorage)
{
    if (keepStorage) {
        spareSpectra.splice(spareSpectra.begin(), list, list.begin());
    } else {
        // Dropping the samples lets whoever shares them (the framework's spectra) reuse them.
        list.front() = ComplexSignal32();
        spareSpectra.splice(spareSpectra.end(), list, list.begin());
    }
}

ComplexSignal32& QuorvProcessor::pooledOutput(int channels, int length)
{
    for (ComplexSignal32& spare : outputPool) {
        if (spare.data && spare.data.use_count() == 1) {
            ensureScratch(spare, channels, length);
            return spare;
        }
    }
    outputPool.emplace_back(channels, length);
    return outputPool.back();
}

} // namespace quorv
