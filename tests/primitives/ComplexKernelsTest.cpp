#include "primitives/Primitives.h"
#include "support/AwkwardValues.h"
#include "support/GuardedBuffer.h"
#include "support/InstructionSetPaths.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <span>
#include <random>
#include <vector>

namespace {

Ipp32fc plainProduct(Ipp32fc a, Ipp32fc b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Parts with zeros of both signs, infinities, NaNs, huge and tiny values mixed in.
std::vector<Ipp32fc> values(int n, std::mt19937& generator)
{
    std::vector<float> const parts = quorv::testing::awkwardValues(2 * static_cast<std::size_t>(n), generator, 8);
    std::vector<Ipp32fc> v(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = {parts[2 * i], parts[2 * i + 1]};
    return v;
}

bool sameBits(std::span<Ipp32fc const> a, std::span<Ipp32fc const> b)
{
    auto const floats = [](std::span<Ipp32fc const> v) {
        return std::span<float const>(reinterpret_cast<float const*>(v.data()), 2 * v.size());
    };
    return quorv::testing::firstDifference(floats(a), floats(b)) < 0;
}

// Every length up to a few vectors of the widest path, so that every remainder is reached, and
// in place as well as into another buffer. Every buffer ends where its memory does (see
// support/GuardedBuffer.h), so that a product that reads or writes past the last value fails.
TEST(ComplexKernelsTest, ProductsMatchPlainLoopsBitForBitOnEveryPath)
{
    using Buffer = quorv::testing::GuardedBuffer<Ipp32fc>;
    quorv::testing::forEachPath([](quorv::isa::Path) {
        for (int n = 0; n <= 70; ++n) {
            std::mt19937 generator(1u + static_cast<unsigned>(n));
            Buffer const a(values(n, generator));
            Buffer const b(values(n, generator));
            Ipp32fc const c = values(1, generator)[0];
            std::vector<Ipp32fc> expected(a.size()), expectedConstant(a.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                expected[i] = plainProduct(a[i], b[i]);
                expectedConstant[i] = plainProduct(a[i], c);
            }

            Buffer dst(a.size());
            ASSERT_EQ(ippsMul_32fc(a.data(), b.data(), dst.data(), n), ippStsNoErr);
            EXPECT_TRUE(sameBits(dst, expected)) << "n = " << n;
            Buffer inPlace(a);
            ASSERT_EQ(ippsMul_32fc(inPlace.data(), b.data(), inPlace.data(), n), ippStsNoErr);
            EXPECT_TRUE(sameBits(inPlace, expected)) << "in place, n = " << n;

            ASSERT_EQ(ippsMulC_32fc(a.data(), c, dst.data(), n), ippStsNoErr);
            EXPECT_TRUE(sameBits(dst, expectedConstant)) << "constant, n = " << n;
            inPlace.assign(a);
            ASSERT_EQ(ippsMulC_32fc(inPlace.data(), c, inPlace.data(), n), ippStsNoErr);
            EXPECT_TRUE(sameBits(inPlace, expectedConstant)) << "constant in place, n = " << n;
        }
    });
}

} // namespace
