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

// Whole days from now until 00:00 UTC of a YYYY-MM-DD date: the hours left
// divided by 24, cut toward zero (12 hours past is 0, 36 hours past is -1).
// Nothing when the text is not a real calendar date.
std::optional<std::int64_t> wholeDaysUntil(std::string_view date);

// A key under which the whole-day counts above stay the same: a count for
// a date gone by turns at a UTC midnight, one for a date ahead just after
// it, so each midnight is a span of its own and so is the rest of each day.
std::int64_t wholeDaySpan(Clock::time_point at);

// The same local wall-clock time `days` calendar days later.
Clock::time_point addLocalDays(Clock::time_point t, int days);

}  // namespace qmk
