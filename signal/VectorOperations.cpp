/*
 * Builds the thrown error text from the kit's description of the failing status.
 */
#include "signal/VectorOperations.h"

#include <string>

namespace quorv::vo {

void throwStatus(IppStatus status)
{
    throw std::runtime_error(std::string("IPP exception: ") + ippGetStatusString(status));
}

} // namespace quorv::vo
