// Example host: runs a WAV file through a model with nothing but the C interface.
//
//     quorv-host MODEL INPUT.wav OUTPUT.wav [--block N]
//
// The input is streamed in blocks of N samples per channel (default 512), the way an audio
// callback would; the output has the input's length, format and alignment.

#include "engine/QuorvEngine.h"

#include <sndfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct SoundFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

struct ProcessorDeleter {
    void operator()(QuorvProcessorHandle handle) const { quorvDeleteProcessor(handle); }
};
using Processor = std::unique_ptr<ProcessorState, ProcessorDeleter>;

constexpr long kLargestBlock = 1 << 20;

struct Options {
    std::string model;
    std::string input;
    std::string output;
    int block = 512;
};

// Fills options from the arguments; returns what is wrong with them, if anything.
std::optional<std::string> parseOptions(int argc, char** argv, Options& options)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--block") {
            if (i + 1 == argc)
                return "--block needs a number of samples";
            std::string const text = argv[++i];
            char* end = nullptr;
            errno = 0;
            long const value = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || errno == ERANGE || value < 1 || value > kLargestBlock)
                return "--block takes a whole number of samples from 1 to " + std::to_string(kLargestBlock) + ", not '"
                    + text + "'";
            options.block = static_cast<int>(value);
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option '" + arg + "'";
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3)
        return "expected three files, MODEL, INPUT.wav and OUTPUT.wav, not " + std::to_string(positional.size());
    options.model = positional[0];
    options.input = positional[1];
    options.output = positional[2];
    return std::nullopt;
}

// Whether both paths name one existing file: the same device and inode, so that links and other
// spellings of a path count.
bool sameFile(std::string const& first, std::string const& second)
{
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

// Why the model file cannot be read, if it cannot: checked here so that a file the library
// refuses is told apart from one that is not there.
std::optional<std::string> unreadable(std::string const& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::strerror(errno);
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::strerror(errno);
    std::fclose(file);
    return std::nullopt;
}

double decibels(double sumOfSquares, sf_count_t values)
{
    return values > 0 ? 10.0 * std::log10(std::max(sumOfSquares / static_cast<double>(values), 1e-20)) : -200.0;
}

// Streams the input through the processor into the output file and counts the time spent in
// the library. Output sample j is written at j: the processor's stream is aligned with its input.
class Run {
public:
    Run(QuorvProcessorHandle processor, SNDFILE* output, int channels, sf_count_t frames)
        : processor_(processor), output_(output), channels_(channels), frames_(frames)
    {
    }

    void feed(std::vector<float> const& interleaved, int count)
    {
        auto const start = std::chrono::steady_clock::now();
        quorvAddAudioInterleaved(processor_, interleaved.data(), count);
        int const pending = quorvGetNumOfPendingSamples(processor_);
        drained_.resize(static_cast<std::size_t>(pending) * static_cast<std::size_t>(channels_));
        bool const taken = quorvGetAudioInterleaved(processor_, drained_.data(), pending);
        seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!taken)
            return;
        // What comes after the input's end answers the padding and is not written.
        sf_count_t const keep = std::min<sf_count_t>(pending, frames_ - written_);
        sf_writef_float(output_, drained_.data(), keep);
        for (sf_count_t i = 0; i < keep * channels_; ++i)
            outputEnergy_ += static_cast<double>(drained_[static_cast<std::size_t>(i)]) * drained_[static_cast<std::size_t>(i)];
        written_ += keep;
    }

    sf_count_t written() const { return written_; }
    double seconds() const { return seconds_; }
    double outputEnergy() const { return outputEnergy_; }

private:
    QuorvProcessorHandle processor_;
    SNDFILE* output_;
    int channels_;
    sf_count_t frames_;
    sf_count_t written_ = 0;
    double seconds_ = 0.0;
    double outputEnergy_ = 0.0;
    std::vector<float> drained_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (auto const error = parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "%s\nusage: %s MODEL INPUT.wav OUTPUT.wav [--block SAMPLES]\n"
                             "  SAMPLES per channel and block, from 1 to %ld (default 512)\n",
                     error->c_str(), argv[0], kLargestBlock);
        return 2;
    }
    // Opening the output for writing empties it: it must not be one of the files read.
    for (auto const& [read, what] : {std::pair{options.input, "input"}, std::pair{options.model, "model"}}) {
        if (sameFile(options.output, read)) {
            std::fprintf(stderr, "the output %s is the %s file %s: writing it would destroy it; name another output\n",
                         options.output.c_str(), what, read.c_str());
            return 2;
        }
    }

    SF_INFO format{};
    SoundFile input(sf_open(options.input.c_str(), SFM_READ, &format));
    if (!input) {
        std::fprintf(stderr, "cannot read %s: %s\n", options.input.c_str(), sf_strerror(nullptr));
        return 1;
    }
    int const channels = format.channels;
    double const rate = format.samplerate;

    if (auto const reason = unreadable(options.model)) {
        std::fprintf(stderr, "cannot read the model file %s: %s\n", options.model.c_str(), reason->c_str());
        return 1;
    }
    Processor processor(quorvCreateProcessor(options.model.c_str(), channels, rate));
    if (!processor) {
        std::fprintf(stderr,
                     "QuorvEngine refused the model %s for %d channel%s at %g Hz: the file is not a model it "
                     "can use, or the model cannot serve this channel count and rate\n",
                     options.model.c_str(), channels, channels == 1 ? "" : "s", rate);
        return 1;
    }
    QuorvProcessorInfo info{};
    quorvGetProcessorInfo(processor.get(), &info);

    SF_INFO outputFormat = format;
    SoundFile output(sf_open(options.output.c_str(), SFM_WRITE, &outputFormat));
    if (!output) {
        std::fprintf(stderr, "cannot write %s: %s\n", options.output.c_str(), sf_strerror(nullptr));
        return 1;
    }
    sf_command(output.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    Run run(processor.get(), output.get(), channels, format.frames);
    std::vector<float> block(static_cast<std::size_t>(options.block) * static_cast<std::size_t>(channels));
    double inputEnergy = 0.0;
    sf_count_t read = 0;
    for (sf_count_t got; (got = sf_readf_float(input.get(), block.data(), options.block)) > 0; read += got) {
        for (sf_count_t i = 0; i < got * channels; ++i)
            inputEnergy += static_cast<double>(block[static_cast<std::size_t>(i)]) * block[static_cast<std::size_t>(i)];
        run.feed(block, static_cast<int>(got));
    }
    // The last input samples come out once latency-many samples have followed them.
    std::fill(block.begin(), block.end(), 0.0f);
    for (int padded = 0; padded < info.latencyInSamples; padded += options.block)
        run.feed(block, std::min(options.block, info.latencyInSamples - padded));

    double const duration = static_cast<double>(read) / rate;
    std::printf("model:     %g Hz, %d channel%s\n", info.sampleRate, info.numOfModelChannels,
                info.numOfModelChannels == 1 ? "" : "s");
    std::printf("host:      %g Hz, %d channel%s, blocks of %d samples\n", rate, channels, channels == 1 ? "" : "s",
                options.block);
    std::printf("latency:   %d samples (%.2f ms)\n", info.latencyInSamples,
                1000.0 * info.latencyInSamples / rate);
    if (read == 0) {
        // No level or speed to speak of: say why rather than print the floor of an empty sum.
        std::printf("input:     %s holds no samples; the output holds none either\n", options.input.c_str());
    } else {
        std::printf("level:     input %.1f dBFS, output %.1f dBFS (RMS)\n", decibels(inputEnergy, read * channels),
                    decibels(run.outputEnergy(), run.written() * channels));
        std::printf("speed:     %.2f s of audio in %.3f s, real-time factor %.4f\n", duration, run.seconds(),
                    run.seconds() / duration);
    }
    std::printf("wrote:     %s (%lld samples per channel, aligned with the input)\n", options.output.c_str(),
                static_cast<long long>(run.written()));
    if (run.written() != read) {
        std::fprintf(stderr, "output holds %lld samples, input %lld\n", static_cast<long long>(run.written()),
                     static_cast<long long>(read));
        return 1;
    }
    return 0;
}
