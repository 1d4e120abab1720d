/*
 * Checks the vo wrappers over IPP vector functions: counts below one, null pointers, the error
 * text checkStatus raises, operand order, IEEE special values, clamping, a destination that is
 * also a source, and overlapping copies. kMembers gives every member the one signature (a, b, dst,
 * n), so the count and null-pointer tests loop over all of them; members that take fewer pointers
 * ignore the rest. Expected values are exact where the inputs make them exact, and checked with
 * tolerances elsewhere.
 */
#include "signal/VectorOperations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace quorv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Quiet NaN and infinity, used to build inputs and expected results.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every member, called with the pointers and count given; dot products' results are dropped.
struct Member {
    char const* name;
    // Takes (a, b, dst, n); each lambda forwards only the pointers its member uses and fixes any
    // constant.
    std::function<void(float*, float*, float*, int)> call;
};

std::vector<Member> const kMembers = {
    {"copy", [](float* a, float*, float* d, int n) { vo::copy<float>(a, d, n); }},
    {"add", [](float* a, float* b, float* d, int n) { vo::add(a, b, d, n); }},
    {"multiply", [](float* a, float* b, float* d, int n) { vo::multiply(a, b, d, n); }},
    {"divide", [](float* a, float* b, float* d, int n) { vo::divide(a, b, d, n); }},
    {"constantMultiply", [](float* a, float*, float* d, int n) { vo::constantMultiply(a, 3.0f, d, n); }},
    {"constantMultiplyAndAdd", [](float* a, float*, float* d, int n) { vo::constantMultiplyAndAdd(a, 3.0f, d, n); }},
    {"constantAdd", [](float* a, float*, float* d, int n) { vo::constantAdd(a, 1.0f, d, n); }},
    {"setToValue", [](float*, float*, float* d, int n) { vo::setToValue(2.5f, d, n); }},
    {"setToZero", [](float*, float*, float* d, int n) { vo::setToZero(d, n); }},
    {"exp", [](float* a, float*, float* d, int n) { vo::exp(a, d, n); }},
    {"ln", [](float* a, float*, float* d, int n) { vo::ln(a, d, n); }},
    {"lowerBound", [](float* a, float*, float* d, int n) { vo::lowerBound(a, d, 0.5f, n); }},
    {"upperBound", [](float* a, float*, float* d, int n) { vo::upperBound(a, d, 0.5f, n); }},
    {"dotProduct", [](float* a, float* b, float*, int n) { (void)vo::dotProduct(a, b, n); }},
    {"dotProduct64",
     [](float* a, float* b, float*, int n) {
         // Same values in double; a null source stays null.
         std::vector<double> da, db;
         // The copies are made only for positive counts, so a count of zero or less never reads
         // from a or b.
         if (a && n > 0)
             da.assign(a, a + n);
         if (b && n > 0)
             db.assign(b, b + n);
         (void)vo::dotProduct(a ? da.data() : nullptr, b ? db.data() : nullptr, n);
     }},
};

TEST(VectorOperationsTest, CountBelowOneTouchesNothingEvenWithNullPointers)
{
    for (Member const& member : kMembers) {
        // Zero and negative counts must return before any pointer is checked or written, so null
        // pointers raise nothing and dst keeps 7, 8.
        for (int n : {0, -1, -100}) {
            SCOPED_TRACE(std::string(member.name) + " n=" + std::to_string(n));
            std::vector<float> a{1, 2}, b{3, 4}, dst{7, 8};
            EXPECT_NO_THROW(member.call(a.data(), b.data(), dst.data(), n));
            EXPECT_THAT(dst, ElementsAre(7, 8));
            EXPECT_NO_THROW(member.call(nullptr, nullptr, nullptr, n));
        }
    }
    // With no elements, both dot products give zero.
    EXPECT_EQ(vo::dotProduct(static_cast<float const*>(nullptr), nullptr, 0), 0.0f);
    EXPECT_EQ(vo::dotProduct(static_cast<double const*>(nullptr), nullptr, -3), 0.0);
}

TEST(VectorOperationsTest, NullPointerWithPositiveCountRaisesTheKitErrorText)
{
    for (Member const& member : kMembers) {
        SCOPED_TRACE(member.name);
        try {
            // A count of one with null pointers raises a runtime_error whose text joins the
            // prefix, the IPP status name and its message.
            member.call(nullptr, nullptr, nullptr, 1);
            ADD_FAILURE() << "no error raised";
        } catch (std::runtime_error const& error) {
            EXPECT_STREQ(error.what(), "IPP exception: ippStsNullPtrErr: Null pointer error");
        }
    }
}

TEST(VectorOperationsTest, CheckStatusRaisesOnlyForNegativeStatuses)
{
    // A warning status such as ippStsDivByZero passes; only negative codes raise, and a code the
    // kit does not know is reported as unknown.
    EXPECT_NO_THROW(vo::checkStatus(ippStsNoErr));
    EXPECT_NO_THROW(vo::checkStatus(ippStsDivByZero));
    try {
        vo::checkStatus(-12345);
        ADD_FAILURE() << "no error raised";
    } catch (std::runtime_error const& error) {
        EXPECT_STREQ(error.what(), "IPP exception: ippStsUnknownStatusCodeErr: Unknown status code");
    }
}

TEST(VectorOperationsTest, ResultsFollowTheKitOperandOrder)
{
    std::vector<float> const a{2, 4, -1}, b{6, 8, 3};
    std::vector<float> dst(3);

    // divide takes the divisor first, so dst = b / a: 6/2 = 3, 8/4 = 2, 3/-1 = -3.
    vo::divide(a.data(), b.data(), dst.data(), 3);
    EXPECT_THAT(dst, ElementsAre(3, 2, -3)); // b / a

    vo::add(a.data(), b.data(), dst.data(), 3);
    EXPECT_THAT(dst, ElementsAre(8, 12, 2));

    vo::multiply(a.data(), b.data(), dst.data(), 3);
    EXPECT_THAT(dst, ElementsAre(12, 32, -3));

    vo::constantMultiply(a.data(), -0.5f, dst.data(), 3);
    EXPECT_THAT(dst, ElementsAre(-1, -2, 0.5f));

    vo::constantAdd(a.data(), 1.0f, dst.data(), 3);
    EXPECT_THAT(dst, ElementsAre(3, 5, 0));

    std::vector<float> acc{5};
    // constantMultiplyAndAdd accumulates into dst: 5 + 1·2 = 7. The temporary source lives until
    // the end of the full expression.
    vo::constantMultiplyAndAdd(std::vector<float>{1}.data(), 2.0f, acc.data(), 1);
    EXPECT_THAT(acc, ElementsAre(7));

    vo::setToValue(1.5f, dst.data(), 2);
    EXPECT_THAT(dst, ElementsAre(1.5f, 1.5f, 0)); // only n elements written
    vo::setToZero(dst.data(), 3);
    EXPECT_THAT(dst, ElementsAre(0, 0, 0));

    // 2·6 + 4·8 + (-1)·3 = 41.
    EXPECT_FLOAT_EQ(vo::dotProduct(a.data(), b.data(), 3), 12 + 32 - 3);
    std::vector<double> const da{0.5, 1e-20, 3}, db{4, 1e20, -1};
    // 0.5·4 + 1e-20·1e20 + 3·(-1) = 2 + 1 - 3 = 0.
    EXPECT_DOUBLE_EQ(vo::dotProduct(da.data(), db.data(), 3), 2 + 1 - 3);
}

TEST(VectorOperationsTest, SpecialValuesAreWarningsNotErrors)
{
    // Dividend over divisor: 1/0 = inf, -1/0 = -inf, 0/0 = NaN, 1/2 = 0.5; division by zero is a
    // warning, so nothing is thrown.
    std::vector<float> const divisor{0, 0, 0, 2}, dividend{1, -1, 0, 1};
    std::vector<float> dst(4);
    EXPECT_NO_THROW(vo::divide(divisor.data(), dividend.data(), dst.data(), 4));
    EXPECT_EQ(dst[0], kInf);
    EXPECT_EQ(dst[1], -kInf);
    EXPECT_TRUE(std::isnan(dst[2]));
    EXPECT_EQ(dst[3], 0.5f);

    std::vector<float> const args{0, -1, 1};
    // ln of 0 is -inf and ln of -1 is NaN, again warnings; ln 1 is exactly 0.
    EXPECT_NO_THROW(vo::ln(args.data(), dst.data(), 3));
    EXPECT_EQ(dst[0], -kInf);
    EXPECT_TRUE(std::isnan(dst[1]));
    EXPECT_EQ(dst[2], 0.0f);

    std::vector<float> const exps{0, 1, -kInf};
    // exp(0) is exactly 1 and exp(-inf) exactly 0.
    vo::exp(exps.data(), dst.data(), 3);
    EXPECT_EQ(dst[0], 1.0f);
    EXPECT_NEAR(dst[1], 2.7182817f, 1e-6);
    EXPECT_EQ(dst[2], 0.0f);
}

TEST(VectorOperationsTest, BoundsReplaceWithTheLevel)
{
    std::vector<float> const src{-3, 2, kNaN, 0};
    std::vector<float> dst(4);
    // lowerBound raises values below the level to it: -3 becomes 0, 2 and 0 stay, and NaN also
    // becomes the level.
    vo::lowerBound(src.data(), dst.data(), 0.0f, 4);
    EXPECT_THAT(dst, ElementsAre(0, 2, 0, 0)); // NaN is not at or above the level

    // upperBound lowers values above the level to it; what it does with NaN is not checked.
    vo::upperBound(src.data(), dst.data(), 0.0f, 4);
    EXPECT_EQ(dst[0], -3.0f);
    EXPECT_EQ(dst[1], 0.0f);
    EXPECT_EQ(dst[3], 0.0f);
}

// Every element-wise member gives the same values when its destination is one of its sources.
TEST(VectorOperationsTest, InPlaceUseMatchesSeparateStorage)
{
    using Binary = void (*)(float const*, float const*, float*, int);
    struct Case {
        char const* name;
        std::function<void(float const*, float const*, float*)> call; // (a, b, dst), dst pre-filled
    };
    int const n = 37; // not a multiple of any vector width
    // binary wraps any (a, b, dst, n) member with n fixed; the Binary pointer type selects the
    // float overload of each member.
    auto binary = [n](Binary f) { return [f, n](float const* a, float const* b, float* d) { f(a, b, d, n); }; };
    std::vector<Case> const cases = {
        {"add", binary(vo::add)},
        {"multiply", binary(vo::multiply)},
        {"divide", binary(vo::divide)},
        {"constantMultiply", [n](float const* a, float const*, float* d) { vo::constantMultiply(a, 1.5f, d, n); }},
        {"constantMultiplyAndAdd",
         [n](float const* a, float const*, float* d) { vo::constantMultiplyAndAdd(a, 1.5f, d, n); }},
        {"constantAdd", [n](float const* a, float const*, float* d) { vo::constantAdd(a, 1.0f, d, n); }},
        {"exp", [n](float const* a, float const*, float* d) { vo::exp(a, d, n); }},
        {"ln", [n](float const* a, float const*, float* d) { vo::ln(a, d, n); }},
        {"lowerBound", [n](float const* a, float const*, float* d) { vo::lowerBound(a, d, 1.0f, n); }},
        {"upperBound", [n](float const* a, float const*, float* d) { vo::upperBound(a, d, 1.0f, n); }},
    };
    std::vector<float> a(n), b(n);
    for (int i = 0; i < n; ++i) {
        // a rises from 0.25 to 3.85, so ln is defined and the bound level 1.0 falls inside the
        // range; b stays positive as well.
        a[i] = 0.25f + 0.1f * static_cast<float>(i);
        b[i] = 3.0f - 0.07f * static_cast<float>(i);
    }
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // expected starts as a copy of a because constantMultiplyAndAdd also reads dst; when dst
        // is aliased to a, the separate run must start from the same values.
        std::vector<float> expected = a; // a destination pre-filled like the aliased source
        c.call(a.data(), b.data(), expected.data());

        std::vector<float> aliasFirst = a;
        // Destination aliased to the first source.
        c.call(aliasFirst.data(), b.data(), aliasFirst.data());
        EXPECT_EQ(aliasFirst, expected);

        // For the second source, the reference destination is pre-filled with b for the same
        // reason.
        std::vector<float> expectedB = b;
        c.call(a.data(), b.data(), expectedB.data());
        std::vector<float> aliasSecond = b;
        c.call(a.data(), aliasSecond.data(), aliasSecond.data());
        // Exact equality: the in-place and separate runs must give identical values.
        EXPECT_EQ(aliasSecond, expectedB);
    }
}

TEST(VectorOperationsTest, CopyMovesOverlappingRangesAsThroughATemporary)
{
    std::vector<float> forward{1, 2, 3, 4, 5, 0};
    // Destination one past the source: copied as if through a temporary, giving 1, 1, 2, 3, 4, 5
    // rather than a run of 1s.
    vo::copy(forward.data(), forward.data() + 1, 5);
    EXPECT_THAT(forward, ElementsAre(1, 1, 2, 3, 4, 5));

    std::vector<double> backward{0, 1, 2, 3, 4, 5};
    // Source ahead of the destination: the first four become 2, 3, 4, 5 and the last two are
    // untouched.
    vo::copy(backward.data() + 2, backward.data(), 4);
    EXPECT_THAT(backward, ElementsAre(2, 3, 4, 5, 4, 5));

    std::vector<std::complex<float>> const src{{1, -1}, {2, -2}};
    std::vector<std::complex<float>> dst(3);
    // A complex copy to an offset destination leaves dst[0] at its zero value.
    vo::copy(src.data(), dst.data() + 1, 2);
    EXPECT_THAT(dst, ElementsAre(std::complex<float>(0, 0), std::complex<float>(1, -1), std::complex<float>(2, -2)));
}

} // namespace
} // namespace quorv
