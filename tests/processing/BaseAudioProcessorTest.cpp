/*
 * Checks the format state that BaseAudioProcessor keeps, through a subclass whose process returns
 * its input unchanged. A new processor has unset formats and no latency. setFormat keeps the
 * stored speaker descriptions when the new formats are equal and replaces both formats when either
 * differs. It accepts empty formats and negative rates.
 */
#include "processing/BaseAudioProcessor.h"

#include <gtest/gtest.h>

namespace quorv {
namespace {

class PassThrough : public BaseAudioProcessor {
public:
    Signal32 process(Signal32 const& input) override { return input; }
};

// Builds a format with the default channel mapping for the count and the given rate. Two calls
// with the same arguments give equal formats made separately.
AudioFormat format(int channels, double rate)
{
    AudioFormat f;
    f.createDefaultChannelMapping(channels);
    f.sampleRate = rate;
    return f;
}

TEST(BaseAudioProcessorTest, NewProcessorHasUnsetFormatsNoLatency)
{
    PassThrough processor;
    // An unset format has no speakers and rate 0, and reset leaves the latency at 0.
    EXPECT_FALSE(processor.inputFormat.hasSpeakers());
    EXPECT_EQ(processor.inputFormat.sampleRate, 0.0);
    EXPECT_FALSE(processor.outputFormat.hasSpeakers());
    EXPECT_EQ(processor.getLatency(), 0);
    processor.reset();
    EXPECT_EQ(processor.getLatency(), 0);
}

TEST(BaseAudioProcessorTest, EqualFormatsKeepTheStoredDescriptions)
{
    PassThrough processor;
    ASSERT_TRUE(processor.setFormat(format(2, 48000), format(1, 48000)));
    auto const stored = processor.inputFormat.speakerDescriptions[0];

    // Equal formats with other description objects.
    EXPECT_TRUE(processor.setFormat(format(2, 48000), format(1, 48000)));
    // Equal formats must not swap in the new description objects; the stored first description is
    // the same one as before.
    EXPECT_EQ(processor.inputFormat.speakerDescriptions[0], stored);

    // A change of the output rate alone replaces both formats.
    AudioFormat const input = format(2, 48000);
    EXPECT_TRUE(processor.setFormat(input, format(1, 44100)));
    // Once either format differs, the input's descriptions are replaced by the new ones as well.
    EXPECT_EQ(processor.inputFormat.speakerDescriptions[0], input.speakerDescriptions[0]);
    EXPECT_EQ(processor.outputFormat.sampleRate, 44100.0);
}

TEST(BaseAudioProcessorTest, AnyFormatIsAccepted)
{
    PassThrough processor;
    ASSERT_TRUE(processor.setFormat(format(2, 48000), format(2, 48000)));
    EXPECT_TRUE(processor.setFormat(AudioFormat{}, AudioFormat{}));
    EXPECT_FALSE(processor.inputFormat.hasSpeakers());
    EXPECT_EQ(processor.outputFormat.sampleRate, 0.0);

    // setFormat still returns true for a negative rate; the channel counts are taken over as
    // given.
    EXPECT_TRUE(processor.setFormat(format(6, -1), format(1, 96000)));
    EXPECT_EQ(processor.inputFormat.getNumChannels(), 6);
    EXPECT_EQ(processor.outputFormat.getNumChannels(), 1);
}

} // namespace
} // namespace quorv
