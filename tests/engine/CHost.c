/* A host written in C: the header compiles as C and every exported function links and runs.
 * The model file (a two-channel pass-through at 48000 Hz) is given as the only argument. */

#include "engine/QuorvEngine.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

/* Every failed CHECK increments this, and the exit status depends on it being zero. */
static int failures = 0;

/* A failed check is reported and counted but execution continues, so one run lists every failure;
   do-while(0) makes the macro a single statement. */
#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

/* LENGTH frames per channel: the first HALF go in planar, the second HALF interleaved. */
enum { LENGTH = 4000, HALF = LENGTH / 2 };

/* Kept static so largestError compares output against these inputs. */
static float left[LENGTH], right[LENGTH];

/* Largest difference between what came out and what went in, over samples [start, start + n). */
static float largestError(const float* outLeft, const float* outRight, int start, int n)
{
    float worst = 0.0f;
    for (int i = 0; i < n; ++i) {
        float const dl = fabsf(outLeft[i] - left[start + i]);
        float const dr = fabsf(outRight[i] - right[start + i]);
        worst = fmaxf(worst, fmaxf(dl, dr));
    }
    return worst;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s MODEL_FILE\n", argv[0]);
        return 2;
    }
    /* A model path that cannot be opened must give a NULL handle. */
    CHECK(quorvCreateProcessor("/nonexistent/quorv.model", 2, 48000.0) == NULL);
    QuorvProcessorHandle handle = quorvCreateProcessor(argv[1], 2, 48000.0);
    CHECK(handle != NULL);
    if (handle == NULL)
        return 1;

    QuorvProcessorInfo info;
    quorvGetProcessorInfo(handle, &info);
    CHECK(info.sampleRate == 48000.0);
    CHECK(info.numOfModelChannels == 2);
    /* The latency sizes the zero padding that flushes the last real samples out. */
    CHECK(info.latencyInSamples > 0);
    CHECK(quorvGetNumOfPendingSamples(handle) == 0);

    for (int i = 0; i < LENGTH; ++i) {
        left[i] = sinf(0.01f * (float)i);
        right[i] = 0.5f * cosf(0.037f * (float)i);
    }
    /* First half one buffer per channel, second half interleaved, then zeros for the latency. */
    float* in[2] = {left, right};
    quorvAddAudio(handle, in, HALF);
    float* interleaved = malloc(sizeof(float) * 2 * LENGTH);
    /* calloc zero-fills latencyInSamples frames of two channels. */
    float* zeros = calloc((size_t)info.latencyInSamples * 2, sizeof(float));
    if (interleaved == NULL || zeros == NULL)
        return 1;
    for (int i = 0; i < HALF; ++i) {
        interleaved[2 * i] = left[HALF + i];
        interleaved[2 * i + 1] = right[HALF + i];
    }
    quorvAddAudioInterleaved(handle, interleaved, HALF);
    /* Pushing latency frames of zeros through brings out all LENGTH real frames, so at least
       LENGTH must be pending. */
    quorvAddAudioInterleaved(handle, zeros, info.latencyInSamples);
    int32_t const pending = quorvGetNumOfPendingSamples(handle);
    CHECK(pending >= LENGTH);

    static float outLeft[LENGTH], outRight[LENGTH];
    float* out[2] = {outLeft, outRight};
    CHECK(quorvGetAudio(handle, out, HALF));
    CHECK(largestError(outLeft, outRight, 0, HALF) < 1e-4f);
    /* The interleaved buffer is reused for reading back the second half, then split so
       largestError can compare it against input offset HALF. */
    CHECK(quorvGetAudioInterleaved(handle, interleaved, HALF));
    for (int i = 0; i < HALF; ++i) {
        outLeft[i] = interleaved[2 * i];
        outRight[i] = interleaved[2 * i + 1];
    }
    CHECK(largestError(outLeft, outRight, HALF, HALF) < 1e-4f);
    /* Pending drops by exactly the LENGTH frames read, and asking for one frame more than what
       remains must fail. */
    CHECK(quorvGetNumOfPendingSamples(handle) == pending - LENGTH);
    CHECK(!quorvGetAudio(handle, out, pending - LENGTH + 1));

    quorvResetProcessorState(handle);
    CHECK(quorvGetNumOfPendingSamples(handle) == 0);
    quorvDeleteProcessor(handle);
    /* Deleting a NULL handle is exercised alongside the real one. */
    quorvDeleteProcessor(NULL);
    free(interleaved);
    free(zeros);

    printf("C host: %d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
