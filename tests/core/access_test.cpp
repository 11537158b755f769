#include <gtest/gtest.h>

#include <chrono>

#include "core/access.h"
#include "core/clock.h"
#include "records/store.h"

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
        {-hours(36), "Expiring Soon"},
        {-hours(48) + seconds(1), "Expiring Soon"},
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
