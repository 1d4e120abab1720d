// Writes the example's demonstration files into a folder:
//   demo.model      a one-channel model at 48000 Hz that gives every bin the gain |X| / (1 + |X|):
//                   strong bins pass, weak ones (the noise floor) are turned down, a soft spectral gate
//   demo-input.wav  4 s of stereo at 48000 Hz: a 440 Hz tone on the left, 660 Hz on the right,
//                   each over its own white noise
//
//     quorv-make-demo FOLDER

#include "tools/modelwriter/ModelWriter.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;

void writeModel(std::string const& path)
{
    quorv::modelwriter::ModelHeader header;
    header.sampleRate = kRate;
    header.inputChannels = 1;
    header.outputChannels = 1;
    header.frameSize = 1024;
    header.hopSize = 256;
    header.inputFeatureMode = 1; // every bin as a magnitude
    header.inputBins = 1024 / 2 + 1;
    header.outputMode = 0; // the output is a gain on each bin of the input spectrum
    quorv::modelwriter::ModelBuilder model(header);
    // sigmoid(log m) = m / (1 + m)
    model.addLog("log", "input").addSigmoid("gain", "log").setOutput("gain");
    model.writeFile(path);
}

bool writeSignal(std::string const& path)
{
    int const channels = 2;
    int const frames = 4 * kRate;
    double const frequencies[channels] = {440.0, 660.0};
    std::mt19937 generator(2024);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            double const tone = 0.25 * std::sin(2.0 * std::numbers::pi * frequencies[c] * f / kRate);
            samples[static_cast<std::size_t>(f) * channels + static_cast<std::size_t>(c)] =
                static_cast<float>(tone) + noise(generator);
        }

    SF_INFO format{};
    format.samplerate = kRate;
    format.channels = channels;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &format);
    if (file == nullptr)
        return false;
    bool const complete = sf_writef_float(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && complete;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::path const folder = argv[1];
    try {
        std::filesystem::create_directories(folder);
        writeModel((folder / "demo.model").string());
    } catch (std::exception const& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::string const signal = (folder / "demo-input.wav").string();
    if (!writeSignal(signal)) {
        std::fprintf(stderr, "cannot write %s: %s\n", signal.c_str(), sf_strerror(nullptr));
        return 1;
    }
    std::printf("wrote %s and %s\n", (folder / "demo.model").c_str(), signal.c_str());
    return 0;
}
