/*
 * Tests for Tensor<float> and its reader. Storage holds exactly the element count and is 64-byte
 * aligned. Counts and byte sizes must fit 32 bits. Copies share one storage object and release it
 * once. Shapes behave the same at every rank. ensureShape reuses storage while it has room, and
 * ensureUnique gives a private copy. Tensor records are read from streams as a rank byte, int32
 * dimensions and float values. Malformed records are refused without taking storage for what they
 * only claim.
 */
#include "MemoryStream.h"
#include "support/AllocationScope.h"
#include "support/ModelFiles.h"

#include "neural/FileStream.h"
#include "neural/Tensor.h"
#include "tools/modelwriter/ModelWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <numeric>
#include <stdexcept>

namespace quorv {
namespace {

using Shape = Tensor<float>::Shape;
using modelwriter::ByteWriter;
using modelwriter::TensorRecord;
using test::MemoryStream;

// Fills the whole capacity with 1, 2, 3, … and only then sets the shape. For example, ramp({2, 2},
// 16) holds 1 to 16 under shape {2, 2}, so the tests can tell capacity from shape.
Tensor<float> ramp(Shape const& shape, std::int32_t capacityHint = 0)
{
    Tensor<float> t(capacityHint > 0 ? Shape{capacityHint} : shape);
    std::iota(t.values(), t.values() + t.data->capacity, 1.0f);
    t.shape = shape;
    return t;
}

TEST(TensorTest, ConstructionAllocatesExactlyTheElementCount)
{
    struct Case {
        Shape shape;
        std::int32_t count;
    } const cases[] = {{{2, 3}, 6}, {{1, 5, 2}, 10}, {{}, 0}, {{4, 0}, 0}};
    for (auto const& c : cases) {
        Tensor<float> t(c.shape);
        ASSERT_TRUE(t.data);
        EXPECT_EQ(t.shape, c.shape);
        EXPECT_EQ(t.size(), c.count);
        EXPECT_EQ(t.data->capacity, c.count);
        // Zero elements still give a storage object, but its buffer is null.
        if (c.count == 0)
            EXPECT_EQ(t.data->buffer, nullptr);
        else
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.data->buffer) % 64, 0u);
    }
    Tensor<float> none;
    // A default tensor has no storage object at all, unlike a tensor with a zero-sized shape.
    EXPECT_FALSE(none.data);
    EXPECT_TRUE(none.shape.empty());
    EXPECT_EQ(none.values(), nullptr);
}

TEST(TensorTest, ElementCountBeyondThirtyTwoBitsIsRefused)
{
    // 46340² = 2147395600 fits below 2^31, while 65536 × 32768 = 2^31 does not.
    EXPECT_EQ(Tensor<float>::elementCount({46340, 46340}), 46340 * 46340);
    EXPECT_THROW(Tensor<float>::elementCount({65536, 32768}), std::length_error);
    // 2^30 elements fit as a count, but at four bytes each they need 2^32 bytes.
    EXPECT_THROW(Tensor<float>(Shape{1 << 28, 4}), std::length_error);  // bytes beyond 32 bits
}

// A zero dimension leaves no elements wherever it stands, even beside dimensions whose product
// alone would leave 32 bits.
TEST(TensorTest, ZeroDimensionAnywhereGivesNoElements)
{
    // The nonzero dimensions of each shape multiply past 2^31, so a refusal here would mean the
    // zero was not noticed.
    for (Shape const& shape : {Shape{0, 70000, 70000}, Shape{70000, 0, 70000}, Shape{70000, 70000, 0},
                               Shape{1, 65536, 65536, 1, 0}})
        EXPECT_EQ(Tensor<float>::elementCount(shape), 0);
}

TEST(TensorTest, CopiesShareStorageAndReleaseItOnce)
{
    // A weak pointer watches the storage without keeping it alive, so expiry shows that it was
    // released.
    std::weak_ptr<TensorData<float>> storage;
    {
        Tensor<float> a = ramp({2, 3});
        storage = a.data;
        Tensor<float> b = a;
        Tensor<float> c;
        c = b;
        EXPECT_EQ(b.data, a.data);
        EXPECT_EQ(c.data, a.data);
        // The three tensors a, b and c hold the storage.
        EXPECT_EQ(storage.use_count(), 3);
        c.shape[0] = 7;
        EXPECT_EQ(a.shape, (Shape{2, 3}));  // the shape is copied, not shared
    }
    EXPECT_TRUE(storage.expired());
}

// Shapes hold small ranks in place and larger ones on the heap; each rank on either side of
// that limit must behave the same.
TEST(TensorShapeTest, BehavesAlikeForEveryRank)
{
    std::vector<std::int32_t> const all{2, 3, 4, 5, 6, 7};
    for (std::size_t rank = 0; rank <= all.size(); ++rank) {
        SCOPED_TRACE(rank);
        std::vector<std::int32_t> const dims(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(rank));
        Shape const shape = dims;
        ASSERT_EQ(shape.size(), rank);
        EXPECT_EQ(shape.empty(), rank == 0);
        EXPECT_EQ(std::vector<std::int32_t>(shape.begin(), shape.end()), dims);
        // One index past the end must throw, both for inline and for heap shapes.
        EXPECT_THROW(shape.at(rank), std::out_of_range);
        std::int32_t const product = std::accumulate(dims.begin(), dims.end(), 1, std::multiplies<>());
        // Rank 0 counts zero elements, as for a tensor's storage.
        EXPECT_EQ(Tensor<float>::elementCount(shape), rank == 0 ? 0 : product);

        // Differing in the last dimension or in rank makes another shape.
        Shape longer = shape;
        longer.resize(rank + 1);
        EXPECT_NE(longer, shape);
        // The dimension added by growing is zero.
        EXPECT_EQ(longer[rank], 0);
        if (rank > 0) {
            Shape changed = shape;
            changed[rank - 1] += 1;
            EXPECT_NE(changed, shape);
            EXPECT_EQ(shape[rank - 1], dims.back());  // the copy shares nothing
        }

        // Assignment across the inline limit, both ways, and shrinking back.
        Shape wide = all;
        // A short shape is assigned into one that holds six dimensions, and below a long one is
        // assigned into a one-dimensional shape.
        wide = shape;
        EXPECT_EQ(wide, shape);
        Shape narrow{9};
        narrow = all;
        EXPECT_EQ(narrow, Shape(all));
        narrow.resize(rank);
        EXPECT_EQ(narrow, shape);
    }
}

TEST(TensorTest, EnsureShapeReusesStorageThatIsLargeEnough)
{
    Tensor<float> t = ramp({2, 3});
    float* const buffer = t.data->buffer;
    // Shrinking from 6 to 4 elements keeps the buffer, its capacity of 6 and its first four
    // values.
    t.ensureShape({2, 2});
    EXPECT_EQ(t.shape, (Shape{2, 2}));
    EXPECT_EQ(t.data->buffer, buffer);
    EXPECT_EQ(t.data->capacity, 6);
    EXPECT_EQ(std::vector<float>(buffer, buffer + 4), (std::vector<float>{1, 2, 3, 4}));

    t.ensureShape({2, 3});  // capacity never shrank
    EXPECT_EQ(t.data->buffer, buffer);
}

TEST(TensorTest, EnsureShapeGrowsIntoNewStorageAndLeavesSharersAlone)
{
    Tensor<float> t = ramp({2, 3});
    Tensor<float> const kept = t;
    // 16 elements exceed the capacity of 6, so t gets new storage while kept still sees the old
    // six values.
    t.ensureShape({4, 4});
    EXPECT_EQ(t.data->capacity, 16);
    EXPECT_NE(t.data, kept.data);
    EXPECT_EQ(kept.data->capacity, 6);
    EXPECT_EQ(std::vector<float>(kept.values(), kept.values() + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(TensorTest, EnsureShapeAloneKeepsSharedStorage)
{
    Tensor<float> t = ramp({2, 3});
    Tensor<float> const kept = t;
    t.ensureShape({2, 2});
    EXPECT_EQ(t.data, kept.data);  // a write now would be seen by the sharer: ensureUnique must follow
    t.ensureUnique();
    t.values()[0] = -1.0f;
    EXPECT_EQ(kept.values()[0], 1.0f);
}

TEST(TensorTest, EnsureShapeOnEmptyTensorAllocatesEvenForZeroElements)
{
    Tensor<float> t;
    // Even a zero-element shape gives an empty tensor storage, with capacity 0 and a null buffer.
    t.ensureShape({3, 0});
    ASSERT_TRUE(t.data);
    EXPECT_EQ(t.data->capacity, 0);
    EXPECT_EQ(t.data->buffer, nullptr);

    Tensor<float> s;
    // ensureShape must cope with its argument being the very shape it overwrites.
    s.ensureShape(s.shape);  // its own shape vector
    EXPECT_TRUE(s.data);
}

TEST(TensorTest, EnsureShapeGrowsStorageTooSmallForTheShapeItAlreadyHas)
{
    Tensor<float> t({2});
    t.shape = {4, 4};
    // The capacity is 2 although the shape already says {4, 4}, so growth has to be decided by
    // capacity and not by the previous shape.
    t.ensureShape({4, 4});
    EXPECT_EQ(t.data->capacity, 16);
}

TEST(TensorTest, EnsureUniqueClonesTheWholeCapacity)
{
    Tensor<float> t = ramp({2, 2}, 16);
    Tensor<float> const kept = t;
    // The clone copies all 16 values of the capacity, not just the 4 that the shape covers.
    t.ensureUnique();
    ASSERT_NE(t.data, kept.data);
    EXPECT_EQ(t.data->capacity, 16);
    EXPECT_EQ(std::vector<float>(t.values(), t.values() + 16), std::vector<float>(kept.values(), kept.values() + 16));
    EXPECT_EQ(t.shape, (Shape{2, 2}));
}

TEST(TensorTest, EnsureUniqueLeavesSoleOrMissingStorageAlone)
{
    Tensor<float> t = ramp({3});
    auto const storage = t.data.get();
    // As sole owner it keeps its storage, and no copy is made.
    t.ensureUnique();
    EXPECT_EQ(t.data.get(), storage);

    Tensor<float> none;
    none.ensureUnique();
    EXPECT_FALSE(none.data);
}

// The tensor record reader.

struct RecordCase {
    char const* name;
    std::vector<std::uint8_t> bytes;
    Shape shape;
    std::vector<float> values;  // empty: no storage expected
    long long size;             // bytes the record occupies
};

// A record is one rank byte, an int32 per dimension and then the float values. For example,
// "values" takes 1 + 2·4 + 6·4 = 33 bytes. Records with rank 0 or a zero dimension carry no values
// and give no storage.
TEST(TensorRecordTest, ReadsShapeAndValues)
{
    RecordCase const cases[] = {
        {"rank 0", ByteWriter().tensor(TensorRecord::empty()).data(), {}, {}, 1},
        {"zero dimension", ByteWriter().tensor({{3, 0}, {}}).data(), {3, 0}, {}, 9},
        {"zero dimension first", ByteWriter().tensor({{0, 70000, 70000}, {}}).data(), {0, 70000, 70000}, {}, 13},
        {"zero dimension last", ByteWriter().tensor({{70000, 70000, 0}, {}}).data(), {70000, 70000, 0}, {}, 13},
        {"values", ByteWriter().tensor(TensorRecord::ramp({2, 3}, 0.5f, -0.25f)).data(), {2, 3},
         {0.5f, 0.25f, 0.0f, -0.25f, -0.5f, -0.75f}, 1 + 8 + 24},
        {"rank 6", ByteWriter().tensor(TensorRecord::ramp({1, 2, 1, 1, 2, 1}, 1.0f, 1.0f)).data(), {1, 2, 1, 1, 2, 1},
         {1, 2, 3, 4}, 1 + 24 + 16},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = c.bytes;
        bytes.push_back(0xAB);  // what follows stays unread
        auto stream = MemoryStream::of(bytes);
        Tensor<float> t(stream);
        EXPECT_EQ(t.shape, c.shape);
        // The reader stops exactly at the end of its record, before the trailing marker byte.
        EXPECT_EQ(stream->getPosition(), c.size);
        if (c.values.empty()) {
            EXPECT_FALSE(t.data);
        } else {
            ASSERT_TRUE(t.data);
            EXPECT_EQ(t.data->capacity, static_cast<std::int32_t>(c.values.size()));
            EXPECT_EQ(std::vector<float>(t.values(), t.values() + c.values.size()), c.values);
        }
    }
}

TEST(TensorRecordTest, RefusesMalformedRecords)
{
    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
    } const cases[] = {
        {"negative rank", ByteWriter().int8(-1).int32(2).data()},
        {"negative dimension", ByteWriter().int8(2).int32(-2).int32(-3).float32(1).data()},
        {"count beyond 32 bits", ByteWriter().int8(2).int32(65536).int32(65536).data()},
        {"values past the end", ByteWriter().int8(1).int32(3).float32(1).float32(2).data()},
        {"huge count in a short file", ByteWriter().int8(1).int32(500000000).float32(1).data()},
        {"dimensions cut short", ByteWriter().int8(2).int32(3).data()},
        {"empty stream", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_ANY_THROW(Tensor<float>{MemoryStream::of(c.bytes)});
    }
    // A negative rank is refused as a length error in particular.
    EXPECT_THROW(Tensor<float>{MemoryStream::of(ByteWriter().int8(-1).data())}, std::length_error);
}

// A stream that, like a pipe, knows neither its position nor its length.
class PipeLikeStream : public MemoryStream {
public:
    using MemoryStream::MemoryStream;
    // Position -1 and length 0 leave a reader nothing to measure a claimed count against.
    long long getPosition() const override { return -1; }
    long long getLength() const override { return 0; }
};

// A record that claims 2^28 values with 8 bytes of them behind it is refused before its
// gibibyte of storage is asked for, from memory, from a file and from a stream of unknown
// length alike. The bound leaves room for reading values in pieces of a few mebibytes, and
// none for the claimed storage.
TEST(TensorRecordTest, ClaimBeyondTheStreamIsRefusedBeforeItsStorageIsTaken)
{
    // 2^28 floats would take a gibibyte, yet only two values follow.
    auto const bytes = ByteWriter().int8(1).int32(1 << 28).float32(1.0f).float32(2.0f).data();
    test::TempModelFile const file(bytes);
    auto const fromFile = std::make_shared<FileStream>();
    ASSERT_TRUE(fromFile->open(file.path().c_str(), "rb"));
    std::pair<char const*, std::shared_ptr<InputStream>> const streams[] = {
        {"memory", MemoryStream::of(bytes)},
        {"file", fromFile},
        {"unknown length", std::make_shared<PipeLikeStream>(bytes)},
    };
    for (auto const& [name, stream] : streams) {
        SCOPED_TRACE(name);
        test::AllocationScope const scope;
        EXPECT_ANY_THROW(Tensor<float>{stream});
        // Less than 16 MiB is allocated in total while the record is refused.
        EXPECT_LT(scope.bytes(), std::uint64_t{16} << 20);
    }
}

TEST(TensorRecordTest, StreamOfUnknownLengthDeliversValuesInPieces)
{
    TensorRecord const record = TensorRecord::ramp({3, 7000}, -1.0f, 0.001f); // 84000 bytes
    auto stream = std::make_shared<PipeLikeStream>(ByteWriter().tensor(record).data());
    Tensor<float> const t(stream);
    EXPECT_EQ(t.shape, (Shape{3, 7000}));
    ASSERT_TRUE(t.data);
    // Values read in pieces from a stream of unknown length match the record exactly, across every
    // piece boundary.
    EXPECT_EQ(std::vector<float>(t.values(), t.values() + t.size()), record.values);
}

} // namespace
} // namespace quorv
