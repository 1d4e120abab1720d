#pragma once

#include <functional>
#include <string>

namespace quorv {

// Maps an English speaker name to a translated one. Empty unless a host-side build assigns it.
extern std::function<std::string(std::string const&)> g_translator;

} // namespace quorv
