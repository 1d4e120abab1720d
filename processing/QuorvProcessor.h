#pragma once

// The neural spectral processor: feeds the spectra of a host's audio to a trained model and
// applies the complex gains the model returns, frame by frame.

#include "neural/NeuralModel.h"
#include "neural/Tensor.h"
#include "processing/BaseSpectralProcessor.h"
#include "signal/AudioFormat.h"
#include "signal/Signal.h"

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace quorv {

class QuorvProcessor : private BaseSpectralProcessor {
public:
    QuorvProcessor();
    ~QuorvProcessor() override = default;

    // Reads the model file at path. False when the path is missing, the file does not open, the
    // reader refuses it, or its sizes cannot be served (hop below 1, frame not a power of two or
    // below twice the hop), or the new model cannot serve the host format already set; the
    // previous model then stays. With a host format set, a loaded model is sized and reset.
    bool loadModelFile(std::string path);

    // Stores both formats, then sizes the processor for them (frame and hop, windows, reset).
    // False, with frame and hop as they were, when no model is loaded, the two formats differ in
    // rate or speakers, the rate is not above 0, or the scaled sizes cannot be served.
    bool setFormat(AudioFormat const& input, AudioFormat const& output) override;

    // Whether the loaded model can serve a host of this many channels at this rate: frame and hop
    // scale to sizes the framing can use, and the channels' state together stays within the
    // 2^26 values (256 MiB) a model's layers may hold. Builds nothing, so any count is answered
    // at once.
    bool servesHost(int channels, double sampleRate) const;

    // Samples at the host rate between an input sample and its place in the output.
    int getLatency() const override;
    // Drops every frame in flight and the model's history; the next block starts a new stream.
    void reset() override;
    // Every hop this block completes: a whole number of hops, possibly none.
    Signal32 process(Signal32 const& block) override;

    // Several channels are averaged to one; one channel is copied to every channel asked for.
    // A signal that already has the count is returned sharing its storage.
    static ComplexSignal32 ensureChannelFormat(ComplexSignal32 const& signal, int channels);

    // The network; callers read its header values (sample rate, channel counts, ...).
    NeuralModel model;

protected:
    // The spectral step: one frame's spectrum in, the processed spectra that became ready out,
    // oldest first. Runs with the framework's mutex held.
    std::list<ComplexSignal32> process(ComplexSignal32 const& spectrum) override;
    // Square-root Hann pair below three hops per frame, else Hann analysis with a Hann synthesis
    // stretch over the two sections the overlap-add reads. Needs an output format.
    void generateWindows() override;
    // Derives frame and hop from the input format's rate, rebuilds the windows and resets.
    // False, changing nothing, when the scaled sizes cannot be served.
    bool updateBlockSize();

    AudioFormat modelInputFormat;   // model's input channels at the model rate; empty until loaded
    AudioFormat modelOutputFormat;  // model's output channels at the model rate
    std::int32_t blockExponent = 0; // frame = model frame * 2^blockExponent
    std::list<ComplexSignal32> spectrumHistory; // spectra waiting for their mask, oldest first
    std::list<ComplexSignal32> maskQueue;       // masks waiting for their spectrum, oldest first

    // Framework state a derived class may inspect.
    using BaseSpectralProcessor::analysisWindow;
    using BaseSpectralProcessor::frameSize;
    using BaseSpectralProcessor::hopSize;
    using BaseSpectralProcessor::inputQueue;
    using BaseSpectralProcessor::overlapFrames;
    using BaseSpectralProcessor::synthesisShift;
    using BaseSpectralProcessor::synthesisWindow;

private:
    struct BlockSizes {
        std::int32_t exponent;
        std::int32_t frame;
        std::int32_t hop;
    };
    // Frame and hop of candidate's sizes scaled for a host of this many channels at this rate (a
    // host without channels or rate keeps the model's sizes), or nullopt when they cannot be served.
    static std::optional<BlockSizes> scaledBlockSizes(NeuralModel const& candidate, int hostChannels,
                                                      double hostRate);

    // Fits signal to channels, writing into mono and spread as needed; the result is signal
    // itself, mono or spread.
    static ComplexSignal32 const& fitChannels(ComplexSignal32 const& signal, int channels, ComplexSignal32& mono,
                                              ComplexSignal32& spread);
    void writeFeatures(ComplexSignal32 const& fitted);
    // The tensors that reached the output layer, one after another in one tensor.
    Tensor<float> const& joinResults();
    // Appends one mask of `bins` bins per output frame to maskQueue.
    void decodeMasks(Tensor<float> const& output, int bins);
    // Applies masks to kept spectra, oldest with oldest, while both lists hold entries.
    std::list<ComplexSignal32> pairMasks();

    // A node at the end of list, taken from the spare nodes when there are any.
    ComplexSignal32& appendNode(std::list<ComplexSignal32>& list, bool withStorage);
    // A node at the end of list holding a signal of these dimensions that nobody else shares.
    ComplexSignal32& appendSignal(std::list<ComplexSignal32>& list, int channels, int length);
    // Moves the front of list to the spare nodes; keepStorage keeps its samples for reuse.
    void retireFront(std::list<ComplexSignal32>& list, bool keepStorage);
    // Storage for one processed spectrum, reused once the framework has let go of it.
    ComplexSignal32& pooledOutput(int channels, int length);

    // Per-frame scratch, reused while nobody else holds it.
    Tensor<float> features;
    Tensor<float> joined;
    ComplexSignal32 fitMono;
    ComplexSignal32 fitSpread;
    Signal32 magnitudes;
    Signal32 phases;
    std::list<ComplexSignal32> spareSpectra; // retired list nodes, those with storage first
    std::vector<ComplexSignal32> outputPool;
};

} // namespace quorv
