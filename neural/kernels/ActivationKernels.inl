// The one-pass activations, included once per instruction-set path with QUORV_PATH naming the
// path's namespace. Element i is read before it is written, so y may be x.

#include "neural/kernels/ActivationKernels.h"
#include "primitives/Simd.h"
#include "primitives/kernels/ExpVector.h"

namespace quorv::kernels::activation::QUORV_PATH {

namespace {

using simd::HalfFloats;

// The kit's thresholds, lane by lane: x unless it is below (a NaN too) or above the level.
HalfFloats atLeast(HalfFloats x, HalfFloats level)
{
    return x >= level ? x : level;
}

HalfFloats atMost(HalfFloats x, HalfFloats level)
{
    return x > level ? level : x;
}

HalfFloats constant(float value)
{
    return simd::broadcast<HalfFloats>(value);
}

} // namespace

void elu(float const* x, float* y, std::int32_t count)
{
    simd::mapHalves(x, y, count, [](HalfFloats v) {
        HalfFloats const zero{};
        HalfFloats const shifted = simd::exp(atMost(v, zero)) - constant(1.0f);
        return atLeast(v, zero) + shifted;
    });
}

void sigmoid(float const* x, float* y, std::int32_t count)
{
    simd::mapHalves(x, y, count, [](HalfFloats v) {
        HalfFloats const clamped = atMost(atLeast(v, constant(-10.0f)), constant(10.0f));
        HalfFloats const e = simd::exp(clamped);
        return e / (e + constant(1.0f));
    });
}

} // namespace quorv::kernels::activation::QUORV_PATH
