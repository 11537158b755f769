#pragma once
#include <string>
#include <string_view>

namespace qmk {
// One line on standard error: "YYYY/MM/DD HH:MM:SS message".
void logLine(std::string_view message);

// From now on the lines go to the end of this file instead (a program with
// no standard error); a file past a few megabytes is moved aside to
// "<path>.old" first, so the log never grows without end.
void logToFile(const std::string& path);
}  // namespace qmk
