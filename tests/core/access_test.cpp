#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "core/access.h"
#include "core/clock.h"
#include "records/store.h"
#include "platform/env.h"

namespace qmk {
namespace {

using namespace std::chrono;

// 2025-06-15T00:00:00Z: expiry dates below are read at their UTC midnight.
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

TEST_F(CertificateStatus, WholeDaysLeftDecideTheStatus) {
    struct Case {
        Clock::duration untilMidnight;  // from now to the expiry's midnight
        const char* status;
    } cases[] = {
        {days(400), "Active"},
        {days(31), "Active"},
        {days(30), "Active"},
        {days(30) - nanoseconds(1), "Expiring Soon"},
        {days(29) + hours(23), "Expiring Soon"},
        {hours(12), "Expiring Soon"},
        {hours(0), "Expiring Soon"},
        {-hours(12), "Expiring Soon"},
        {-hours(24) + seconds(1), "Expiring Soon"},
        {-hours(24), "Expired"},
        {-hours(36), "Expired"},  // the date was yesterday
        {-hours(48), "Expired"},
        {-hours(60), "Expired"},
        {-days(3650), "Expired"},
    };
    for (const auto& c : cases) {
        setClockForTest(kExpiryMidnight - c.untilMidnight);
        EXPECT_EQ(certificateStatus("2025-06-15"), c.status)
            << duration_cast<seconds>(c.untilMidnight).count() << " s before the expiry's midnight";
    }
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

// The count every day figure is built on: hours to the date's UTC midnight
// over 24, cut toward zero.
TEST_F(CertificateStatus, WholeDaysUntilCutsTowardZero) {
    struct Case {
        Clock::duration untilMidnight;
        std::int64_t days;
    } cases[] = {
        {days(10), 10},       {days(10) - nanoseconds(1), 9}, {hours(23), 0},
        {-hours(12), 0},      {-hours(24) + seconds(1), 0},   {-hours(24), -1},
        {-hours(36), -1},     {-hours(48), -2},               {-days(3650), -3650},
    };
    for (const auto& c : cases) {
        setClockForTest(kExpiryMidnight - c.untilMidnight);
        EXPECT_EQ(wholeDaysUntil("2025-06-15"), c.days) << duration_cast<seconds>(c.untilMidnight).count() << " s";
    }
    setClockForTest(kExpiryMidnight);
    for (const char* text : {"", "2025-02-30", " 2025-06-15", "2025-06-15T00:00:00Z"})
        EXPECT_EQ(wholeDaysUntil(text), std::nullopt) << text;
    // Far-off years stay in range instead of overflowing.
    EXPECT_GT(wholeDaysUntil("9999-12-31").value_or(0), 100000);
    EXPECT_LT(wholeDaysUntil("0001-01-01").value_or(0), -100000);
}

// Replies holding whole-day counts are kept under wholeDaySpan: two
// instants with one key must give every date the same count, and the key
// must turn wherever a count does (at a midnight for dates gone by, just
// after it for dates ahead).
TEST_F(CertificateStatus, WholeDaySpanTurnsWhereverACountDoes) {
    const Clock::time_point midnight = sys_days(year{2025} / June / 16);
    const Clock::duration instants[] = {-hours(12), -seconds(1), -nanoseconds(1), {}, nanoseconds(1), seconds(1),
                                        hours(12),  hours(24) - nanoseconds(1), hours(24)};
    const char* dates[] = {"2025-06-14", "2025-06-15", "2025-06-16", "2025-06-17", "2025-06-18"};
    auto countsAt = [&](Clock::time_point at) {
        setClockForTest(at);
        std::vector<std::int64_t> out;
        for (const char* d : dates) out.push_back(*wholeDaysUntil(d));
        return out;
    };
    for (std::size_t i = 0; i + 1 < std::size(instants); ++i) {
        const Clock::time_point a = midnight + instants[i], b = midnight + instants[i + 1];
        const bool countsTurn = countsAt(a) != countsAt(b);
        if (countsTurn) { EXPECT_NE(wholeDaySpan(a), wholeDaySpan(b)) << i; }
    }
    EXPECT_NE(wholeDaySpan(midnight - nanoseconds(1)), wholeDaySpan(midnight));
    EXPECT_NE(wholeDaySpan(midnight), wholeDaySpan(midnight + nanoseconds(1)));
    EXPECT_EQ(wholeDaySpan(midnight + nanoseconds(1)), wholeDaySpan(midnight + hours(24) - nanoseconds(1)));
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
