/*
 * Tests the model loader end to end. ModelBuilder and ByteWriter produce model files as bytes.
 * load and loadFile pass them to NeuralModel::loadModel through a MemoryStream, a regular file or
 * a named pipe. run pushes one frame through the loaded graph and gathers what reaches the output
 * layer. Header tests check every field under both header texts and layouts, and graph tests check
 * wiring and arithmetic. Refusal tests check that malformed or truncated files fail and leave only
 * the input and output layers.
 */
#include "MemoryStream.h"
#include "support/ModelFiles.h"

#include "neural/FileStream.h"
#include "neural/NeuralModel.h"
#include "neural/layers/LinearLayers.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorv {
namespace {

using modelwriter::ByteWriter;
using modelwriter::ModelBuilder;
using modelwriter::ModelHeader;
using test::MemoryStream;
using Bytes = std::vector<std::uint8_t>;

bool load(NeuralModel& model, Bytes const& bytes)
{
    return model.loadModel(MemoryStream::of(bytes));
}

// Works on a copy of the file and overwrites it from offset with value's bytes. There is no bounds
// check, so offset plus value's length must stay within the file.
Bytes patched(Bytes bytes, std::size_t offset, ByteWriter const& value)
{
    std::copy(value.data().begin(), value.data().end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

// Pushes one frame [1, values, 1] into the model and returns what reached the output.
std::vector<float> run(NeuralModel& model, std::vector<float> const& values)
{
    // n is the number of values given, for example 4 with the default smallHeader.
    Tensor<float> frame({1, static_cast<std::int32_t>(values.size()), 1});
    std::copy(values.begin(), values.end(), frame.values());
    // Cleared first so that tensors from earlier pushes on the same model do not mix into this
    // result. Every tensor the push delivers is then concatenated in arrival order.
    model.outputLayer->results.clear();
    model.inputLayer->push(frame, nullptr);
    std::vector<float> out;
    for (auto const& t : model.outputLayer->results)
        out.insert(out.end(), t.values(), t.values() + t.size());
    return out;
}

// A default header with only inputBins changed; the value is cast to int16_t to match the field.
ModelHeader smallHeader(int inputBins = 4)
{
    ModelHeader header;
    header.inputBins = static_cast<std::int16_t>(inputBins);
    return header;
}

// One header to load, together with the inputBins and complexInputBins the model should report for
// it.
struct HeaderCase {
    char const* name;
    ModelHeader header;
    std::int32_t inputBins;
    std::int32_t complexInputBins;
};

TEST(ModelHeaderTest, EveryFieldInBothLayouts)
{
    ModelHeader plain;
    plain.modelId = -7;
    plain.sampleRate = 44100.5;
    plain.inputChannels = 2;
    plain.inputFeatureMode = 1;
    plain.inputBins = 257;
    plain.outputMode = 1;
    plain.outputChannels = 3;
    plain.outputFeatureMode = 0;
    plain.frameSize = 1024;
    plain.hopSize = 256;

    // In the split layout the model reports inputBins as complexInputBins plus magnitudeBins: 24 +
    // 233 = 257, the same as the plain case. The 999 set below therefore never reaches the model.
    ModelHeader split = plain;
    split.inputFeatureMode = 2;
    split.complexInputBins = 24;
    split.magnitudeBins = 233;
    split.inputBins = 999;  // not written in this layout
    split.outputFeatureMode = 2;
    split.outputExtra[0] = 11;
    split.outputExtra[1] = 12;

    // The Wexa header text is checked with the split layout only.
    ModelHeader wexa = split;
    wexa.headerText = "Wexa.model";

    for (auto const& c : {HeaderCase{"plain", plain, 257, 0}, HeaderCase{"split", split, 257, 24},
                          HeaderCase{"Wexa", wexa, 257, 24}}) {
        SCOPED_TRACE(c.name);
        NeuralModel model;
        ASSERT_TRUE(load(model, ModelBuilder(c.header).bytes()));
        EXPECT_EQ(model.modelId, -7);
        EXPECT_EQ(model.modelSampleRate, 44100.5);
        EXPECT_EQ(model.inputChannels, 2);
        EXPECT_EQ(model.inputFeatureMode, c.header.inputFeatureMode);
        EXPECT_EQ(model.inputBins, c.inputBins);
        EXPECT_EQ(model.complexInputBins, c.complexInputBins);
        EXPECT_EQ(model.outputMode, 1);
        EXPECT_EQ(model.outputChannels, 3);
        EXPECT_EQ(model.outputFeatureMode, c.header.outputFeatureMode);
        EXPECT_EQ(model.modelFrameSize, 1024);
        EXPECT_EQ(model.modelHopSize, 256);
        EXPECT_EQ(model.latencyFrames, 0);
    }
}

TEST(ModelHeaderTest, FieldsLieAtTheirByteOffsets)
{
    using Check = std::function<void(NeuralModel const&)>;
    struct Offset {
        std::size_t at;  // for "QUORV.model"; one less for "Wexa.model"
        ByteWriter value;
        Check check;
    };
    // Each entry overwrites one field of a loadable file. An empty check only requires that the
    // altered file still loads. A layer count of -9 at 42 is read as no layers, leaving just input
    // and output.
    std::vector<Offset> const offsets = {
        {15, ByteWriter().int32(4100), [](auto&) {}},
        {19, ByteWriter().int16(-300), [](auto& m) { EXPECT_EQ(m.modelId, -300); }},
        {21, ByteWriter().float64(22050.0), [](auto& m) { EXPECT_EQ(m.modelSampleRate, 22050.0); }},
        {29, ByteWriter().int8(5), [](auto& m) { EXPECT_EQ(m.inputChannels, 5); }},
        {30, ByteWriter().int8(3), [](auto& m) { EXPECT_EQ(m.inputFeatureMode, 3); }},
        {31, ByteWriter().int16(129), [](auto& m) { EXPECT_EQ(m.inputBins, 129); }},
        {33, ByteWriter().int8(-4), [](auto& m) { EXPECT_EQ(m.outputMode, -4); }},
        {34, ByteWriter().int8(6), [](auto& m) { EXPECT_EQ(m.outputChannels, 6); }},
        {35, ByteWriter().int8(7), [](auto& m) { EXPECT_EQ(m.outputFeatureMode, 7); }},
        {36, ByteWriter().int16(-1), [](auto&) {}},
        {38, ByteWriter().int16(-2048), [](auto& m) { EXPECT_EQ(m.modelFrameSize, -2048); }},
        {40, ByteWriter().int16(333), [](auto& m) { EXPECT_EQ(m.modelHopSize, 333); }},
        {42, ByteWriter().int32(-9), [](auto& m) { EXPECT_EQ(m.layers.size(), 2u); }},
    };
    for (char const* text : {"QUORV.model", "Wexa.model"}) {
        ModelHeader header = smallHeader();
        header.headerText = text;
        Bytes const bytes = ModelBuilder(header).bytes();
        // QUORV.model has 11 characters and Wexa.model has 10, so every later field sits one byte
        // earlier in the Wexa file.
        std::size_t const shift = std::strlen(text) == 11 ? 0 : 1;
        for (auto const& o : offsets) {
            SCOPED_TRACE(std::string(text) + " offset " + std::to_string(o.at));
            NeuralModel model;
            // Each patch is applied to a fresh copy of bytes, so only one field differs per load.
            ASSERT_TRUE(load(model, patched(bytes, o.at - shift, o.value)));
            o.check(model);
        }
    }

    // The first layer record starts at 46: a ReLU named "r" whose name byte lies at 50.
    Bytes const withLayer = ModelBuilder(smallHeader()).addReLU("r", "input").setOutput("r").bytes();
    // The record at 46 follows the 4-byte layer count at 42.
    NeuralModel model;
    ASSERT_TRUE(load(model, withLayer));
    EXPECT_TRUE(model.layers.contains("r"));
    // The patch changes one byte and keeps the file's length and record structure, so the refusal
    // comes from the name alone. The model had just loaded successfully, so this is also a refusal
    // after a good load.
    EXPECT_FALSE(load(model, patched(withLayer, 50, ByteWriter().raw("s"))));  // output "r" now undefined
}

TEST(ModelLoaderTest, WexaHeaderLoadsLikeQuorv)
{
    // The two files differ only in their header text. Both models must agree on header fields,
    // layer count and output.
    std::vector<NeuralModel> models(2);
    char const* texts[] = {"QUORV.model", "Wexa.model"};
    for (int i = 0; i < 2; ++i) {
        ModelHeader header = smallHeader(3);
        header.headerText = texts[i];
        ASSERT_TRUE(load(models[i], ModelBuilder(header).addLeakyReLU("leaky", "input", 0.5f).setOutput("leaky").bytes()));
    }
    EXPECT_EQ(models[0].inputBins, models[1].inputBins);
    EXPECT_EQ(models[0].modelSampleRate, models[1].modelSampleRate);
    EXPECT_EQ(models[0].layers.size(), models[1].layers.size());
    EXPECT_EQ(run(models[0], {-2, 0, 2}), run(models[1], {-2, 0, 2}));
    // A slope of 0.5 halves negative inputs: -2 becomes -1, while 0 and 2 pass unchanged.
    EXPECT_EQ(run(models[1], {-2, 0, 2}), (std::vector<float>{-1, 0, 2}));
}

TEST(ModelLoaderTest, GraphWithoutLayersPassesFramesThrough)
{
    // A count of 0 and a count of -1 are both read as no layer records.
    for (std::int32_t count : {0, -1}) {
        SCOPED_TRACE(count);
        NeuralModel model;
        ASSERT_TRUE(load(model, ModelBuilder(smallHeader()).setLayerCount(count).bytes()));
        EXPECT_EQ(model.latencyFrames, 0);
        // Only the input and output layers exist, and the input feeds the output directly.
        EXPECT_EQ(model.layers.size(), 2u);
        Tensor<float> frame({1, 4, 1});
        std::fill(frame.values(), frame.values() + 4, 1.0f);
        // Exactly one tensor reaches the output, and its data equals the pushed frame's.
        EXPECT_TRUE(model.inputLayer->push(frame, nullptr));
        ASSERT_EQ(model.outputLayer->results.size(), 1u);
        EXPECT_EQ(model.outputLayer->results[0].data, frame.data);
    }
}

TEST(ModelLoaderTest, BuildsTheGraphInFileOrder)
{
    // relu feeds sigmoid and side, and log hangs off input. Only relu is wired to the output, so
    // sigmoid, side and log are built but never affect the result.
    Bytes bytes = ModelBuilder(smallHeader())
                      .addReLU("relu", "input")
                      .addSigmoid("sigmoid", "relu")
                      .addSoftplus("side", "relu")
                      .addLog("log", "input")
                      .setOutput("relu")
                      .bytes();
    // These bytes come after the output record; the load must still succeed with them in place.
    Bytes const trailing = ByteWriter().string("ignored").int16(99).data();
    bytes.insert(bytes.end(), trailing.begin(), trailing.end());

    NeuralModel model;
    ASSERT_TRUE(load(model, bytes));
    std::vector<std::string> names;
    for (auto const& [name, layer] : model.layers)
        names.push_back(name);
    // The expected list is alphabetical, not in file order, because that is the order in which
    // iterating layers yields the names.
    EXPECT_EQ(names, (std::vector<std::string>{"input", "log", "output", "relu", "side", "sigmoid"}));
    EXPECT_EQ(model.layers.at("relu")->layerType, LayerType::ReLU);

    BaseLayer* relu = model.layers.at("relu").get();
    // Consumers appear in the order their records were read. The output layer comes last because
    // its record follows every layer record.
    EXPECT_EQ(relu->outputs,
              (std::vector<BaseLayer*>{model.layers.at("sigmoid").get(), model.layers.at("side").get(),
                                       model.outputLayer.get()}));
    EXPECT_EQ(model.inputLayer->outputs,
              (std::vector<BaseLayer*>{relu, model.layers.at("log").get()}));
    // Only relu lies on the output path, so -1 becomes 0 and the other values pass unchanged.
    EXPECT_EQ(run(model, {-1, 0.5f, 2, -0.0f}), (std::vector<float>{0, 0.5f, 2, -0.0f}));
}

TEST(ModelLoaderTest, LoadedChainComputesTheComposition)
{
    NeuralModel model;
    ASSERT_TRUE(load(model, ModelBuilder(smallHeader())
                                .addLeakyReLU("leaky", "input", 0.1f)
                                .addELU("elu", "leaky")
                                .addLog("log", "elu")
                                .setOutput("log")
                                .bytes()));
    std::vector<float> const in = {-3, -0.5f, 0.5f, 4};
    std::vector<float> const out = run(model, in);
    ASSERT_EQ(out.size(), 4u);
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Worked example: -3 becomes -0.3 after leaky, then e^-0.3 - 1 ≈ -0.259 after ELU. That is
        // below the 0.001 floor the reference applies, so the result is log(0.001) ≈ -6.908. An
        // input of 4 passes both activations and gives log 4 ≈ 1.386.
        float const leaky = in[i] >= 0 ? in[i] : 0.1f * in[i];
        float const elu = leaky >= 0 ? leaky : std::exp(leaky) - 1.0f;
        EXPECT_NEAR(out[i], std::log(std::max(elu, 0.001f)), 1e-5f) << in[i];
    }
}

TEST(ModelLoaderTest, ReadsFromTheStartOfAFile)
{
    test::TempModelFile file(ModelBuilder(smallHeader()).addReLU("relu", "input").setOutput("relu").bytes());
    auto stream = std::make_shared<FileStream>();
    ASSERT_TRUE(stream->open(file.path().c_str(), "rb"));
    // The stream is left at byte 30 before loading. The expected ReLU output still appears, so the
    // loader did not begin reading from that position.
    stream->setPosition(30);
    NeuralModel model;
    ASSERT_TRUE(model.loadModel(stream));
    EXPECT_EQ(run(model, {-1, 1, -2, 2}), (std::vector<float>{0, 1, 0, 2}));
}

// A tensor record with a zero dimension carries no values, wherever the zero stands: as a
// dense bias it means no bias.
TEST(ModelLoaderTest, ZeroDimensionMeansNoValuesWhereverItStands)
{
    // Each bias shape has a zero dimension. The two 70000s alone multiply to 4,900,000,000, past
    // the int32 range. Even so, the record must count as empty whether the zero stands first or
    // last.
    for (std::vector<std::int32_t> const& bias : {std::vector<std::int32_t>{0, 70000, 70000},
                                                   std::vector<std::int32_t>{70000, 70000, 0}}) {
        SCOPED_TRACE(::testing::Message() << bias[0] << " x " << bias[1] << " x " << bias[2]);
        NeuralModel model;
        ASSERT_TRUE(load(model, ModelBuilder(smallHeader(2))
                                    .addDense("dense", "input", modelwriter::TensorRecord::ramp({2, 2, 1}), {bias, {}})
                                    .setOutput("dense")
                                    .bytes()));
        // bias.data tests false, so the layer kept no bias values.
        EXPECT_FALSE(std::static_pointer_cast<DenseLayer>(model.layers.at("dense"))->bias.data);
    }
}

// A named pipe in a directory of its own, fed with bytes by a writer thread once a reader opens
// it. The writer gives up when the pipe goes without a reader until the pipe is destroyed, and
// stops when the reader closes early.
class FedPipe {
public:
    explicit FedPipe(Bytes bytes)
    {
        // mkdtemp replaces the XXXXXX in place, so pattern then names the directory it created.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorv-pipe-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no temporary directory");
        directory_ = pattern;
        path_ = directory_ + "/model";
        // Mode 0600 gives only the current user read and write access to the pipe.
        if (::mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error("no named pipe");
        // The writer thread starts only after path_ is set, because feed reads path_ from that
        // thread. The bytes are moved into the lambda it runs.
        writer_ = std::thread([this, bytes = std::move(bytes)] { feed(bytes); });
    }
    ~FedPipe()
    {
        // stop_ lets a writer that is still polling for a reader return. The join comes before
        // remove_all, so the writer is finished before the directory is deleted.
        stop_ = true;
        writer_.join();
        std::filesystem::remove_all(directory_);
    }
    FedPipe(FedPipe const&) = delete;
    FedPipe& operator=(FedPipe const&) = delete;

    std::string const& path() const { return path_; }

private:
    void feed(Bytes const& bytes)
    {
        // A reader that closes early makes the write fail instead of ending the process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // The mask applies only to this writer thread; other threads keep theirs.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

        int descriptor = -1;
        // Opening a FIFO write-only with O_NONBLOCK fails while no reader has it open. The loop
        // therefore polls every millisecond until a reader arrives or the destructor sets stop_.
        while ((descriptor = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
            if (stop_)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t const written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
            // A zero or negative result ends feeding and drops the rest of the bytes. With SIGPIPE
            // blocked, this is what happens once the reader has closed its end.
            if (written <= 0)
                break;
            done += static_cast<std::size_t>(written);
        }
        ::close(descriptor);
    }

    std::string directory_;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

bool loadFile(NeuralModel& model, std::string const& path)
{
    auto stream = std::make_shared<FileStream>();
    // The && skips loadModel when the file cannot be opened.
    return stream->open(path.c_str(), "rb") && model.loadModel(stream);
}

// A pipe tells the reader neither its length nor its position: tensor values still arrive, here
// more of them than one internal piece or the pipe's buffer holds.
TEST(ModelLoaderTest, LoadsThroughANamedPipeAsFromAFile)
{
    // 200 × 200 weights are 40,000 floats, or 160,000 bytes, plus 200 bias floats.
    std::int32_t const width = 200;
    Bytes const bytes = ModelBuilder(smallHeader(width))
                            .addDense("dense", "input", modelwriter::TensorRecord::ramp({width, width, 1}, -1.0f, 1e-4f),
                                      modelwriter::TensorRecord::ramp({width, 1}, 0.5f, -0.01f))
                            .setOutput("dense")
                            .bytes();
    NeuralModel fromFile;
    ASSERT_TRUE(loadFile(fromFile, test::TempModelFile(bytes).path()));
    NeuralModel fromPipe;
    {
        FedPipe pipe(bytes);
        // The pipe lives in its own scope, so its writer is joined and its directory removed
        // before the layers are compared.
        ASSERT_TRUE(loadFile(fromPipe, pipe.path()));
    }
    auto const& expected = *std::static_pointer_cast<DenseLayer>(fromFile.layers.at("dense"));
    auto const& loaded = *std::static_pointer_cast<DenseLayer>(fromPipe.layers.at("dense"));
    // The weights as the layer keeps them: repacked for its frame shape, every value read in.
    ASSERT_EQ(loaded.weights.size(), expected.weights.size());
    // Repacking can change the stored count, so only a lower bound of width * width is checked
    // here. The line above separately requires an exact match with the file load.
    ASSERT_GE(loaded.weights.size(), width * width);
    ASSERT_EQ(loaded.bias.size(), width);
    // memcmp compares bit patterns, so every weight read through the pipe must equal the file's
    // exactly, not just closely.
    EXPECT_EQ(std::memcmp(loaded.weights.values(), expected.weights.values(),
                          sizeof(float) * static_cast<std::size_t>(loaded.weights.size())),
              0);
    EXPECT_EQ(std::memcmp(loaded.bias.values(), expected.bias.values(), sizeof(float) * width), 0);

    std::vector<float> frame(width);
    // The frame holds -50 through 149, one value per bin.
    std::iota(frame.begin(), frame.end(), -50.0f);
    EXPECT_EQ(run(fromPipe, frame), run(fromFile, frame));
}

// Through a pipe too, a record claiming 2^28 values with 8 bytes behind them is refused.
TEST(ModelLoaderTest, ShortModelThroughANamedPipeIsRefused)
{
    // An int8 2 is followed by two int32 sizes of 1 << 14, giving 16,384 × 16,384 = 268,435,456
    // values. As float32 that is 1,073,741,824 bytes, yet only two float32 values follow.
    ByteWriter const claim = ByteWriter().int8(2).int32(1 << 14).int32(1 << 14).float32(1).float32(2);
    Bytes const bytes = ModelBuilder(smallHeader())
                            .addRecord("prenorm", 16, ByteWriter().string("input").raw(claim.data()))
                            .setOutput("prenorm")
                            .bytes();
    std::size_t const outputRecord = 4 + 7;  // dropped: the file ends with the 8 value bytes
    FedPipe pipe(Bytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(outputRecord)));
    NeuralModel model;
    // If the loader stops reading before the writer is done, the writer's next write fails and it
    // exits. That lets the pipe's destructor join it.
    EXPECT_FALSE(loadFile(model, pipe.path()));
}

TEST(ModelLoaderTest, ReloadingReplacesTheGraph)
{
    NeuralModel model;
    ASSERT_TRUE(load(model, ModelBuilder(smallHeader()).addReLU("relu", "input").setOutput("relu").bytes()));
    // A weak pointer watches the old ReLU without keeping it alive. Its expiry after the reload
    // shows the model dropped every reference it held.
    std::weak_ptr<BaseLayer> const oldRelu = model.layers.at("relu");
    ModelHeader header = smallHeader(2);
    // The sample rate and bin count also change, so the reload is seen to replace header fields,
    // not only layers.
    header.sampleRate = 16000;
    ASSERT_TRUE(load(model, ModelBuilder(header).addSoftplus("soft", "input").setOutput("soft").bytes()));
    EXPECT_TRUE(oldRelu.expired());
    EXPECT_FALSE(model.layers.contains("relu"));
    EXPECT_EQ(model.modelSampleRate, 16000);
    EXPECT_EQ(model.inputBins, 2);
}

// Refusals: each file is refused, and the model is left with the pass-through graph.

struct Refusal {
    // A malformed file together with the label shown through SCOPED_TRACE.
    std::string name;
    Bytes bytes;
};

// Starts from smallHeader and lets the caller alter any field.
ModelHeader headerWith(std::function<void(ModelHeader&)> const& change)
{
    ModelHeader header = smallHeader();
    change(header);
    return header;
}

std::vector<Refusal> refusals()
{
    auto const header = smallHeader();
    // Builds a file holding one record named x with the given type code and payload, and sets the
    // output to x.
    auto const withRecord = [&](std::int16_t code, ByteWriter const& payload) {
        return ModelBuilder(header).addRecord("x", code, payload).setOutput("x").bytes();
    };
    // The first three header texts differ from QUORV.model by one character, by an extra trailing
    // zero byte, and by letter case. The text must therefore match in both length and bytes. Among
    // the graph cases, a layer may only name an input whose record came earlier: a referring to b
    // before b exists fails, and so does a referring to itself. The reserved names input and
    // output cannot be reused as layer names.
    std::vector<Refusal> cases = {
        {"header text differs", ModelBuilder(headerWith([](auto& h) { h.headerText = "QUORV.mode1"; })).bytes()},
        {"header text with a trailing zero",
         ModelBuilder(headerWith([](auto& h) { h.headerText = std::string("QUORV.model\0", 12); })).bytes()},
        {"header text in lower case", ModelBuilder(headerWith([](auto& h) { h.headerText = "quorv.model"; })).bytes()},
        {"empty file", {}},
        {"version 4099", ModelBuilder(headerWith([](auto& h) { h.version = 4099; })).bytes()},
        {"negative input channels", ModelBuilder(headerWith([](auto& h) { h.inputChannels = -1; })).bytes()},
        {"negative output channels", ModelBuilder(headerWith([](auto& h) { h.outputChannels = -2; })).bytes()},
        {"negative bins", ModelBuilder(headerWith([](auto& h) { h.inputBins = -4; })).bytes()},
        {"negative split bins", ModelBuilder(headerWith([](auto& h) {
                                    // Either split count being negative is refused, even when the
                                    // other one is positive.
                                    h.inputFeatureMode = 2;
                                    h.complexInputBins = -1;
                                    h.magnitudeBins = 5;
                                })).bytes()},
        {"negative magnitude bins", ModelBuilder(headerWith([](auto& h) {
                                        h.inputFeatureMode = 2;
                                        h.complexInputBins = 3;
                                        h.magnitudeBins = -1;
                                    })).bytes()},
        {"input defined later",
         ModelBuilder(header).addReLU("a", "b").addReLU("b", "input").setOutput("b").bytes()},
        {"input is the layer itself", ModelBuilder(header).addReLU("a", "a").setOutput("a").bytes()},
        {"output names no layer", ModelBuilder(header).addReLU("a", "input").setOutput("b").bytes()},
        {"output names the output", ModelBuilder(header).setOutput("output").bytes()},
        {"name used twice",
         ModelBuilder(header).addReLU("a", "input").addSigmoid("a", "input").setOutput("a").bytes()},
        {"layer named input", ModelBuilder(header).addReLU("input", "input").setOutput("input").bytes()},
        {"layer named output", ModelBuilder(header).addReLU("output", "input").setOutput("input").bytes()},
        {"negative name count",
         ModelBuilder(header).addRawRecord(ByteWriter().stringWithCount(-1, "").int16(4).string("input")).bytes()},
        {"huge name count",
         ModelBuilder(header).addRawRecord(ByteWriter().stringWithCount(INT_MAX, "abc")).bytes()},
        {"negative input name count", withRecord(4, ByteWriter().stringWithCount(-5, "input"))},
        {"negative output record count",
         [&] {
             // Writes an int32 -1 nine bytes before the end of a file with no layer records.
             Bytes b = ModelBuilder(header).bytes();
             return patched(b, b.size() - 9, ByteWriter().int32(-1));
         }()},
        {"more layers than records", ModelBuilder(header).addReLU("a", "input").setLayerCount(INT_MAX).bytes()},
    };
    // Each of these codes, including both int16 extremes, is refused with a record whose payload
    // is just the input name.
    for (std::int16_t code : {0, 1, 10, 11, 20, -1, -32768, 32767})
        cases.push_back({"type code " + std::to_string(code), withRecord(code, ByteWriter().string("input"))});
    return cases;
}

TEST(ModelLoaderTest, RefusesMalformedFiles)
{
    // A good model is loaded before each refusal. The refusal must therefore also discard that
    // earlier graph, not just fail to build a new one.
    for (auto const& c : refusals()) {
        SCOPED_TRACE(c.name);
        NeuralModel model;
        ASSERT_TRUE(load(model, ModelBuilder(smallHeader()).addReLU("relu", "input").setOutput("relu").bytes()));
        EXPECT_FALSE(load(model, c.bytes));
        // Nothing of the refused graph stays reachable.
        EXPECT_EQ(model.layers.size(), 2u);
        EXPECT_EQ(model.inputLayer->outputs, (std::vector<BaseLayer*>{model.outputLayer.get()}));
    }
}

TEST(ModelLoaderTest, RefusesEveryFileThatEndsEarly)
{
    // The split layout is used on both input and output, so the header carries the fields that
    // layout adds and the cuts also fall inside them.
    ModelHeader header;
    header.inputFeatureMode = 2;
    header.complexInputBins = 1;
    header.magnitudeBins = 2;
    header.outputFeatureMode = 2;
    Bytes const bytes = ModelBuilder(header)
                            .addLeakyReLU("leaky", "input", 0.5f)
                            .addSigmoid("sigmoid", "leaky")
                            .setOutput("sigmoid")
                            .bytes();
    NeuralModel model;
    ASSERT_TRUE(load(model, bytes));
    // Every prefix, from 0 bytes up to one byte short of the whole file, must be refused. The same
    // model is reused, so each refusal follows an earlier load on it.
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(load(model, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length))))
            << "cut at " << length;
}

TEST(ModelLoaderTest, RefusesWithoutAStream)
{
    NeuralModel model;
    EXPECT_FALSE(model.loadModel(nullptr));
}

} // namespace
} // namespace quorv
