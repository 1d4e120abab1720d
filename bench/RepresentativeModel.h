#pragma once

// The model every benchmark runs, so that figures from different runs compare: 48000 Hz, frame
// 1024, hop 256, 33 split bins and 513 bins in all (612 features), one model channel, and an
// encoder-decoder graph of 16 to 64 channels:
//
//   input [612, 1]
//   prenorm      pre-normalisation over the levels of the last 8 frames
//   conv1        3x3 convolution, 1 -> 16 channels                 [612, 16]
//   conv2        2x3 convolution, width stride 2, 16 -> 32          [306, 32]
//   conv3        2x3 convolution, width and time stride 2, 32 -> 64 [153, 64], every 2nd frame
//   separable    3x3 separable channel convolution                  [153, 64]
//   attention    self-attention (channel mixing)                    [153, 64]
//   dense        dense layer over the 153 positions                 [153, 64]
//   upsample1    2x4 transposed convolution, width and time stride 2, 64 -> 32  [306, 32]
//   skip         concatenation of upsample1 and conv2               [306, 64]
//   upsample2    1x4 transposed convolution, width stride 2, 64 -> 1            [612, 1]
//   sigmoid                                                         [612, 1]
//   product      sigmoid times prenorm                              [612, 1] -> output
//
// Weights are reproducible pseudo-random values scaled so that activations stay near unit size.

#include "tools/modelwriter/ModelWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorv::bench {

inline constexpr double modelSampleRate = 48000.0;
inline constexpr int modelFrameSize = 1024;
inline constexpr int modelHopSize = 256;
inline constexpr int modelComplexBins = 33;
inline constexpr int modelInputBins = 513;
inline constexpr int modelFeatures = 3 * modelComplexBins + modelInputBins;

// What the per-layer benchmarks need to know of one layer.
struct LayerSummary {
    std::string name;             // record name in the model file
    std::string kind;             // class of the layer, for reports
    std::vector<std::string> inputs;
    int inputWidth = 0;           // frame shape of the (first) input
    int inputChannels = 0;
    double pushesPerHop = 1.0;    // frames the layer receives per model-input frame
    double flopsPerPush = 0.0;    // per input frame (per combination for several inputs); a
                                  // multiply-add counts two, every other element step one
    double bytesPerPush = 0.0;    // for a layer that reads more than it computes (dense): bytes
                                  // of its parameters and input frame read per input frame
};

struct RepresentativeModel {
    std::vector<std::uint8_t> file;
    std::vector<LayerSummary> layers; // in file order
};

RepresentativeModel makeRepresentativeModel();

// The model's header: the sizes above, one channel in and out, gains applied as complex masks.
modelwriter::ModelHeader representativeHeader();

// Model bytes written to a fresh file in the temporary directory, removed again on destruction.
class TemporaryModelFile {
public:
    explicit TemporaryModelFile(std::vector<std::uint8_t> const& bytes);
    ~TemporaryModelFile();
    TemporaryModelFile(TemporaryModelFile const&) = delete;
    TemporaryModelFile& operator=(TemporaryModelFile const&) = delete;

    std::string const& path() const { return path_; }

private:
    std::string path_;
};

} // namespace quorv::bench
