/*
 * Builds and frees the kit's real FFT state. allocate first releases any earlier state, derives
 * order, asks the kit for the three buffer sizes, and builds the spec inside specMemory. release,
 * which the destructor also runs, frees the buffers and zeroes every field, so allocate can run
 * again.
 */
#include "signal/FourierTransform.h"

namespace quorv {

FourierTransform::~FourierTransform()
{
    release();
}

void FourierTransform::release()
{
    ippsFree(specMemory);
    ippsFree(workBuffer);
    ippsFree(initBuffer);
    spec = nullptr;
    specMemory = workBuffer = initBuffer = nullptr;
    size = 0;
    order = 0;
}

void FourierTransform::allocate(int size_)
{
    release();
    // size keeps the requested value even when it is not a power of two; for example, size 1000
    // gives order 9 and a 512-point transform.
    size = size_;
    // floor(log2 size); sizes below 2 (a negative one included) give the one-point transform.
    for (unsigned int remaining = size_ > 0 ? static_cast<unsigned int>(size_) : 0u; remaining > 1; remaining >>= 1)
        ++order;

    int specSize = 0;
    int initSize = 0;
    int workSize = 0;
    ippsFFTGetSize_R_32f(order, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, &specSize, &initSize, &workSize);
    specMemory = static_cast<Ipp8u*>(ippMalloc(specSize));
    workBuffer = static_cast<Ipp8u*>(ippMalloc(workSize));
    initBuffer = static_cast<Ipp8u*>(ippMalloc(initSize));
    ippsFFTInit_R_32f(&spec, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, specMemory, initBuffer);
}

} // namespace quorv
