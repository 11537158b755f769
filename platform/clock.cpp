#include "platform/clock.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qmk::platform {

long localTime(std::time_t secs, std::tm& out) {
#ifdef _WIN32
    // Windows' own zone: the C runtime would take a TZ variable instead
    // (Git for Windows' shells set one for their own programs) and read a
    // zone name it does not know as UTC.
    constexpr long long kUnixEpochIn100ns = 116444736000000000LL;
    const unsigned long long ticks = static_cast<unsigned long long>(secs) * 10000000ULL + kUnixEpochIn100ns;
    FILETIME ft{static_cast<DWORD>(ticks & 0xffffffffULL), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{}, local{};
    TIME_ZONE_INFORMATION zone{};
    // The zone in force (nullptr), with its daylight dates for that year.
    if (secs >= 0 && FileTimeToSystemTime(&ft, &utc) && GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID &&
        SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        std::tm t{};
        t.tm_year = local.wYear - 1900;
        t.tm_mon = local.wMonth - 1;
        t.tm_mday = local.wDay;
        t.tm_hour = local.wHour;
        t.tm_min = local.wMinute;
        t.tm_sec = local.wSecond;
        // The local fields read as UTC, less the moment itself; reading them
        // also fills the week and year days.
        std::tm copy = t;
        const long offset = static_cast<long>(_mkgmtime(&copy) - secs);
        out = copy;
        out.tm_isdst = offset != -zone.Bias * 60L;
        return offset;
    }
    localtime_s(&out, &secs);
    std::tm copy = out;
    return static_cast<long>(_mkgmtime(&copy) - secs);
#else
    localtime_r(&secs, &out);
    return out.tm_gmtoff;
#endif
}

}  // namespace qmk::platform
