/*
 * Checks the FourierTransform wrapper: allocate(size) sets size, order and an IPP real-to-CCS spec
 * with its buffers, release clears them, and the spec drives ippsFFTFwd_RToCCS_32f and
 * ippsFFTInv_CCSToR_32f directly. NaiveDft supplies double-precision reference sums from cached
 * cosine and sine tables, so each power of two from 2 to 4096 is compared bin by bin and sample by
 * sample. The CCS layout holds n/2+1 complex bins as n+2 floats, with real and imaginary parts
 * interleaved.
 */
#include "signal/FourierTransform.h"

#include "signal/Signal.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace quorv {
namespace {

TEST(FourierTransformTest, AllocateSetsSizeAndOrder)
{
    struct Case {
        int size;
        int order;
    };
    // order is the floor of log2 of size, so 600 gives 9 and 3 gives 1; sizes of 1 or less give
    // order 0, yet a spec is still made and size keeps the value given, even -8.
    for (Case c : {Case{512, 9}, Case{600, 9}, Case{2, 1}, Case{3, 1}, Case{4096, 12}, Case{1, 0}, Case{0, 0},
                   Case{-8, 0}}) {
        FourierTransform transform;
        transform.allocate(c.size);
        EXPECT_EQ(transform.size, c.size);
        EXPECT_EQ(transform.order, c.order) << c.size;
        EXPECT_NE(transform.spec, nullptr) << c.size;
    }
}

TEST(FourierTransformTest, SettingUpAgainReplacesTheBuffersAndReleaseClearsAll)
{
    FourierTransform transform;
    transform.allocate(512);
    transform.allocate(1024); // the sanitizer build reports the first set-up if it leaks
    EXPECT_EQ(transform.size, 1024);
    EXPECT_EQ(transform.order, 10);

    // The second set-up is a working 1024-point transform.
    std::vector<float> frame(1024, 1.0f), spectrum(1026);
    ippsFFTFwd_RToCCS_32f(frame.data(), spectrum.data(), transform.spec, transform.workBuffer);
    // For an all-ones frame the DC bin is the sum, 1024; a transform still set up for 512 points
    // would give 512.
    EXPECT_FLOAT_EQ(spectrum[0], 1024.0f);

    transform.release();
    EXPECT_EQ(transform.spec, nullptr);
    EXPECT_EQ(transform.specMemory, nullptr);
    EXPECT_EQ(transform.workBuffer, nullptr);
    EXPECT_EQ(transform.initBuffer, nullptr);
    EXPECT_EQ(transform.size, 0);
    EXPECT_EQ(transform.order, 0);
}

// Direct sums in double precision, for the sizes used here.
class NaiveDft {
public:
    // The tables hold cos and sin of 2πi/n for each i below n; every later angle is reduced to one
    // of these entries.
    explicit NaiveDft(int n) : n_(n), cos_(n), sin_(n)
    {
        for (int i = 0; i < n; ++i) {
            double const angle = 2.0 * std::numbers::pi * i / n;
            cos_[i] = std::cos(angle);
            sin_[i] = std::sin(angle);
        }
    }

    std::complex<double> forwardBin(std::vector<float> const& x, int k) const
    {
        std::complex<double> sum;
        for (int i = 0; i < n_; ++i) {
            // k*i is formed in 64 bits and reduced mod n, since the kernel repeats every n; for n
            // = 8, k = 3, i = 5 the phase index is 15 mod 8 = 7.
            int const phase = static_cast<int>(static_cast<long long>(k) * i % n_);
            sum += static_cast<double>(x[i]) * std::complex<double>(cos_[phase], -sin_[phase]);
        }
        return sum;
    }

    // Sum over the whole spectrum rebuilt from the half spectrum by conjugate symmetry.
    double inverseSample(std::vector<std::complex<float>> const& half, int i) const
    {
        double sum = 0.0;
        for (int k = 0; k < n_; ++k) {
            std::complex<double> const bin =
                k <= n_ / 2 ? std::complex<double>(half[k]) : std::conj(std::complex<double>(half[n_ - k]));
            int const phase = static_cast<int>(static_cast<long long>(k) * i % n_);
            // The positive sine gives the inverse kernel; no 1/n factor is applied.
            sum += (bin * std::complex<double>(cos_[phase], sin_[phase])).real();
        }
        return sum;
    }

private:
    int n_;
    std::vector<double> cos_;
    std::vector<double> sin_;
};

TEST(FourierTransformTest, MatchesDirectSumsForEveryPowerOfTwo)
{
    // Fixed seed, so a failure repeats with the same frames.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int n = 2; n <= 4096; n *= 2) {
        SCOPED_TRACE(n);
        FourierTransform transform;
        transform.allocate(n);
        // A reference is built per size; the tolerance below is, for n = 1024, 2e-6·32·10 + 1e-6 ≈
        // 6.4e-4.
        NaiveDft const dft(n);
        // Single-precision error grows roughly with log2 n; the sums are of order sqrt n.
        double const tolerance = 2e-6 * std::sqrt(n) * std::log2(n) + 1e-6;

        std::vector<float> frame(n);
        for (float& x : frame)
            x = sample(random);
        // One channel of n/2+1 complex samples holds the CCS output; its buffer is reinterpreted
        // as interleaved floats for IPP.
        ComplexSignal32 spectrum(1, n / 2 + 1);
        std::complex<float>* bins = spectrum.data->buffer;
        ippsFFTFwd_RToCCS_32f(frame.data(), reinterpret_cast<float*>(bins), transform.spec, transform.workBuffer);

        // For a real frame the DC and Nyquist bins are real, and the check is exact: their
        // imaginary parts must be zero, not merely small.
        EXPECT_EQ(bins[0].imag(), 0.0f);
        EXPECT_EQ(bins[n / 2].imag(), 0.0f);
        for (int k = 0; k <= n / 2; ++k) {
            std::complex<double> const expected = dft.forwardBin(frame, k);
            ASSERT_NEAR(bins[k].real(), expected.real(), tolerance) << "bin " << k;
            ASSERT_NEAR(bins[k].imag(), expected.imag(), tolerance) << "bin " << k;
        }

        // Forward then inverse gives the frame times n.
        std::vector<float> back(n);
        ippsFFTInv_CCSToR_32f(reinterpret_cast<float const*>(bins), back.data(), transform.spec,
                              transform.workBuffer);
        // Round-trip values are n times larger, so the tolerance grows by a further sqrt n.
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(back[i], frame[i] * n, tolerance * std::sqrt(n)) << "sample " << i;

        // The inverse of an arbitrary half spectrum is the unscaled conjugate-symmetric sum.
        std::vector<std::complex<float>> half(n / 2 + 1);
        for (auto& bin : half)
            bin = {sample(random), sample(random)};
        // DC and Nyquist imaginary parts are zeroed so the half spectrum is a valid CCS input for
        // a real result.
        half[0].imag(0.0f);
        half[n / 2].imag(0.0f);
        ippsFFTInv_CCSToR_32f(reinterpret_cast<float const*>(half.data()), back.data(), transform.spec,
                              transform.workBuffer);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(back[i], dft.inverseSample(half, i), tolerance) << "sample " << i;
    }
}

TEST(FourierTransformTest, ConstantFrameHasOnlyADcBin)
{
    FourierTransform transform;
    transform.allocate(512);
    // 514 floats are the 257 bins of a 512-point transform; the -1 fill shows that every entry,
    // bins[1] included, gets written.
    std::vector<float> frame(512, 1.0f), bins(514, -1.0f);
    ippsFFTFwd_RToCCS_32f(frame.data(), bins.data(), transform.spec, transform.workBuffer);
    EXPECT_FLOAT_EQ(bins[0], 512.0f);
    // bins[1] is the DC imaginary part and must be exactly zero; the remaining bins only need to
    // be near zero.
    EXPECT_EQ(bins[1], 0.0f);
    for (std::size_t i = 2; i < bins.size(); ++i)
        ASSERT_NEAR(bins[i], 0.0f, 1e-4) << i;
}

// One point needs no arithmetic: the value is its own transform, to the bit (-0 stays -0).
TEST(FourierTransformTest, OnePointTransformIsTheIdentity)
{
    using quorv::testing::sameBits;
    // Sizes 0 and 1 both give order 0, the one-point transform; -0 checks that the sign bit
    // survives both directions.
    for (int size : {0, 1})
        for (float const sample : {0.75f, -0.0f}) {
            SCOPED_TRACE(::testing::Message() << "size " << size << ", sample " << sample);
            FourierTransform transform;
            transform.allocate(size);
            // The -1 fill shows that bins[1], the imaginary part, is written as +0.
            float bins[2] = {-1.0f, -1.0f};
            ippsFFTFwd_RToCCS_32f(&sample, bins, transform.spec, transform.workBuffer);
            EXPECT_TRUE(sameBits(bins[0], sample));
            EXPECT_TRUE(sameBits(bins[1], 0.0f));
            float back = 1.0f;
            ippsFFTInv_CCSToR_32f(bins, &back, transform.spec, transform.workBuffer);
            EXPECT_TRUE(sameBits(back, sample));
        }
}

} // namespace
} // namespace quorv
