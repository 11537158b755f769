#pragma once
#include <string_view>

namespace qmk {
// One line on standard error: "YYYY/MM/DD HH:MM:SS message".
void logLine(std::string_view message);
}  // namespace qmk
