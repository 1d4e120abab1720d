#include "primitives/Primitives.h"

#include "primitives/Alignment.h"
#include "primitives/InstructionSet.h"
#include "primitives/kernels/RealFftKernels.h"

#include <climits>
#include <cstddef>
#include <new>

// The set-up memory (the FFT spec buffer) holds an IppsFFTSpec_R_32f header followed, on a 64-byte
// boundary, by the arrays of its plan: the transform of 2^order values as a complex transform of
// half as many (see primitives/kernels/RealFftKernels.h). Order 0 (one point) is its own trivial
// transform.

struct IppsFFTSpec_R_32f {
    int order;
    int length;
    quorv::kernels::realfft::Plan plan;
};

namespace {

namespace realfft = quorv::kernels::realfft;

constexpr int kMaxOrder = 24;
using quorv::memory::alignUp;

bool validOrder(int order)
{
    return order >= 0 && order <= kMaxOrder;
}

// The active path's kernel, or a narrower one for a transform too short for its vectors.
template <typename F>
F* kernelFor(realfft::Plan const& plan, F* baseline, F* avx2, F* avx512)
{
    quorv::isa::Path path = quorv::isa::activePath();
    if (path == quorv::isa::Path::avx512 && plan.points < realfft::fewestPointsForAvx512)
        path = quorv::isa::Path::avx2;
    if (path == quorv::isa::Path::avx2 && plan.points < realfft::fewestPointsForAvx2)
        path = quorv::isa::Path::baseline;
    return quorv::isa::select(path, baseline, avx2, avx512);
}

} // namespace

IppStatus ippsFFTGetSize_R_32f(int order, int, IppHintAlgorithm, int* pSpecSize, int* pSpecBufferSize,
                               int* pBufferSize)
{
    if (pSpecSize == nullptr || pSpecBufferSize == nullptr || pBufferSize == nullptr)
        return ippStsNullPtrErr;
    if (!validOrder(order)) {
        *pSpecSize = *pSpecBufferSize = *pBufferSize = 0;
        return ippStsFftOrderErr;
    }
    int const length = 1 << order;
    std::size_t const specBytes =
        alignUp(sizeof(IppsFFTSpec_R_32f)) + (length >= 2 ? realfft::planBytes(length / 2) : 0);
    if (specBytes > static_cast<std::size_t>(INT_MAX)) {
        *pSpecSize = *pSpecBufferSize = *pBufferSize = 0;
        return ippStsFftOrderErr;
    }
    *pSpecSize = static_cast<int>(specBytes);
    // The plan carries its own scratch.
    *pSpecBufferSize = 0;
    *pBufferSize = 0;
    return ippStsNoErr;
}

IppStatus ippsFFTInit_R_32f(IppsFFTSpec_R_32f** ppFFTSpec, int order, int, IppHintAlgorithm, Ipp8u* pSpec,
                            Ipp8u*)
{
    if (ppFFTSpec == nullptr || pSpec == nullptr)
        return ippStsNullPtrErr;
    if (!validOrder(order))
        return ippStsFftOrderErr;
    int const length = 1 << order;
    auto* spec = new (pSpec) IppsFFTSpec_R_32f{order, length, {}};
    if (length >= 2)
        realfft::buildPlan(spec->plan, length / 2, pSpec + alignUp(sizeof(IppsFFTSpec_R_32f)));
    *ppFFTSpec = spec;
    return ippStsNoErr;
}

IppStatus ippsFFTFwd_RToCCS_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec, Ipp8u*)
{
    if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr)
        return ippStsNullPtrErr;
    if (pFFTSpec->length < 2) {
        pDst[0] = pSrc[0];
        pDst[1] = 0.0f;
        return ippStsNoErr;
    }
    kernelFor(pFFTSpec->plan, realfft::baseline::forward, realfft::avx2::forward, realfft::avx512::forward)(
        pFFTSpec->plan, pSrc, pDst);
    return ippStsNoErr;
}

IppStatus ippsFFTInv_CCSToR_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec, Ipp8u*)
{
    if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr)
        return ippStsNullPtrErr;
    if (pFFTSpec->length < 2) {
        pDst[0] = pSrc[0];
        return ippStsNoErr;
    }
    kernelFor(pFFTSpec->plan, realfft::baseline::inverse, realfft::avx2::inverse, realfft::avx512::inverse)(
        pFFTSpec->plan, pSrc, pDst);
    return ippStsNoErr;
}
