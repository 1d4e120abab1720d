#include "processing/BaseAudioProcessor.h"

namespace quorv {

bool BaseAudioProcessor::setFormat(AudioFormat const& input, AudioFormat const& output)
{
    // Equal formats keep the stored description objects.
    if (inputFormat == input && outputFormat == output)
        return true;
    inputFormat = input;
    outputFormat = output;
    return true;
}

int BaseAudioProcessor::getLatency() const
{
    return 0;
}

void BaseAudioProcessor::reset()
{
}

} // namespace quorv
