#include "primitives/Primitives.h"
#include "support/FloatModes.h"
#include "support/GuardedBuffer.h"
#include "support/InstructionSetPaths.h"
#include "support/SameBits.h"

#include <kissfft/kiss_fftr.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <vector>


// The real FFT against KissFFT's shared library called directly, whose bits it must give: every
// output value bit for bit, forward and inverse, on every instruction-set path.

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

struct KissFft {
    explicit KissFft(int n)
        : forward(kiss_fftr_alloc(n, 0, nullptr, nullptr)), inverse(kiss_fftr_alloc(n, 1, nullptr, nullptr))
    {
    }
    std::unique_ptr<kiss_fftr_state, FreeDeleter> forward;
    std::unique_ptr<kiss_fftr_state, FreeDeleter> inverse;
};

struct IppDeleter {
    void operator()(Ipp8u* p) const { ippFree(p); }
};

// The library's transform of 2^order points in memory of its own.
class Transform {
public:
    explicit Transform(int order)
    {
        int specSize = 0, initSize = 0, workSize = 0;
        EXPECT_EQ(ippsFFTGetSize_R_32f(order, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, &specSize, &initSize, &workSize),
                  ippStsNoErr);
        memory_.reset(static_cast<Ipp8u*>(ippMalloc(specSize)));
        EXPECT_EQ(ippsFFTInit_R_32f(&spec_, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, memory_.get(), nullptr),
                  ippStsNoErr);
    }

    void forward(float const* src, float* dst) const
    {
        ASSERT_EQ(ippsFFTFwd_RToCCS_32f(src, dst, spec_, nullptr), ippStsNoErr);
    }

    void inverse(float const* src, float* dst) const
    {
        ASSERT_EQ(ippsFFTInv_CCSToR_32f(src, dst, spec_, nullptr), ippStsNoErr);
    }

private:
    std::unique_ptr<Ipp8u, IppDeleter> memory_;
    IppsFFTSpec_R_32f* spec_ = nullptr;
};

enum class Values { uniform, specials, integersAndZeros, signedZeros, impulse };

// Uniform values; or ones with infinities, NaNs, zeros of both signs, denormals and huge values
// mixed in; or small integers and zeros, whose sums cancel exactly, so that the signs of zero
// results (and the order of the operations that give them) show; or only zeros of both signs; or
// one value among negative zeros.
std::vector<float> values(Values kind, std::size_t count, unsigned seed)
{
    float const specials[] = {inf, -inf, nan, -nan, 0.0f, -0.0f, FLT_TRUE_MIN, -FLT_MIN / 3, 3e38f, -1e-30f};
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i) {
        switch (kind) {
        case Values::uniform:
            v[i] = uniform(random);
            break;
        case Values::specials:
            v[i] = random() % 6 == 0 ? specials[random() % 10] : uniform(random);
            break;
        case Values::integersAndZeros:
            v[i] = random() % 3 == 0 ? (random() % 2 == 0 ? 0.0f : -0.0f) : static_cast<float>(random() % 5) - 2.0f;
            break;
        case Values::signedZeros:
            v[i] = random() % 2 == 0 ? 0.0f : -0.0f;
            break;
        case Values::impulse:
            v[i] = i == seed % count ? 1.5f : -0.0f;
            break;
        }
    }
    return v;
}

constexpr Values allKinds[] = {Values::uniform, Values::specials, Values::integersAndZeros, Values::signedZeros,
                               Values::impulse};

char const* name(Values kind)
{
    constexpr char const* names[] = {"uniform", "specials", "integers and zeros", "signed zeros", "impulse"};
    return names[static_cast<int>(kind)];
}

using quorv::testing::firstDifference;

// Forward and inverse of 2^order points, out of place and in place, against KissFFT. The
// transform's sources and destinations end where their memory does (see
// support/GuardedBuffer.h), so that a transform that reads or writes past them fails.
void checkOrder(int order, Values kind, unsigned seed)
{
    using Buffer = quorv::testing::GuardedBuffer<float>;
    int const n = 1 << order;
    auto const count = static_cast<std::size_t>(n);
    SCOPED_TRACE(testing::Message() << "order " << order << ", " << name(kind) << ", seed " << seed);
    KissFft const kiss(n);
    Transform const transform(order);

    Buffer const time(values(kind, count, seed));
    std::vector<float> expected(count + 2);
    kiss_fftr(kiss.forward.get(), time.data(), reinterpret_cast<kiss_fft_cpx*>(expected.data()));
    Buffer spectrum(std::vector<float>(count + 2, -1.0f));
    transform.forward(time.data(), spectrum.data());
    EXPECT_EQ(firstDifference(spectrum, expected), -1) << "forward";
    Buffer inPlace(count + 2);
    inPlace.assign(time);
    transform.forward(inPlace.data(), inPlace.data());
    EXPECT_EQ(firstDifference(inPlace, expected), -1) << "forward in place";

    Buffer const bins(values(kind, count + 2, seed + 1));
    std::vector<float> expectedTime(count);
    kiss_fftri(kiss.inverse.get(), reinterpret_cast<kiss_fft_cpx const*>(bins.data()), expectedTime.data());
    Buffer back(std::vector<float>(count, -1.0f));
    transform.inverse(bins.data(), back.data());
    EXPECT_EQ(firstDifference(back, expectedTime), -1) << "inverse";
    inPlace.assign(bins);
    transform.inverse(inPlace.data(), inPlace.data());
    EXPECT_EQ(firstDifference(std::span<float const>(inPlace).first(count), expectedTime), -1) << "inverse in place";
}

TEST(RealFftKernelsTest, MatchesKissFftBitForBitOnEveryPath)
{
    quorv::testing::forEachPath([](quorv::isa::Path) {
        for (int order = 1; order <= 14; ++order)
            for (Values const kind : allKinds)
                for (unsigned seed = 1; seed <= 3; ++seed)
                    checkOrder(order, kind, seed * 101u + static_cast<unsigned>(order));
        for (int order : {17, 20})
            checkOrder(order, Values::specials, 7u);
    });
}

// Denormal inputs and results are kept when the calling thread keeps them, and the bits still
// match.
TEST(RealFftKernelsTest, MatchesKissFftWithDenormalsKept)
{
    quorv::testing::ScopedFloatModes const modes(false);
    quorv::testing::forEachPath([](quorv::isa::Path) {
        for (int order : {1, 2, 5, 10})
            checkOrder(order, Values::specials, 13u);
    });
}

} // namespace
