// The audit store file through real starts of the server: its form after
// the first start, the corrections every start applies, a damaged file and
// a write that fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "audit/store.h"
#include "core/clock.h"
#include "tests/audit/audit_fixture.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

using testing::readFile;
using testing::Reply;
using testing::TempDir;
using testing::TestServer;
using testing::writeFile;
using Json = json::Value;

std::string auditPath(const TempDir& dir) { return dir.path() + "/quillmark_audit_data.json"; }

std::vector<std::string> storeKeysOf(const Json& v) {
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    return keys;
}

class AuditStoreFile : public ::testing::Test {
protected:
    void TearDown() override { setClockForTest(std::nullopt); }
    // Starts over the folder and stops again; the start's error, if any.
    std::string startOnce() {
        TestServer s({}, {}, dir.path());
        return s.ok() ? "" : s.startError();
    }
    TempDir dir;
};

TEST_F(AuditStoreFile, FirstStartWritesFiveYearsAroundToday) {
    // 20 January 2026, noon UTC: in the financial year 2025-26 everywhere.
    const auto at = Clock::from_time_t(1768910400);
    setClockForTest(at);
    ASSERT_EQ(startOnce(), "");

    const std::string bytes = readFile(auditPath(dir));
    EXPECT_FALSE(bytes.ends_with("\n"));
    EXPECT_TRUE(bytes.starts_with("{\n  \"version\": \"3.3.8\",\n  \"gstUnits\": null,"));
    Json v = *json::parse(bytes);
    EXPECT_EQ(storeKeysOf(v), (std::vector<std::string>{
                             "version", "gstUnits", "contractors", "documentFiles", "letters", "imports", "suppliers",
                             "financialYears", "gstEntryDrafts", "preferences", "manualBills", "purchaseBills",
                             "gstr2bEntries", "tdsDeductions", "tdsDeposits", "tdsReceivables", "leaves",
                             "bankAccounts", "bankTransactions", "seq"}));
    for (const char* key : {"gstUnits", "contractors", "documentFiles", "letters", "imports", "suppliers",
                            "gstEntryDrafts", "manualBills", "purchaseBills", "gstr2bEntries", "tdsDeductions",
                            "tdsDeposits", "tdsReceivables", "leaves", "bankAccounts", "bankTransactions"})
        EXPECT_TRUE(v[key].is_null()) << key;
    EXPECT_EQ(v["preferences"], *json::parse(R"({"configured":true,"gstAmountTolerance":2,"gstCrossMonthWindow":18,
        "enableProbableMatches":true,"requireManualBill":true,"tdsAmountTolerance":1})"));
    EXPECT_EQ(storeKeysOf(v["preferences"]), (std::vector<std::string>{"configured", "gstAmountTolerance",
                                                                   "gstCrossMonthWindow", "enableProbableMatches",
                                                                   "requireManualBill", "tdsAmountTolerance"}));
    EXPECT_EQ(v["seq"], *json::parse(R"({"financialYear":5})"));

    const Json& years = v["financialYears"];
    ASSERT_EQ(years.size(), 5u);
    const char* names[] = {"2023-24", "2024-25", "2025-26", "2026-27", "2027-28"};
    for (int i = 0; i < 5; ++i) {
        const Json& y = years[i];
        EXPECT_EQ(storeKeysOf(y), (std::vector<std::string>{"id", "name", "startDate", "endDate", "defaultFY", "active",
                                                        "createdAt", "updatedAt"}));
        EXPECT_EQ(y["id"], i + 1);
        EXPECT_EQ(y["name"], names[i]);
        EXPECT_EQ(y["startDate"], std::to_string(2023 + i) + "-04-01");
        EXPECT_EQ(y["endDate"], std::to_string(2024 + i) + "-03-31");
        EXPECT_EQ(y["defaultFY"], i == 2) << names[i];
        EXPECT_EQ(y["active"], true);
        EXPECT_EQ(y["createdAt"], formatISO(at));
    }
    struct stat st{};
    ASSERT_EQ(::stat(auditPath(dir).c_str(), &st), 0);
    if (platform::kFileModes) { EXPECT_EQ(st.st_mode & 0777, 0600u); }
    EXPECT_FALSE(std::filesystem::exists(auditPath(dir) + ".tmp"));

    // A second start keeps the years and their numbers.
    setClockForTest(at + std::chrono::hours(24 * 400));
    ASSERT_EQ(startOnce(), "");
    Json again = *json::parse(readFile(auditPath(dir)));
    EXPECT_EQ(again["financialYears"], years);
    EXPECT_EQ(again["seq"]["financialYear"], 5);
}

// A store as an older version, or a hand, left it.
TEST_F(AuditStoreFile, EveryStartAppliesTheOpenTimeCorrections) {
    setClockForTest(Clock::from_time_t(1749988800));  // 2025-06-15: year 2025-26
    writeFile(auditPath(dir), R"({
      "version": "3.0.1",
      "gstUnits": null, "contractors": [], "letters": null,
      "financialYears": [
        {"id": 3, "name": "2024-25", "startDate": "", "endDate": "2025-03-31", "defaultFY": true, "active": false},
        {"id": 4, "name": "2025-26", "startDate": "2025-04-01", "endDate": "2026-03-31", "defaultFY": false, "active": false},
        {"id": 7, "name": "bad", "startDate": "", "endDate": "", "defaultFY": false, "active": true},
        {"id": 8, "name": "2025-26", "defaultFY": false, "active": true}
      ],
      "preferences": {"gstAmountTolerance": 50, "gstCrossMonthWindow": 3},
      "gstr2bEntries": [
        {"id": 1, "gstUnitId": 1, "returnMonth": "2025-04", "vendorGSTIN": "27aaacs1234k1z5", "vendorName": "Sharma"}
      ],
      "purchaseBills": [
        {"id": 1, "gstUnitId": 1, "bookMonth": "2025-05", "vendorGSTIN": "27AAACS1234K1Z5", "vendorName": "Sharma Steel",
         "matchStatus": "Matched"}
      ],
      "manualBills": [{"id": 1, "gstUnitId": 1, "billMonth": "2025-03", "vendorName": "Walk-in"}],
      "suppliers": [{"id": 9, "gstUnitId": 1, "gstin": "", "name": " WALK-IN ", "lastUsedMonth": "2024-01"}],
      "seq": {"financialYear": 8, "supplier": 9, "retired": 4},
      "unknownKey": {"dropped": true}
    })");
    ASSERT_EQ(startOnce(), "");
    Json v = *json::parse(readFile(auditPath(dir)));
    EXPECT_EQ(v["version"], "3.3.8");
    EXPECT_FALSE(v.contains("unknownKey"));
    // Lists stay as they were: null, emptied, or held.
    EXPECT_TRUE(v["gstUnits"].is_null());
    EXPECT_TRUE(v["contractors"].is_array() && v["contractors"].empty());
    // Preferences without `configured` come back whole as the defaults.
    EXPECT_EQ(v["preferences"]["configured"], true);
    EXPECT_EQ(v["preferences"]["gstAmountTolerance"], 2);
    EXPECT_EQ(v["preferences"]["gstCrossMonthWindow"], 18);
    EXPECT_EQ(v["preferences"]["enableProbableMatches"], true);

    const Json& years = v["financialYears"];
    ASSERT_EQ(years.size(), 4u);
    EXPECT_EQ(years[0]["startDate"], "2024-04-01");  // both dates from the name when one is missing
    EXPECT_EQ(years[0]["defaultFY"], true);           // the inactive default keeps its flag
    EXPECT_EQ(years[1]["defaultFY"], true);           // the first year named for today becomes default
    EXPECT_EQ(years[1]["active"], false);             // ... and keeps its active flag
    EXPECT_EQ(years[2]["startDate"], "");             // a name that is no year leaves them empty
    EXPECT_EQ(years[3]["defaultFY"], false);
    EXPECT_EQ(years[3]["startDate"], "2025-04-01");

    // The supplier refresh: lines, then purchase bills, then manual bills.
    const Json& suppliers = v["suppliers"];
    ASSERT_EQ(suppliers.size(), 2u);
    EXPECT_EQ(suppliers[0]["lastUsedMonth"], "2025-03");
    EXPECT_EQ(suppliers[0]["name"], " WALK-IN ");
    EXPECT_EQ(suppliers[1]["id"], 10);
    EXPECT_EQ(suppliers[1]["gstin"], "27AAACS1234K1Z5");
    EXPECT_EQ(suppliers[1]["name"], "Sharma Steel");
    EXPECT_EQ(suppliers[1]["lastUsedMonth"], "2025-05");
    // Match fields are not recomputed at open; counters no list uses stay.
    EXPECT_EQ(v["purchaseBills"][0]["matchStatus"], "Matched");
    EXPECT_EQ(v["seq"], *json::parse(R"({"financialYear":8,"retired":4,"supplier":10})"));

    // A default that is active is left alone at the next start.
    ASSERT_EQ(startOnce(), "");
    Json next = *json::parse(readFile(auditPath(dir)));
    EXPECT_EQ(next["financialYears"][0]["defaultFY"], true);
    EXPECT_EQ(next["financialYears"][1]["defaultFY"], true);
    EXPECT_EQ(next["financialYears"][3]["defaultFY"], false);
}

TEST_F(AuditStoreFile, StoreWithoutYearsOrPreferencesGetsBoth) {
    setClockForTest(Clock::from_time_t(1749988800));
    writeFile(auditPath(dir), R"({"financialYears":[],"preferences":{"configured":false,"gstAmountTolerance":9},"seq":null})");
    ASSERT_EQ(startOnce(), "");
    Json v = *json::parse(readFile(auditPath(dir)));
    ASSERT_EQ(v["financialYears"].size(), 5u);
    EXPECT_EQ(v["financialYears"][2]["name"], "2025-26");
    EXPECT_EQ(v["financialYears"][2]["defaultFY"], true);
    EXPECT_EQ(v["preferences"]["gstAmountTolerance"], 2);
    EXPECT_EQ(v["seq"], *json::parse(R"({"financialYear":5})"));
}

TEST_F(AuditStoreFile, DamagedFileEndsTheStartAndIsLeftAlone) {
    struct Case {
        const char* bytes;
        const char* detail;  // part of the decoder's message
    } cases[] = {
        {"{\"gstUnits\": [", ""},
        {"{\"gstUnits\": {\"id\": 1}}", "cannot unmarshal object"},
        {"{\"preferences\": {\"gstCrossMonthWindow\": 1.5}}", "gstCrossMonthWindow"},
        {"", ""},
    };
    for (const auto& c : cases) {
        writeFile(auditPath(dir), c.bytes);
        std::string error = startOnce();
        EXPECT_TRUE(error.starts_with("audit database is damaged: ")) << c.bytes << " -> " << error;
        EXPECT_NE(error.find(c.detail), std::string::npos) << error;
        EXPECT_EQ(readFile(auditPath(dir)), c.bytes);
    }
}

TEST_F(AuditStoreFile, UnreadableFileEndsTheStart) {
    std::filesystem::create_directory(auditPath(dir));
    std::string error = startOnce();
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(error.starts_with("audit database is damaged"));
}

// ---- a write that fails ----

class AuditWriteFailure : public testing::AuditAPI {};

TEST_F(AuditWriteFailure, ChangeIsGoneAndTheNextSaveDoesNotWriteIt) {
    ok("gst-units", R"({"legalName":"Sharma Traders","gstin":"27AAACS1234K1Z5"})");
    const std::string before = auditBytes();
    // A folder where the temporary file goes makes the write fail.
    std::filesystem::create_directory(auditPath() + ".tmp");
    Reply r = save("contractors", R"({"gstUnitId":1,"name":"Lost Contractor"})");
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(error(r).find(".tmp"), std::string::npos) << r.body;
    r = remove("gst-units/1");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(auditBytes(), before);
    // In memory too the store is what the file holds.
    Json st = state();
    EXPECT_TRUE(st["contractors"].is_null());
    EXPECT_EQ(st["gstUnits"].size(), 1u);

    std::filesystem::remove(auditPath() + ".tmp");
    ok("contractors", R"({"gstUnitId":1,"name":"Kept Contractor"})");
    Json contractors = list("contractors");
    ASSERT_EQ(contractors.size(), 1u);
    EXPECT_EQ(contractors[0]["name"], "Kept Contractor");
    // The failed save's number went back with it.
    EXPECT_EQ(contractors[0]["id"], 1);
    EXPECT_EQ(list("gstUnits").size(), 1u);
}

}  // namespace
}  // namespace qmk
