// Backup, restore and the data-folder route against the real server.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/restored_names.h"
#include "app/stores.h"
#include "audit/store.h"
#include "core/clock.h"
#include "enterprise/store.h"
#include "readers/zip_read.h"
#include "enterprise/letters.h"
#include "platform/file_names.h"
#include "records/store.h"
#include "vault/store.h"
#include "tests/readers/zip_builder.h"
#include "tests/support/stand_in_tools.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;
using testing::kRoles;
using testing::Reply;
using testing::TestServer;
using Json = json::Value;

void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    testing::writeFile(p.string(), bytes);
}

// The archive with the size that entry `name` states set to `size`, in the
// local and the central header (a stored archive, as buildZip(.., true)).
std::string withStatedSize(std::string zip, const std::string& name, std::uint32_t size) {
    auto patch = [&](const std::string& signature, std::size_t nameLengthAt, std::size_t nameAt, std::size_t sizeAt) {
        for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
            if (at + nameAt + name.size() > zip.size()) break;
            const std::size_t length = static_cast<unsigned char>(zip[at + nameLengthAt]) |
                                       (static_cast<unsigned char>(zip[at + nameLengthAt + 1]) << 8);
            if (length != name.size() || zip.compare(at + nameAt, length, name) != 0) continue;
            for (int b = 0; b < 4; ++b) zip[at + sizeAt + b] = static_cast<char>((size >> (8 * b)) & 0xff);
        }
    };
    patch(std::string("PK\x03\x04", 4), 26, 30, 22);
    patch(std::string("PK\x01\x02", 4), 28, 46, 24);
    return zip;
}

// The archive with entry `name` marked as a Unix tool marks a symbolic
// link (system 3, mode 0120777 in the central header).
std::string asLink(std::string zip, const std::string& name) {
    const std::string signature("PK\x01\x02", 4);
    for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
        const std::size_t length =
            static_cast<unsigned char>(zip[at + 28]) | (static_cast<unsigned char>(zip[at + 29]) << 8);
        if (length != name.size() || zip.compare(at + 46, length, name) != 0) continue;
        zip[at + 5] = 3;
        const std::uint32_t attributes = 0120777u << 16;
        for (int b = 0; b < 4; ++b) zip[at + 38 + b] = static_cast<char>((attributes >> (8 * b)) & 0xff);
    }
    return zip;
}

// The archive with entry `second`'s data said to lie where `first`'s does
// (the local header offset in the central header).
std::string sharingData(std::string zip, const std::string& first, const std::string& second) {
    const std::string signature("PK\x01\x02", 4);
    auto headerOf = [&](const std::string& name) {
        for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
            const std::size_t length =
                static_cast<unsigned char>(zip[at + 28]) | (static_cast<unsigned char>(zip[at + 29]) << 8);
            if (length == name.size() && zip.compare(at + 46, length, name) == 0) return at;
        }
        return std::string::npos;
    };
    const std::size_t a = headerOf(first), b = headerOf(second);
    if (a != std::string::npos && b != std::string::npos) zip.replace(b + 42, 4, zip.substr(a + 42, 4));
    return zip;
}

// The archive with every entry name `from` changed to `to` (as long), in
// the local and the central headers: two entries of one name.
std::string renamed(std::string zip, const std::string& from, const std::string& to) {
    for (std::size_t at = zip.find(from); at != std::string::npos; at = zip.find(from, at + 1)) zip.replace(at, to.size(), to);
    return zip;
}

class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server->ok()) << server->startError();
        seedUsers(*server);
    }

    void seedUsers(TestServer& s) {
        App& app = s.app();
        std::unique_lock lock(app.mu);
        app.data.initialized = true;
        app.data.company.name = "Acme Traders";
        app.data.settings = defaultAppSettings();
        tokens = testing::signInEveryRole(app, std::chrono::hours(1));
        ASSERT_TRUE(app.saveLocked());
    }

    fs::path data() const { return server->dataDir(); }

    Reply restore(const std::string& bytes, const std::string& role = "Super Admin", const std::string& field = "file") {
        httplib::MultipartFormDataItems items;
        items.push_back({field, bytes, "backup.zip", "application/zip"});
        auto r = server->client().Post("/api/restore", {{"Authorization", "Bearer " + tokens.at(role)}}, items);
        return r ? Reply{r->status, r->body, {r->headers.begin(), r->headers.end()}} : Reply{};
    }

    // The entry names of the archive a backup reply names.
    std::vector<std::string> entries(const std::string& path) {
        auto archive = zipread::Archive::openFile(path);
        std::vector<std::string> names;
        if (!archive) return names;
        for (std::int64_t i = 0; i < archive->size(); ++i) names.push_back(archive->name(i));
        return names;
    }

    std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
    std::map<std::string, std::string> tokens;
};

TEST_F(Backup, RolesAndMethods) {
    for (const char* role : kRoles) {
        const bool admin = std::string(role) == "Super Admin" || std::string(role) == "Admin";
        Reply get = server->request("GET", "/api/backup", "", tokens[role]);
        EXPECT_EQ(get.status, admin ? 405 : 403) << role;
        EXPECT_EQ(get.body, admin ? "{\"error\":\"Method not allowed\"}\n" : "{\"error\":\"Only Admin can create backups\"}\n");
        Reply restoreGet = server->request("GET", "/api/restore", "", tokens[role]);
        EXPECT_EQ(restoreGet.status, std::string(role) == "Super Admin" ? 405 : 403) << role;
        Reply folder = server->post("/api/data-folder", "", tokens[role]);
        EXPECT_EQ(folder.status, 200) << role;
        EXPECT_EQ(folder.body, "{\"ok\":true}\n");
    }
    EXPECT_EQ(restore("x", "Admin").body, "{\"error\":\"Only Super Admin can restore backups\"}\n");
    EXPECT_EQ(server->request("GET", "/api/data-folder", "", tokens["HR"]).status, 405);
    EXPECT_EQ(server->post("/api/backup", "").status, 401);
}

// Without a file manager the user is told what to install and where the
// folder is; the program's own message is the log's.
TEST_F(Backup, DataFolderWithoutAFileManagerSaysWhatToInstall) {
    testing::StandInTools tools;  // PATH holds no xdg-open
    testing::ScopedEnv opening(std::map<std::string, std::string>{{"QMK_NO_OPEN", "0"}});
    Reply r = server->post("/api/data-folder", "", tokens["HR"]);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(Json::parse(r.body)["error"],
              "No file manager could be opened: xdg-open is not installed. Install xdg-utils (the xdg-utils "
              "package) and a file manager, or open the data folder yourself: " + server->dataDir());

    const std::string opened = tools.folder() + "/opened";
    tools.tool("xdg-open", "printf '%s' \"$1\" > '" + opened + "'\n");
    EXPECT_EQ(server->post("/api/data-folder", "", tokens["HR"]).body, "{\"ok\":true}\n");
    // The file manager starts apart from the reply.
    std::string got;
    for (int i = 0; i < 6000 && got != server->dataDir(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::error_code ec;
        if (fs::exists(opened, ec)) got = testing::readFile(opened);
    }
    EXPECT_EQ(got, server->dataDir());
}

TEST_F(Backup, ArchiveHoldsTheStoreThenTheFoldersInOrder) {
    put(data() / "attachments/b.pdf", "B");
    put(data() / "attachments/A.pdf", "A");
    put(data() / "attachments/sub/x.txt", "X");
    put(data() / "attachments/c.txt", "C");
    put(data() / "party_registers/p.csv", "P");
    put(data() / "vault_files/v.pdf", "V");
    put(data() / "exports/not-kept.csv", "E");
    fs::create_symlink(data() / "exports/not-kept.csv", data() / "attachments/link.csv");

    Reply r = server->post("/api/backup", "", tokens["Admin"]);
    ASSERT_EQ(r.status, 200) << r.body;
    auto reply = r.json();
    const std::string name = reply["filename"].get<std::string>();
    EXPECT_TRUE(name.starts_with("Quillmark_Backup_") && name.ends_with(".zip")) << name;
    EXPECT_EQ(name.size(), std::string("Quillmark_Backup_20250101_101010.zip").size());
    EXPECT_EQ(reply["path"].get<std::string>(), (data() / "backups" / name).string());
    EXPECT_EQ(r.body.find("{\"ok\":true,\"filename\":"), 0u) << r.body;

    const std::vector<std::string> want = {
        "quillmark_data.json",   "quillmark_audit_data.json", "quillmark_vault_data.json", "quillmark_enterprise_data.json",
        "attachments/A.pdf",     "attachments/b.pdf",         "attachments/c.txt",         "attachments/sub/x.txt",
        "vault_files/v.pdf",     "party_registers/p.csv"};
    EXPECT_EQ(entries(reply["path"].get<std::string>()), want);
    auto archive = zipread::Archive::openFile(reply["path"].get<std::string>());
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->read(0, 1 << 30)->data, server->storeBytes()) << "the store entry is the store file";
    EXPECT_EQ(archive->read(1, 1 << 30)->data, testing::readFile((data() / "quillmark_audit_data.json").string()));
    EXPECT_EQ(archive->read(3, 1 << 30)->data, testing::readFile((data() / "quillmark_enterprise_data.json").string()));
    EXPECT_EQ(archive->read(*archive->find("attachments/sub/x.txt"), 100)->data, "X");
    // Like the stores, readable by its owner only.
    EXPECT_EQ(fs::status(reply["path"].get<std::string>()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Only the finished archive is left in the folder.
    std::vector<std::string> inBackups;
    for (const auto& e : fs::directory_iterator(data() / "backups")) inBackups.push_back(e.path().filename().string());
    EXPECT_EQ(inBackups, std::vector<std::string>{name});
}

TEST_F(Backup, ABackupThatCannotBeWrittenFailsAndLeavesNothing) {
    fs::remove_all(data() / "backups");
    put(data() / "backups", "a file where the folder belongs");
    Reply r = server->post("/api/backup", "", tokens["Super Admin"]);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_NE(r.json()["error"].get<std::string>(), "");
    EXPECT_EQ(testing::readFile((data() / "backups").string()), "a file where the folder belongs");
}

// A backup that a restore would refuse is an error, and leaves nothing.
TEST_F(Backup, ABackupThatCouldNotBeRestoredIsAnError) {
    {
        App& app = server->app();
        std::unique_lock lock(app.mu);
        for (User& u : app.data.users)
            if (u.role == "Super Admin") u.active = false;
        ASSERT_TRUE(app.saveLocked());
    }
    Reply r = server->post("/api/backup", "", tokens["Admin"]);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(r.json()["error"].get<std::string>(), "backup check: quillmark_data.json: it has no active Super Admin");
    EXPECT_TRUE(fs::is_empty(data() / "backups"));
}

// Two backups in one second share a name: the second replaces the first
// whole. One whose finished archive cannot take its name fails and leaves
// no half-made file behind.
TEST_F(Backup, BackupsInOneSecondAndOneThatCannotTakeItsName) {
    setClockForTest(now());
    struct ClockBack {
        ~ClockBack() { setClockForTest(std::nullopt); }
    } clockBack;
    Reply first = server->post("/api/backup", "", tokens["Admin"]);
    Reply second = server->post("/api/backup", "", tokens["Admin"]);
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_EQ(second.status, 200) << second.body;
    const std::string name = second.json()["filename"].get<std::string>();
    EXPECT_EQ(first.json()["filename"].get<std::string>(), name);
    EXPECT_EQ(entries((data() / "backups" / name).string()).size(), 4u);

    // A folder of that name, not empty, stands where the archive goes.
    fs::remove(data() / "backups" / name);
    put(data() / "backups" / name / "inside.txt", "x");
    Reply failed = server->post("/api/backup", "", tokens["Admin"]);
    EXPECT_EQ(failed.status, 500) << failed.body;
    EXPECT_NE(failed.json()["error"].get<std::string>().find(name), std::string::npos) << failed.body;
    std::vector<std::string> inBackups;
    for (const auto& e : fs::directory_iterator(data() / "backups")) inBackups.push_back(e.path().filename().string());
    EXPECT_EQ(inBackups, std::vector<std::string>{name});
}

TEST_F(Backup, RestoreRefusalsLeaveEverythingAsItWas) {
    put(data() / "attachments/keep.pdf", "kept");
    const std::vector<std::string> storeFiles = {"quillmark_data.json", kAuditStoreFile, kVaultStoreFile,
                                                 kEnterpriseStoreFile};
    auto storeBytes = [&] {
        std::vector<std::string> bytes;
        for (const auto& f : storeFiles) bytes.push_back(testing::readFile((data() / f).string()));
        return bytes;
    };
    const auto before = storeBytes();
    const std::string mainStore = server->storeBytes();
    // Beside the main store entry under test, entries that would replace
    // every other store and the stored file.
    auto withOthers = [](std::vector<std::pair<std::string, std::string>> entries) {
        for (const char* f : {kAuditStoreFile, kVaultStoreFile, kEnterpriseStoreFile}) entries.emplace_back(f, "{}");
        entries.emplace_back("attachments/keep.pdf", "new");
        return testing::buildZip(entries);
    };
    struct Case {
        const char* name;
        std::string body;  // the archive, or "" for a request that is not a form
        std::string field;
        int status;
        std::string error;
    } cases[] = {
        {"not a form", "", "file", 400, "Invalid backup"},
        {"no file field", "zip", "other", 400, "Select backup ZIP"},
        {"not a zip", "just text", "file", 400, "Backup ZIP is invalid"},
        {"no main store", withOthers({}), "file", 400, "Database not found in backup"},
        {"empty main store", withOthers({{"quillmark_data.json", ""}}), "file", 400, "Database not found in backup"},
        {"damaged main store", withOthers({{"quillmark_data.json", "{\"users\": [1,"}}), "file", 400,
         "Backup database is invalid"},
        {"main store null", withOthers({{"quillmark_data.json", " null"}}), "file", 400, "Backup database is invalid"},
        // A checksum that no longer holds: a copy cut or changed on its way.
        {"a damaged entry",
         testing::damaged(testing::buildZip({{"quillmark_data.json", mainStore}, {kAuditStoreFile, "{}"},
                                             {"attachments/keep.pdf", "DAMAGED-BYTES"}}, true),
                          "DAMAGED-BYTES"),
         "file", 400, "The backup ZIP is damaged: attachments/keep.pdf cannot be read; nothing was restored"},
        // Made where a name may be longer than here; refused before any is written.
        {"a file name too long",
         withOthers({{"quillmark_data.json", mainStore}, {"attachments/" + std::string(300, 'x') + ".pdf", "x"}}), "file",
         400, "Backup entries with file names longer than the 255 characters a file name may have here: attachments/" +
                  std::string(300, 'x') + ".pdf"},
        {"main store a list", withOthers({{"quillmark_data.json", "[]"}}), "file", 400, "Backup database is invalid"},
        {"main store an empty object", withOthers({{"quillmark_data.json", "{}"}}), "file", 400,
         "Backup database is invalid: it is not set up"},
        {"main store without users", withOthers({{"quillmark_data.json", R"({"initialized":true,"users":[]})"}}), "file",
         400, "Backup database is invalid: it has no company"},
        {"main store without a Super Admin",
         withOthers({{"quillmark_data.json",
                      R"({"initialized":true,"company":{"name":"X"},"users":[{"id":1,"username":"a","role":"Admin","active":true},)"
                      R"({"id":2,"username":"b","role":"Super Admin","active":false}]})"}}),
         "file", 400, "Backup database is invalid: it has no active Super Admin"},
        // Which of two would be the data? Neither.
        {"two main stores",
         renamed(withOthers({{"quillmark_data.json", mainStore}, {"quillmark_data.jsoX", mainStore}}), "quillmark_data.jsoX",
                 "quillmark_data.json"),
         "file",
         400, "The backup holds quillmark_data.json twice; it was not made by this program"},
        {"two vault stores",
         renamed(withOthers({{"quillmark_data.json", mainStore}, {"quillmark_vault_data.jsoX", "{}"}}),
                 "quillmark_vault_data.jsoX", kVaultStoreFile),
         "file", 400,
         "The backup holds quillmark_vault_data.json twice; it was not made by this program"},
        {"two entries over the same data",
         sharingData(withOthers({{"quillmark_data.json", mainStore}, {"attachments/a.bin", "one"}, {"attachments/b.bin", "two"}}),
                     "attachments/a.bin", "attachments/b.bin"),
         "file", 400,
         "Backup entries attachments/a.bin and attachments/b.bin share their data; the backup was not made by this program"},
        // Its bytes are a path on the machine that made it.
        {"a link entry",
         asLink(withOthers({{"quillmark_data.json", mainStore}, {"attachments/link.pdf", "/etc/passwd"}}),
                "attachments/link.pdf"),
         "file", 400, "Backup entry attachments/link.pdf is a link; a backup holds files only"},
    };
    for (const auto& c : cases) {
        Reply r = c.body.empty() ? server->post("/api/restore", "{}", tokens["Super Admin"]) : restore(c.body, "Super Admin", c.field);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(r.json()["error"].get<std::string>(), c.error) << c.name;
        EXPECT_EQ(storeBytes(), before) << c.name;
        EXPECT_EQ(testing::readFile((data() / "attachments/keep.pdf").string()), "kept") << c.name;
        // Nor is the uploaded copy, or anything staged, left behind.
        for (const auto& e : fs::directory_iterator(data()))
            EXPECT_FALSE(e.path().extension() == ".zip" || e.path().filename().string().starts_with("upload-") ||
                         e.path().filename() == "restore_staging")
                << c.name << ": " << e.path();
    }
}

// What an entry may write is what the archive states for it, and an entry
// cannot state more than its compressed bytes can hold: past either, the
// whole restore is refused with the entry's name and nothing changes.
TEST_F(Backup, EntriesAreBoundedByWhatTheArchiveStates) {
    put(data() / "attachments/keep.pdf", "kept");
    const std::string store = server->storeBytes();
    const auto before = server->storeBytes();
    const std::string big(4096, 'z');
    const std::string zip = testing::buildZip({{"quillmark_data.json", store}, {"attachments/big.bin", big}}, true);
    struct Case {
        const char* name;
        std::string archive;
        std::string error;
    } cases[] = {
        {"a file holding more than it states", withStatedSize(zip, "attachments/big.bin", 100),
         "Backup entry attachments/big.bin holds more than the 100 bytes it states"},
        {"a file stating more than it can hold", withStatedSize(zip, "attachments/big.bin", 400u << 20),
         "Backup entry attachments/big.bin states 419430400 bytes, more than its 4096 compressed bytes can hold"},
        {"a store holding more than it states",
         withStatedSize(testing::buildZip({{"quillmark_data.json", store}, {"attachments/keep.pdf", "new"}}, true),
                        "quillmark_data.json", 10),
         "Backup entry quillmark_data.json holds more than the 10 bytes it states"},
    };
    for (const auto& c : cases) {
        Reply r = restore(c.archive);
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
        EXPECT_EQ(r.json()["error"].get<std::string>(), c.error) << c.name;
        EXPECT_EQ(server->storeBytes(), before) << c.name;
        EXPECT_FALSE(fs::exists(data() / "attachments/big.bin")) << c.name;
        EXPECT_EQ(testing::readFile((data() / "attachments/keep.pdf").string()), "kept") << c.name;
    }
}

// What a whole archive may unpack to is bounded by its size: entries that
// each state what their compressed bytes could hold but together pass the
// budget are refused before a byte of them is written, and the data stays.
TEST_F(Backup, EntriesTogetherPastTheArchivesBudgetAreRefusedBeforeAnyIsWritten) {
    put(data() / "attachments/keep.pdf", "kept");
    const auto before = server->storeBytes();
    std::mt19937_64 random(11);
    std::vector<std::pair<std::string, std::string>> entries = {{"quillmark_data.json", before}};
    for (int i = 0; i < 9; ++i) {
        std::string bytes(32u << 10, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        entries.emplace_back("attachments/part" + std::to_string(i) + ".bin", bytes);
    }
    // 9 entries of 32 KiB, each stating 32 MiB (1,024 bytes a byte, as
    // Deflate can make of zeros): 288 MiB, past the 256 MiB a file of this
    // size may unpack to.
    std::string zip = testing::buildZip(entries, true);
    for (int i = 0; i < 9; ++i) zip = withStatedSize(zip, "attachments/part" + std::to_string(i) + ".bin", 32u << 20);
    Reply r = restore(zip);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json()["error"], "The uploaded file unpacks to more than 256 MiB, the limit for a file of its size");
    EXPECT_EQ(server->storeBytes(), before);
    EXPECT_FALSE(fs::exists(data() / "restore_staging"));
    EXPECT_FALSE(fs::exists(data() / "attachments/part0.bin"));
    EXPECT_EQ(testing::readFile((data() / "attachments/keep.pdf").string()), "kept");

    // Within the budget the same entries are only what they hold.
    std::string fewer = testing::buildZip({entries[0], entries[1], entries[2]}, true);
    Reply honest = restore(fewer);
    EXPECT_EQ(honest.status, 200) << honest.body;
    EXPECT_EQ(testing::readFile((data() / "attachments/part1.bin").string()), entries[2].second);
}

// A backup in ZIP64 form throughout (as archivers write one past 4 GiB, made
// by Python's zipfile) restores as any other.
TEST_F(Backup, AZip64ArchiveRestores) {
    const std::string zip = testing::readFile(std::string(QMK_READER_FIXTURES) + "/zip64_backup.zip");
    ASSERT_FALSE(zip.empty());
    Reply r = restore(zip);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["filesRestored"], 2);
    const Json store = server->store();
    EXPECT_EQ(store["company"]["name"], "Sixty Four Traders");
    EXPECT_EQ(store["documents"][0]["attachment"], "1_lease.pdf");
    std::string lease = "%PDF-1.4\n";
    for (int i = 0; i < 400; ++i) lease += "lease terms\n";
    EXPECT_EQ(testing::readFile((data() / "attachments/1_lease.pdf").string()), lease);
    EXPECT_EQ(testing::readFile((data() / "vault_files/note.txt").string()), "kept as stored\n");
}

// Counters and register numbers go on past the restored records, whatever
// counters the archive holds.
TEST_F(Backup, NumberingContinuesPastTheRestoredRecords) {
    auto mainStore = json::parse(server->storeBytes());
    ASSERT_TRUE(mainStore);
    (*mainStore)["documents"] = Json::array({{{"id", 7}, {"subject", "Old letter"}, {"refNumber", "LTR/2026/7"}}});
    (*mainStore)["seq"] = Json::object({{"user", 1}});
    const std::string enterprise = R"({"letters":[{"id":4,"direction":"Inward","letterNumber":"IN/2026/00009"}],)"
                                   R"("numbering":{},"seq":{}})";
    const std::string audit = R"({"letters":[{"id":12,"letterNo":"A/12"}],"seq":null})";
    const std::string vault = R"({"documents":[{"id":30,"title":"t"}],"seq":{"document":2}})";
    Reply r = restore(testing::buildZip({{"quillmark_data.json", mainStore->dump()},
                                         {kEnterpriseStoreFile, enterprise},
                                         {kAuditStoreFile, audit},
                                         {kVaultStoreFile, vault}}));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(server->store()["seq"]["user"].get<std::int64_t>(), static_cast<std::int64_t>(std::size(kRoles)));
    Reply saved = server->post("/api/save/documents", R"({"subject":"New letter"})", tokens["Super Admin"]);
    ASSERT_EQ(saved.status, 200) << saved.body;
    auto docs = server->store()["documents"];
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[1]["id"].get<std::int64_t>(), 8);
    EXPECT_TRUE(docs[1]["refNumber"].get<std::string>().ends_with("/00008")) << docs[1];
    Stores& stores = server->stores();
    {
        std::shared_lock lock(stores.enterprise->mu);
        EXPECT_EQ(stores.enterprise->data.seq["letter"], 4);
        EXPECT_EQ(nextLetterNumberLocked(stores.enterprise->data, "Inward").substr(0, 3), "IN/");
        EXPECT_TRUE(nextLetterNumberLocked(stores.enterprise->data, "Inward").ends_with("/00010"));
        EXPECT_TRUE(nextLetterNumberLocked(stores.enterprise->data, "Outward").starts_with("OUT/"));
    }
    {
        std::shared_lock lock(stores.audit->mu);
        EXPECT_EQ(stores.audit->data.seq["officeLetter"], 12);
    }
    std::shared_lock lock(stores.vault->mu);
    EXPECT_EQ(stores.vault->data.seq["document"], 30);
}

// After a restore a session goes on only where its user is the same person
// (id, user name and role) in the restored users.
TEST_F(Backup, SessionsOfUsersTheRestoreChangesEnd) {
    auto mainStore = json::parse(server->storeBytes());
    ASSERT_TRUE(mainStore);
    Json users = Json::array();
    for (auto u : (*mainStore)["users"]) {
        if (u["role"] == "HR") u["role"] = "Admin";           // the same id, now someone with more rights
        if (u["role"] == "Accounts") u["username"] = "other"; // the same id, someone else
        if (u["role"] == "Management") continue;              // gone
        users.push_back(u);
    }
    (*mainStore)["users"] = users;
    Reply r = restore(testing::buildZip({{"quillmark_data.json", mainStore->dump()}}));
    ASSERT_EQ(r.status, 200) << r.body;
    for (const char* role : kRoles) {
        const std::string name(role);
        const bool kept = name != "HR" && name != "Accounts" && name != "Management";
        EXPECT_EQ(server->get("/api/state", tokens[role]).status, kept ? 200 : 401) << role;
    }

    // A restoring Super Admin who is not in the archive is signed out too.
    for (auto& u : users)
        if (u["role"] == "Super Admin") u["id"] = 99;
    (*mainStore)["users"] = users;
    ASSERT_EQ(restore(testing::buildZip({{"quillmark_data.json", mainStore->dump()}})).status, 200);
    EXPECT_EQ(server->get("/api/state", tokens["Super Admin"]).status, 401);
    EXPECT_EQ(server->get("/api/state", tokens["Admin"]).status, 200);
}

// Text of `bytes` letters and spaces that does not compress to nothing.
std::string filler(std::size_t bytes, unsigned seed) {
    std::string out(bytes, ' ');
    for (char& c : out) {
        seed = seed * 1103515245u + 12345u;
        c = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[(seed >> 16) % 64];
    }
    return out;
}

// Stores past every size a restore once cut them at come back byte for
// byte onto a fresh data folder. QMK_LARGE_RESTORE_MIB makes each of the
// four that large (150, say); by default only the main store is past its
// old limit, so the sanitized run stays short.
TEST_F(Backup, LargeStoresRestoreByteForByteOntoAFreshDataFolder) {
    const char* env = std::getenv("QMK_LARGE_RESTORE_MIB");
    const std::size_t each = env ? std::strtoull(env, nullptr, 10) << 20 : 0;
    const std::size_t mainBytes = std::max<std::size_t>(each, 21u << 20), otherBytes = std::max<std::size_t>(each, 1u << 20);
    Stores& stores = server->stores();
    {
        std::unique_lock lock(stores.main->mu);
        Document d;
        d.id = stores.main->nextIDLocked("document");
        d.subject = filler(mainBytes, 1);
        stores.main->data.documents.push_back(d);
        ASSERT_TRUE(stores.main->saveLocked());
    }
    {
        std::unique_lock lock(stores.audit->mu);
        OfficeLetter l;
        l.id = stores.audit->nextIDLocked("officeLetter");
        l.notes = filler(otherBytes, 2);
        stores.audit->data.letters.push_back(l);
        ASSERT_TRUE(stores.audit->saveLocked());
    }
    {
        std::unique_lock lock(stores.vault->mu);
        VaultDocument d;
        d.id = stores.vault->nextIDLocked("document");
        d.extractedText = filler(otherBytes, 3);
        stores.vault->data.documents.push_back(d);
        ASSERT_TRUE(stores.vault->saveLocked());
    }
    {
        std::unique_lock lock(stores.enterprise->mu);
        EnterpriseLetter l;
        l.id = stores.enterprise->nextIDLocked("letter");
        l.ocrText = filler(otherBytes, 4);
        stores.enterprise->data.letters.push_back(l);
        ASSERT_TRUE(stores.enterprise->saveLocked());
    }
    put(data() / "purchase_invoices/bill.pdf", filler(1 << 20, 5));
    // Stores this large take the sanitized build minutes, not seconds.
    auto patient = [](TestServer& s) {
        auto c = s.client();
        c.set_read_timeout(1200, 0);
        c.set_write_timeout(1200, 0);
        return c;
    };
    auto backup = patient(*server).Post("/api/backup", {{"Authorization", "Bearer " + tokens["Super Admin"]}}, "", "");
    ASSERT_TRUE(backup && backup->status == 200) << (backup ? backup->body : "no reply");
    auto path = json::parse(backup->body);
    ASSERT_TRUE(path);
    const std::string archive = testing::readFile((*path)["path"].get<std::string>());
    const std::vector<std::string> files = {"quillmark_data.json", kAuditStoreFile, kVaultStoreFile, kEnterpriseStoreFile,
                                            "purchase_invoices/bill.pdf"};
    std::vector<std::string> want;
    for (const auto& f : files) want.push_back(testing::readFile((data() / f).string()));

    auto fresh = std::make_unique<TestServer>();
    ASSERT_TRUE(fresh->ok()) << fresh->startError();
    std::swap(server, fresh);
    seedUsers(*server);
    auto r = patient(*server).Post("/api/restore", {{"Authorization", "Bearer " + tokens["Super Admin"]}},
                                   httplib::MultipartFormDataItems{{"file", archive, "backup.zip", "application/zip"}});
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no reply");
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_TRUE(testing::readFile((data() / files[i]).string()) == want[i]) << files[i] << " differs";
    std::shared_lock lock(server->app().mu);
    ASSERT_EQ(server->app().data.documents.size(), 1u);
    EXPECT_EQ(server->app().data.documents[0].subject.size(), mainBytes);
}

TEST_F(Backup, RestoreWritesOnlyNamesInsideTheSixFolders) {
    const std::string store = server->storeBytes();
    // The escaping names land beside the data folder, in the shared temporary
    // folder: named after this data folder so no other run's files answer.
    const std::string own = data().filename().string();
    Reply r = restore(testing::buildZip({
        {"quillmark_data.json", store},
        {"../" + own + "-x", "escape"},
        {"attachments/../../" + own + "-y", "escape"},
        {"/abs", "escape"},
        {"attachments\\..\\..\\" + own + "-z", "escape"},
        {"attachments\\win\\w.txt", "windows"},
        {"other/o.txt", "ignored"},
        {"attachments/dir/", ""},
        {"attachments/dir/f.txt", "below a folder entry"},
        {"vault_files/./v.pdf", "cleaned"},
    }));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(fs::exists(data().parent_path() / (own + "-x")));
    EXPECT_FALSE(fs::exists(data().parent_path() / (own + "-y")));
    EXPECT_FALSE(fs::exists(data().parent_path() / (own + "-z")));
    EXPECT_FALSE(fs::exists("/abs"));
    EXPECT_FALSE(fs::exists(data() / "other"));
    EXPECT_EQ(testing::readFile((data() / "attachments/win/w.txt").string()), "windows");
    EXPECT_EQ(testing::readFile((data() / "attachments/dir/f.txt").string()), "below a folder entry");
    EXPECT_EQ(testing::readFile((data() / "vault_files/v.pdf").string()), "cleaned");
    EXPECT_FALSE(fs::exists(data() / "restore_tmp.zip"));
}

// Names a Linux-made backup can hold that Windows refuses: on Linux they
// come back byte for byte; on Windows each such file is written under a
// name Windows holds (one taken by another entry gets a number), the
// records that name it follow, files no record names come back too, and
// the reply says what was renamed.
TEST_F(Backup, StoredNamesWindowsRefusesAreRenamedOnWindowsWithTheirRecords) {
    {
        App& app = server->app();
        std::unique_lock lock(app.mu);
        Document d;
        d.id = app.nextIDLocked("document");
        d.subject = "2_a?b.pdf is the scan";  // not a name: left as it is
        d.attachment = "2_a?b.pdf";
        app.data.documents.push_back(d);
        Certificate c;
        c.id = app.nextIDLocked("certificate");
        c.attachment = "4_x|y<z>.pdf";
        app.data.certificates.push_back(c);
        ASSERT_TRUE(app.saveLocked());
    }
    struct File {
        std::string name, bytes, windowsName;
    };
    const std::vector<File> files = {
        {"attachments/1_plain.pdf", "plain", "attachments/1_plain.pdf"},
        {"attachments/2_a_b.pdf", "already safe", "attachments/2_a_b.pdf"},
        {"attachments/2_a?b.pdf", "question", "attachments/2_a_b_2.pdf"},
        {"attachments/3_say \"hi\".pdf", "quotes, no record", "attachments/3_say _hi_.pdf"},
        {"attachments/4_x|y<z>.pdf", "bar and angles", "attachments/4_x_y_z_.pdf"},
        {"vault_files/CON.pdf", "device", "vault_files/_CON.pdf"},
        {"purchase_invoices/a:b/trailing dot.", "dot", "purchase_invoices/a_b/trailing dot_"},
    };
    std::vector<std::pair<std::string, std::string>> entries = {{"quillmark_data.json", server->storeBytes()}};
    for (const auto& f : files) entries.emplace_back(f.name, f.bytes);
    put(data() / "attachments/kept.pdf", "kept");
    Reply r = restore(testing::buildZip(entries));
    ASSERT_EQ(r.status, 200) << r.body;
    const Json store = server->store();
    if (platform::kAnyNameCharacter) {
        for (const auto& f : files) EXPECT_EQ(testing::readFile((data() / f.name).string()), f.bytes) << f.name;
        EXPECT_FALSE(r.json().contains("renamed")) << r.body;
        EXPECT_EQ(store["documents"][0]["attachment"], "2_a?b.pdf");
    } else {
        for (const auto& f : files) {
            EXPECT_EQ(testing::readFile((data() / f.windowsName).string()), f.bytes) << f.name;
            if (f.windowsName == f.name) continue;
            EXPECT_NE(r.json()["renamed"].get<std::string>().find(f.name + " as " + f.windowsName), std::string::npos)
                << r.body;
        }
        EXPECT_NE(r.json()["renamed"].get<std::string>().find("5 stored files had names"), std::string::npos) << r.body;
        EXPECT_NE(r.json()["renamed"].get<std::string>().find("2 records were changed to match"), std::string::npos)
            << r.body;
        EXPECT_EQ(store["documents"][0]["attachment"], "2_a_b_2.pdf");
        EXPECT_EQ(store["documents"][0]["subject"], "2_a?b.pdf is the scan");
        EXPECT_EQ(store["certificates"][0]["attachment"], "4_x_y_z_.pdf");
        // The restored records open their files.
        Reply file = server->get("/api/attachment/2_a_b_2.pdf", tokens["Super Admin"]);
        EXPECT_EQ(file.body, "question") << file.status;
    }
    EXPECT_EQ(testing::readFile((data() / "attachments/kept.pdf").string()), "kept");
}

// A store's records follow their renamed files in every form a record may
// name one by; text that only contains a name, and a short form two files
// share, are left alone.
TEST(RestoredNames, RecordsFollowTheirRenamedFiles) {
    const std::vector<RenamedFile> renamed = {
        {"attachments/a?b.pdf", "attachments/a_b.pdf"},
        {"vault_files/2024:25/GST.", "vault_files/2024_25/GST_"},
        {"enterprise_documents/x/r?.pdf", "enterprise_documents/x/r_.pdf"},
        {"enterprise_letters/y/r?.pdf", "enterprise_letters/y/r__2.pdf"},
    };
    struct Case {
        std::string value, want;
    } cases[] = {
        {"a?b.pdf", "a_b.pdf"},
        {"attachments/a?b.pdf", "attachments/a_b.pdf"},
        {"/home/asha/.local/share/Tarnwell/Quillmark/attachments/a?b.pdf",
         "/home/asha/.local/share/Tarnwell/Quillmark/attachments/a_b.pdf"},
        {"2024:25/GST.", "2024_25/GST_"},
        {"vault_files/2024:25/GST.", "vault_files/2024_25/GST_"},
        {"GST.", "GST_"},
        {"x/r?.pdf", "x/r_.pdf"},
        {"r?.pdf", "r?.pdf"},  // two files of that name went two ways
        {"see a?b.pdf", "see a?b.pdf"},
        {"plain.pdf", "plain.pdf"},
    };
    Json store = Json::object();
    for (std::size_t i = 0; i < std::size(cases); ++i) store["records"].push_back({{"id", i}, {"file", cases[i].value}});
    std::string text = store.dump(2);
    auto changed = repointStoreText(text, renamed);
    ASSERT_TRUE(changed) << changed.error().message;
    const Json got = Json::parse(text);
    std::size_t want = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got["records"][i]["file"], cases[i].want) << cases[i].value;
        EXPECT_EQ(got["records"][i]["id"], i);
        want += cases[i].want != cases[i].value;
    }
    EXPECT_EQ(*changed, want);
    // Nothing renamed, nothing rewritten.
    std::string untouched = "{\"a\":1}";
    EXPECT_EQ(*repointStoreText(untouched, {}), 0u);
    EXPECT_EQ(untouched, "{\"a\":1}");
}

TEST_F(Backup, RoundTripBringsBackStateAndFilesAndKeepsTheSession) {
    put(data() / "attachments/same.pdf", "from the backup");
    put(data() / "attachments/gone.pdf", "deleted later");
    {
        App& app = server->app();
        std::unique_lock lock(app.mu);
        app.data.company.name = "Before The Backup";
        ASSERT_TRUE(app.saveLocked());
    }
    Reply made = server->post("/api/backup", "", tokens["Super Admin"]);
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string archive = testing::readFile(made.json()["path"].get<std::string>());
    const std::string storeAtBackup = server->storeBytes();

    {
        App& app = server->app();
        std::unique_lock lock(app.mu);
        app.data.company.name = "Changed Since";
        ASSERT_TRUE(app.saveLocked());
    }
    put(data() / "attachments/same.pdf", "changed since");
    fs::remove(data() / "attachments/gone.pdf");
    put(data() / "attachments/new.pdf", "added since");

    Reply r = restore(archive);
    ASSERT_EQ(r.status, 200) << r.body;
    // same.pdf and gone.pdf came back; new.pdf stays, named by no record.
    EXPECT_EQ(r.body, "{\"ok\":true,\"filesRestored\":2,\"olderFilesLeft\":1}\n");
    EXPECT_EQ(server->storeBytes(), storeAtBackup);
    EXPECT_EQ(testing::readFile((data() / "attachments/same.pdf").string()), "from the backup");
    EXPECT_EQ(testing::readFile((data() / "attachments/gone.pdf").string()), "deleted later");
    EXPECT_EQ(testing::readFile((data() / "attachments/new.pdf").string()), "added since");
    Reply state = server->get("/api/state", tokens["Super Admin"]);
    ASSERT_EQ(state.status, 200);
    EXPECT_EQ(state.json()["company"]["name"].get<std::string>(), "Before The Backup");
}

// A backup is one moment: the documents deleted while it copies the files
// keep their files until it has them, so the archive restores every file
// its records name; and saves meanwhile wait for no copying.
TEST_F(Backup, DeletesWhileABackupRunsLeaveItEveryNamedFile) {
    constexpr int kDocuments = 6;
    {
        VaultManager& vault = server->vault();
        std::unique_lock lock(vault.mu);
        for (int i = 1; i <= kDocuments; ++i) {
            VaultDocument d;
            d.id = i;
            d.title = "Deed " + std::to_string(i);
            d.category = "Other Documents";
            d.attachment = "deed" + std::to_string(i) + ".pdf";
            vault.data.documents.push_back(d);
            put(data() / "vault_files" / d.attachment, "deed " + std::to_string(i));
        }
        vault.data.seq["document"] = kDocuments;
        ASSERT_TRUE(vault.saveLocked());
    }
    std::vector<int> during;
    std::string progress;
    server->stores().whileBackingUp = [&] {
        // Each answers while the backup still has its files to copy.
        auto call = [&](const std::string& method, const std::string& path, const std::string& body) {
            auto reply = std::async(std::launch::async,
                                    [&] { return server->request(method, path, body, tokens["Super Admin"]).status; });
            const bool answered = reply.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
            during.push_back(answered ? reply.get() : -1);
        };
        for (int i = 1; i <= kDocuments; i += 2) call("DELETE", "/api/vault/delete/document/" + std::to_string(i), "");
        call("POST", "/api/save/documents", R"({"subject":"During the backup"})");
        progress = server->get("/api/backup/progress", tokens["Admin"]).body;
    };
    Reply made = server->post("/api/backup", "", tokens["Super Admin"]);
    server->stores().whileBackingUp = nullptr;
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(during, std::vector<int>(kDocuments / 2 + 1, 200));
    EXPECT_EQ(progress, "{\"backupPercent\":0,\"restorePercent\":-1}\n");
    EXPECT_EQ(server->get("/api/backup/progress", tokens["Admin"]).body, "{\"backupPercent\":-1,\"restorePercent\":-1}\n");
    // Once the backup has them, the deleted documents' files go.
    for (int i = 1; i <= kDocuments; ++i)
        EXPECT_EQ(fs::exists(data() / "vault_files" / ("deed" + std::to_string(i) + ".pdf")), i % 2 == 0) << i;

    Reply r = restore(testing::readFile(made.json()["path"].get<std::string>()));
    ASSERT_EQ(r.status, 200) << r.body;
    VaultManager& vault = server->vault();
    std::shared_lock lock(vault.mu);
    ASSERT_EQ(vault.data.documents.size(), static_cast<std::size_t>(kDocuments));
    for (const VaultDocument& d : vault.data.documents.items)
        EXPECT_EQ(testing::readFile(vault.storedFilePath(d.attachment)), "deed " + std::to_string(d.id)) << d.id;
}

// A save while a restore runs would be answered and then replaced by the
// restored stores: it is refused in words, and the gate opens again after
// the restore, whether it went through or was refused.
TEST_F(Backup, SavesWhileARestoreRunsAreRefusedNeverLost) {
    Reply made = server->post("/api/backup", "", tokens["Super Admin"]);
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string archive = testing::readFile(made.json()["path"].get<std::string>());

    std::vector<Reply> during;
    server->stores().whileRestoring = [&] {
        during.push_back(server->post("/api/save/documents", R"({"subject":"During"})", tokens["Admin"]));
        during.push_back(server->post("/api/login", R"({"username":"user1","password":"x"})"));
        // Reading goes on, and the page hears how far the restore is.
        during.push_back(server->get("/api/state", tokens["Admin"]));
        during.push_back(server->get("/api/backup/progress", tokens["Admin"]));
    };
    for (const std::string& upload : {archive, std::string("not a zip")}) {
        during.clear();
        Reply r = restore(upload);
        EXPECT_EQ(r.status, upload == archive ? 200 : 400) << r.body;
        ASSERT_EQ(during.size(), 4u);
        EXPECT_EQ(during[3].json()["restorePercent"], 0) << during[3].body;
        EXPECT_EQ(during[3].json()["backupPercent"], -1) << during[3].body;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(during[i].status, 503) << i << ": " << during[i].body;
            EXPECT_EQ(during[i].json()["error"].get<std::string>(), kRestoreInProgress) << i;
        }
        EXPECT_EQ(during[2].status, 200);
        Reply after = server->post("/api/save/documents", R"({"subject":"After"})", tokens["Admin"]);
        EXPECT_EQ(after.status, 200) << after.body;
    }
    server->stores().whileRestoring = nullptr;
    std::vector<std::string> subjects;
    const Json store = server->store();
    for (const auto& d : store["documents"]) subjects.push_back(d["subject"].get<std::string>());
    EXPECT_EQ(subjects, (std::vector<std::string>{"After", "After"}));
}

// The audit store comes back whole from a readable entry; a missing one
// leaves it as it was, and a damaged one refuses the whole restore.
TEST_F(Backup, RestoreReplacesTheAuditStoreOnlyFromAReadableEntry) {
    AuditManager& audit = *server->stores().audit;
    auto setUnit = [&](const std::string& name) {
        std::unique_lock lock(audit.mu);
        GSTUnit u;
        u.id = 1;
        u.legalName = name;
        audit.data.seq["gstUnit"] = 1;
        audit.data.gstUnits.clear();
        audit.data.gstUnits.push_back(u);
        ASSERT_TRUE(audit.saveLocked());
    };
    const std::string auditFile = (data() / "quillmark_audit_data.json").string();
    setUnit("At The Backup");
    Reply made = server->post("/api/backup", "", tokens["Admin"]);
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string archive = testing::readFile(made.json()["path"].get<std::string>());
    const std::string atBackup = testing::readFile(auditFile);

    setUnit("Changed Since");
    const std::string changed = testing::readFile(auditFile);
    const std::string mainStore = server->storeBytes();
    struct Case {
        const char* name;
        std::string archive;
        int status;
        std::string error;
        const std::string& after;
    } cases[] = {
        {"no audit entry", testing::buildZip({{"quillmark_data.json", mainStore}}), 200, "", changed},
        {"empty audit entry", testing::buildZip({{"quillmark_data.json", mainStore}, {"quillmark_audit_data.json", ""}}),
         400, "Backup entry quillmark_audit_data.json is invalid: it is empty", changed},
        {"damaged audit entry",
         testing::buildZip({{"quillmark_data.json", mainStore}, {"quillmark_audit_data.json", "{\"gstUnits\": {"}}), 400,
         "Backup entry quillmark_audit_data.json is invalid: ", changed},
        {"null audit entry", testing::buildZip({{"quillmark_data.json", mainStore}, {"quillmark_audit_data.json", "null"}}),
         400, "Backup entry quillmark_audit_data.json is invalid: it is not an object", changed},
        {"the backup", archive, 200, "", atBackup},
    };
    for (const auto& c : cases) {
        Reply r = restore(c.archive);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        if (c.status != 200) {
            EXPECT_TRUE(r.json()["error"].get<std::string>().starts_with(c.error)) << c.name << ": " << r.body;
        }
        EXPECT_EQ(testing::readFile(auditFile), c.after) << c.name;
    }
    std::shared_lock lock(audit.mu);
    EXPECT_EQ(audit.data.gstUnits[0].legalName, "At The Backup");
}

// The vault store goes into the archive as its file is written, and a
// restore replaces it only with an entry that decodes.
TEST_F(Backup, VaultStoreRoundTripAndEntriesThatDoNotDecode) {
    VaultManager& vault = *server->stores().vault;
    auto setTitle = [&](const std::string& title) {
        std::unique_lock lock(vault.mu);
        vault.data.documents.clear();
        VaultDocument d;
        d.id = 1;
        d.title = title;
        d.category = "Other Documents";
        vault.data.seq["document"] = 1;
        vault.data.documents.push_back(d);
        ASSERT_TRUE(vault.saveLocked());
    };
    const std::string vaultFile = (data() / kVaultStoreFile).string();
    setTitle("At the backup");
    Reply made = server->post("/api/backup", "", tokens["Super Admin"]);
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string path = made.json()["path"].get<std::string>();
    auto archive = zipread::Archive::openFile(path);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->read(*archive->find(kVaultStoreFile), 1 << 30)->data, testing::readFile(vaultFile));
    const std::string atBackup = testing::readFile(vaultFile);

    setTitle("Changed since");
    ASSERT_EQ(restore(testing::readFile(path)).status, 200);
    EXPECT_EQ(testing::readFile(vaultFile), atBackup);
    {
        std::shared_lock lock(vault.mu);
        EXPECT_EQ(vault.data.documents[0].title, "At the backup");
    }

    setTitle("Kept");
    const std::string kept = testing::readFile(vaultFile);
    const std::string mainStore = server->storeBytes();
    for (const std::string& entry : {std::string(), std::string("{\"documents\": {}}"), std::string("null")}) {
        std::vector<std::pair<std::string, std::string>> entries = {{"quillmark_data.json", mainStore}};
        if (!entry.empty()) entries.emplace_back(kVaultStoreFile, entry);
        Reply r = restore(testing::buildZip(entries));
        EXPECT_EQ(r.status, entry.empty() ? 200 : 400) << r.body;
        EXPECT_EQ(testing::readFile(vaultFile), kept) << entry;
    }
}

// The enterprise store comes back as the entry holds it, empty lists
// included (the defaults return only at the next start); a missing entry
// leaves it as it was, a damaged one refuses the restore.
TEST_F(Backup, RestoreReplacesTheEnterpriseStoreAsTheEntryHoldsIt) {
    EnterpriseManager& enterprise = *server->stores().enterprise;
    const std::string file = (data() / kEnterpriseStoreFile).string();
    {
        std::unique_lock lock(enterprise.mu);
        enterprise.data.categories.clear();
        ASSERT_TRUE(enterprise.saveLocked());
    }
    Reply made = server->post("/api/backup", "", tokens["Admin"]);
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string archive = testing::readFile(made.json()["path"].get<std::string>());
    const std::string atBackup = testing::readFile(file);
    {
        std::unique_lock lock(enterprise.mu);
        enterprise.data = defaultEnterpriseStore();
        ASSERT_TRUE(enterprise.saveLocked());
    }
    const std::string changed = testing::readFile(file);
    const std::string mainStore = server->storeBytes();
    struct Case {
        const char* name;
        std::string archive;
        int status;
        const std::string& after;
    } cases[] = {
        {"no enterprise entry", testing::buildZip({{"quillmark_data.json", mainStore}}), 200, changed},
        {"damaged enterprise entry",
         testing::buildZip({{"quillmark_data.json", mainStore}, {kEnterpriseStoreFile, "{\"categories\": 5}"}}), 400,
         changed},
        {"the backup", archive, 200, atBackup},
    };
    for (const auto& c : cases) {
        Reply r = restore(c.archive);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(testing::readFile(file), c.after) << c.name;
    }
    std::shared_lock lock(enterprise.mu);
    EXPECT_TRUE(enterprise.data.categories.empty());
    EXPECT_FALSE(enterprise.data.categories.isNull);
    EXPECT_EQ(enterprise.data.pageSetups.size(), 1u);
}

// Every regular file of the data folder but the backups, with its bytes.
std::map<std::string, std::string> dataFiles(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), dir).generic_string();
        if (rel.starts_with("backups")) continue;
        if (it->is_regular_file()) out[rel] = testing::readFile(it->path().string());
        if (it->is_directory()) out[rel + "/"] = "";
    }
    return out;
}

// A restore that cannot put one of its files in place (a store's file, a
// stored file) puts back what it had moved: the four stores, in memory and
// on disk, and the six folders are as they were, and the reply names it.
TEST_F(Backup, ARestoreThatCannotFinishLeavesEverythingAsItWas) {
    Stores& stores = server->stores();
    auto mark = [](auto& store, std::int64_t value) {
        std::unique_lock lock(store.mu);
        store.data.seq["probe"] = value;
        return store.saveLocked();
    };
    auto markAll = [&](std::int64_t value) {
        ASSERT_TRUE(mark(*stores.main, value));
        ASSERT_TRUE(mark(*stores.audit, value));
        ASSERT_TRUE(mark(*stores.vault, value));
        ASSERT_TRUE(mark(*stores.enterprise, value));
    };
    auto probes = [&] {
        auto of = [](auto& store) {
            std::shared_lock lock(store.mu);
            return store.data.seq.at("probe");
        };
        return std::vector<std::int64_t>{of(*stores.main), of(*stores.audit), of(*stores.vault), of(*stores.enterprise)};
    };
    put(data() / "attachments/a.txt", "at the backup");
    put(data() / "attachments/blocked", "a file at the backup");
    put(data() / "party_registers/p.csv", "P at the backup");
    markAll(1);
    Reply made = server->post("/api/backup", "", tokens["Super Admin"]);
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string archive = testing::readFile(made.json()["path"].get<std::string>());
    markAll(2);
    put(data() / "attachments/a.txt", "changed since");
    fs::remove(data() / "party_registers/p.csv");

    for (const std::string& blocked : {std::string(kAuditStoreFile), std::string(kVaultStoreFile),
                                      std::string(kEnterpriseStoreFile), std::string("attachments/blocked")}) {
        // A folder stands where the file goes.
        const fs::path at = data() / blocked;
        const std::string bytes = testing::readFile(at.string());
        fs::remove(at);
        put(at / "inside.txt", "x");
        const auto before = dataFiles(data());
        Reply r = restore(archive);
        EXPECT_EQ(r.status, 500) << blocked << ": " << r.body;
        EXPECT_NE(r.json()["error"].get<std::string>().find(blocked), std::string::npos) << r.body;
        EXPECT_EQ(dataFiles(data()), before) << blocked;
        EXPECT_EQ(probes(), (std::vector<std::int64_t>{2, 2, 2, 2})) << blocked;
        fs::remove_all(at);
        put(at, bytes);
    }
    // With nothing in the way the same archive restores.
    Reply r = restore(archive);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(probes(), (std::vector<std::int64_t>{1, 1, 1, 1}));
    EXPECT_EQ(testing::readFile((data() / "attachments/a.txt").string()), "at the backup");
    EXPECT_EQ(testing::readFile((data() / "party_registers/p.csv").string()), "P at the backup");
    EXPECT_FALSE(fs::exists(data() / "restore_staging"));
}

TEST_F(Backup, AnOlderArchiveKeepsItsSwitchesOffAfterARestart) {
    auto old = server->store();
    std::string text = server->storeBytes();
    // An archive of an older version whose documents switch is off.
    auto pos = text.find("\"version\": \"3.3.8\"");
    ASSERT_NE(pos, std::string::npos);
    text.replace(pos, std::string("\"version\": \"3.3.8\"").size(), "\"version\": \"3.1.0\"");
    pos = text.find("\"enableDocuments\": true");
    ASSERT_NE(pos, std::string::npos);
    text.replace(pos, std::string("\"enableDocuments\": true").size(), "\"enableDocuments\": false");
    ASSERT_EQ(restore(testing::buildZip({{"quillmark_data.json", text}})).status, 200);
    EXPECT_EQ(server->store()["version"].get<std::string>(), "3.3.8");

    const std::string dir = server->dataDir();
    auto keep = std::make_unique<testing::TempDir>();  // the first server's folder outlives it
    // Entry by entry into the folder that is there (the standard library for
    // Windows refuses a whole-folder copy onto an existing folder).
    for (const auto& entry : fs::directory_iterator(dir))
        fs::copy(entry.path(), keep->path() / entry.path().filename(), fs::copy_options::recursive);
    server.reset();
    TestServer again({}, {}, keep->path());
    ASSERT_TRUE(again.ok()) << again.startError();
    std::shared_lock lock(again.app().mu);
    EXPECT_FALSE(again.app().data.settings.enableDocuments);
    EXPECT_TRUE(again.app().data.settings.enableCertificates);
}

}  // namespace
}  // namespace qmk
