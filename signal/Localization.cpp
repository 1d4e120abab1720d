/*
 * Single definition of the translator hook that the header declares.
 */
#include "signal/Localization.h"

namespace quorv {

std::function<std::string(std::string const&)> g_translator;

} // namespace quorv
