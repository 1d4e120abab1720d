// Writer of model files for tests, benchmarks, fuzzer seeds and the example host.
// Not part of the shipped library: the library only reads model files.
//
// Typical use:
//     ModelBuilder model;                          // default header, output "input"
//     model.addReLU("relu", "input");
//     model.setOutput("relu");
//     std::vector<uint8_t> file = model.bytes();
// Malformed files: take bytes() and truncate or patch them, or write fields one by one
// with a ByteWriter (every value is written exactly as given, nothing is checked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::modelwriter {

// Type codes of the layer records.
enum class LayerCode : int16_t {
    Output = 1,  // kind of the output layer; no record carries it
    Conv = 2,
    TransposedConv = 3,
    ReLU = 4,
    ELU = 5,
    Sigmoid = 6,
    Norm = 7,
    Fixation = 8,
    Concat = 9,
    LeakyReLU = 12,
    Log = 13,
    Dense = 14,
    SeparableChannelConv = 15,
    PreNorm = 16,
    Softplus = 17,
    Arithmetic = 18,
    SelfAttention = 19,
};

// Operation byte of an arithmetic record; any other int8 value may be cast in.
enum class ArithmeticOperation : int8_t { Multiply = 0, Divide = 1, Add = 2, Subtract = 3 };

// Every header value, in the widths the file stores them.
struct ModelHeader {
    std::string headerText = "QUORV.model";  // or "Wexa.model"; anything else makes a refused file
    int32_t version = 4100;
    int16_t modelId = 0;
    double sampleRate = 48000.0;
    int8_t inputChannels = 1;
    int8_t inputFeatureMode = 1;
    int16_t inputBins = 257;        // written only when inputFeatureMode != 2
    int16_t complexInputBins = 0;   // written only when inputFeatureMode == 2 (first value)
    int16_t magnitudeBins = 0;      // written only when inputFeatureMode == 2 (second value)
    int8_t outputMode = 0;
    int8_t outputChannels = 1;
    int8_t outputFeatureMode = 1;
    int16_t outputExtra[2] = {0, 0};  // skipped by the reader; [1] written only in output mode 2
    int16_t frameSize = 512;
    int16_t hopSize = 128;
};

// A tensor record: rank = dims.size(), then dims, then the values when the element count
// (product of dims in wrapping signed 32-bit arithmetic) is positive.
struct TensorRecord {
    std::vector<int32_t> dims;
    std::vector<float> values;

    // Rank-0 record: one byte, no storage.
    static TensorRecord empty();
    // Tensor of the given shape with every element set to value.
    static TensorRecord filled(std::vector<int32_t> dims, float value);
    // Tensor whose flat row-major element i is start + i * step.
    static TensorRecord ramp(std::vector<int32_t> dims, float start = 1.0f, float step = 1.0f);
    // Number of values the record carries: the wrapped product of dims when positive, else 0.
    int64_t elementCount() const;
};

// Parameters of a convolution or transposed convolution record.
struct ConvParams {
    TensorRecord weights;  // convolution [kT, kF, ci, co]; transposed convolution [kT, kF, co, ci]
    TensorRecord bias = TensorRecord::empty();
    int8_t timeStride = 1;
    int8_t widthStride = 1;
    int8_t timeDilation = 1;
    int8_t widthDilation = 1;
    int8_t delay = 0;
};

// Appends little-endian fields to a byte buffer; each writer returns *this for chaining.
class ByteWriter {
public:
    // Signed 8-bit value.
    ByteWriter& int8(int8_t value);
    // Signed 16-bit value, little-endian.
    ByteWriter& int16(int16_t value);
    // Signed 32-bit value, little-endian.
    ByteWriter& int32(int32_t value);
    // IEEE single precision, little-endian.
    ByteWriter& float32(float value);
    // IEEE double precision, little-endian.
    ByteWriter& float64(double value);
    // Bytes as they are, no count.
    ByteWriter& raw(std::string_view bytes);
    // Bytes as they are, no count.
    ByteWriter& raw(std::vector<uint8_t> const& bytes);
    // String record: int32 byte count, then the bytes.
    ByteWriter& string(std::string_view text);
    // String record with a count of the caller's choosing (negative, too long, ...).
    ByteWriter& stringWithCount(int32_t count, std::string_view bytes);
    // Tensor record; throws std::invalid_argument when values.size() != elementCount()
    // or the rank does not fit a signed byte.
    ByteWriter& tensor(TensorRecord const& record);
    // The whole header, from the text up to and including the frame and hop sizes.
    ByteWriter& header(ModelHeader const& header);

    // Bytes written so far.
    std::vector<uint8_t> const& data() const { return bytes_; }
    // Number of bytes written so far.
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// Builds a whole model file: header, layer count, layer records, output record.
class ModelBuilder {
public:
    // Starts a file with the given header, no layers and the output record "input".
    explicit ModelBuilder(ModelHeader header = {});

    // The header, to adjust before bytes() is called.
    ModelHeader& header() { return header_; }

    // Convolution record (code 2).
    ModelBuilder& addConv(std::string_view name, std::string_view input, ConvParams const& params);
    // Transposed convolution record (code 3): the fields of addConv in the same order, but the
    // weights are [kT, kF, co, ci].
    ModelBuilder& addTransposedConv(std::string_view name, std::string_view input, ConvParams const& params);
    // Activation records without parameters (codes 4, 5, 6, 13, 17).
    ModelBuilder& addReLU(std::string_view name, std::string_view input);
    ModelBuilder& addELU(std::string_view name, std::string_view input);
    ModelBuilder& addSigmoid(std::string_view name, std::string_view input);
    ModelBuilder& addLog(std::string_view name, std::string_view input);
    ModelBuilder& addSoftplus(std::string_view name, std::string_view input);
    // Leaky ReLU record (code 12) with its float32 slope.
    ModelBuilder& addLeakyReLU(std::string_view name, std::string_view input, float slope);
    // Norm record (code 7): offset first, scale second.
    ModelBuilder& addNorm(std::string_view name, std::string_view input, TensorRecord const& offset,
                          TensorRecord const& scale);
    // Fixation record (code 8): scale first, offset second.
    ModelBuilder& addFixation(std::string_view name, std::string_view input, TensorRecord const& scale,
                              TensorRecord const& offset);
    // Dense record (code 14): weights [w, w, c], bias [w, c] or empty.
    ModelBuilder& addDense(std::string_view name, std::string_view input, TensorRecord const& weights,
                           TensorRecord const& bias);
    // Self-attention record (code 19): weights [c, c], position bias [w, c].
    ModelBuilder& addSelfAttention(std::string_view name, std::string_view input, TensorRecord const& weights,
                                   TensorRecord const& positionBias);
    // Separable channel convolution record (code 15): time kernel, then width kernel.
    ModelBuilder& addSeparableChannelConv(std::string_view name, std::string_view input,
                                          TensorRecord const& timeKernel, TensorRecord const& widthKernel);
    // Pre-normalisation record (code 16) with its weights.
    ModelBuilder& addPreNorm(std::string_view name, std::string_view input, TensorRecord const& weights);
    // Concatenation record (code 9): int16 input count, then the names.
    ModelBuilder& addConcat(std::string_view name, std::vector<std::string> const& inputs);
    // Arithmetic record (code 18): int16 input count, the names, then the int8 operation.
    ModelBuilder& addArithmetic(std::string_view name, std::vector<std::string> const& inputs,
                                ArithmeticOperation operation);
    // Any record: name, the int16 code as given (unknown codes too), then the payload bytes.
    ModelBuilder& addRecord(std::string_view name, int16_t code, ByteWriter const& payload);
    // Bytes counted as one layer record, written verbatim (for records with a malformed name).
    ModelBuilder& addRawRecord(ByteWriter const& record);

    // Name written in the output record.
    ModelBuilder& setOutput(std::string_view name);
    // Writes this layer count instead of the number of records added (e.g. negative).
    ModelBuilder& setLayerCount(int32_t count);

    // The whole file.
    std::vector<uint8_t> bytes() const;
    // Writes bytes() to path; throws std::runtime_error when the file cannot be written.
    void writeFile(std::string const& path) const;

private:
    ModelBuilder& addSingleInput(LayerCode code, std::string_view name, std::string_view input,
                                 ByteWriter const& parameters);
    ModelBuilder& addMultiInput(LayerCode code, std::string_view name, std::vector<std::string> const& inputs,
                                ByteWriter const& parameters);

    ModelHeader header_;
    ByteWriter records_;
    int32_t recordCount_ = 0;
    bool layerCountSet_ = false;
    int32_t layerCount_ = 0;
    std::string output_ = "input";
};

}  // namespace quorv::modelwriter
