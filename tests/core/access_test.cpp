#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "core/access.h"
#include "core/clock.h"
#include "records/store.h"
#include "platform/env.h"
#include "tests/support/local_zone.h"

namespace qmk {
namespace {

using namespace std::chrono;

// 2025-06-15T00:00:00Z.
const Clock::time_point kExpiryMidnight = sys_days(year{2025} / June / 15);

Certificate certificate(std::int64_t id, std::string expiry, std::string status) {
    Certificate c;
    c.id = id;
    c.name = "Licence " + std::to_string(id);
    c.expiryDate = std::move(expiry);
    c.status = std::move(status);
    return c;
}

class CertificateStatus : public ::testing::Test {
protected:
    void TearDown() override { setClockForTest(std::nullopt); }
};

// A moment of the office's day in India (UTC+05:30), `daysBefore` calendar
// days before 15 June 2025.
Clock::time_point indiaTime(int daysBefore, int hour, int minute) {
    return sys_days(year{2025} / June / 15) - days(daysBefore) + hours(hour) + minutes(minute) - hours(5) - minutes(30);
}

// Calendar days as the office's wall calendar shows them, early in the
// morning, in the working day (when UTC is still on the same date) and late
// at night (when UTC has moved on): every hour of a day gives one count.
TEST_F(CertificateStatus, CalendarDaysDecideTheStatusAtEveryHour) {
    testing::LocalZone india("Asia/Kolkata");
    struct Case {
        int daysBefore;
        std::int64_t days;
        const char* status;
    } cases[] = {
        {400, 400, "Active"},   {31, 31, "Active"},        {30, 30, "Expiring Soon"}, {29, 29, "Expiring Soon"},
        {1, 1, "Expiring Soon"}, {0, 0, "Expiring Soon"},  {-1, -1, "Expired"},       {-2, -2, "Expired"},
        {-3650, -3650, "Expired"},
    };
    const std::pair<int, int> hoursOfTheDay[] = {{0, 30}, {7, 0}, {23, 30}};
    for (const auto& c : cases)
        for (auto [h, m] : hoursOfTheDay) {
            setClockForTest(indiaTime(c.daysBefore, h, m));
            EXPECT_EQ(wholeDaysUntil("2025-06-15"), c.days) << c.daysBefore << " days before, at " << h << ':' << m;
            EXPECT_EQ(certificateStatus("2025-06-15"), c.status) << c.daysBefore << " days before, at " << h << ':' << m;
        }
    // The last moment of the date and the first of the next.
    setClockForTest(indiaTime(0, 24, 0) - nanoseconds(1));
    EXPECT_EQ(certificateStatus("2025-06-15"), "Expiring Soon");
    setClockForTest(indiaTime(0, 24, 0));
    EXPECT_EQ(certificateStatus("2025-06-15"), "Expired");
}

TEST_F(CertificateStatus, ExpiryTextThatIsNotAPlainDate) {
    setClockForTest(kExpiryMidnight);
    struct Case {
        const char* expiry;
        const char* status;
    } cases[] = {
        {"", "Expiry Not Set"},
        {"   ", "Expiry Not Set"},
        {"\t\n", "Expiry Not Set"},
        {" 2025-06-15", "Review Required"},
        {"2025-06-15 ", "Review Required"},
        {"2025-02-30", "Review Required"},
        {"2025-6-15", "Review Required"},
        {"2025-06-5", "Review Required"},
        {"15-06-2025", "Review Required"},
        {"2025-06-15T00:00:00Z", "Review Required"},
        {"soon", "Review Required"},
        {"2024-02-29", "Expired"},
        {"9999-12-31", "Active"},
        {"0001-01-01", "Expired"},
    };
    for (const auto& c : cases) EXPECT_EQ(certificateStatus(c.expiry), c.status) << '"' << c.expiry << '"';
}

TEST_F(CertificateStatus, CopyWithStatusLeavesTheStoredListAlone) {
    setClockForTest(kExpiryMidnight);
    json::List<Certificate> stored;
    stored.push_back(certificate(1, "2025-06-15", "Active"));
    stored.push_back(certificate(2, "2026-01-01", "Expired"));
    auto copy = withCertStatus(stored);
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[0].status, "Expiring Soon");
    EXPECT_EQ(copy[1].status, "Active");
    EXPECT_EQ(stored[0].status, "Active");
    EXPECT_EQ(stored[1].status, "Expired");
    EXPECT_TRUE(withCertStatus(json::List<Certificate>{}).isNull);
}

TEST_F(CertificateStatus, WholeDaysUntilReadsOnlyRealDates) {
    setClockForTest(kExpiryMidnight);
    for (const char* text : {"", "2025-02-30", " 2025-06-15", "2025-06-15T00:00:00Z"})
        EXPECT_EQ(wholeDaysUntil(text), std::nullopt) << text;
    // Far-off years stay in range instead of overflowing.
    EXPECT_GT(wholeDaysUntil("9999-12-31").value_or(0), 100000);
    EXPECT_LT(wholeDaysUntil("0001-01-01").value_or(0), -100000);
}

// Replies holding day counts are kept under localDayNumber: it turns
// exactly at the local midnight, where every count turns, and not between.
TEST_F(CertificateStatus, LocalDayNumberTurnsAtTheLocalMidnight) {
    testing::LocalZone india("Asia/Kolkata");
    const Clock::time_point midnight = indiaTime(-1, 0, 0);  // 16 June, 00:00 in India
    EXPECT_NE(localDayNumber(midnight - nanoseconds(1)), localDayNumber(midnight));
    EXPECT_EQ(localDayNumber(midnight), localDayNumber(midnight + hours(24) - nanoseconds(1)));
    // 05:30 in India is the UTC midnight: nothing turns there.
    EXPECT_EQ(localDayNumber(midnight + hours(5) + minutes(30) - nanoseconds(1)),
              localDayNumber(midnight + hours(5) + minutes(30)));
    setClockForTest(midnight - nanoseconds(1));
    EXPECT_EQ(wholeDaysUntil("2025-06-16"), 1);
    setClockForTest(midnight);
    EXPECT_EQ(wholeDaysUntil("2025-06-16"), 0);
}

// Calendar days in local time: across a change to summer time, 30 days
// later is an hour less than 720 hours later.
TEST(Clock, AddLocalDaysKeepsTheWallClockTime) {
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    platform::setEnv("TZ", "America/New_York");
    ::tzset();
    const Clock::time_point start = sys_days(year{2025} / March / 2) + minutes(30);  // 19:30 EST on 1 March
    const Clock::time_point later = addLocalDays(start, 30);
    EXPECT_EQ(later, sys_days(year{2025} / March / 31) + hours(23) + minutes(30));  // 19:30 EDT on 31 March
    EXPECT_EQ(addLocalDays(start + milliseconds(250), 1), start + days(1) + milliseconds(250));
    if (saved)
        platform::setEnv("TZ", *saved);
    else
        platform::unsetEnv("TZ");
    ::tzset();
}

TEST(CanWrite, RoleByRecordKind) {
    const char* kinds[] = {"documents", "certificates", "work-locations", "employees", "employee-exits",
                           "parties",   "attendance",   "payroll",        "dispatches", "users",
                           "settings",  "company",      ""};
    struct Row {
        const char* role;
        const char* rights;  // one letter per kind above: y or n
    } rows[] = {
        {"Super Admin", "yyyyyyyyyyyyy"},
        {"Admin", "yyyyyyyyyyyyy"},
        {"Accounts", "yyyyyyyyynnnn"},
        {"HR", "nnyyynyynnnnn"},
        {"Store / Dispatch", "nnnnnnnnynnnn"},
        {"Management", "nnnnnnnnnnnnn"},
        {"admin", "nnnnnnnnnnnnn"},
        {"Super admin", "nnnnnnnnnnnnn"},
        {" Admin", "nnnnnnnnnnnnn"},
        {"", "nnnnnnnnnnnnn"},
    };
    for (const auto& row : rows) {
        User u;
        u.role = row.role;
        for (std::size_t i = 0; i < std::size(kinds); ++i)
            EXPECT_EQ(canWrite(u, kinds[i]), row.rights[i] == 'y') << '"' << row.role << "\" writing \"" << kinds[i] << '"';
    }
}

}  // namespace
}  // namespace qmk
