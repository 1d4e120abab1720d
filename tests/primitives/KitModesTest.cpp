/*
 * Checks three things: that the kit's flush-to-zero and denormals-are-zero switches act only on
 * the calling thread, that initialisation picks the widest supported instruction-set path, and
 * that the real FFT's size, set-up and transform calls reject orders outside 0 to 24 and null
 * pointers. The mode test changes the modes on a helper thread. It reads the MXCSR word there and
 * compares the calling thread's control bits before and after.
 */
#include "primitives/InstructionSet.h"
#include "primitives/Primitives.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <thread>
#include <xmmintrin.h>

namespace {

// Bit masks of the MXCSR word that _mm_getcsr returns: flush-to-zero, then denormals-are-zero.
constexpr unsigned int kFlushToZero = 0x8000;
constexpr unsigned int kDenormalsAreZero = 0x0040;

float halfOfSmallestNormal()
{
    // The volatile operands keep the multiply at run time, so the thread's current modes decide
    // the result. FLT_MIN * 0.5 is a denormal, or 0 once results are flushed.
    volatile float smallest = FLT_MIN;
    volatile float half = 0.5f;
    return smallest * half;
}

// The modes are processor state of one thread: switching them on a helper thread leaves the
// thread that runs the tests as it was.
TEST(KitModesTest, FlushToZeroAndDenormalsAreZeroApplyToTheCallingThread)
{
    unsigned int const before = _mm_getcsr();
    unsigned int inside = 0;
    float flushed = -1.0f;
    float kept = -1.0f;
    std::thread([&] {
        // Modes are switched off first, so the result in kept is the denormal whatever state the
        // new thread started in.
        ippSetFlushToZero(0, nullptr);
        ippSetDenormAreZeros(0);
        kept = halfOfSmallestNormal();
        EXPECT_EQ(ippSetFlushToZero(1, nullptr), ippStsNoErr);
        EXPECT_EQ(ippSetDenormAreZeros(1), ippStsNoErr);
        inside = _mm_getcsr();
        flushed = halfOfSmallestNormal();
    }).join();

    // Both mode bits must be set in the helper thread's control word, whatever other bits it
    // holds.
    EXPECT_EQ(inside & (kFlushToZero | kDenormalsAreZero), kFlushToZero | kDenormalsAreZero);
    EXPECT_EQ(flushed, 0.0f);
    EXPECT_EQ(kept, FLT_MIN / 2);
    unsigned int const controlBits = ~0x3fu; // the low six bits are sticky exception flags
    EXPECT_EQ(_mm_getcsr() & controlBits, before & controlBits);
}

TEST(KitModesTest, InitSucceedsAndChoosesTheWidestSupportedPath)
{
    EXPECT_EQ(ippInit(), ippStsNoErr);
    EXPECT_EQ(quorv::isa::activePath(), quorv::isa::bestPath());
    EXPECT_TRUE(quorv::isa::supports(quorv::isa::Path::baseline));
}

TEST(KitFftTest, SizesAndSetUpRefuseImpossibleOrders)
{
    int spec = -1, init = -1, work = -1;
    for (int order : {10, 24}) { // 24 is the largest order
        EXPECT_EQ(ippsFFTGetSize_R_32f(order, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, &spec, &init, &work),
                  ippStsNoErr)
            << order;
        EXPECT_GT(spec, 0) << order;
        EXPECT_GE(init, 0) << order;
        EXPECT_GE(work, 0) << order;
    }
    // Orders below 0 or above 24 fail with the order status, and the spec size is written as 0,
    // not left at its previous value.
    for (int order : {-1, 25, 40}) {
        EXPECT_EQ(ippsFFTGetSize_R_32f(order, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, &spec, &init, &work),
                  ippStsFftOrderErr)
            << order;
        EXPECT_EQ(spec, 0) << order;
    }
    // A null size pointer is refused with the null-pointer status even when the order is valid.
    EXPECT_EQ(ippsFFTGetSize_R_32f(3, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, nullptr, &init, &work), ippStsNullPtrErr);

    IppsFFTSpec_R_32f* set = nullptr;
    EXPECT_EQ(ippsFFTInit_R_32f(&set, 3, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, nullptr, nullptr), ippStsNullPtrErr);
    // A failed set-up leaves the caller's spec pointer untouched.
    EXPECT_EQ(set, nullptr);

    float frame[8] = {};
    float bins[10] = {};
    EXPECT_EQ(ippsFFTFwd_RToCCS_32f(frame, bins, nullptr, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippsFFTInv_CCSToR_32f(bins, frame, nullptr, nullptr), ippStsNullPtrErr);
}

} // namespace
