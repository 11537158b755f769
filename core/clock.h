// The one clock of the program. Tests may set it; everything that stamps a
// time or counts days reads it here.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

using Clock = std::chrono::system_clock;

Clock::time_point now();
// Fixes the clock at a moment (tests); nullopt returns to the real clock.
void setClockForTest(std::optional<Clock::time_point> fixed);

// now() as nanoseconds since 1970: the "<ns>_" of kept file names, batch ids
// and the like, so a fixed test clock fixes them too.
std::int64_t unixNanos();

// Local time as RFC 3339 without fractional seconds: 2025-03-01T10:15:00+05:30,
// or ...Z at offset zero.
std::string nowISO();
std::string formatISO(Clock::time_point t);
// Local date as YYYY-MM-DD.
std::string todayISO();

struct LocalTime {
    int year, month, day, hour, minute, second;
    long offsetSeconds;  // east of UTC
};
LocalTime toLocal(Clock::time_point t);

// Calendar days from today's local date to a YYYY-MM-DD date, as the wall
// calendar counts them: tomorrow is 1 at any hour, yesterday -1. Nothing
// when the text is not a real calendar date.
std::optional<std::int64_t> wholeDaysUntil(std::string_view date);

// The local calendar day of a moment as a day number (days since
// 1970-01-01): every day count above stays the same while it does, so
// replies holding counts are kept under it.
std::int64_t localDayNumber(Clock::time_point at);

// Whether a day count lies within a window of days: from the date itself
// (0) up to and including `window` days ahead. The one comparison behind
// "Expiring Soon", the expiring tiles and the expiry alerts.
constexpr bool withinDays(std::int64_t days, std::int64_t window) { return days >= 0 && days <= window; }

// The same local wall-clock time `days` calendar days later.
Clock::time_point addLocalDays(Clock::time_point t, int days);

}  // namespace qmk
