#include "primitives/Primitives.h"

#include <kissfft/kiss_fftr.h>

#include <climits>
#include <cstddef>
#include <new>

// The set-up memory (the FFT spec buffer) holds an IppsFFTSpec_R_32f header followed by KissFFT's forward
// and inverse configurations, each placed on a 64-byte boundary. Order 0 (one point) is its
// own trivial transform, since KissFFT's real transform needs an even length.

struct IppsFFTSpec_R_32f {
    int order;
    int length;
    kiss_fftr_cfg forward;
    kiss_fftr_cfg inverse;
};

namespace {

constexpr int kMaxOrder = 24;
constexpr std::size_t kAlignment = 64;

std::size_t alignUp(std::size_t bytes)
{
    return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

std::size_t kissConfigBytes(int length, int inverse)
{
    if (length < 2)
        return 0;
    std::size_t bytes = 0;
    kiss_fftr_alloc(length, inverse, nullptr, &bytes);
    return alignUp(bytes);
}

bool validOrder(int order)
{
    return order >= 0 && order <= kMaxOrder;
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
        alignUp(sizeof(IppsFFTSpec_R_32f)) + kissConfigBytes(length, 0) + kissConfigBytes(length, 1);
    if (specBytes > static_cast<std::size_t>(INT_MAX)) {
        *pSpecSize = *pSpecBufferSize = *pBufferSize = 0;
        return ippStsFftOrderErr;
    }
    *pSpecSize = static_cast<int>(specBytes);
    // KissFFT needs no scratch of its own beyond its configuration.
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
    auto* spec = new (pSpec) IppsFFTSpec_R_32f{order, length, nullptr, nullptr};
    if (length >= 2) {
        Ipp8u* next = pSpec + alignUp(sizeof(IppsFFTSpec_R_32f));
        std::size_t forwardBytes = kissConfigBytes(length, 0);
        spec->forward = kiss_fftr_alloc(length, 0, next, &forwardBytes);
        next += kissConfigBytes(length, 0);
        std::size_t inverseBytes = kissConfigBytes(length, 1);
        spec->inverse = kiss_fftr_alloc(length, 1, next, &inverseBytes);
    }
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
    kiss_fftr(pFFTSpec->forward, pSrc, reinterpret_cast<kiss_fft_cpx*>(pDst));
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
    kiss_fftri(pFFTSpec->inverse, reinterpret_cast<kiss_fft_cpx const*>(pSrc), pDst);
    return ippStsNoErr;
}
