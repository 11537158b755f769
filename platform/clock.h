#pragma once
#include <ctime>

namespace qmk::platform {
// The local calendar time of `secs` in `out`; returns the offset from UTC in
// seconds east that applies at that moment.
long localTime(std::time_t secs, std::tm& out);
}  // namespace qmk::platform
