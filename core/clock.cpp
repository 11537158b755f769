/*
 * Supplies the current moment, real or fixed by a test, and turns moments into local date and time
 * text and into day counts. Every reading of the current time goes through now(), which takes the
 * same lock as the setter. Day counts subtract calendar day numbers rather than moments, so
 * neither the hour nor a day of 23 or 25 hours shifts them.
 */
#include "core/clock.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/text.h"

#include "platform/clock.h"

namespace qmk {

namespace {
std::mutex clockMu;
std::optional<Clock::time_point> fixedNow;
}  // namespace

Clock::time_point now() {
    std::lock_guard lock(clockMu);
    return fixedNow ? *fixedNow : Clock::now();
}

// Under a fixed clock repeated calls give the same number, so it is not unique by itself.
std::int64_t unixNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now().time_since_epoch()).count();
}

void setClockForTest(std::optional<Clock::time_point> fixed) {
    std::lock_guard lock(clockMu);
    fixedNow = fixed;
}

LocalTime toLocal(Clock::time_point t) {
    std::time_t secs = Clock::to_time_t(t);
    // to_time_t may round; cut toward the past instead.
    if (Clock::from_time_t(secs) > t) --secs;
    std::tm tm{};
    long offset = platform::localTime(secs, tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offset};
}

std::string formatISO(Clock::time_point t) {
    LocalTime lt = toLocal(t);
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", lt.year, lt.month, lt.day, lt.hour,
                          lt.minute, lt.second);
    std::string out(buf, static_cast<std::size_t>(n));
    if (lt.offsetSeconds == 0) return out + "Z";
    long off = lt.offsetSeconds;
    // The sign is taken off first so that hours and minutes divide as positive numbers: -12600
    // seconds becomes -03:30.
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
    return out + buf;
}

std::string nowISO() { return formatISO(now()); }

std::string todayISO() {
    LocalTime lt = toLocal(now());
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", lt.year, lt.month, lt.day);
    return buf;
}

std::int64_t localDayNumber(Clock::time_point at) {
    const LocalTime lt = toLocal(at);
    return daysFromCivil(lt.year, lt.month, lt.day);
}

std::optional<std::int64_t> wholeDaysUntil(std::string_view date) {
    auto d = parseISODate(date);
    if (!d) return std::nullopt;
    return daysFromCivil(d->year, d->month, d->day) - localDayNumber(now());
}

Clock::time_point addLocalDays(Clock::time_point t, int days) {
    std::time_t secs = Clock::to_time_t(t);
    if (Clock::from_time_t(secs) > t) --secs;
    // time_t is cut to whole seconds here, so the part below a second is set aside and added back
    // at the end.
    const auto fraction = t - Clock::from_time_t(secs);
    std::tm tm{};
    platform::localTime(secs, tm);
    // May run past the end of the month; mktime carries it over, so 31 January plus 1 is day 32
    // and becomes 1 February.
    tm.tm_mday += days;
    tm.tm_isdst = -1;  // the offset of the new day, not of today
    return Clock::from_time_t(std::mktime(&tm)) + fraction;
}

}  // namespace qmk
