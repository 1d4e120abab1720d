#include "primitives/AddressSanitizer.h"
#include "primitives/Primitives.h"
#include "support/AwkwardValues.h"
#include "support/FloatModes.h"
#include "support/GuardedBuffer.h"
#include "support/InstructionSetPaths.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

// The exponential against e^x in double precision, which is exact to far below a float's last
// place: every float input in the release build (spread over threads), a sample of them under the
// sanitizers, whose builds are too slow for the whole set.

namespace {

#if defined(QUORV_ADDRESS_SANITIZER)
constexpr std::uint32_t scanStride = 997;
#else
constexpr std::uint32_t scanStride = 1;
#endif

constexpr float inf = std::numeric_limits<float>::infinity();

// e^x, exact to about 2^-52 relatively: for |x| below 2^-26 the terms after 1 + x lie far below
// that, and the library exponential needs no call for them.
double exact(float x)
{
    double const wide = x;
    return std::fabs(wide) < 0x1p-26 ? 1.0 + wide : std::exp(wide);
}

// |result - exact| in units in the last place of the exact value: the spacing of floats in the
// binade that holds it (2^-149 below the normal range, where floats are evenly spaced), so that
// the error is below 1 exactly when the result is one of the two floats around the exact value.
// Above the largest float, infinity counts as exact and the spacing stays that of the last binade.
// With flush-to-zero, zero stands for every value below the normal range. NaN for a result that
// no rule allows.
double ulpError(float result, double exact, bool flush)
{
    if (std::isnan(exact))
        return std::isnan(result) ? 0.0 : NAN;
    if (exact > FLT_MAX && result == inf)
        return 0.0;
    if (!std::isfinite(result) || std::signbit(result))
        return NAN;
    if (flush) {
        if (result != 0.0f && result < FLT_MIN)
            return NAN; // a denormal where the thread flushes them
        if (result == 0.0f && exact < FLT_MIN)
            return 0.0;
    }
    // 2^(e - 23) for the binade [2^e, 2^(e + 1)) of the exact value, built in the exponent bits.
    int const binade = static_cast<int>(std::bit_cast<std::uint64_t>(exact) >> 52) - 1023;
    int const spacingExponent = std::clamp(binade - 23, -149, 104);
    double const spacing = std::bit_cast<double>(static_cast<std::uint64_t>(spacingExponent + 1023) << 52);
    return std::fabs(static_cast<double>(result) - exact) / spacing;
}

struct Scan {
    double worst = 0.0;
    float worstInput = 0.0f;
    std::uint64_t checked = 0;
    std::uint64_t failures = 0;
    float firstFailure = 0.0f;

    void merge(Scan const& other)
    {
        if (other.worst > worst) {
            worst = other.worst;
            worstInput = other.worstInput;
        }
        if (failures == 0 && other.failures > 0)
            firstFailure = other.firstFailure;
        checked += other.checked;
        failures += other.failures;
    }
};

// Every stride-th bit pattern from first to last (inclusive), in blocks through the kit function,
// on as many threads as the machine has, each with the given modes. A short last block sits at
// the end of the buffers, as the full ones do (see support/GuardedBuffer.h).
Scan scanBits(std::uint32_t first, std::uint32_t last, std::uint32_t stride, bool flush)
{
    std::uint64_t const count = (static_cast<std::uint64_t>(last) - first) / stride + 1;
    constexpr std::uint64_t block = 4096;
    std::uint64_t const blocks = (count + block - 1) / block;
    std::atomic<std::uint64_t> next{0};
    std::mutex merging;
    Scan total;
    auto worker = [&] {
        quorv::testing::ScopedFloatModes const modes(flush);
        Scan mine;
        quorv::testing::GuardedBuffer<float> inBuffer(block), outBuffer(block);
        for (std::uint64_t b = next++; b < blocks; b = next++) {
            std::uint64_t const begin = b * block;
            int const n = static_cast<int>(std::min(block, count - begin));
            float* const in = inBuffer.last(static_cast<std::size_t>(n));
            float* const out = outBuffer.last(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                in[i] = std::bit_cast<float>(static_cast<std::uint32_t>(first + (begin + i) * stride));
            ASSERT_EQ(ippsExp_32f(in, out, n), ippStsNoErr);
            for (int i = 0; i < n; ++i) {
                // With denormals-are-zero a denormal input is zero to the kernel.
                float const x = flush && std::fabs(in[i]) < FLT_MIN ? 0.0f : in[i];
                double const error = ulpError(out[i], exact(x), flush);
                if (!(error <= 1.0)) {
                    if (mine.failures++ == 0)
                        mine.firstFailure = in[i];
                } else if (error > mine.worst) {
                    mine.worst = error;
                    mine.worstInput = in[i];
                }
            }
            mine.checked += static_cast<std::uint64_t>(n);
        }
        std::lock_guard lock(merging);
        total.merge(mine);
    };
    std::vector<std::thread> threads(std::max(2u, std::thread::hardware_concurrency()));
    for (std::thread& thread : threads)
        thread = std::thread(worker);
    for (std::thread& thread : threads)
        thread.join();
    return total;
}

void expectWithinOneUlp(Scan const& scan, std::uint64_t expectedCount)
{
    EXPECT_EQ(scan.checked, expectedCount);
    EXPECT_EQ(scan.failures, 0u) << "first failing input " << scan.firstFailure << " (0x" << std::hex
                                 << std::bit_cast<std::uint32_t>(scan.firstFailure) << ")";
    std::printf("    %llu inputs, largest error %.4f ulp at x = %.9g\n",
                static_cast<unsigned long long>(scan.checked), scan.worst, static_cast<double>(scan.worstInput));
}

// On every path, with the library's modes, every float whose e^x is neither 1 nor beyond the
// float range by far (2^-27 <= |x| < 128; every stride-th under the sanitizers), and a sample of
// all the others, NaNs and infinities included: within one unit in the last place, +infinity from
// about 88.72, zero for results below the normal range, NaN for NaN.
TEST(ExpKernelsTest, EveryFloatIsWithinOneUnitInTheLastPlace)
{
    quorv::testing::forEachPath([](quorv::isa::Path) {
        std::uint32_t const from = std::bit_cast<std::uint32_t>(0x1p-27f);
        std::uint32_t const to = std::bit_cast<std::uint32_t>(128.0f) - 1;
        std::uint32_t const sign = 0x80000000u;
        for (std::uint32_t const s : {0u, sign}) {
            SCOPED_TRACE(s == 0 ? "positive" : "negative");
            expectWithinOneUlp(scanBits(s | from, s | to, scanStride, true), (to - from) / scanStride + 1);
        }
        std::uint32_t const sampleStride = 257 * scanStride;
        expectWithinOneUlp(scanBits(0, 0xffffffffu, sampleStride, true), 0xffffffffu / sampleStride + 1);
    });
}

// Without flush-to-zero the results below the normal range (x from about -103.97 to -87.34) are
// denormals, still within one unit in the last place (2^-149 there); denormal inputs give 1.
TEST(ExpKernelsTest, GradualUnderflowWithoutFlushToZero)
{
    std::uint32_t const from = std::bit_cast<std::uint32_t>(-87.0f);
    std::uint32_t const to = std::bit_cast<std::uint32_t>(-105.0f);
    expectWithinOneUlp(scanBits(from, to, 1, false), to - from + 1);
    std::uint32_t const largestDenormal = std::bit_cast<std::uint32_t>(FLT_MIN) - 1;
    expectWithinOneUlp(scanBits(1, largestDenormal, 4093, false), (largestDenormal - 1) / 4093 + 1);

    quorv::testing::ScopedFloatModes const modes(false);
    float const in[] = {-100.0f, FLT_TRUE_MIN, -FLT_TRUE_MIN};
    float out[3] = {};
    ippsExp_32f(in, out, 3);
    EXPECT_GT(out[0], 0.0f);
    EXPECT_LT(out[0], FLT_MIN);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 1.0f);
}

TEST(ExpKernelsTest, EdgeValues)
{
    float const largestFinite = std::nextafter(88.72284f, 0.0f); // e^x just below FLT_MAX
    struct Case {
        float in;
        float out;
    };
    Case const cases[] = {{0.0f, 1.0f},     {-0.0f, 1.0f},          {inf, inf},     {-inf, 0.0f},
                          {88.72284f, inf}, {89.0f, inf},           {1e30f, inf},   {-104.0f, 0.0f},
                          {-1e30f, 0.0f},   {FLT_MAX, inf},         {-FLT_MAX, 0.0f}};
    quorv::testing::ScopedFloatModes const modes(true);
    for (Case const& c : cases) {
        float out = -1.0f;
        ippsExp_32f(&c.in, &out, 1);
        EXPECT_TRUE(quorv::testing::sameBits(out, c.out)) << "e^" << c.in << " gave " << out;
    }
    float out = 0.0f;
    ippsExp_32f(&largestFinite, &out, 1);
    EXPECT_TRUE(std::isfinite(out));
    EXPECT_GT(out, 3.4e38f);
    float const nans[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::signaling_NaN()};
    for (float nan : nans) {
        ippsExp_32f(&nan, &out, 1);
        EXPECT_TRUE(std::isnan(out));
    }
}

// The same bits from every path, for every length up to a few vectors of the widest (so every
// remainder), in place as well as into another buffer, and for a sample of the whole float range.
// Every buffer ends where its memory does (see support/GuardedBuffer.h).
TEST(ExpKernelsTest, EveryPathGivesTheSameBits)
{
    std::mt19937 generator(10u);
    std::vector<std::vector<float>> inputs;
    for (std::size_t n = 0; n <= 70; ++n)
        inputs.push_back(quorv::testing::valuesOfEveryKind(n, generator));
    std::vector<float> sample;
    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 4099 * scanStride)
        sample.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    inputs.push_back(sample);

    auto const run = [](std::vector<float> const& values, bool inPlace) {
        int const n = static_cast<int>(values.size());
        quorv::testing::GuardedBuffer<float> out(values);
        if (inPlace) {
            EXPECT_EQ(ippsExp_32f(out.data(), out.data(), n), ippStsNoErr);
        } else {
            quorv::testing::GuardedBuffer<float> const in(values);
            std::fill(out.begin(), out.end(), -1.0f);
            EXPECT_EQ(ippsExp_32f(in.data(), out.data(), n), ippStsNoErr);
        }
        return out.values();
    };
    std::vector<std::vector<float>> expected;
    {
        quorv::testing::ScopedPath const baseline(quorv::isa::Path::baseline);
        for (auto const& in : inputs)
            expected.push_back(run(in, false));
    }
    quorv::testing::forEachPath([&](quorv::isa::Path) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            for (bool const inPlace : {false, true}) {
                std::ptrdiff_t const at = quorv::testing::firstDifference(run(inputs[i], inPlace), expected[i]);
                EXPECT_LT(at, 0) << "n = " << inputs[i].size() << (inPlace ? " in place" : "") << ", x = "
                                 << inputs[i][static_cast<std::size_t>(std::max<std::ptrdiff_t>(at, 0))];
            }
        }
    });
}

} // namespace
