/*
 * Checks the layer records that `ModelBuilder` writes after the header: name, int16 type code and
 * payload for each layer helper, an exact byte image of one conv record, order and count across
 * several layers, malformed pieces passed through unchanged, and `writeFile` storing exactly
 * `bytes()`. Expected payloads are listed as `Field` variants and read back one by one with
 * `ByteCursor`, so each case states only what the file should hold, in file order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include "ByteCursor.h"
#include "tools/modelwriter/ModelWriter.h"

namespace quorv::modelwriter {
namespace {

using test::ByteCursor;

// Expected payload fields, in file order.
struct Name {
    std::string text;
};
struct I8 {
    // Held as int32 to compare directly with `ByteCursor::i8` and `i16`, which return
    // sign-extended int32.
    int32_t value;
};
struct I16 {
    int32_t value;
};
struct F32 {
    float value;
};
using Field = std::variant<Name, I8, I16, F32, TensorRecord>;

// Reads a tensor record the way the writer lays it out: a rank byte, rank int32 dims, then one
// float32 per element.
void expectTensor(ByteCursor& in, TensorRecord const& expected) {
    int32_t const rank = in.i8();
    // `ASSERT` leaves this helper on a rank mismatch, because reading the wrong number of dims
    // would misalign every later read.
    ASSERT_EQ(rank, static_cast<int32_t>(expected.dims.size()));
    std::vector<int32_t> dims;
    // Rank 0 starts the count at 0, so an empty tensor reads no values, matching
    // `TensorRecord::elementCount` for empty dims.
    int64_t count = rank > 0 ? 1 : 0;
    for (int32_t i = 0; i < rank; ++i) {
        dims.push_back(in.i32());
        count *= dims.back();
    }
    EXPECT_EQ(dims, expected.dims);
    std::vector<float> values;
    for (int64_t i = 0; i < count; ++i) {
        values.push_back(in.f32());
    }
    EXPECT_EQ(values, expected.values);
}

// Dispatches on the variant alternative; anything that is not `Name`, `I8`, `I16` or `F32` is read
// as a `TensorRecord`.
void expectField(ByteCursor& in, Field const& field) {
    if (auto const* name = std::get_if<Name>(&field)) {
        EXPECT_EQ(in.str(), name->text);
    } else if (auto const* v8 = std::get_if<I8>(&field)) {
        EXPECT_EQ(in.i8(), v8->value);
    } else if (auto const* v16 = std::get_if<I16>(&field)) {
        EXPECT_EQ(in.i16(), v16->value);
    } else if (auto const* f = std::get_if<F32>(&field)) {
        EXPECT_EQ(in.f32(), f->value);
    } else {
        expectTensor(in, std::get<TensorRecord>(field));
    }
}

struct RecordCase {
    char const* what;
    int16_t code;
    // Adds the layer under the name it is given, always reading from "input", so the payload can
    // be checked against fixed expectations.
    std::function<void(ModelBuilder&, std::string const&)> add;
    std::vector<Field> payload;
};

std::vector<RecordCase> const& recordCases() {
    // The tensors are function statics so the captureless lambdas below can name them, and they
    // live as long as the returned cases.
    static TensorRecord const weights = TensorRecord::ramp({2, 3, 1, 2});
    static TensorRecord const bias{{2}, {0.5f, -0.5f}};
    static TensorRecord const first = TensorRecord::ramp({1, 4, 2}, -3.0f, 0.25f);
    static TensorRecord const second = TensorRecord::filled({2}, 7.0f);
    // After the two tensors, the five int8 values appear in payload order: time stride, width
    // stride, time dilation, width dilation, delay.
    static ConvParams const conv{weights, bias, 2, 3, 4, 5, -1};
    static std::vector<RecordCase> const cases = {
        {"conv", 2, [](ModelBuilder& m, std::string const& n) { m.addConv(n, "input", conv); },
         {Name{"input"}, weights, bias, I8{2}, I8{3}, I8{4}, I8{5}, I8{-1}}},
        {"transposed conv", 3, [](ModelBuilder& m, std::string const& n) { m.addTransposedConv(n, "input", conv); },
         {Name{"input"}, weights, bias, I8{2}, I8{3}, I8{4}, I8{5}, I8{-1}}},
        {"relu", 4, [](ModelBuilder& m, std::string const& n) { m.addReLU(n, "input"); }, {Name{"input"}}},
        {"elu", 5, [](ModelBuilder& m, std::string const& n) { m.addELU(n, "input"); }, {Name{"input"}}},
        {"sigmoid", 6, [](ModelBuilder& m, std::string const& n) { m.addSigmoid(n, "input"); }, {Name{"input"}}},
        {"norm: offset then scale", 7,
         [](ModelBuilder& m, std::string const& n) { m.addNorm(n, "input", first, second); },
         {Name{"input"}, first, second}},
        {"fixation: scale then offset", 8,
         [](ModelBuilder& m, std::string const& n) { m.addFixation(n, "input", first, second); },
         {Name{"input"}, first, second}},
        {"concat", 9, [](ModelBuilder& m, std::string const& n) { m.addConcat(n, {"input", "input", "input"}); },
         {I16{3}, Name{"input"}, Name{"input"}, Name{"input"}}},
        {"leaky relu", 12, [](ModelBuilder& m, std::string const& n) { m.addLeakyReLU(n, "input", -0.25f); },
         {Name{"input"}, F32{-0.25f}}},
        {"log", 13, [](ModelBuilder& m, std::string const& n) { m.addLog(n, "input"); }, {Name{"input"}}},
        {"dense with empty bias", 14,
         [](ModelBuilder& m, std::string const& n) { m.addDense(n, "input", first, TensorRecord::empty()); },
         {Name{"input"}, first, TensorRecord::empty()}},
        {"separable channel conv", 15,
         [](ModelBuilder& m, std::string const& n) { m.addSeparableChannelConv(n, "input", second, first); },
         {Name{"input"}, second, first}},
        {"prenorm", 16, [](ModelBuilder& m, std::string const& n) { m.addPreNorm(n, "input", first); },
         {Name{"input"}, first}},
        {"softplus", 17, [](ModelBuilder& m, std::string const& n) { m.addSoftplus(n, "input"); }, {Name{"input"}}},
        {"arithmetic", 18,
         [](ModelBuilder& m, std::string const& n) {
             // `Subtract` is expected to be written as the single byte 3 after the input names.
             m.addArithmetic(n, {"input", "input"}, ArithmeticOperation::Subtract);
         },
         {I16{2}, Name{"input"}, Name{"input"}, I8{3}}},
        {"self attention", 19,
         [](ModelBuilder& m, std::string const& n) { m.addSelfAttention(n, "input", second, first); },
         {Name{"input"}, second, first}},
    };
    return cases;
}

// Each case builds a one-layer model, so the count at byte 42 must be 1, and the output record,
// named after the layer, must follow the payload directly.
TEST(LayerRecordBytes, EveryTypeCodeWritesNameCodeAndPayloadInFileOrder) {
    std::set<int16_t> codes;
    for (auto const& c : recordCases()) {
        SCOPED_TRACE(c.what);
        codes.insert(c.code);
        ModelBuilder model;
        std::string const name = std::string("layer ") + c.what;
        c.add(model, name);
        model.setOutput(name);
        std::vector<uint8_t> const bytes = model.bytes();

        // Byte 42 is where the default header ends, with the same length as the header in the
        // exact-bytes test.
        ByteCursor in(bytes, 42);  // default header: layer count at 42
        EXPECT_EQ(in.i32(), 1);
        EXPECT_EQ(in.str(), name);
        EXPECT_EQ(in.i16(), c.code);
        for (Field const& field : c.payload) {
            expectField(in, field);
        }
        EXPECT_EQ(in.str(), name);  // output record right after the payload
        EXPECT_EQ(in.remaining(), 0u);
    }
    // Collecting the codes catches a case that was dropped or given a duplicate code.
    EXPECT_EQ(codes, (std::set<int16_t>{2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19}));
}

TEST(LayerRecordBytes, ConvRecordExactBytes) {
    ModelBuilder model;
    // Rank-4 weights with a single value and an empty bias keep the record short; a delay of -3 is
    // encoded as 0xFD.
    model.addConv("c", "in", {TensorRecord{{1, 1, 1, 1}, {0.5f}}, TensorRecord::empty(), 1, 2, 1, 1, -3});
    std::vector<uint8_t> const bytes = model.bytes();
    std::vector<uint8_t> const expected = {
        0x01, 0, 0, 0, 'c',                                         // name
        0x02, 0x00,                                                 // type code
        0x02, 0, 0, 0, 'i', 'n',                                    // input name
        0x04, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,       // weights rank and dims
        0x00, 0x00, 0x00, 0x3F,                                     // 0.5f
        0x00,                                                       // empty bias
        0x01, 0x02, 0x01, 0x01, 0xFD,                               // strides, dilations, delay -3
    };
    // 46 covers the 42-byte header plus the 4-byte layer count; 9 is the output record: a 4-byte
    // count plus "input".
    ASSERT_EQ(bytes.size(), 46 + expected.size() + 9);  // header, record, output record "input"
    auto const record = bytes.begin() + 46;
    EXPECT_EQ(std::vector<uint8_t>(record, record + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

TEST(ModelBuilderFile, RecordsFollowInOrderAndAreCounted) {
    ModelBuilder model;
    // Each `add` call returns the builder, so records appear in call order and `recordCount_`
    // reaches 3.
    model.addReLU("a", "input").addLeakyReLU("b", "a", 2.0f).addConcat("c", {"a", "b"}).setOutput("c");
    std::vector<uint8_t> const bytes = model.bytes();
    ByteCursor in(bytes, 42);
    EXPECT_EQ(in.i32(), 3);
    for (Field const& f : std::vector<Field>{Name{"a"}, I16{4}, Name{"input"},                 //
                                              Name{"b"}, I16{12}, Name{"a"}, F32{2.0f},        //
                                              Name{"c"}, I16{9}, I16{2}, Name{"a"}, Name{"b"},  //
                                              Name{"c"}}) {
        expectField(in, f);
    }
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(ModelBuilderFile, MalformedPiecesAreWrittenAsGiven) {
    ModelBuilder model;
    // The explicit count of -2 replaces the three records actually added.
    model.setLayerCount(-2)
        .addRecord("odd", 20, ByteWriter().string("input").int8(7))
        .addRawRecord(ByteWriter().stringWithCount(-1, "").int16(4))
        .addArithmetic("ar", {}, static_cast<ArithmeticOperation>(-1))
        .setOutput("nowhere");
    std::vector<uint8_t> const bytes = model.bytes();
    // The raw record is read with `i32` rather than `str`, because `str` throws on a negative
    // count.
    ByteCursor in(bytes, 42);
    EXPECT_EQ(in.i32(), -2);
    for (Field const& f : std::vector<Field>{Name{"odd"}, I16{20}, Name{"input"}, I8{7}}) {
        expectField(in, f);
    }
    EXPECT_EQ(in.i32(), -1);  // negative name count, no bytes
    EXPECT_EQ(in.i16(), 4);
    // Empty inputs give an input count of 0, and the cast operation -1 comes out as byte 0xFF.
    for (Field const& f : std::vector<Field>{Name{"ar"}, I16{18}, I16{0}, I8{-1}, Name{"nowhere"}}) {
        expectField(in, f);
    }
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(ModelBuilderFile, WriteFileStoresExactlyTheBytes) {
    ModelBuilder model;
    model.header().headerText = "Wexa.model";
    model.addSigmoid("s", "input").setOutput("s");
    std::filesystem::path const path =
        ::testing::TempDir() + "modelwriter_" + std::to_string(::getpid()) + ".model";
    model.writeFile(path.string());
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> const read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    // The file is removed before comparing, so a failed expectation does not leave it behind.
    std::filesystem::remove(path);
    EXPECT_EQ(read, model.bytes());

    // Opening a path in a missing directory fails the stream, which `writeFile` reports as
    // `runtime_error`.
    EXPECT_THROW(model.writeFile((path.parent_path() / "no such dir" / "x.model").string()), std::runtime_error);
}

}  // namespace
}  // namespace quorv::modelwriter
