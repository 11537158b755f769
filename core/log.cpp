#include "core/log.h"

#include <cstdio>
#include <string>

#include "core/clock.h"

namespace qmk {

void logLine(std::string_view message) {
    LocalTime lt = toLocal(Clock::now());
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", lt.year, lt.month, lt.day, lt.hour, lt.minute,
                  lt.second);
    std::string line = stamp;
    line.append(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace qmk
