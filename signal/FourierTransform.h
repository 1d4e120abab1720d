#pragma once

// Set-up of one real FFT of a power-of-two length, used in both directions with
// ippsFFTFwd_RToCCS_32f / ippsFFTInv_CCSToR_32f (CCS packing, unscaled).

#include "primitives/Primitives.h"

namespace quorv {

class FourierTransform {
public:
    FourierTransform() = default;
    ~FourierTransform();
    FourierTransform(FourierTransform const&) = delete;
    FourierTransform& operator=(FourierTransform const&) = delete;

    // Replaces whatever was held by a transform of 2^floor(log2 size) points.
    void allocate(int size);
    // Frees the buffers and clears every field.
    void release();

    IppsFFTSpec_R_32f* spec = nullptr; // placed inside specMemory; null while nothing is set up
    Ipp8u* specMemory = nullptr;
    Ipp8u* workBuffer = nullptr;
    Ipp8u* initBuffer = nullptr;
    int size = 0;
    int order = 0;
};

} // namespace quorv
