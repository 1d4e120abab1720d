/*
 * Checks Signal storage: rows padded to multiples of 64 bytes and aligned to 64 bytes,
 * copy-on-write sharing of the data object through ensureUnique, the shared empty signals, and the
 * channel pointer table kept in each storage. Arithmetic, extractSection and
 * createMultichannelSignal are checked to produce new storage and leave their operands unchanged.
 * Rows are read and written through the SignalSamples helpers.
 */
#include "signal/Signal.h"

#include "signal/SignalSamples.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace quorv {
namespace {

using test::makeSignal;
using test::rowOf;
using test::rowsOf;
using test::Rows;
using ::testing::ElementsAre;

std::uintptr_t address(void const* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

template <typename T>
void expectLayout(int channels, int length, int stride)
{
    Signal<T> signal(channels, length);
    SCOPED_TRACE(testing::Message() << sizeof(T) << "-byte samples, " << channels << "x" << length);
    ASSERT_TRUE(signal.data);
    EXPECT_EQ(signal.channels, channels);
    EXPECT_EQ(signal.length, length);
    EXPECT_EQ(signal.data->channels, channels);
    EXPECT_EQ(signal.data->length, length);
    EXPECT_EQ(signal.data->stride, stride);
    EXPECT_EQ(signal.data->alignment, 64);
    EXPECT_TRUE(signal.data->channelPointers.empty());
    // No rows or no samples means no allocation, so alignment is checked only when a buffer
    // exists.
    if (stride * channels == 0) {
        EXPECT_EQ(signal.data->buffer, nullptr);
        return;
    }
    ASSERT_NE(signal.data->buffer, nullptr);
    // A stride that is a multiple of 64 bytes, together with an aligned buffer, aligns every row.
    EXPECT_EQ(stride * sizeof(T) % 64, 0u);
    for (int c = 0; c < channels; ++c)
        EXPECT_EQ(address(rowOf(signal, c)) % 64, 0u) << "row " << c;
}

TEST(SignalTest, RowsArePaddedToWhole64ByteUnits)
{
    // 17 floats are 68 bytes, rounded up to 128, so stride 32; 257 complex floats are 2056 bytes,
    // rounded up to 2112, so 264; 5 complex doubles are 80 bytes, rounded up to 128, so 8.
    expectLayout<float>(2, 17, 32);
    expectLayout<float>(1, 16, 16);
    expectLayout<float>(1, 1, 16);
    expectLayout<float>(3, 0, 0);
    expectLayout<double>(1, 8, 8);
    expectLayout<double>(2, 9, 16);
    expectLayout<std::complex<float>>(1, 257, 264);
    expectLayout<std::complex<double>>(3, 5, 8);

    Signal<float> signal(2, 17);
    // Row 1 starts one stride, 32 floats of 4 bytes, after row 0.
    EXPECT_EQ(address(rowOf(signal, 1)) - address(rowOf(signal, 0)), 128u);
}

TEST(SignalTest, NegativeLengthHoldsNoMemory)
{
    // A negative length allocates nothing, yet scaling and a negative-length section still run
    // without throwing.
    Signal32 signal(2, -5);
    ASSERT_TRUE(signal.data);
    EXPECT_EQ(signal.data->buffer, nullptr);
    EXPECT_LE(signal.data->stride, 0);
    EXPECT_NO_THROW(signal * 2.0f);
    EXPECT_NO_THROW(signal.extractSection(0, -5));
}

TEST(SignalTest, BufferOfTwoGigabytesOrMoreIsRefused)
{
    // 2 x 2^28 floats = 2^31 bytes: the kit's 32-bit byte count cannot hold it.
    EXPECT_THROW(Signal32(2, 1 << 28), std::bad_alloc);
    // The largest int length is refused too, far past the byte limit.
    EXPECT_THROW(Signal32(1, 0x7fffffff), std::bad_alloc);
}

TEST(SignalTest, EmptySignalsHaveNoStorage)
{
    EXPECT_EQ(Signal32::empty.channels, 0);
    EXPECT_EQ(Signal32::empty.length, 0);
    EXPECT_FALSE(Signal32::empty.data);
    EXPECT_FALSE(Signal64::empty.data);
    EXPECT_FALSE(ComplexSignal32::empty.data);
    EXPECT_FALSE(ComplexSignal64::empty.data);
    EXPECT_EQ(ComplexSignal64::empty.channels, 0);

    // Copying the empty signal and making it unique still gives no storage and no channel table.
    Signal32 copy = Signal32::empty;
    copy.ensureUnique();
    EXPECT_FALSE(copy.data);
    EXPECT_EQ(copy.getChannelPointers(), nullptr);
}

TEST(SignalTest, ValueConstructorFillsEverySample)
{
    EXPECT_EQ(rowsOf(Signal32(2, 5, 0.5f)), (Rows{{0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}}));
    EXPECT_EQ(Signal32(3, 0, 1.0f).data->buffer, nullptr);
}

TEST(SignalTest, CopiesShareUntilOneWrites)
{
    Signal32 original = makeSignal({{1, 2, 3}, {4, 5, 6}});
    float* const originalBuffer = original.data->buffer;
    // Spare row ends travel with the copy.
    originalBuffer[original.data->stride - 1] = 42.0f;

    // Copying shares the storage object, and use_count counts the sharers.
    Signal32 copy = original;
    EXPECT_EQ(copy.data, original.data);
    EXPECT_EQ(original.data.use_count(), 2);

    // With two owners, ensureUnique copies the whole buffer, padding included, and keeps the same
    // stride.
    copy.ensureUnique();
    ASSERT_NE(copy.data, original.data);
    EXPECT_NE(copy.data->buffer, originalBuffer);
    EXPECT_EQ(copy.data->stride, original.data->stride);
    EXPECT_EQ(copy.data->buffer[copy.data->stride - 1], 42.0f);
    rowOf(copy, 1)[0] = -1.0f;

    EXPECT_EQ(rowsOf(original), (Rows{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(rowsOf(copy), (Rows{{1, 2, 3}, {-1, 5, 6}}));
    // After the split, each storage has one owner again.
    EXPECT_EQ(original.data.use_count(), 1);

    // A sole owner writes in place.
    original.ensureUnique();
    EXPECT_EQ(original.data->buffer, originalBuffer);
}

TEST(SignalTest, DerivedClassesShareTheBaseStorage)
{
    Signal<float> base(1, 4, 2.0f);
    // A Signal32 made from a Signal<float> takes the same storage without copying.
    Signal32 derived = base;
    EXPECT_EQ(derived.data, base.data);
    Signal32 product = derived * 3.0f; // operations of the base land in the derived class
    EXPECT_EQ(rowsOf(product), (Rows{{6, 6, 6, 6}}));
}

TEST(SignalTest, CreateMultichannelSignalSpreadsChannelZero)
{
    Signal32 const mono = makeSignal({{1, 2, 3}});
    // Counts of 1 or less return the signal itself, sharing its storage.
    for (int n : {1, 0, -1}) {
        Signal<float> same = mono.createMultichannelSignal(n);
        EXPECT_EQ(same.channels, 1) << n;
        EXPECT_EQ(same.data, mono.data) << n;
    }
    EXPECT_EQ(rowsOf(mono.createMultichannelSignal(3)), (Rows{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}));

    Signal32 const stereo = makeSignal({{1, 2}, {7, 8}});
    // Only channel 0 is spread, even from a two-channel source, and into new storage.
    Signal<float> spread = stereo.createMultichannelSignal(2);
    EXPECT_NE(spread.data, stereo.data);
    EXPECT_EQ(rowsOf(spread), (Rows{{1, 2}, {1, 2}}));
}

TEST(SignalTest, ArithmeticAndSectionsWorkRowByRow)
{
    Signal32 const a = makeSignal({{1, 2, 3, 4}, {-1, -2, -3, -4}});
    Signal32 const b = makeSignal({{2, 2, 0.5f, 0}, {3, 1, 1, 1}, {9, 9, 9, 9}});

    // b has three channels; the results keep a's two, and b's third row is unused.
    EXPECT_EQ(rowsOf(a * b), (Rows{{2, 4, 1.5f, 0}, {-3, -2, -3, -4}}));
    EXPECT_EQ(rowsOf(a + b), (Rows{{3, 4, 3.5f, 4}, {2, -1, -2, -3}}));
    EXPECT_EQ(rowsOf(a * -2.0f), (Rows{{-2, -4, -6, -8}, {2, 4, 6, 8}}));
    // extractSection(start, length) takes samples 1 and 2 of each row; a zero-length section at
    // the end is allowed.
    EXPECT_EQ(rowsOf(a.extractSection(1, 2)), (Rows{{2, 3}, {-2, -3}}));
    EXPECT_EQ(a.extractSection(4, 0).length, 0);

    // The results are new storage: a stays as it was.
    EXPECT_EQ(rowsOf(a), (Rows{{1, 2, 3, 4}, {-1, -2, -3, -4}}));
}

TEST(SignalTest, ChannelPointerTableIsFilledOncePerStorage)
{
    Signal64 signal(3, 10);
    // The first call fills a table in the storage, one row pointer per channel; later calls return
    // the same table.
    double** table = signal.getChannelPointers();
    ASSERT_NE(table, nullptr);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(table[c], signal.data->buffer + c * signal.data->stride);
    EXPECT_EQ(signal.getChannelPointers(), table);

    Signal64 copy = signal;
    EXPECT_EQ(copy.data->channelPointers.size(), 3u); // shared with the storage
    // On a copy that shares storage, the call gives the copy its own storage and a table for the
    // new buffer, while the original keeps its table.
    double** copyTable = copy.getChannelPointers();
    EXPECT_NE(copy.data, signal.data);
    EXPECT_NE(copyTable, table);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(copyTable[c], copy.data->buffer + c * copy.data->stride);
    EXPECT_EQ(signal.getChannelPointers(), table);
}

} // namespace
} // namespace quorv
