// The vault store file: what a first start writes, the repairs of an opened
// file, a damaged file ending the start, and the statistics.
#include <re2/re2.h>

#include <filesystem>

#include "platform/process.h"
#include "tests/support/local_zone.h"
#include "tests/vault/vault_api.h"
#include "platform/files.h"

namespace qmk {
namespace {

using testing::Reply;
using testing::TempDir;
using testing::TestServer;
using testing::VaultAPI;
using testing::unordered;
using Json = json::Value;

// Lists the keys in the order in which the value iterates them, so that a test can pin the order
// of the fields in the file as well as their values.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

using VaultStoreFile = VaultAPI;

// Looks at the file that the fixture's start wrote. The raw text comes first, for what parsing
// hides: the indent of two spaces, and no line break at the end.
TEST_F(VaultStoreFile, FirstStartWritesTheDefaults) {
    const std::string bytes = vaultBytes();
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes.starts_with("{\n  \"version\": \"3.3.8\",\n  \"documents\": null,\n")) << bytes.substr(0, 80);
    EXPECT_NE(bytes.back(), '\n');
    const Json f = vaultFile();
    EXPECT_EQ(keysOf(f), (std::vector<std::string>{"version", "documents", "rules", "alerts", "imports", "preferences",
                                                    "lastCheck", "seq"}));
    EXPECT_TRUE(f["documents"].is_null());
    EXPECT_TRUE(f["alerts"].is_null());
    EXPECT_TRUE(f["imports"].is_null());
    EXPECT_EQ(f["lastCheck"], "");
    // A counter has an entry only once it is used. The default rules took 1 to 4, and documents
    // and alerts have no entry yet.
    EXPECT_EQ(f["seq"], Json::parse(R"({"rule":4})"));
    EXPECT_EQ(f["preferences"], Json::parse(R"({"configured":true,"enableDocumentVault":true,"enableCompliance":true,
        "enableScanner":true,"enableLocalAI":true,"autoAnalyzeOnImport":true,"dailyAutomation":true,
        "defaultConfidentiality":"Internal","certificateAlertDays":30,"maxImportFileMB":100})"));
    // The comparison above is about the values; these two pin both ends of the field order.
    EXPECT_EQ(keysOf(f["preferences"]).front(), "configured");
    EXPECT_EQ(keysOf(f["preferences"]).back(), "maxImportFileMB");

    const Json& rules = f["rules"];
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(keysOf(rules[0]), (std::vector<std::string>{"id", "name", "category", "frequency", "dueDay",
                                                          "reminderDays", "enabled", "notes", "createdAt",
                                                          "updatedAt"}));
    // Holds what differs between the default rules; the loop checks the shared values itself.
    struct Want {
        const char* name;
        const char* category;
        int dueDay;
        const char* notes;
    } want[] = {
        {"Electricity Bill Monthly File", "Electricity Bills", 15, "Editable monthly completeness check."},
        {"EPFO Challan Monthly File", "EPFO Challans", 15, "Editable monthly completeness check."},
        {"ESIC Challan Monthly File", "ESIC Challans", 15, "Editable monthly completeness check."},
        {"GST Bill PDF Archive", "GST Purchase Bills", 20,
         "Checks whether at least one GST bill PDF is stored for the month."},
    };
    for (int i = 0; i < 4; ++i) {
        const Json& r = rules[i];
        EXPECT_EQ(r["id"], i + 1);
        EXPECT_EQ(r["name"], want[i].name);
        EXPECT_EQ(r["category"], want[i].category);
        EXPECT_EQ(r["frequency"], "Monthly");
        EXPECT_EQ(r["dueDay"], want[i].dueDay);
        EXPECT_EQ(r["reminderDays"], 5);
        EXPECT_EQ(r["enabled"], true);
        EXPECT_EQ(r["notes"], want[i].notes);
        EXPECT_EQ(r["createdAt"], stamp);
        EXPECT_EQ(r["updatedAt"], stamp);
    }
    // The start makes both folders beside the store file, before there is a document to put in
    // them.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/vault_files"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/vault_scans"));
}

// Repairs happen in memory; the file keeps its bytes until the next save.
TEST_F(VaultStoreFile, OpeningRepairsInMemoryOnly) {
    // The running server has to go before the file is replaced, since it is the next start that
    // reads the new bytes.
    server.reset();
    // Keys match whatever their case (Version, DOCUMENTS), and unknown ones (colour, unknownKey)
    // are passed over, where a save body with an unknown field is refused. The empty rules list
    // and the false configured each call for a repair.
    const std::string file = R"({
  "Version": "1.0",
  "DOCUMENTS": [{"id": 3, "title": "Old deed", "category": "Land & Property", "colour": "red"}],
  "rules": [],
  "preferences": {"configured": false, "maxImportFileMB": 7, "defaultConfidentiality": "Restricted"},
  "seq": {"rule": 9, "document": 3},
  "unknownKey": {"nested": [1, 2]}
})";
    testing::writeFile(vaultPath(), file);
    start();
    EXPECT_EQ(vaultBytes(), file);

    // An empty rules list is filled with the four defaults. A false configured discards the
    // preferences as a whole and not just the flag, so 7 and Restricted give way to 100 and
    // Internal.
    const Json s = state().json();
    ASSERT_EQ(s["rules"].size(), 4u);
    EXPECT_EQ(s["rules"][3]["name"], "GST Bill PDF Archive");
    EXPECT_EQ(s["preferences"]["maxImportFileMB"], 100);
    EXPECT_EQ(s["preferences"]["defaultConfidentiality"], "Internal");
    ASSERT_EQ(s["documents"].size(), 1u);
    EXPECT_EQ(s["documents"][0]["title"], "Old deed");

    // This save writes the store from memory, so the repairs reach the file together with the new
    // rule: version goes from 1.0 to 3.3.8, and unknownKey, which was not kept, disappears.
    saveOK("rule", R"({"name":"Rent receipt","category":"Rent","dueDay":5})");
    const Json f = vaultFile();
    EXPECT_EQ(f["version"], "3.3.8");
    EXPECT_EQ(f["rules"].size(), 5u);
    EXPECT_EQ(f["rules"][4]["id"], 5);
    // The file said 9 for rules, but filling in the defaults set that counter to 4, so the new
    // rule is 5. The repair does not touch the document counter, which stays at 3.
    EXPECT_EQ(f["seq"], Json::parse(R"({"document":3,"rule":5})"));
    EXPECT_EQ(f["preferences"]["configured"], true);
    EXPECT_FALSE(f.contains("unknownKey"));
}

// The other side of the repairs: a single rule keeps the list from being filled up, and a true
// configured keeps the preferences as they stand. enableLocalAI is missing from the file and so
// reads as false, although a first start turns it on.
TEST_F(VaultStoreFile, RulesOrPreferencesThatAreSetAreKept) {
    server.reset();
    testing::writeFile(vaultPath(), R"({"rules":[{"id":7,"name":"Only","category":"X","enabled":true}],
        "preferences":{"configured":true,"maxImportFileMB":250,"defaultConfidentiality":"Public"}})");
    start();
    const Json s = state().json();
    ASSERT_EQ(s["rules"].size(), 1u);
    EXPECT_EQ(s["rules"][0]["id"], 7);
    EXPECT_EQ(s["preferences"]["maxImportFileMB"], 250);
    EXPECT_EQ(s["preferences"]["enableLocalAI"], false);
    // A missing seq is an empty one: the next rule counts from 1.
    saveOK("rule", R"({"name":"Second","category":"Y"})");
    EXPECT_EQ(vaultFile()["seq"], Json::parse(R"({"rule":1})"));
}

TEST(VaultStoreDamage, DamagedFileEndsTheStartAndStaysAsItWas) {
    // An empty file counts as damage and is not taken for a first start. Wrong types are refused
    // and not converted: an id of "1", a counter of 4.5, an object where a list belongs. The last
    // row is a text cut short.
    const char* damaged[] = {
        "",
        "not json",
        "[]",
        R"({"documents": {}})",
        R"({"rules": [{"id": "1"}]})",
        R"({"preferences": {"configured": "yes"}})",
        R"({"seq": {"rule": 4.5}})",
        R"({"documents": [{"pages": "2"}]})",
        R"({"version": "3.3.8", "rules": [)",
    };
    // Each row gets a folder of its own, so that no start sees what an earlier one left. The file
    // must be there before the TestServer is made, as its start is over by the next line.
    for (const char* bytes : damaged) {
        TempDir dir;
        testing::writeFile(dir.path() + "/quillmark_vault_data.json", bytes);
        TestServer s({}, {}, dir.path());
        EXPECT_FALSE(s.ok()) << bytes;
        EXPECT_TRUE(s.startError().starts_with("document vault database is damaged: ")) << s.startError();
        // A start that wrote the defaults at this point would destroy whatever could still be
        // recovered from the file.
        EXPECT_EQ(testing::readFile(dir.path() + "/quillmark_vault_data.json"), bytes);
    }
}

// A plain file under the name vault_scans makes the mkdir for that folder fail.
TEST(VaultStoreDamage, AFolderThatCannotBeMadeEndsTheStart) {
    TempDir dir;
    testing::writeFile(dir.path() + "/vault_scans", "a file where the folder belongs");
    TestServer s({}, {}, dir.path());
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.startError(),
              "mkdir " + platform::utf8Path(platform::fsPath(dir.path()) / "vault_scans") + ": File exists");
    // This shows the order of the start: vault_files comes before vault_scans, and the store file
    // is not written while a folder is lacking.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/vault_files"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/quillmark_vault_data.json"));
}

TEST(VaultStoreDamage, ProgramEndsWithStatusOne) {
    TempDir dir;
    testing::writeFile(dir.path() + "/quillmark_vault_data.json", "{\"rules\": 5}");
    // Set before the run and kept until the test ends, so that the child process inherits the data
    // folder.
    testing::ScopedEnv env({{"QMK_DATA_DIR", dir.path()}, {"QMK_NO_OPEN", "1"}});
    platform::RunOptions options;
    // Bounds the wait in case the program starts after all and goes on running.
    options.timeout = std::chrono::seconds(20);
    auto r = platform::runProcess({QMK_BINARY}, options);
    ASSERT_TRUE(r);
    // The start error has to become the exit status of the process. The pattern below must match
    // the whole error output, and as a dot in RE2 does not match a line break, a second log line
    // would fail it.
    EXPECT_EQ(r->exitCode, 1);
    // One log line, naming the damaged file and what the reader found.
    EXPECT_TRUE(RE2::FullMatch(r->err, R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Quillmark could not start\. The file )"
                                       R"(\S+quillmark_vault_data\.json is damaged .*\(document vault database is damaged: .*\n)"))
        << r->err;
    EXPECT_EQ(testing::readFile(dir.path() + "/quillmark_vault_data.json"), "{\"rules\": 5}");
}

TEST_F(VaultStoreFile, ListsAreNullUntilUsedAndEmptyOnceEmptied) {
    saveOK("document", R"({"title":"Deed","category":"Land & Property"})");
    EXPECT_EQ(vaultFile()["documents"].size(), 1u);
    // ASSERT, since the rest of the test is about a list that had an entry and lost it.
    ASSERT_EQ(call("DELETE", "/api/vault/delete/document/1").status, 200);
    EXPECT_TRUE(vaultFile()["documents"].is_array());
    EXPECT_TRUE(vaultFile()["documents"].empty());
    // After a restart and another save the emptied list is still [], the
    // untouched ones still null; the state answers null for no documents.
    start();
    // This save writes the lists out as the restart read them, so a reader that turned [] into
    // null, or null into [], would show in the file.
    saveOK("preferences", R"({"maxImportFileMB":50})");
    const Json f = vaultFile();
    EXPECT_TRUE(f["documents"].is_array() && f["documents"].empty());
    EXPECT_TRUE(f["alerts"].is_null());
    EXPECT_TRUE(f["imports"].is_null());
    EXPECT_TRUE(state().json()["documents"].is_null());
}

TEST_F(VaultStoreFile, StatisticsCountExpiryByWholeDaysAndOpenAlerts) {
    // The clock stands at 2025-06-15 12:00 UTC.
    seed([](VaultStore& s) {
        // The date alone is compared, so a licence that ends today counts as expiring although it
        // is already noon. 30 August is 76 days ahead and counts as neither, and so do an empty
        // date, 30 February and a date written day first.
        struct Doc {
            const char* category;
            const char* expiry;
        } docs[] = {
            {"Certificates & Licences", "2025-06-25"},  // 10 days left
            {"Certificates & Licences", "2025-06-15"},  // today: 0 days left
            {"Certificates & Licences", "2025-06-14"},  // yesterday: -1
            {"Land & Property", "2025-08-30"},
            {"Land & Property", ""},
            {"EPFO Challans", "2025-02-30"},
            {"EPFO Challans", "15-06-2025"},
        };
        for (const Doc& d : docs) {
            VaultDocument v;
            v.id = ++s.seq["document"];
            v.category = d.category;
            v.title = "Doc";
            v.expiryDate = d.expiry;
            v.status = "Active";  // a status the date decides
            s.documents.push_back(v);
        }
        // Open is matched exactly, so open and Resolved are left out and three alerts remain. Two
        // of those have document id 0 and make up missingMonthly; the one for document 5 counts as
        // an open alert only.
        struct Alert {
            const char* status;
            std::int64_t documentId;
        } alerts[] = {{"Open", 0}, {"Open", 0}, {"Open", 5}, {"Resolved", 0}, {"open", 0}};
        for (const Alert& a : alerts) {
            VaultAlert v;
            v.id = ++s.seq["alert"];
            v.status = a.status;
            v.documentId = a.documentId;
            s.alerts.push_back(v);
        }
    });
    // The categories add up to the total, 3 + 2 + 2 = 7: a date that cannot be read keeps a
    // document out of the expiry counts but not out of these.
    EXPECT_EQ(unordered(state().json()["stats"]), unordered(R"({"total":7,"expiring":2,"expired":1,"openAlerts":3,
        "missingMonthly":2,"categories":{"Certificates & Licences":3,"EPFO Challans":2,"Land & Property":2}})"));
    // The tiles follow the documents' own statuses, whatever the alert days.
    for (const char* prefs : {R"({"certificateAlertDays":5})", R"({"certificateAlertDays":60})"}) {
        saveOK("preferences", prefs);
        const Json st = state().json();
        int soon = 0, expired = 0;
        for (const Json& d : st["documents"]) {
            soon += d["status"] == "Expiring Soon";
            expired += d["status"] == "Expired";
        }
        // With 5 alert days the licence 10 days from its end would drop out if the preference set
        // the limit. It is still counted, together with the one that ends today.
        EXPECT_EQ(soon, 2) << prefs;
        EXPECT_EQ(st["stats"]["expiring"], soon) << prefs;
        EXPECT_EQ(st["stats"]["expired"], expired) << prefs;
    }
}

// The state reply is made once per change: each save, upload of details and
// delete shows in the next read, and the day counts turn with the clock
// across a midnight with no change in between.
TEST_F(VaultStoreFile, StateFollowsEverySaveAndTheClock) {
    // Asks for the state anew at each call, so each use shows whether the change before it got
    // through. Null documents come back as an empty list.
    auto titles = [&] {
        std::vector<std::string> out;
        const Json docs = state().json()["documents"];
        if (docs.is_array())
            for (const Json& d : docs) out.push_back(d["title"].get<std::string>());
        return out;
    };
    EXPECT_TRUE(titles().empty());
    saveOK("document", R"({"title":"Deed","category":"Land & Property"})");
    EXPECT_EQ(titles(), std::vector<std::string>{"Deed"});
    // One second on, so that the second document is the newer one and the order of the two is
    // settled.
    setClockForTest(testing::kVaultNow + std::chrono::seconds(1));
    saveOK("document", R"({"title":"Fire NOC","category":"Certificates & Licences"})");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Fire NOC", "Deed"}));
    ASSERT_EQ(call("DELETE", "/api/vault/delete/document/1").status, 200);
    EXPECT_EQ(titles(), std::vector<std::string>{"Fire NOC"});
    EXPECT_EQ(state().json()["stats"]["total"], 1);

    // The counts turn at the office's midnight, not at the UTC one.
    testing::LocalZone india("Asia/Kolkata");
    // One alert day, so that a document thirty days ahead cannot owe its place in the count to
    // this preference.
    saveOK("preferences", R"({"certificateAlertDays":1})");
    // Fire NOC has no expiry date and stays out of both counts, so these two documents account for
    // the numbers below.
    seed([](VaultStore& s) {
        for (const char* expiry : {"2025-06-15", "2025-07-16"}) {
            VaultDocument v;
            v.id = ++s.seq["document"];
            v.category = "Certificates & Licences";
            v.title = expiry;
            v.expiryDate = expiry;
            s.documents.push_back(v);
        }
    });
    using namespace std::chrono;
    // The start of 16 June in India: 00:00 UTC on the 16th less 5 hours 30 minutes is 18:30 UTC on
    // the 15th.
    const auto midnight = Clock::time_point(sys_days(year{2025} / 6 / 16)) - hours(5) - minutes(30);
    // expiring is 1 in each row, but not for the same document. A second before midnight, 15 June
    // has 0 days left and 16 July has 31, so the first one counts. From midnight on the first has
    // expired, and the second, now at 30 days, takes its place. The row at 5 hours 30 minutes is
    // the UTC midnight, where nothing may change.
    struct Case {
        Clock::duration from;
        int expired, expiring;  // 15 June gone by; 16 July thirty days ahead
    } cases[] = {{-seconds(1), 0, 1}, {{}, 1, 1}, {hours(5) + minutes(30), 1, 1}, {hours(12), 1, 1}};
    for (const Case& c : cases) {
        // Just the clock moves between the rows. No save prompts a new reply, so one made before
        // the local midnight must not be served after it.
        setClockForTest(midnight + c.from);
        const Json stats = state().json()["stats"];
        EXPECT_EQ(stats["expired"], c.expired) << duration_cast<seconds>(c.from).count();
        EXPECT_EQ(stats["expiring"], c.expiring) << duration_cast<seconds>(c.from).count();
    }
}

}  // namespace
}  // namespace qmk
