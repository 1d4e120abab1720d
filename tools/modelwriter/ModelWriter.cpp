/*
 * Encodes a model file. `ByteWriter` appends little-endian integers, floats, count-prefixed
 * strings and tensor records to a growing byte vector. `ModelBuilder` uses it to collect layer
 * records in `records_` while counting them. The layer helpers go through `addSingleInput` or
 * `addMultiInput`, then `addRecord` and `addRawRecord`, so their records start with the layer name
 * and an int16 type code. `bytes()` assembles the header, the layer count, the collected records
 * and the output name, and `writeFile` writes that image to disk. Values are written as given; the
 * only argument checks cover string length, input count, tensor rank and tensor value count.
 */
#include "tools/modelwriter/ModelWriter.h"

#include <bit>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace quorv::modelwriter {

namespace {

// Product of the dims as the reader forms it: signed 32-bit, wrapping.
int32_t wrappedProduct(std::vector<int32_t> const& dims) {
    // Multiplying as uint32 wraps modulo 2^32 without signed overflow. For example, 65536 × 65537
    // leaves 65536, and 46341 × 46341 becomes negative after the cast back.
    uint32_t product = 1;
    for (int32_t d : dims) {
        product *= static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(product);
}

}  // namespace

// No dims and no values; it encodes as the single rank byte 0.
TensorRecord TensorRecord::empty() { return {}; }

TensorRecord TensorRecord::filled(std::vector<int32_t> dims, float value) {
    TensorRecord record{std::move(dims), {}};
    // `elementCount` is never negative, so dims with a zero or negative product give an empty
    // values vector.
    record.values.assign(static_cast<std::size_t>(record.elementCount()), value);
    return record;
}

TensorRecord TensorRecord::ramp(std::vector<int32_t> dims, float start, float step) {
    TensorRecord record{std::move(dims), {}};
    record.values.resize(static_cast<std::size_t>(record.elementCount()));
    for (std::size_t i = 0; i < record.values.size(); ++i) {
        // Values are filled in row-major index order: dims {2, 3} with start 10 and step 0.5 give
        // 10, 10.5, …, 12.5.
        record.values[i] = start + static_cast<float>(i) * step;
    }
    return record;
}

// Empty dims give 0 rather than the empty product 1, and products that are negative after wrapping
// are clamped to 0. This is the value `tensor` requires `values.size()` to equal.
int64_t TensorRecord::elementCount() const {
    if (dims.empty()) {
        return 0;
    }
    int32_t product = wrappedProduct(dims);
    return product > 0 ? product : 0;
}

ByteWriter& ByteWriter::int8(int8_t value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
}

ByteWriter& ByteWriter::int16(int16_t value) {
    // Working on the unsigned bits keeps the shifts well defined; the low byte goes first, so -2
    // becomes 0xFE 0xFF.
    auto bits = static_cast<uint16_t>(value);
    bytes_.push_back(static_cast<uint8_t>(bits));
    bytes_.push_back(static_cast<uint8_t>(bits >> 8));
    return *this;
}

ByteWriter& ByteWriter::int32(int32_t value) {
    auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes_.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return *this;
}

// Writes the IEEE bits as an int32: 0.5f has bits 0x3F000000, written as 00 00 00 3F.
ByteWriter& ByteWriter::float32(float value) { return int32(std::bit_cast<int32_t>(value)); }

// Same low-byte-first order over 8 bytes: 48000.0 becomes 00 00 00 00 00 70 E7 40.
ByteWriter& ByteWriter::float64(double value) {
    auto bits = std::bit_cast<uint64_t>(value);
    for (int shift = 0; shift < 64; shift += 8) {
        bytes_.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return *this;
}

ByteWriter& ByteWriter::raw(std::string_view bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteWriter& ByteWriter::raw(std::vector<uint8_t> const& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteWriter& ByteWriter::string(std::string_view text) {
    // The length must fit the int32 count that `stringWithCount` writes.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::invalid_argument("string too long for a string record");
    }
    return stringWithCount(static_cast<int32_t>(text.size()), text);
}

// Writes the count as given without comparing it to the text length, which lets callers produce
// records with a negative or mismatched count.
ByteWriter& ByteWriter::stringWithCount(int32_t count, std::string_view bytes) { return int32(count).raw(bytes); }

ByteWriter& ByteWriter::tensor(TensorRecord const& record) {
    // The rank goes out as one signed byte, so at most 127 dims fit.
    if (record.dims.size() > static_cast<std::size_t>(std::numeric_limits<int8_t>::max())) {
        throw std::invalid_argument("tensor rank does not fit a signed byte");
    }
    // Both checks come before any byte is appended, so a rejected tensor leaves the writer
    // unchanged.
    if (static_cast<int64_t>(record.values.size()) != record.elementCount()) {
        throw std::invalid_argument("tensor values do not match its dimensions");
    }
    int8(static_cast<int8_t>(record.dims.size()));
    for (int32_t d : record.dims) {
        int32(d);
    }
    for (float v : record.values) {
        float32(v);
    }
    return *this;
}

// Lays out the header. It writes the text, version, model id, sample rate, input channels and
// input mode. Then come either one bin count or, for input mode 2, two. Next are the output mode,
// channels and feature mode, one or two extra int16s, then frame and hop. The layer count is not
// written here; `bytes()` appends it.
ByteWriter& ByteWriter::header(ModelHeader const& h) {
    string(h.headerText).int32(h.version).int16(h.modelId).float64(h.sampleRate);
    int8(h.inputChannels).int8(h.inputFeatureMode);
    if (h.inputFeatureMode == 2) {
        int16(h.complexInputBins).int16(h.magnitudeBins);
    } else {
        int16(h.inputBins);
    }
    int8(h.outputMode).int8(h.outputChannels).int8(h.outputFeatureMode);
    int16(h.outputExtra[0]);
    if (h.outputFeatureMode == 2) {
        int16(h.outputExtra[1]);
    }
    return int16(h.frameSize).int16(h.hopSize);
}

ModelBuilder::ModelBuilder(ModelHeader header) : header_(std::move(header)) {}

// Record layout: name string, int16 code, then the payload bytes unchanged.
ModelBuilder& ModelBuilder::addRecord(std::string_view name, int16_t code, ByteWriter const& payload) {
    return addRawRecord(ByteWriter().string(name).int16(code).raw(payload.data()));
}

ModelBuilder& ModelBuilder::addRawRecord(ByteWriter const& record) {
    records_.raw(record.data());
    // Counts every record, including raw ones, so the default layer count matches the records
    // written.
    ++recordCount_;
    return *this;
}

ModelBuilder& ModelBuilder::addSingleInput(LayerCode code, std::string_view name, std::string_view input,
                                           ByteWriter const& parameters) {
    // A single-input payload is the input name followed by the layer's parameter bytes.
    return addRecord(name, static_cast<int16_t>(code), ByteWriter().string(input).raw(parameters.data()));
}

ModelBuilder& ModelBuilder::addMultiInput(LayerCode code, std::string_view name,
                                          std::vector<std::string> const& inputs, ByteWriter const& parameters) {
    // The input count is written as an int16, so more than 32767 inputs cannot be represented.
    if (inputs.size() > static_cast<std::size_t>(std::numeric_limits<int16_t>::max())) {
        throw std::invalid_argument("too many inputs for an int16 count");
    }
    ByteWriter payload;
    payload.int16(static_cast<int16_t>(inputs.size()));
    for (auto const& input : inputs) {
        payload.string(input);
    }
    return addRecord(name, static_cast<int16_t>(code), payload.raw(parameters.data()));
}

namespace {

// Weights tensor, bias tensor, then five int8s; both conv helpers share this payload and differ
// only in type code.
ByteWriter convPayload(ConvParams const& p) {
    ByteWriter w;
    w.tensor(p.weights).tensor(p.bias);
    w.int8(p.timeStride).int8(p.widthStride).int8(p.timeDilation).int8(p.widthDilation).int8(p.delay);
    return w;
}

}  // namespace

ModelBuilder& ModelBuilder::addConv(std::string_view name, std::string_view input, ConvParams const& params) {
    return addSingleInput(LayerCode::Conv, name, input, convPayload(params));
}

ModelBuilder& ModelBuilder::addTransposedConv(std::string_view name, std::string_view input,
                                              ConvParams const& params) {
    return addSingleInput(LayerCode::TransposedConv, name, input, convPayload(params));
}

ModelBuilder& ModelBuilder::addReLU(std::string_view name, std::string_view input) {
    return addSingleInput(LayerCode::ReLU, name, input, {});
}

ModelBuilder& ModelBuilder::addELU(std::string_view name, std::string_view input) {
    return addSingleInput(LayerCode::ELU, name, input, {});
}

ModelBuilder& ModelBuilder::addSigmoid(std::string_view name, std::string_view input) {
    return addSingleInput(LayerCode::Sigmoid, name, input, {});
}

ModelBuilder& ModelBuilder::addLog(std::string_view name, std::string_view input) {
    return addSingleInput(LayerCode::Log, name, input, {});
}

ModelBuilder& ModelBuilder::addSoftplus(std::string_view name, std::string_view input) {
    return addSingleInput(LayerCode::Softplus, name, input, {});
}

ModelBuilder& ModelBuilder::addLeakyReLU(std::string_view name, std::string_view input, float slope) {
    return addSingleInput(LayerCode::LeakyReLU, name, input, ByteWriter().float32(slope));
}

ModelBuilder& ModelBuilder::addNorm(std::string_view name, std::string_view input, TensorRecord const& offset,
                                    TensorRecord const& scale) {
    // Tensors go out in argument order: offset then scale here, while `addFixation` takes and
    // writes scale first.
    return addSingleInput(LayerCode::Norm, name, input, ByteWriter().tensor(offset).tensor(scale));
}

ModelBuilder& ModelBuilder::addFixation(std::string_view name, std::string_view input, TensorRecord const& scale,
                                        TensorRecord const& offset) {
    return addSingleInput(LayerCode::Fixation, name, input, ByteWriter().tensor(scale).tensor(offset));
}

ModelBuilder& ModelBuilder::addDense(std::string_view name, std::string_view input, TensorRecord const& weights,
                                     TensorRecord const& bias) {
    return addSingleInput(LayerCode::Dense, name, input, ByteWriter().tensor(weights).tensor(bias));
}

ModelBuilder& ModelBuilder::addSelfAttention(std::string_view name, std::string_view input,
                                             TensorRecord const& weights, TensorRecord const& positionBias) {
    return addSingleInput(LayerCode::SelfAttention, name, input, ByteWriter().tensor(weights).tensor(positionBias));
}

ModelBuilder& ModelBuilder::addSeparableChannelConv(std::string_view name, std::string_view input,
                                                    TensorRecord const& timeKernel, TensorRecord const& widthKernel) {
    return addSingleInput(LayerCode::SeparableChannelConv, name, input,
                          ByteWriter().tensor(timeKernel).tensor(widthKernel));
}

ModelBuilder& ModelBuilder::addPreNorm(std::string_view name, std::string_view input, TensorRecord const& weights) {
    return addSingleInput(LayerCode::PreNorm, name, input, ByteWriter().tensor(weights));
}

ModelBuilder& ModelBuilder::addConcat(std::string_view name, std::vector<std::string> const& inputs) {
    return addMultiInput(LayerCode::Concat, name, inputs, {});
}

ModelBuilder& ModelBuilder::addArithmetic(std::string_view name, std::vector<std::string> const& inputs,
                                          ArithmeticOperation operation) {
    // The operation is written as one signed byte; values outside the enum are written unchanged.
    return addMultiInput(LayerCode::Arithmetic, name, inputs,
                         ByteWriter().int8(static_cast<int8_t>(operation)));
}

ModelBuilder& ModelBuilder::setOutput(std::string_view name) {
    // Only stored here; `bytes()` writes it last, without checking that a layer has this name.
    output_ = name;
    return *this;
}

ModelBuilder& ModelBuilder::setLayerCount(int32_t count) {
    // The flag separates an explicit count, including 0, from an unset one.
    layerCountSet_ = true;
    layerCount_ = count;
    return *this;
}

std::vector<uint8_t> ModelBuilder::bytes() const {
    ByteWriter file;
    // Uses the explicit count when one was set, otherwise the number of records added.
    file.header(header_).int32(layerCountSet_ ? layerCount_ : recordCount_);
    file.raw(records_.data()).string(output_);
    return file.data();
}

void ModelBuilder::writeFile(std::string const& path) const {
    std::vector<uint8_t> const file = bytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Closing flushes the file; checking the stream after `close` catches an open failure, a
    // failed write or a failed flush, and in each case throws instead of returning silently.
    out.write(reinterpret_cast<char const*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write model file " + path);
    }
}

}  // namespace quorv::modelwriter
