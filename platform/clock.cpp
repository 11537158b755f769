#include "platform/clock.h"

namespace qmk::platform {

long localTime(std::time_t secs, std::tm& out) {
#ifdef _WIN32
    localtime_s(&out, &secs);
    // The local fields read as UTC, less the moment itself.
    std::tm copy = out;
    return static_cast<long>(_mkgmtime(&copy) - secs);
#else
    localtime_r(&secs, &out);
    return out.tm_gmtoff;
#endif
}

}  // namespace qmk::platform
