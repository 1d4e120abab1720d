// Names for the cases of parameterised tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

namespace quorv::test {

// "N256H128": each label followed by its number. Appended piece by piece, since GCC 12 warns
// falsely (-Wrestrict) about a literal put in front of a temporary string.
inline std::string caseName(std::initializer_list<std::pair<char const*, int>> parts)
{
    std::string name;
    for (auto const& [label, number] : parts) {
        name += label;
        name += std::to_string(number);
    }
    return name;
}

} // namespace quorv::test
