// The compliance check on a set clock: which month each rule looks at,
// raising and resolving missing-document alerts, expiry alerts, and the
// automation-check start.
#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "app/daily_check.h"
#include "core/access.h"
#include "core/text.h"
#include "platform/process.h"
#include "tests/support/local_zone.h"
#include "tests/vault/vault_api.h"

namespace qmk {
namespace {

using testing::Reply;
using Json = json::Value;
using testing::unordered;

// Noon UTC: the same calendar day in every time zone.
Clock::time_point noonUTC(int y, int m, int d) {
    return Clock::time_point(std::chrono::seconds(daysFromCivil(y, m, d) * 86400 + 12 * 3600));
}

class VaultAutomation : public testing::VaultAPI {
protected:
    void SetUp() override {
        testing::VaultAPI::SetUp();
        // The clock moves over months here; the sign-ins must outlast it.
        std::unique_lock lock(server->app().sessionMu);
        for (auto& [token, session] : server->app().sessions) session.ExpiresAt = testing::kVaultNow + std::chrono::hours(24 * 3650);
    }
    Reply run(const std::string& role = "Accounts") { return call("POST", "/api/vault/run-automation", "", role); }
    Json alerts() { return vaultFile()["alerts"]; }
    Json openAlerts() {
        Json out = Json::array();
        for (const Json& a : unordered(alerts()))
            if (a["status"] == "Open") out.push_back(a);
        return out;
    }
    void oneRule(std::int64_t dueDay, const std::string& frequency = "Monthly", bool enabled = true) {
        seed([&](VaultStore& s) {
            s.rules.clear();
            VaultRule r;
            r.id = 1;
            r.name = "Power";
            r.category = "Electricity Bills";
            r.frequency = frequency;
            r.dueDay = dueDay;
            r.enabled = enabled;
            s.rules.push_back(r);
        });
    }
    void document(const std::string& category, const std::string& period, const std::string& expiry = "",
                  const std::string& title = "Doc") {
        seed([&](VaultStore& s) {
            VaultDocument d;
            d.id = static_cast<std::int64_t>(s.documents.size()) + 1;
            d.category = category;
            d.periodMonth = period;
            d.expiryDate = expiry;
            d.title = title;
            s.documents.push_back(d);
        });
    }
};

TEST_F(VaultAutomation, PeriodByDueDay) {
    struct Case {
        int y, m, d;
        std::int64_t dueDay;
        const char* period;
    } cases[] = {
        {2025, 3, 29, 1, "2025-03"},  {2025, 3, 29, 15, "2025-03"}, {2025, 3, 29, 31, "2025-02"},
        {2025, 3, 30, 31, "2025-02"},  // the calendar month before, not 30 days back
        {2025, 3, 31, 31, "2025-03"}, {2025, 3, 31, 1, "2025-03"},  {2025, 1, 10, 15, "2024-12"},
        {2024, 3, 1, 15, "2024-02"},  {2025, 6, 10, 20, "2025-05"}, {2025, 6, 20, 20, "2025-06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d) + " due " +
                     std::to_string(c.dueDay));
        oneRule(c.dueDay);
        seed([](VaultStore& s) { s.alerts.clear(); });
        setClockForTest(noonUTC(c.y, c.m, c.d));
        ASSERT_EQ(run().status, 200);
        const Json open = openAlerts();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0]["period"], c.period);
    }
}

TEST_F(VaultAutomation, DefaultRulesRaiseOnceAndResolve) {
    setClockForTest(noonUTC(2025, 6, 10));
    Reply r = run();
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["ok"], true);
    EXPECT_EQ(r.json()["stats"]["openAlerts"], 4);
    const Json a = unordered(alerts());
    ASSERT_EQ(a.size(), 4u);
    const std::string at = formatISO(noonUTC(2025, 6, 10));
    EXPECT_EQ(a[0], unordered(R"({"id":1,"ruleId":1,"documentId":0,"period":"2025-05",
        "title":"Electricity Bill Monthly File missing",
        "detail":"No Electricity Bills document is stored for 2025-05.","severity":"Warning","status":"Open",
        "createdAt":")" + at + R"(","resolvedAt":""})"));
    for (const Json& x : a) EXPECT_EQ(x["period"], "2025-05");
    EXPECT_EQ(vaultFile()["lastCheck"], at);

    ASSERT_EQ(run().status, 200);
    EXPECT_EQ(alerts().size(), 4u);

    document("ELECTRICITY bills", "2025-05");
    setClockForTest(noonUTC(2025, 6, 11));
    ASSERT_EQ(run().status, 200);
    const Json after = unordered(alerts());
    EXPECT_EQ(after[0]["status"], "Resolved");
    EXPECT_EQ(after[0]["resolvedAt"], formatISO(noonUTC(2025, 6, 11)));
    EXPECT_EQ(openAlerts().size(), 3u);

    // From the GST rule's due day on it looks at June; May's alert stays open.
    setClockForTest(noonUTC(2025, 6, 20));
    ASSERT_EQ(run().status, 200);
    bool juneGST = false;
    for (const Json& x : openAlerts()) juneGST |= x["ruleId"] == 4 && x["period"] == "2025-06";
    EXPECT_TRUE(juneGST);
}

TEST_F(VaultAutomation, OnlyEnabledMonthlyRulesCount) {
    setClockForTest(noonUTC(2025, 6, 20));
    // Other spellings of the frequency raise nothing; a rule switched off
    // closes what it raised.
    oneRule(15, "monthly");
    ASSERT_EQ(run().status, 200);
    EXPECT_EQ(alerts().size(), 0u);
    oneRule(15);
    ASSERT_EQ(run().status, 200);
    ASSERT_EQ(openAlerts().size(), 1u);
    oneRule(15, "Monthly", false);
    ASSERT_EQ(run().status, 200);
    EXPECT_EQ(openAlerts().size(), 0u);
    EXPECT_EQ(alerts().size(), 1u);
}

// A bill stored after its month is over closes that month's alert too.
TEST_F(VaultAutomation, LateBillResolvesEarlierMonth) {
    oneRule(15);
    setClockForTest(noonUTC(2025, 4, 20));
    ASSERT_EQ(run().status, 200);  // April raised
    setClockForTest(noonUTC(2025, 5, 20));
    ASSERT_EQ(run().status, 200);  // May raised
    ASSERT_EQ(openAlerts().size(), 2u);
    document("Electricity Bills", "2025-04");
    ASSERT_EQ(run().status, 200);
    const Json open = openAlerts();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["period"], "2025-05");
    EXPECT_EQ(unordered(alerts())[0]["resolvedAt"], formatISO(noonUTC(2025, 5, 20)));

    // An alert of a rule that is gone closes too.
    seed([](VaultStore& s) { s.rules.clear(); });
    ASSERT_EQ(run().status, 200);
    EXPECT_EQ(openAlerts().size(), 0u);
}

TEST_F(VaultAutomation, ExpiryAlerts) {
    seed([](VaultStore& s) { s.rules.clear(); });
    // Noon of 16 June 2025.
    setClockForTest(noonUTC(2025, 6, 15) + std::chrono::hours(24));
    document("Certificates & Licences", "", "2025-06-15", "Fire NOC");       // yesterday
    document("Certificates & Licences", "", "2025-06-16", "Trade Licence");  // today
    document("Certificates & Licences", "", "2025-08-01", "FSSAI");          // 46 days ahead
    document("Certificates & Licences", "", "2025-08-10", "Pollution");      // 55 days ahead
    document("Certificates & Licences", "", "16/06/2025", "Unreadable");
    ASSERT_EQ(run().status, 200);
    Json a = unordered(alerts());
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0]["title"], "Fire NOC expiry alert");
    EXPECT_EQ(a[0]["detail"], "Expiry date 2025-06-15 (-1 day(s) remaining).");
    EXPECT_EQ(a[0]["severity"], "Critical");
    EXPECT_EQ(a[0]["documentId"], 1);
    EXPECT_EQ(a[0]["ruleId"], 0);
    EXPECT_EQ(a[0]["period"], "");
    EXPECT_EQ(a[1]["detail"], "Expiry date 2025-06-16 (0 day(s) remaining).");
    EXPECT_EQ(a[1]["severity"], "Warning");

    saveOK("preferences", R"({"certificateAlertDays":60})");
    ASSERT_EQ(run().status, 200);
    a = unordered(alerts());
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[2]["detail"], "Expiry date 2025-08-01 (46 day(s) remaining).");
    EXPECT_EQ(a[3]["title"], "Pollution expiry alert");

    // Lowered again, the days close what lies beyond them at once.
    saveOK("preferences", R"({"certificateAlertDays":30})");
    EXPECT_EQ(openAlerts().size(), 2u);
    // A later expiry date closes the alert at the next run, raising none.
    seed([](VaultStore& s) { s.documents.items[0].expiryDate = "2030-01-01"; });
    ASSERT_EQ(run().status, 200);
    a = unordered(alerts());
    EXPECT_EQ(openAlerts().size(), 1u);
    EXPECT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0]["status"], "Resolved");
}

// Each alert open or closed as its condition stands, after each change
// through the routes and after a run: a renewed, a deleted and a lapsed
// document, and a rule switched off.
TEST_F(VaultAutomation, AlertsFollowTheirCondition) {
    setClockForTest(noonUTC(2025, 6, 20));
    oneRule(15);
    document("Certificates & Licences", "", "2025-06-25", "Renewed");
    document("Certificates & Licences", "", "2025-06-28", "Deleted");
    document("Certificates & Licences", "", "2025-06-22", "Lapsed");
    ASSERT_EQ(run().status, 200);
    auto status = [&] {
        std::map<std::string, std::string> out;
        for (const Json& a : alerts()) out[a["title"].get<std::string>()] = a["status"].get<std::string>();
        return out;
    };
    using Statuses = std::map<std::string, std::string>;
    EXPECT_EQ(status(), (Statuses{{"Power missing", "Open"},
                                  {"Renewed expiry alert", "Open"},
                                  {"Deleted expiry alert", "Open"},
                                  {"Lapsed expiry alert", "Open"}}));

    saveOK("document", R"({"id":1,"title":"Renewed","category":"Certificates & Licences","expiryDate":"2026-06-25"})");
    EXPECT_EQ(status()["Renewed expiry alert"], "Resolved");
    ASSERT_EQ(call("DELETE", "/api/vault/delete/document/2", "", "Super Admin").status, 200);
    EXPECT_EQ(status()["Deleted expiry alert"], "Resolved");
    saveOK("rule", R"({"id":1,"name":"Power","category":"Electricity Bills","frequency":"Monthly","dueDay":15,
                       "enabled":false})");
    EXPECT_EQ(status()["Power missing"], "Resolved");
    EXPECT_EQ(status()["Lapsed expiry alert"], "Open");

    // Past its date the lapsed document's alert stays open and says so.
    setClockForTest(noonUTC(2025, 6, 24));
    ASSERT_EQ(run().status, 200);
    EXPECT_EQ(alerts().size(), 4u);
    EXPECT_EQ(openAlerts().size(), 1u);
    const Json lapsed = openAlerts()[0];
    EXPECT_EQ(lapsed["title"], "Lapsed expiry alert");
    EXPECT_EQ(lapsed["detail"], "Expiry date 2025-06-22 (-2 day(s) remaining).");
    EXPECT_EQ(lapsed["severity"], "Critical");
    EXPECT_EQ(lapsed["resolvedAt"], "");
}

// An open alert says what its rule and document say now: a rule no longer
// monthly closes its alert, a renamed rule or document renames it.
TEST_F(VaultAutomation, AlertsFollowRenamesAndFrequency) {
    setClockForTest(noonUTC(2025, 6, 20));
    oneRule(15);
    document("Certificates & Licences", "", "2025-06-25", "Fire NOC");
    ASSERT_EQ(run().status, 200);
    ASSERT_EQ(openAlerts().size(), 2u);
    struct Step {
        const char* kind;
        const char* body;
        std::vector<std::string> openTitles;
    } steps[] = {
        {"document", R"({"id":1,"title":"Fire NOC Ambad","category":"Certificates & Licences","expiryDate":"2025-06-25"})",
         {"Fire NOC Ambad expiry alert", "Power missing"}},
        {"rule", R"({"id":1,"name":"Power Bill","category":"Electricity Bills","frequency":"Monthly","dueDay":15,"enabled":true})",
         {"Fire NOC Ambad expiry alert", "Power Bill missing"}},
        {"rule", R"({"id":1,"name":"Power Bill","category":"Electricity Bills","frequency":"Quarterly","dueDay":15,"enabled":true})",
         {"Fire NOC Ambad expiry alert"}},
    };
    auto openTitles = [&] {
        std::vector<std::string> titles;
        for (const Json& a : openAlerts()) titles.push_back(a["title"].get<std::string>());
        std::sort(titles.begin(), titles.end());
        return titles;
    };
    for (const Step& step : steps) {
        saveOK(step.kind, step.body);
        EXPECT_EQ(openTitles(), step.openTitles) << step.body;
        // The next run raises nothing of what was closed or renamed.
        ASSERT_EQ(run().status, 200);
        EXPECT_EQ(openTitles(), step.openTitles) << step.body << " after a run";
    }
}

// A status a date decides is the date's on every page, figure and alert,
// whatever was saved; a run brings the stored one up to it.
TEST_F(VaultAutomation, StatusesFollowTheCalendar) {
    seed([](VaultStore& s) { s.rules.clear(); });
    setClockForTest(noonUTC(2025, 6, 10));
    saveOK("document", R"({"title":"Fire NOC","category":"Certificates & Licences","expiryDate":"2025-06-30",
                           "status":"Active"})");
    saveOK("document", R"({"title":"Bill","category":"Electricity Bills","status":"Filed"})");
    auto shown = [&] {
        std::map<std::string, std::string> out;
        const auto docs = state("Super Admin").json()["documents"];
        for (const auto& d : docs) out[d["title"].get<std::string>()] = d["status"].get<std::string>();
        return out;
    };
    using Statuses = std::map<std::string, std::string>;
    EXPECT_EQ(shown(), (Statuses{{"Fire NOC", "Expiring Soon"}, {"Bill", "Filed"}}));

    setClockForTest(noonUTC(2025, 7, 1));  // the expiry date was yesterday
    EXPECT_EQ(shown(), (Statuses{{"Fire NOC", "Expired"}, {"Bill", "Filed"}}));
    EXPECT_EQ(state("Super Admin").json()["stats"]["expired"], 1);
    ASSERT_EQ(run().status, 200);
    const Json open = openAlerts();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["severity"], "Critical");
    EXPECT_EQ(open[0]["detail"], "Expiry date 2025-06-30 (-1 day(s) remaining).");
    const Json stored = vaultFile()["documents"];
    for (const Json& d : stored)
        EXPECT_EQ(d["status"], d["title"] == "Fire NOC" ? "Expired" : "Filed");
    // The certificate tracker reads the same date the same way.
    EXPECT_EQ(certificateStatus("2025-06-30"), "Expired");
}

TEST_F(VaultAutomation, RouteChecksAndSaveFailure) {
    EXPECT_EQ(run("Management").status, 403);
    EXPECT_EQ(call("GET", "/api/vault/run-automation").status, 405);
    const std::string before = vaultBytes();
    std::filesystem::create_directory(vaultPath() + ".tmp");
    Reply r = run();
    std::filesystem::remove(vaultPath() + ".tmp");
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(error(r).find(".tmp"), std::string::npos);
    EXPECT_EQ(vaultBytes(), before);
}

// The scheduled start: no listener, no window, exit status 0 always.
TEST_F(VaultAutomation, AutomationCheckStart) {
    server.reset();
    setClockForTest(std::nullopt);
    auto check = [&] {
        testing::ScopedEnv env({{"QMK_DATA_DIR", dir.path()}, {"QMK_NO_OPEN", "1"}});
        platform::RunOptions options;
        options.timeout = std::chrono::seconds(20);
        auto r = platform::runProcess({QMK_BINARY, "--automation-check"}, options);
        EXPECT_TRUE(r);
        if (r) { EXPECT_EQ(r->exitCode, 0); }
        return r ? r->err : std::string("<not run>");
    };
    auto setDaily = [&](bool on) {
        auto f = vaultFile();
        f["preferences"]["dailyAutomation"] = on;
        testing::writeFile(vaultPath(), f.dump());
    };

    setDaily(false);
    const std::string off = vaultBytes();
    const auto stampOff = std::filesystem::last_write_time(vaultPath());
    EXPECT_EQ(check(), "");
    EXPECT_EQ(vaultBytes(), off);
    EXPECT_EQ(std::filesystem::last_write_time(vaultPath()), stampOff);

    setDaily(true);
    EXPECT_EQ(check(), "");
    EXPECT_NE(vaultFile()["lastCheck"], "");
    EXPECT_EQ(vaultFile()["alerts"].size(), 4u);

    std::filesystem::create_directory(vaultPath() + ".tmp");
    const std::string failed = check();
    std::filesystem::remove(vaultPath() + ".tmp");
    EXPECT_TRUE(RE2::FullMatch(failed, R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^\n]*\.tmp[^\n]*\n)")) << failed;
}

// A scheduled start while the program runs hands the check over to it:
// the running program raises the alert, under its own clock.
TEST_F(VaultAutomation, AutomationCheckWhileRunningIsHandedOver) {
    setClockForTest(noonUTC(2025, 6, 20));
    seed([](VaultStore& s) { s.rules.clear(); });
    document("Certificates & Licences", "", "2025-06-25", "Factory Licence");
    ASSERT_EQ(openAlerts().size(), 0u);
    testing::ScopedEnv env({{"QMK_DATA_DIR", dir.path()}, {"QMK_NO_OPEN", "1"}});
    platform::RunOptions options;
    options.timeout = std::chrono::seconds(120);
    auto r = platform::runProcess({QMK_BINARY, "--automation-check"}, options);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exitCode, 0);
    EXPECT_NE(r->err.find("automation check run by the Quillmark running at http://127.0.0.1:"), std::string::npos)
        << r->err;
    const Json open = openAlerts();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["title"], "Factory Licence expiry alert");
    EXPECT_EQ(open[0]["detail"], "Expiry date 2025-06-25 (5 day(s) remaining).");
    EXPECT_NE(vaultFile()["lastCheck"], "");
}

// The running program makes the day's check at start and again once the
// local date turns, with nobody asking.
TEST_F(VaultAutomation, RunningProgramChecksWhenTheDateTurns) {
    testing::LocalZone india("Asia/Kolkata");
    using namespace std::chrono;
    // 24 June, 23:30 in India.
    const Clock::time_point lateEvening = sys_days(year{2025} / June / 24) + hours(18);
    setClockForTest(lateEvening);
    seed([](VaultStore& s) { s.rules.clear(); });
    document("Certificates & Licences", "", "2025-07-25", "Factory Licence");  // 31 days ahead
    seedCertificate("Factory Licence", "", "2025-07-25", "Active");
    auto storedStatus = [&] { return server->store()["certificates"][0]["status"].get<std::string>(); };
    auto waitFor = [&](auto condition) {
        for (int i = 0; i < 6000 && !condition(); ++i) std::this_thread::sleep_for(milliseconds(10));
        return condition();
    };
    DailyCheck check(server->stores(), milliseconds(10));
    ASSERT_TRUE(waitFor([&] { return vaultFile()["lastCheck"] != ""; }));
    EXPECT_EQ(openAlerts().size(), 0u);
    EXPECT_EQ(storedStatus(), "Active");

    // 00:30 on 25 June: thirty days left, by the office's calendar.
    setClockForTest(lateEvening + hours(1));
    ASSERT_TRUE(waitFor([&] { return openAlerts().size() == 1; }));
    EXPECT_EQ(openAlerts()[0]["detail"], "Expiry date 2025-07-25 (30 day(s) remaining).");
    ASSERT_TRUE(waitFor([&] { return storedStatus() == "Expiring Soon"; }));
}

}  // namespace
}  // namespace qmk
