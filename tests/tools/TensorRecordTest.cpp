/*
 * Checks tensor record encoding and the `TensorRecord` helpers. The byte tests confirm the layout:
 * a rank byte, int32 dims, then float32 values only when `elementCount` is positive. Further tests
 * cover `elementCount`'s wrapping signed 32-bit product, the `ramp` and `filled` factories, and
 * the rejection of records whose rank or value count cannot be written.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "tools/modelwriter/ModelWriter.h"

namespace quorv::modelwriter {
namespace {

struct TensorCase {
    char const* what;
    TensorRecord record;
    std::vector<uint8_t> bytes;
};

// 65536 × 65536 = 2^32 wraps to 0, so that record writes dims but no values, like the `[3, 0]`
// case.
TEST(TensorRecordBytes, RankDimsThenValuesOnlyForAPositiveCount) {
    std::vector<TensorCase> const cases = {
        {"rank 0 is one byte", TensorRecord::empty(), {0x00}},
        {"[3, 0] is nine bytes, no values", {{3, 0}, {}}, {0x02, 0x03, 0, 0, 0, 0x00, 0, 0, 0}},
        {"[2] with values",
         {{2}, {1.0f, -2.0f}},
         {0x01, 0x02, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0}},
        {"negative dimension, no values", {{-1, 4}, {}}, {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0, 0, 0}},
        {"product wrapping to 0, no values", {{65536, 65536}, {}}, {0x02, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"rank 4, one value",
         {{1, 1, 1, 1}, {0.5f}},
         {0x04, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x00, 0x00, 0x3F}},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(ByteWriter().tensor(c.record).data(), c.bytes) << c.what;
    }
}

TEST(TensorRecordBytes, ElementCountFollowsWrappingSigned32BitProduct) {
    struct {
        std::vector<int32_t> dims;
        int64_t count;
    } const cases[] = {
        {{}, 0},
        {{5}, 5},
        {{2, 3, 4}, 24},
        {{0, 7}, 0},
        {{-2, -3}, 6},           // two negatives multiply to a positive count
        {{-2, 3}, 0},
        {{46341, 46341}, 0},     // 2147488281 wraps to a negative value
        {{65536, 65537}, 65536}, // 2^32 + 2^16 wraps to 2^16
    };
    for (auto const& c : cases) {
        // Empty dims and products that are zero or negative after wrapping all give a count of 0.
        EXPECT_EQ((TensorRecord{c.dims, {}}.elementCount()), c.count) << ::testing::PrintToString(c.dims);
    }
}

TEST(TensorRecordBytes, FactoriesFillRowMajorValues) {
    TensorRecord const ramp = TensorRecord::ramp({2, 3}, 10.0f, 0.5f);
    EXPECT_EQ(ramp.dims, (std::vector<int32_t>{2, 3}));
    // Values go in row-major order: value i is 10 + 0.5 × i.
    EXPECT_EQ(ramp.values, (std::vector<float>{10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f}));

    TensorRecord const filled = TensorRecord::filled({2, 2, 1}, -1.0f);
    EXPECT_EQ(filled.values, (std::vector<float>(4, -1.0f)));

    // A negative product gives a count of 0, so `filled` creates no values.
    EXPECT_TRUE(TensorRecord::filled({-1, 3}, 2.0f).values.empty());
    EXPECT_TRUE(TensorRecord::empty().dims.empty());
}

TEST(TensorRecordBytes, InconsistentRecordsAreRejectedBeforeAnythingIsWritten) {
    ByteWriter w;
    // Four elements are expected but three values are given.
    EXPECT_THROW(w.tensor({{2, 2}, {1.0f, 2.0f, 3.0f}}), std::invalid_argument);
    // A zero product allows no values, so a single value is rejected.
    EXPECT_THROW(w.tensor({{0}, {1.0f}}), std::invalid_argument);
    // Rank 128 exceeds the signed rank byte's maximum of 127; rank 127 below is accepted.
    EXPECT_THROW(w.tensor({std::vector<int32_t>(128, 1), {1.0f}}), std::invalid_argument);
    // Checks run before any byte is appended, so the failing calls leave the writer empty.
    EXPECT_EQ(w.size(), 0u);
    EXPECT_NO_THROW(w.tensor({std::vector<int32_t>(127, 1), {1.0f}}));
}

}  // namespace
}  // namespace quorv::modelwriter
