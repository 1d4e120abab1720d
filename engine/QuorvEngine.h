/* QuorvEngine: run a trained neural network over streaming audio.
 *
 * Plain C interface, usable from C and C++. A handle is made from a model file for the host's
 * channel count and sample rate; the host then pushes blocks of 32-bit float audio of any length
 * and takes processed audio back once it is pending. The output stream is the input stream
 * processed sample for sample: output sample j (counted from creation or the last reset) belongs
 * to input sample j, and it becomes pending once floor(j / H) * H + latencyInSamples input samples
 * have gone in, H being the processor's hop at the host's rate. latencyInSamples is a whole number
 * of hops, so sample j is pending once j + latencyInSamples samples have gone in. (A model with a
 * negative layer delay delivers later than its reported latency says.)
 *
 * The library copies audio in and out and keeps no pointer to host memory. Calls on one handle
 * must not overlap; different handles share nothing and may be used from different threads.
 *
 * Loading the library switches on flush-to-zero and denormals-are-zero on the loading thread,
 * and threads it starts afterwards inherit them: the host's own float arithmetic there then
 * treats denormal numbers as zero.
 */
#ifndef QUORV_ENGINE_H
#define QUORV_ENGINE_H

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#include <stddef.h>
#else
#include <cstddef>
#endif

/* The library is built with hidden symbols; these nine are its whole interface. */
#define QUORV_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle to a processor. */
typedef struct ProcessorState* QuorvProcessorHandle;

/* Facts about a processor; 16 bytes, no padding. */
typedef struct QuorvProcessorInfo {
    double sampleRate;          /* the model's sample rate in Hz (not the host's) */
    int32_t numOfModelChannels; /* the model's input channel count */
    int32_t latencyInSamples;   /* latency at the host's sample rate */
} QuorvProcessorInfo;

#ifdef __cplusplus
static_assert(sizeof(QuorvProcessorInfo) == 16, "QuorvProcessorInfo must be 16 bytes");
static_assert(offsetof(QuorvProcessorInfo, numOfModelChannels) == 8, "numOfModelChannels at offset 8");
static_assert(offsetof(QuorvProcessorInfo, latencyInSamples) == 12, "latencyInSamples at offset 12");
#else
_Static_assert(sizeof(QuorvProcessorInfo) == 16, "QuorvProcessorInfo must be 16 bytes");
_Static_assert(offsetof(QuorvProcessorInfo, numOfModelChannels) == 8, "numOfModelChannels at offset 8");
_Static_assert(offsetof(QuorvProcessorInfo, latencyInSamples) == 12, "latencyInSamples at offset 12");
#endif

/* Reads the model file and builds a processor for numOfChannels channels at sampleRate Hz.
 * The caller owns the handle and releases it with quorvDeleteProcessor. Every other function
 * takes a handle that this call returned: check for null first. Returns null, leaving nothing
 * behind, when
 * - modelFilePath is null, names no file, or the file cannot be opened;
 * - the file is not a usable model: malformed or ending early, a layer that does not fit the
 *   frames it is given or keeps more than the layers' memory bound, a frame size that is not a
 *   power of two or not at least twice the hop;
 * - numOfChannels is below 1, or so large that the channels would keep more than 2^26 values
 *   together (about eight frames per channel; never more than 349525 channels): such a count is
 *   refused before anything is built for it;
 * - sampleRate is a rate the model cannot serve: 0, negative, NaN or infinite; so far below the
 *   model's rate that the hop scaled to it is under one sample; or so far above it that the
 *   scaled frame, its spectra or the latency in samples would not fit 32 bits;
 * - memory runs out while the processor is built.
 * The file is closed before the call returns. */
QUORV_API QuorvProcessorHandle quorvCreateProcessor(const char* modelFilePath, int numOfChannels, double sampleRate);

/* Releases the processor and any audio still pending. A null handle is ignored. */
QUORV_API void quorvDeleteProcessor(QuorvProcessorHandle handle);

/* Processes numOfSamples samples per channel, one buffer per channel (channelPointers holds
 * numOfChannels pointers; the samples are only read). 0 or fewer samples change nothing.
 * Both add functions allocate on every call (numOfChannels * numOfSamples * 4 bytes for the
 * block, and what processing needs) and let an allocation failure pass to the caller as a C++
 * exception: a C host must keep a block within what it can afford. */
QUORV_API void quorvAddAudio(QuorvProcessorHandle handle, float* const* channelPointers, int numOfSamples);

/* As quorvAddAudio with one buffer of numOfSamples * numOfChannels values, channel c of
 * sample f at index f * numOfChannels + c. */
QUORV_API void quorvAddAudioInterleaved(QuorvProcessorHandle handle, const float* interleavedSamples,
                                        int numOfSamples);

/* Processed samples per channel waiting to be taken (the low 32 bits of the count). */
QUORV_API int32_t quorvGetNumOfPendingSamples(QuorvProcessorHandle handle);

/* Writes the oldest numOfSamples pending samples of each channel into the host's buffers
 * (channelPointers holds numOfChannels pointers with room for numOfSamples each) and returns
 * true. Returns false, writing and consuming nothing, when fewer are pending or numOfSamples
 * is negative. A request of 0 returns true and writes nothing. */
QUORV_API bool quorvGetAudio(QuorvProcessorHandle handle, float* const* channelPointers, int numOfSamples);

/* As quorvGetAudio into one buffer with room for numOfSamples * numOfChannels values,
 * channel c of sample f at index f * numOfChannels + c. */
QUORV_API bool quorvGetAudioInterleaved(QuorvProcessorHandle handle, float* interleavedSamples, int numOfSamples);

/* Discards pending output and everything in flight; the next input sample is handled as the
 * first one of a new stream. Formats and latency stay as they are. */
QUORV_API void quorvResetProcessorState(QuorvProcessorHandle handle);

/* Fills *info; changes nothing in the processor. */
QUORV_API void quorvGetProcessorInfo(QuorvProcessorHandle handle, QuorvProcessorInfo* info);

#ifdef __cplusplus
}
#endif

#endif /* QUORV_ENGINE_H */
