// Model files on disk for tests that go through the file reader: a temporary file that is removed
// when its owner goes, and the identity model, which hands every spectrum back unchanged.
#pragma once

#include "tools/modelwriter/ModelWriter.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quorv::test {

// A file in the temporary directory under a name no other test thread or process uses.
class TempModelFile {
public:
    explicit TempModelFile(std::vector<std::uint8_t> const& bytes) : path_(uniquePath())
    {
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    explicit TempModelFile(modelwriter::ModelBuilder const& model) : TempModelFile(model.bytes()) {}
    ~TempModelFile()
    {
        if (!path_.empty())
            std::filesystem::remove(path_);
    }
    TempModelFile(TempModelFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempModelFile(TempModelFile const&) = delete;
    TempModelFile& operator=(TempModelFile const&) = delete;
    TempModelFile& operator=(TempModelFile&&) = delete;

    std::string const& path() const { return path_; }

    // A path in the temporary directory that nothing has been written to.
    static std::string uniquePath()
    {
        static std::atomic<int> counter{0};
        auto const name = "quorv-model-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".bin";
        return (std::filesystem::temp_directory_path() / name).string();
    }

private:
    std::string path_;
};

// Shape of an identity model. Bins above `bins` are not passed through, so for a host rate above
// the model's, bins must cover the host's larger frame: hostFrameSize / 2 + 1.
struct IdentityShape {
    double sampleRate = 48000.0;
    int channels = 1;
    int frameSize = 512;
    int hopSize = 128;
    int bins = 0; // 0: frameSize / 2 + 1
};

// No layers: every bin goes in as a magnitude (no split bins) and the output, taken as
// magnitudes with the input's phase (output mode 1), rebuilds the input spectrum.
inline modelwriter::ModelBuilder identityModel(IdentityShape const& shape = {})
{
    modelwriter::ModelHeader header;
    header.sampleRate = shape.sampleRate;
    header.inputChannels = static_cast<std::int8_t>(shape.channels);
    header.outputChannels = static_cast<std::int8_t>(shape.channels);
    header.inputFeatureMode = 1;
    header.outputFeatureMode = 1;
    header.inputBins = static_cast<std::int16_t>(shape.bins > 0 ? shape.bins : shape.frameSize / 2 + 1);
    header.outputMode = 1;
    header.frameSize = static_cast<std::int16_t>(shape.frameSize);
    header.hopSize = static_cast<std::int16_t>(shape.hopSize);
    return modelwriter::ModelBuilder(header);
}

// The identity model's features through log and sigmoid, applied as a real gain on each bin
// (output mode 0): |X| / (1 + |X|). Its gain depends on the signal, so a frame handled
// differently shows in the output.
inline modelwriter::ModelBuilder softGateModel(IdentityShape const& shape = {})
{
    modelwriter::ModelBuilder model = identityModel(shape);
    model.header().outputMode = 0;
    model.addLog("log", "input").addSigmoid("gate", "log").setOutput("gate");
    return model;
}

inline TempModelFile writeIdentityModel(IdentityShape const& shape = {})
{
    return TempModelFile(identityModel(shape));
}

} // namespace quorv::test
