// The interface files built into the program, by file name.
#pragma once
#include <map>
#include <string_view>

namespace qmk::web {
const std::map<std::string_view, std::string_view>& assets();
}  // namespace qmk::web
