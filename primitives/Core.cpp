/*
 * Sets up the kit and reports its statuses: ippInit picks the fast loops' instruction-set path
 * once, the two mode setters turn single bits of the SSE control register on or off for the
 * calling thread only, and each status code maps to a fixed text.
 */
#include "primitives/Primitives.h"

#include "primitives/InstructionSet.h"

#include <xmmintrin.h>

namespace {
constexpr unsigned int kFlushToZeroBit = 0x8000;
constexpr unsigned int kDenormalsAreZeroBit = 0x0040;

// Reads the whole register, sets or clears just the one bit and writes it back, so every other
// mode and mask bit keeps its value.
void setControlBit(unsigned int bit, bool on)
{
    unsigned int const csr = _mm_getcsr();
    _mm_setcsr(on ? (csr | bit) : (csr & ~bit));
}
} // namespace

IppStatus ippInit()
{
    // The fast loops' instruction set, chosen once for this processor.
    quorv::isa::selectBestPath();
    return ippStsNoErr;
}

IppStatus ippSetFlushToZero(int value, unsigned int* pUMask)
{
    // Reports the underflow mask bit as it stood before the change; a null pointer only skips the
    // report.
    if (pUMask != nullptr)
        *pUMask = _mm_getcsr() & _MM_MASK_UNDERFLOW;
    setControlBit(kFlushToZeroBit, value != 0);
    return ippStsNoErr;
}

IppStatus ippSetDenormAreZeros(int value)
{
    setControlBit(kDenormalsAreZeroBit, value != 0);
    return ippStsNoErr;
}

const char* ippGetStatusString(IppStatus status)
{
    switch (status) {
    case ippStsNoErr:
        return "ippStsNoErr: No errors";
    case ippStsNullPtrErr:
        return "ippStsNullPtrErr: Null pointer error";
    case ippStsFftOrderErr:
        return "ippStsFftOrderErr: Invalid value for the FFT order";
    case ippStsDivByZero:
        return "ippStsDivByZero: Zero value(s) for the divisor in the Div function";
    case ippStsLnZeroArg:
        return "ippStsLnZeroArg: Zero value(s) for the argument in the Ln function";
    case ippStsLnNegArg:
        return "ippStsLnNegArg: Negative value(s) for the argument in the Ln function";
    default:
        return "ippStsUnknownStatusCodeErr: Unknown status code";
    }
}
