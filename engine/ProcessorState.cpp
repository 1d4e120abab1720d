/*
 * Forwards each host block straight to the processor and returns its output.
 */
#include "engine/ProcessorState.h"

quorv::Signal32 ProcessorState::process(quorv::Signal32 const& block)
{
    return processor.process(block);
}
