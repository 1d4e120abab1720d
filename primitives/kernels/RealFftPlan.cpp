#include "primitives/kernels/RealFftKernels.h"

#include "primitives/AddressSanitizer.h"
#include "primitives/Alignment.h"

#include <cmath>
#include <cstddef>

#if defined(QUORV_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

// The twiddles are KissFFT's: cosine and sine in double of the angles as its optimised build
// forms them (a reciprocal of the length, products in this order), each rounded once to float.

namespace quorv::kernels::realfft {
namespace {

using memory::alignment;
using memory::alignUp;
constexpr double minusTwoPi = -0x1.921fb54442d18p+2;
constexpr double pi = 0x1.921fb54442d18p+1;

std::size_t stageTwiddleFloats(Stage const& stage)
{
    return 2 * static_cast<std::size_t>(stage.radix - 1) * static_cast<std::size_t>(stage.span);
}

// KissFFT's factors: fours while they divide, then the two that is left; each stage's twiddles
// follow the previous stage's in a direction's table.
int makeStages(Stage (&stages)[maxStages], int points)
{
    int count = 0;
    int stride = 1;
    int twiddles = 0;
    for (int span = points; span > 1;) {
        int const radix = span % 4 == 0 ? 4 : 2;
        span /= radix;
        stages[count] = Stage{radix, span, stride, twiddles};
        twiddles += static_cast<int>(stageTwiddleFloats(stages[count++]));
        stride *= radix;
    }
    return count;
}

// Floats of a direction's twiddle table: up to the end of the last stage's.
std::size_t twiddleFloats(Stage const* stages, int count)
{
    return count == 0 ? 0 : static_cast<std::size_t>(stages[count - 1].twiddles) + stageTwiddleFloats(stages[count - 1]);
}

// Sanitizer builds leave a gap after every array, which they mark as memory the program must not
// touch, so that an access past the end of one is reported even where the next would start.
#if defined(QUORV_ADDRESS_SANITIZER)
constexpr std::size_t gap = alignment;
#else
constexpr std::size_t gap = 0;
#endif

// Where each array starts (on the alignment) and ends; after an array, padding and the gap run
// up to the next array, or to total after the last.
struct Layout {
    std::size_t inputIndex, twiddles[2], splitTwiddles[2], work, total;
    std::size_t ends[6];
};

Layout layout(int points, std::size_t tableFloats)
{
    auto const n = static_cast<std::size_t>(points);
    Layout l{};
    std::size_t at = 0;
    int arrays = 0;
    auto const take = [&](std::size_t bytes) {
        std::size_t const start = at;
        l.ends[arrays++] = start + bytes;
        at += alignUp(bytes) + gap;
        return start;
    };
    l.inputIndex = take(n * sizeof(int));
    for (std::size_t& t : l.twiddles)
        t = take(tableFloats * sizeof(float));
    for (std::size_t& t : l.splitTwiddles)
        t = take(2 * (n / 2) * sizeof(float));
    l.work = take(4 * n * sizeof(float));
    l.total = at;
    return l;
}

void fillInputIndex(int* inputIndex, Stage const* stages, int count, int points)
{
    for (int position = 0; position < points; ++position) {
        int rest = position;
        int index = 0;
        for (int s = 0; s < count; ++s) {
            index += rest / stages[s].span * stages[s].stride;
            rest %= stages[s].span;
        }
        inputIndex[position] = index;
    }
}

// KissFFT's table of e^(-+2 pi i t / points), interleaved, into `table`.
void fillBaseTwiddles(float* table, int points, bool inverse)
{
    double const step = 1.0 / points * minusTwoPi;
    for (int t = 0; t < points; ++t) {
        double phase = static_cast<double>(t) * step;
        if (inverse)
            phase = -phase;
        table[2 * t] = static_cast<float>(std::cos(phase));
        table[2 * t + 1] = static_cast<float>(std::sin(phase));
    }
}

void fillStageTwiddles(Plan const& plan, float const* base, float* table)
{
    for (int s = 0; s < plan.stageCount; ++s) {
        Stage const& stage = plan.stages[s];
        int const span = stage.span;
        for (int k = 0; k < span; ++k) {
            for (int leg = 1; leg < stage.radix; ++leg) {
                auto const t = static_cast<std::size_t>(leg) * static_cast<std::size_t>(k) *
                               static_cast<std::size_t>(stage.stride);
                float* const at = table + stage.twiddles + 2 * (leg - 1) * static_cast<std::size_t>(span) + k;
                at[0] = base[2 * t];
                at[span] = base[2 * t + 1];
            }
        }
    }
}

void fillSplitTwiddles(float* table, int points, bool inverse)
{
    int const half = points / 2;
    double const reciprocal = 1.0 / points;
    for (int i = 0; i < half; ++i) {
        double const phase = (static_cast<double>(i + 1) * reciprocal + 0.5) * (inverse ? pi : -pi);
        table[i] = static_cast<float>(std::cos(phase));
        table[half + i] = static_cast<float>(std::sin(phase));
    }
}

} // namespace

std::size_t planBytes(int points)
{
    Stage stages[maxStages];
    int const count = makeStages(stages, points);
    return layout(points, twiddleFloats(stages, count)).total;
}

void buildPlan(Plan& plan, int points, unsigned char* memory)
{
    plan.points = points;
    plan.stageCount = makeStages(plan.stages, points);

    Layout const l = layout(points, twiddleFloats(plan.stages, plan.stageCount));
#if defined(QUORV_ADDRESS_SANITIZER)
    // Memory set up before for another plan is made whole first.
    ASAN_UNPOISON_MEMORY_REGION(memory, l.total);
    for (std::size_t const end : l.ends)
        ASAN_POISON_MEMORY_REGION(memory + end, alignUp(end) + gap - end);
#endif
    auto* const inputIndex = reinterpret_cast<int*>(memory + l.inputIndex);
    fillInputIndex(inputIndex, plan.stages, plan.stageCount, points);
    plan.inputIndex = inputIndex;
    plan.work = reinterpret_cast<float*>(memory + l.work);
    for (int direction = 0; direction < 2; ++direction) {
        bool const inverse = direction == 1;
        auto* const table = reinterpret_cast<float*>(memory + l.twiddles[direction]);
        // The full table is only needed while the stages take their twiddles from it.
        fillBaseTwiddles(plan.work, points, inverse);
        fillStageTwiddles(plan, plan.work, table);
        plan.twiddles[direction] = table;
        auto* const split = reinterpret_cast<float*>(memory + l.splitTwiddles[direction]);
        fillSplitTwiddles(split, points, inverse);
        plan.splitTwiddles[direction] = split;
    }
}

} // namespace quorv::kernels::realfft
