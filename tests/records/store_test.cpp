/*
 * Runs App over a quillmark_data.json in a temporary folder and follows the store from first start
 * through loading, saving, activity logging and failed saves. A test either writes the file itself
 * or lets load() create it, then compares what App holds in memory with what is on disk. The two
 * can differ on purpose, because load() fills in defaults without writing them back. Calls ending
 * in Locked are made with the app's mutex held. The last test needs no store and works on a bare
 * list.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "records/store.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

using testing::TempDir;
using testing::readFile;
using testing::writeFile;

// Calling this twice with one folder gives a second App over the same file, which is how the tests
// act out a restart.
std::unique_ptr<App> appIn(const TempDir& dir) {
    return std::make_unique<App>(dir.path(), dir.path() + "/quillmark_data.json", false);
}

// The parse result is dereferenced unchecked, so the file must already hold valid JSON.
json::Value parsed(const std::string& path) { return *json::parse(readFile(path)); }

TEST(MainStore, FirstStartWritesAnEmptyStoreAtOnce) {
    TempDir dir;
    auto app = appIn(dir);
    ASSERT_TRUE(app->load());
    std::string bytes = readFile(app->dataFile);
    EXPECT_FALSE(bytes.ends_with("\n"));
    json::Value v = *json::parse(bytes);
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    // The order counts as well as the names: the vectors are compared element by element, so a new
    // top-level key has to be added here at the place where the store writes it.
    EXPECT_EQ(keys, (std::vector<std::string>{"initialized", "version", "company", "settings", "users", "documents",
                                              "certificates", "employees", "workLocations", "employeeExits",
                                              "parties", "partySources", "attendance", "payroll", "dispatches",
                                              "activity", "seq"}));
    EXPECT_EQ(v["version"], "3.3.8");
    EXPECT_EQ(v["initialized"], false);
    EXPECT_EQ(v["settings"]["configured"], false);
    EXPECT_EQ(v["settings"]["printMarginMM"], 0);
    // A list that has held nothing is written as null, while the counters start as an empty
    // object.
    EXPECT_TRUE(v["users"].is_null());
    EXPECT_TRUE(v["seq"].is_object() && v["seq"].empty());
    // Adding or removing a setting changes this count.
    EXPECT_EQ(v["settings"].size(), 48u);
    // Settings stay all false in memory until setup or the next start.
    EXPECT_FALSE(app->data.settings.enableDocuments);
    struct stat st{};
    ASSERT_EQ(::stat(app->dataFile.c_str(), &st), 0);
    // Masking with 0777 drops the file type bits, leaving read and write for the owner and nothing
    // for group or others.
    if (platform::kFileModes) { EXPECT_EQ(st.st_mode & 0777, 0600u); }
}

TEST(MainStore, NotConfiguredLoadsDefaultsWithoutSaving) {
    TempDir dir;
    { ASSERT_TRUE(appIn(dir)->load()); }
    auto app = appIn(dir);
    // Taken before the second load, so the last check shows that the defaults filled in below
    // stayed in memory.
    std::string before = readFile(app->dataFile);
    ASSERT_TRUE(app->load());
    EXPECT_TRUE(app->data.settings.configured);
    EXPECT_TRUE(app->data.settings.enableDocuments);
    EXPECT_EQ(app->data.settings.printPageSize, "A4");
    EXPECT_EQ(app->data.company.language, "English");
    EXPECT_EQ(readFile(app->dataFile), before);
}

// A set-up store as an older version left it.
std::string configuredStore(const std::string& version, const std::string& settingsExtra) {
    // `version` is a whole member with its trailing comma, or empty to leave the key out.
    // `settingsExtra` follows the last setting, so it has to begin with a comma or be empty.
    return R"({"initialized":true,)" + version + R"("company":{"name":"Acme","language":"  "},
      "settings":{"configured":true,"enableDocuments":false,"enablePartyMaster":false,"printShowLogo":false,
                  "printPageSize":"","printOrientation":"","experienceLetterTitle":"  "
                  )" + settingsExtra + R"(},
      "users":[],"partySources":[{"id":4,"zeta":1,"title":"x<y","nested":{"b":[1,2.5]}}],"parties":null,
      "activity":null,"seq":{"document":4},"unknownTopLevel":{"kept":false}})";
}

TEST(MainStore, LoadCorrectionsFollowTheFileVersion) {
    struct Case {
        const char* name;
        std::string version;
        std::string extra;
        bool partyMasterAfter;
        double marginAfter;
    } cases[] = {
        {"older version turns new switches on", R"("version":"3.1.0",)", R"(,"printMarginMM":-5)", true, 12},
        {"no version at all", "", R"(,"printMarginMM":0)", true, 12},
        {"current version keeps the user's choice", R"("version":"3.3.8",)", R"(,"printMarginMM":7.5)", false, 7.5},
    };
    // The upgrade depends on the version, the blank texts do not. With 3.1.0 the two false
    // switches become true and a margin of -5 becomes 12; a missing version counts as older too,
    // and its margin of 0 also becomes 12. With 3.3.8 the switches stay false and 7.5 is kept, yet
    // page size, orientation, letter title and language are still filled in, two spaces counting
    // as blank.
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir.path() + "/quillmark_data.json", configuredStore(c.version, c.extra));
        auto app = appIn(dir);
        ASSERT_TRUE(app->load()) << c.name;
        const AppSettings& s = app->data.settings;
        EXPECT_EQ(s.enablePartyMaster, c.partyMasterAfter) << c.name;
        EXPECT_EQ(s.printShowLogo, c.partyMasterAfter) << c.name;
        EXPECT_FALSE(s.enableDocuments) << c.name;  // never touched by the upgrade
        EXPECT_EQ(s.printMarginMM, c.marginAfter) << c.name;
        EXPECT_EQ(s.printPageSize, "A4");
        EXPECT_EQ(s.printOrientation, "portrait");
        EXPECT_EQ(s.experienceLetterTitle, "EXPERIENCE CERTIFICATE");
        EXPECT_EQ(s.salarySlipTitle, "");  // not filled at load
        EXPECT_EQ(app->data.company.language, "English");
        EXPECT_EQ(app->data.version, "3.3.8");
    }
}

TEST(MainStore, UnknownKeysAreDroppedAndEmptiedListsStayEmpty) {
    TempDir dir;
    writeFile(dir.path() + "/quillmark_data.json", configuredStore(R"("version":"3.3.8",)", ""));
    auto app = appIn(dir);
    ASSERT_TRUE(app->load());
    {
        // saveLocked() expects its caller to hold the mutex; the block releases it before the file
        // is read.
        std::unique_lock lock(app->mu);
        ASSERT_TRUE(app->saveLocked());
    }
    std::string bytes = readFile(app->dataFile);
    EXPECT_NE(bytes.find("\"title\": \"x\\u003cy\""), std::string::npos);
    json::Value v = *json::parse(bytes);
    // Unknown keys inside a record, here `zeta` and `nested`, go as well, and fields the file
    // lacked are written with their empty values.
    EXPECT_EQ(v["partySources"][0].dump(),
              R"({"id":4,"title":"x<y","originalName":"","attachment":"","pageCount":0,"reviewStatus":"","notes":"","importedAt":""})");
    EXPECT_TRUE(v["parties"].is_null());
    EXPECT_TRUE(v["users"].is_array() && v["users"].empty());
    EXPECT_FALSE(v.contains("unknownTopLevel"));
}

TEST(MainStore, DamagedFileIsReportedAndLeftAlone) {
    // In order: text that is not JSON, a string where a boolean belongs, a string id within a
    // list, and an empty file, which is reported as damage and not taken for a first start.
    const char* damaged[] = {"{not json", R"({"initialized":"yes"})", R"({"users":[{"id":"1"}]})", ""};
    for (const char* bytes : damaged) {
        TempDir dir;
        writeFile(dir.path() + "/quillmark_data.json", bytes);
        auto app = appIn(dir);
        auto r = app->load();
        ASSERT_FALSE(r) << bytes;
        EXPECT_TRUE(r.error().message.starts_with("database file is damaged: ")) << r.error().message;
        EXPECT_EQ(readFile(app->dataFile), bytes);
    }
}

TEST(MainStore, CountersAndActivityLog) {
    TempDir dir;
    auto app = appIn(dir);
    ASSERT_TRUE(app->load());
    std::unique_lock lock(app->mu);
    // Each kind counts on its own from 1, so asking for a document id after two user ids gives 1
    // again.
    EXPECT_EQ(app->nextIDLocked("user"), 1);
    EXPECT_EQ(app->nextIDLocked("user"), 2);
    EXPECT_EQ(app->nextIDLocked("document"), 1);
    // One entry more than the list keeps. The newest sits at index 0, so index 249 holds entry 251
    // - 249 = 2 and entry 1 has dropped out, while the counter goes on to 251.
    for (int i = 1; i <= 251; ++i) app->logLocked("Created", "Test", "entry " + std::to_string(i), "Asha");
    ASSERT_EQ(app->data.activity.size(), 250u);
    EXPECT_EQ(app->data.activity[0].id, 251);
    EXPECT_EQ(app->data.activity[0].details, "entry 251");
    EXPECT_EQ(app->data.activity[249].details, "entry 2");
    EXPECT_EQ(app->data.seq["activity"], 251);
}

// Entries logged in a batch leave the list, ids and counter as the same
// entries logged one by one: newest first, the oldest past the limit gone.
TEST(MainStore, ABatchOfActivityEntriesEndsAsEntriesOneByOne) {
    // The pairs lie around the limit of 250: 249 + 2 pushes out one old entry, 3 + 250 pushes out
    // all three, and 0 + 1000 overflows within the batch itself. The pairs that log nothing check
    // that an empty batch changes nothing.
    struct Case {
        int before, logged;
    } cases[] = {{0, 0}, {10, 0}, {0, 1}, {10, 5}, {0, 249}, {3, 250}, {0, 251}, {249, 2}, {250, 1}, {100, 600}, {0, 1000}};
    auto entries = [](App& app) {
        std::vector<std::pair<std::int64_t, std::string>> out;
        for (const Activity& a : app.data.activity) out.emplace_back(a.id, a.details);
        return out;
    };
    for (const Case& c : cases) {
        TempDir dirA, dirB;
        auto one = appIn(dirA), batched = appIn(dirB);
        ASSERT_TRUE(one->load());
        ASSERT_TRUE(batched->load());
        std::unique_lock lockA(one->mu), lockB(batched->mu);
        // Both stores get their earlier entries one by one, so they differ in nothing but how the
        // new ones are logged.
        for (App* app : {one.get(), batched.get()})
            for (int i = 0; i < c.before; ++i) app->logLocked("Created", "Test", "old " + std::to_string(i), "Asha");
        for (int i = 0; i < c.logged; ++i) one->logLocked("Created", "Test", "new " + std::to_string(i), "Asha");
        {
            // The inner block ends the batch before the lists are compared.
            App::LogBatch batch(*batched);
            for (int i = 0; i < c.logged; ++i) batched->logLocked("Created", "Test", "new " + std::to_string(i), "Asha");
        }
        EXPECT_EQ(entries(*batched), entries(*one)) << c.before << " + " << c.logged;
        EXPECT_EQ(batched->data.seq["activity"], one->data.seq["activity"]) << c.before << " + " << c.logged;
        // Matters for 0 + 0: a batch that turned the null list into an empty one would change the
        // saved file from null to [].
        EXPECT_EQ(batched->data.activity.isNull, one->data.activity.isNull) << c.before << " + " << c.logged;
    }
}

TEST(MainStore, FailedSaveReturnsMemoryToTheFile) {
    TempDir dir;
    auto app = appIn(dir);
    ASSERT_TRUE(app->load());
    std::unique_lock lock(app->mu);
    app->data.company.name = "Saved";
    ASSERT_TRUE(app->saveLocked());
    // A folder in the way of the temporary file makes the next save fail.
    std::filesystem::create_directory(app->dataFile + ".tmp");
    app->data.company.name = "Lost";
    // A failed save also undoes the unsaved change in memory, so "Lost" gives way to the "Saved"
    // that the file holds.
    EXPECT_FALSE(app->saveLocked());
    EXPECT_EQ(app->data.company.name, "Saved");
    std::filesystem::remove(app->dataFile + ".tmp");
    app->data.company.phone = "123";
    ASSERT_TRUE(app->saveLocked());
    // The later save carries the new phone number but must not bring the rejected name back.
    EXPECT_EQ(parsed(app->dataFile)["company"]["name"], "Saved");
}

TEST(MainStore, NonFiniteNumbersFailTheSaveNotTheFile) {
    TempDir dir;
    auto app = appIn(dir);
    ASSERT_TRUE(app->load());
    std::unique_lock lock(app->mu);
    std::string before = readFile(app->dataFile);
    // JSON has no form for infinity, so the save has to fail before the file is replaced.
    app->data.settings.printMarginMM = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(app->saveLocked());
    EXPECT_EQ(readFile(app->dataFile), before);
    EXPECT_EQ(app->data.settings.printMarginMM, 12);  // back to what the file means after load
}

TEST(MainStore, RemoveByID) {
    json::List<User> users;
    // Id 1 is there twice to show that one call removes every match and keeps the rest in order:
    // 1, 2, 1, 3 becomes 2, 3.
    for (std::int64_t id : {1, 2, 1, 3}) users.push_back(User{.id = id});
    EXPECT_TRUE(removeByID(users, 1, [](const User& u) { return u.id; }));
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].id, 2);
    EXPECT_EQ(users[1].id, 3);
    EXPECT_FALSE(removeByID(users, 9, [](const User& u) { return u.id; }));
    EXPECT_EQ(users.size(), 2u);
    EXPECT_TRUE(removeByID(users, 2, [](const User& u) { return u.id; }) &&
                removeByID(users, 3, [](const User& u) { return u.id; }));
    // An emptied list is encoded as [], unlike one that never held anything, which is null.
    EXPECT_EQ(*json::encode(users), "[]");
}

}  // namespace
}  // namespace qmk
