// Record numbers that other subsystems make the same way as the office
// records do.
#pragma once

#include <string>
#include <string_view>

namespace qmk {

// A numbering prefix: trimmed, upper-cased, without "/"; the fallback when
// nothing is left.
std::string safePrefix(std::string_view prefix, std::string_view fallback);

}  // namespace qmk
