/*
 * Checks the kit's vector primitives against worked values. It covers the argument order of
 * subtraction and division, product accumulation, two-sided clamping with infinities and NaN,
 * reductions, complex arithmetic against std::complex, polar round trips, float/double conversion,
 * strided down-sampling, overlapping moves, warning statuses, status texts and 64-byte-aligned
 * allocation. Complex data lives in std::complex<float> vectors passed through the kit helpers.
 * One table-driven test calls each vector entry point with null pointers and counts 1, 0 and -1.
 */
#include "primitives/Primitives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;

std::vector<float> const kA{1.5f, -2.0f, 4.0f};
std::vector<float> const kB{0.5f, 3.0f, -8.0f};

// Passes a std::complex<float> vector to the kit as Ipp32fc. This relies on std::complex storing
// each value as two floats, real part first.
Ipp32fc const* kit(std::vector<std::complex<float>> const& v)
{
    return reinterpret_cast<Ipp32fc const*>(v.data());
}

// Writable overload, for destinations and in-place calls.
Ipp32fc* kit(std::vector<std::complex<float>>& v)
{
    return reinterpret_cast<Ipp32fc*>(v.data());
}

TEST(KitVectorTest, SubtractionTakesTheSubtrahendFirst)
{
    std::vector<float> acc = kA;
    // The accumulator as first source and destination: acc = b - acc.
    EXPECT_EQ(ippsSub_32f(acc.data(), kB.data(), acc.data(), 3), ippStsNoErr);
    // Worked values: 0.5 - 1.5 = -1, 3 - (-2) = 5, -8 - 4 = -12.
    EXPECT_THAT(acc, ElementsAre(-1.0f, 5.0f, -12.0f));

    std::vector<float> dst(3);
    // The constant is subtracted from the source: 1.5 - 1 = 0.5, -2 - 1 = -3, 4 - 1 = 3.
    EXPECT_EQ(ippsSubC_32f(kA.data(), 1.0f, dst.data(), 3), ippStsNoErr);
    EXPECT_THAT(dst, ElementsAre(0.5f, -3.0f, 3.0f));
}

TEST(KitVectorTest, ProductAccumulation)
{
    std::vector<float> acc{1, 1, 1};
    EXPECT_EQ(ippsAddProduct_32f(kA.data(), kB.data(), acc.data(), 3), ippStsNoErr);
    // acc += a * b per element: 1 + 0.75 = 1.75, 1 - 6 = -5, 1 - 32 = -31.
    EXPECT_THAT(acc, ElementsAre(1.75f, -5.0f, -31.0f));
    // The accumulator may also be a source.
    EXPECT_EQ(ippsAddProduct_32f(acc.data(), acc.data(), acc.data(), 1), ippStsNoErr);
    // With a count of 1 only acc[0] is touched, and it must be read before it is overwritten.
    EXPECT_FLOAT_EQ(acc[0], 1.75f + 1.75f * 1.75f);
}

TEST(KitVectorTest, TwoSidedThresholdClamps)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    std::vector<float> v{-20.0f, -10.0f, 0.5f, 10.0f, 11.0f, inf, -inf, nan};
    // Values below -10 become -10 and values above 10 become 10; -10 and 10 themselves stay. So 11
    // and +inf give 10, while -20 and -inf give -10.
    EXPECT_EQ(ippsThreshold_LTValGTVal_32f(v.data(), v.data(), 8, -10.0f, -10.0f, 10.0f, 10.0f), ippStsNoErr);
    // A NaN is not at or above the lower level: it takes the lower value.
    EXPECT_THAT(v, ElementsAre(-10.0f, -10.0f, 0.5f, 10.0f, 10.0f, 10.0f, -10.0f, -10.0f));
}

TEST(KitVectorTest, Reductions)
{
    float result = 0.0f;
    std::vector<float> const v{3.0f, -4.0f};
    EXPECT_EQ(ippsNorm_L2_32f(v.data(), 2, &result), ippStsNoErr);
    // sqrt(3^2 + (-4)^2) = sqrt(25) = 5.
    EXPECT_FLOAT_EQ(result, 5.0f);
    EXPECT_EQ(ippsSum_32f(kA.data(), 3, &result, ippAlgHintFast), ippStsNoErr);
    // 1.5 - 2 + 4 = 3.5.
    EXPECT_FLOAT_EQ(result, 3.5f);
}

TEST(KitVectorTest, ComplexArithmeticMatchesStdComplex)
{
    std::vector<std::complex<float>> const a{{1, 2}, {-3, 0.5f}, {0, -1}};
    std::vector<std::complex<float>> const b{{0.5f, -1}, {2, 2}, {4, 0}};
    std::vector<std::complex<float>> dst(3);

    // EXPECT_EQ demands exact equality, so each kit product must round exactly as std::complex
    // does for these small operands.
    EXPECT_EQ(ippsMul_32fc(kit(a), kit(b), kit(dst), 3), ippStsNoErr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dst[i], a[i] * b[i]) << i;

    std::vector<std::complex<float>> acc = b;
    // The second source is also the destination, so the sum is taken in place.
    EXPECT_EQ(ippsAdd_32fc(kit(a), kit(acc), kit(acc), 3), ippStsNoErr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(acc[i], a[i] + b[i]) << i;

    std::vector<std::complex<float>> scaled = a;
    // A real constant of 0.5 scales both parts of each value, in place.
    EXPECT_EQ(ippsMulC_32fc(kit(scaled), Ipp32fc{0.5f, 0.0f}, kit(scaled), 3), ippStsNoErr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scaled[i], a[i] * 0.5f) << i;
}

TEST(KitVectorTest, PolarRoundTrip)
{
    std::vector<std::complex<float>> const z{{3, 4}, {-1, 0}, {0, -2}, {0, 0}};
    std::vector<float> magnitude(4), phase(4);
    EXPECT_EQ(ippsMagnitude_32fc(kit(z), magnitude.data(), 4), ippStsNoErr);
    EXPECT_EQ(ippsPhase_32fc(kit(z), phase.data(), 4), ippStsNoErr);
    // |3+4i| = 5, |-1| = 1, |-2i| = 2, |0| = 0.
    EXPECT_THAT(magnitude, ElementsAre(5.0f, 1.0f, 2.0f, 0.0f));
    // The phase follows atan2: -1 lies at +pi, not -pi, and -2i at -pi/2. The zero value gets
    // exactly 0.
    EXPECT_FLOAT_EQ(phase[1], std::numbers::pi_v<float>);
    EXPECT_FLOAT_EQ(phase[2], -std::numbers::pi_v<float> / 2);
    EXPECT_EQ(phase[3], 0.0f);

    std::vector<std::complex<float>> back(4);
    // Back to Cartesian form within 1e-6 per part. For example, magnitude 5 at phase atan2(4, 3)
    // gives 3 and 4 again.
    EXPECT_EQ(ippsPolarToCart_32fc(magnitude.data(), phase.data(), kit(back), 4), ippStsNoErr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(back[i].real(), z[i].real(), 1e-6) << i;
        EXPECT_NEAR(back[i].imag(), z[i].imag(), 1e-6) << i;
    }
}

TEST(KitVectorTest, ConversionsWidenExactlyAndRoundToNearest)
{
    std::vector<float> const f{0.1f, -3.0f};
    std::vector<double> d(2);
    EXPECT_EQ(ippsConvert_32f64f(f.data(), d.data(), 2), ippStsNoErr);
    // Widening is exact, so d[0] is the float nearest 0.1 carried over unchanged, not the double
    // 0.1.
    EXPECT_EQ(d[0], static_cast<double>(0.1f));
    EXPECT_EQ(d[1], -3.0);

    std::vector<double> const wide{0.1, 1.0 + 1e-12};
    std::vector<float> narrow(2);
    EXPECT_EQ(ippsConvert_64f32f(wide.data(), narrow.data(), 2), ippStsNoErr);
    // Narrowing rounds to nearest. 1 + 1e-12 is far inside half a float step at 1 (about 6e-8), so
    // it becomes exactly 1.0f.
    EXPECT_EQ(narrow[0], 0.1f);
    EXPECT_EQ(narrow[1], 1.0f);
}

TEST(KitVectorTest, SampleDownPicksEveryFactorthSample)
{
    // Channel 1 of three interleaved channels, four frames.
    std::vector<float> const interleaved{0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32};
    std::vector<float> dst(4, -1.0f);
    int length = 0;
    int phase = 0;
    // The source starts at channel 1's first sample, and 3 * 3 + 1 = 10 samples reach index 9,
    // which is value 31. Factor 3 at phase 0 picks offsets 0, 3, 6 and 9, so 10 samples give 4
    // outputs: 1, 11, 21, 31.
    EXPECT_EQ(ippsSampleDown_32f(interleaved.data() + 1, 3 * 3 + 1, dst.data(), &length, 3, &phase), ippStsNoErr);
    EXPECT_EQ(length, 4);
    EXPECT_THAT(dst, ElementsAre(1, 11, 21, 31));

    // A one-sample source, with the phase that the previous call left, gives one output.
    EXPECT_EQ(ippsSampleDown_32f(interleaved.data(), 1, dst.data(), &length, 3, &phase), ippStsNoErr);
    EXPECT_EQ(length, 1);
}

TEST(KitVectorTest, MoveIsOverlapSafeInBothDirections)
{
    std::vector<Ipp8u> bytes{1, 2, 3, 4, 5, 6};
    // Moving to a higher overlapping address must copy as if through a temporary: bytes 2 to 5
    // receive the original 1, 2, 3, 4.
    EXPECT_EQ(ippsMove_8u(bytes.data(), bytes.data() + 2, 4), ippStsNoErr);
    EXPECT_THAT(bytes, ElementsAre(1, 2, 1, 2, 3, 4));
    // Moving down by one overlaps the other way: bytes 0 to 4 take 2, 1, 2, 3, 4, and the last
    // byte keeps its 4.
    EXPECT_EQ(ippsMove_8u(bytes.data() + 1, bytes.data(), 5), ippStsNoErr);
    EXPECT_THAT(bytes, ElementsAre(2, 1, 2, 3, 4, 4));
}

TEST(KitVectorTest, WarningsArePositive)
{
    std::vector<float> dst(2);
    std::vector<float> const divisor{0, 1}, dividend{1, 1};
    // The divisor is the first source. A zero in it gives a positive status, a warning rather than
    // an error, and the other elements are still divided.
    EXPECT_GT(ippsDiv_32f(divisor.data(), dividend.data(), dst.data(), 2), 0);
    EXPECT_EQ(ippsDiv_32f(dividend.data(), dividend.data(), dst.data(), 2), ippStsNoErr);
    // The zero divisor is seen even when its quotient overwrites it.
    std::vector<float> inPlace = divisor;
    EXPECT_EQ(ippsDiv_32f(inPlace.data(), dividend.data(), inPlace.data(), 2), ippStsDivByZero);
    // 1 / 0 gives +infinity and 1 / 1 gives 1, written over the divisors.
    EXPECT_THAT(inPlace, ElementsAre(std::numeric_limits<float>::infinity(), 1.0f));
    std::vector<float> const zero{0}, negative{-1};
    // A zero or negative logarithm argument is also only a warning.
    EXPECT_GT(ippsLn_32f(zero.data(), dst.data(), 1), 0);
    EXPECT_GT(ippsLn_32f(negative.data(), dst.data(), 1), 0);
}

// Every kit call that reads or writes vectors: a null pointer with a count of 1 is the one error,
// and a count below 1 is not looked at.
TEST(KitVectorTest, NullPointersAreTheOneError)
{
    float f = 0;
    double d = 0;
    Ipp32fc c{};
    int i = 0;
    struct Case {
        char const* name;
        std::function<IppStatus(int)> call; // all pointers null, the given count
    };
    float* nf = nullptr;
    double* nd = nullptr;
    Ipp32fc* nc = nullptr;
    // For each entry point, each of its vector pointers is null, and scalar outputs that are not
    // under test point at the locals above. DotProd appears twice, so that the null result pointer
    // alone is also checked.
    std::vector<Case> const cases = {
        {"Move", [&](int n) { return ippsMove_8u(nullptr, nullptr, n); }},
        {"Add", [&](int n) { return ippsAdd_32f(nf, nf, nf, n); }},
        {"Sub", [&](int n) { return ippsSub_32f(nf, nf, nf, n); }},
        {"Mul", [&](int n) { return ippsMul_32f(nf, nf, nf, n); }},
        {"Div", [&](int n) { return ippsDiv_32f(nf, nf, nf, n); }},
        {"AddC", [&](int n) { return ippsAddC_32f(nf, 1, nf, n); }},
        {"SubC", [&](int n) { return ippsSubC_32f(nf, 1, nf, n); }},
        {"MulC", [&](int n) { return ippsMulC_32f(nf, 1, nf, n); }},
        {"AddProductC", [&](int n) { return ippsAddProductC_32f(nf, 1, nf, n); }},
        {"AddProduct", [&](int n) { return ippsAddProduct_32f(nf, nf, nf, n); }},
        {"Set", [&](int n) { return ippsSet_32f(1, nf, n); }},
        {"Zero", [&](int n) { return ippsZero_32f(nf, n); }},
        {"Exp", [&](int n) { return ippsExp_32f(nf, nf, n); }},
        {"Ln", [&](int n) { return ippsLn_32f(nf, nf, n); }},
        {"LTVal", [&](int n) { return ippsThreshold_LTVal_32f(nf, nf, n, 0, 0); }},
        {"GTVal", [&](int n) { return ippsThreshold_GTVal_32f(nf, nf, n, 0, 0); }},
        {"LTValGTVal", [&](int n) { return ippsThreshold_LTValGTVal_32f(nf, nf, n, 0, 0, 1, 1); }},
        {"DotProd32", [&](int n) { return ippsDotProd_32f(nf, nf, n, &f); }},
        {"DotProd32 result", [&](int n) { return ippsDotProd_32f(&f, &f, n, nf); }},
        {"DotProd64", [&](int n) { return ippsDotProd_64f(nd, nd, n, &d); }},
        {"Norm", [&](int n) { return ippsNorm_L2_32f(nf, n, &f); }},
        {"Sum", [&](int n) { return ippsSum_32f(nf, n, &f, ippAlgHintFast); }},
        {"Add32fc", [&](int n) { return ippsAdd_32fc(nc, nc, nc, n); }},
        {"Mul32fc", [&](int n) { return ippsMul_32fc(nc, nc, nc, n); }},
        {"MulC32fc", [&](int n) { return ippsMulC_32fc(nc, c, nc, n); }},
        {"Magnitude", [&](int n) { return ippsMagnitude_32fc(nc, nf, n); }},
        {"Phase", [&](int n) { return ippsPhase_32fc(nc, nf, n); }},
        {"PolarToCart", [&](int n) { return ippsPolarToCart_32fc(nf, nf, nc, n); }},
        {"Convert32f64f", [&](int n) { return ippsConvert_32f64f(nf, nd, n); }},
        {"Convert64f32f", [&](int n) { return ippsConvert_64f32f(nd, nf, n); }},
        {"SampleDown", [&](int n) { return ippsSampleDown_32f(nf, n, nf, &i, 1, &i); }},
    };
    // SCOPED_TRACE names the failing entry point in the message, since all cases share the same
    // three checks.
    for (Case const& kase : cases) {
        SCOPED_TRACE(kase.name);
        EXPECT_EQ(kase.call(1), ippStsNullPtrErr);
        EXPECT_EQ(kase.call(0), ippStsNoErr);
        EXPECT_EQ(kase.call(-1), ippStsNoErr);
    }
}

TEST(KitCoreTest, StatusTexts)
{
    EXPECT_STREQ(ippGetStatusString(ippStsNullPtrErr), "ippStsNullPtrErr: Null pointer error");
    // Unknown codes on both sides of the known range map to one fixed text.
    EXPECT_STREQ(ippGetStatusString(-9999), "ippStsUnknownStatusCodeErr: Unknown status code");
    EXPECT_STREQ(ippGetStatusString(12345), "ippStsUnknownStatusCodeErr: Unknown status code");
    // Every named status has a text of the form "name: description".
    for (IppStatus status : {ippStsNullPtrErr, ippStsFftOrderErr, ippStsNoErr, ippStsDivByZero, ippStsLnZeroArg,
                             ippStsLnNegArg}) {
        std::string const text = ippGetStatusString(status);
        // rfind with position 0 only matches at the start, so this checks that the text begins
        // with "ippSts".
        EXPECT_EQ(text.rfind("ippSts", 0), 0u) << text;
        EXPECT_NE(text.find(": "), std::string::npos) << text;
        EXPECT_NE(text, "ippStsUnknownStatusCodeErr: Unknown status code");
    }
}

TEST(KitCoreTest, AllocationIsAlignedTo64Bytes)
{
    // Lengths on both sides of 64 and of a 4096-byte page. Each pointer must still be aligned even
    // when the length is not a multiple of 64.
    for (int length : {1, 3, 63, 64, 65, 1000, 4096 + 1}) {
        void* p = ippMalloc(length);
        ASSERT_NE(p, nullptr) << length;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u) << length;
        std::memset(p, 0xab, static_cast<std::size_t>(length)); // the whole block is usable
        ippFree(p);
    }
    // Zero and negative sizes give null, not a block.
    EXPECT_EQ(ippMalloc(0), nullptr);
    EXPECT_EQ(ippMalloc(-5), nullptr);
    // Both free functions accept null without effect.
    ippFree(nullptr);
    ippsFree(nullptr);
}

} // namespace
