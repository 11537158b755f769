// Restores killed part-way, in a child process stopped by SIGKILL at each
// point of its moves, and the program killed at points of a real restore;
// backups killed while the program writes them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/backup_staging.h"
#include "app/stores.h"
#include "core/temp_files.h"
#include "tests/readers/zip_builder.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;

void putBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    testing::writeFile(p.string(), bytes);
}

// A restore killed (SIGKILL) at any point of its moves, or before them,
// leaves after the next start's finishing step the old data or the new,
// whole: every store loads, all four from the same side, and every stored
// file from that side too.
TEST(RestoreKill, AKillAtAnyPointLeavesTheOldDataOrTheNew) {
    constexpr int kFiles = 20;
    auto makeFolder = [](const fs::path& dir, std::int64_t probe) {
        App app(dir.string(), (dir / "quillmark_data.json").string(), false);
        ASSERT_TRUE(app.load());
        auto audit = openAuditDB(dir.string());
        auto vault = openVaultDB(dir.string());
        auto enterprise = openEnterpriseDB(dir.string());
        ASSERT_TRUE(audit && vault && enterprise);
        auto mark = [probe](auto& store) {
            std::unique_lock lock(store.mu);
            store.data.seq["probe"] = probe;
            ASSERT_TRUE(store.saveLocked());
        };
        mark(app);
        mark(**audit);
        mark(**vault);
        mark(**enterprise);
        for (int i = 0; i < kFiles; ++i) putBytes(dir / "attachments" / ("f" + std::to_string(i)), std::to_string(probe));
    };
    testing::TempDir oldData, newData;
    makeFolder(fs::path(oldData.path()), 1);
    makeFolder(fs::path(newData.path()), 2);
    putBytes(fs::path(oldData.path()) / "attachments/only-old", "kept");
    putBytes(fs::path(newData.path()) / "vault_files/only-new", "2");
    std::vector<std::string> moved = {"quillmark_data.json", kAuditStoreFile, kVaultStoreFile, kEnterpriseStoreFile,
                                      "vault_files/only-new"};
    for (int i = 0; i < kFiles; ++i) moved.push_back("attachments/f" + std::to_string(i));

    // -1: killed while staging, before any move.
    for (int killAt = -1; killAt <= static_cast<int>(moved.size()); ++killAt) {
        testing::TempDir dir;
        for (const auto& e : fs::directory_iterator(fs::path(oldData.path())))
            fs::copy(e.path(), fs::path(dir.path()) / e.path().filename(), fs::copy_options::recursive);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto staging = RestoreStaging::begin(fs::path(dir.path()).string());
            if (!staging) ::_exit(3);
            for (std::size_t i = 0; i < moved.size(); ++i) {
                auto at = staging->stage(moved[i]);
                if (!at) ::_exit(3);
                fs::copy_file(fs::path(newData.path()) / moved[i], *at);
                if (killAt < 0 && i == moved.size() / 2) ::raise(SIGKILL);
            }
            staging->afterMove = [killAt](std::size_t n) {
                if (static_cast<int>(n) == killAt) ::raise(SIGKILL);
            };
            ::_exit(staging->commit() ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << killAt << ": " << status;

        if (killAt % 5 == 2) {
            // The program's own start finishes it too.
            testing::TestServer server({}, {}, dir.path());
            ASSERT_TRUE(server.ok()) << killAt << ": " << server.startError();
        } else {
            ASSERT_TRUE(finishInterruptedRestore(fs::path(dir.path()).string())) << killAt;
        }
        EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "restore_staging")) << killAt;
        App app(fs::path(dir.path()).string(), (fs::path(dir.path()) / "quillmark_data.json").string(), false);
        ASSERT_TRUE(app.load()) << killAt;
        auto audit = openAuditDB(fs::path(dir.path()).string());
        auto vault = openVaultDB(fs::path(dir.path()).string());
        auto enterprise = openEnterpriseDB(fs::path(dir.path()).string());
        ASSERT_TRUE(audit && vault && enterprise) << killAt;
        const std::int64_t side = app.data.seq["probe"];
        EXPECT_EQ(side, killAt < 0 ? 1 : 2) << killAt;
        EXPECT_EQ((*audit)->data.seq["probe"], side) << killAt;
        EXPECT_EQ((*vault)->data.seq["probe"], side) << killAt;
        EXPECT_EQ((*enterprise)->data.seq["probe"], side) << killAt;
        for (int i = 0; i < kFiles; ++i)
            EXPECT_EQ(testing::readFile((fs::path(dir.path()) / "attachments" / ("f" + std::to_string(i))).string()),
                      std::to_string(side))
                << killAt << ": f" << i;
        EXPECT_EQ(fs::exists(fs::path(dir.path()) / "vault_files/only-new"), side == 2) << killAt;
        EXPECT_EQ(testing::readFile((fs::path(dir.path()) / "attachments/only-old").string()), "kept") << killAt;
    }
}

// A port nobody listens on at the moment.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// A data folder as the program's first start makes it, with an admin.
void makeDataFolderWithAdmin(const std::string& dataDir) {
    testing::TestServer setup({}, {}, dataDir);
    ASSERT_TRUE(setup.ok()) << setup.startError();
    std::unique_lock lock(setup.app().mu);
    setup.app().data = testing::storeWithAdmin();
    ASSERT_TRUE(setup.app().saveLocked());
}

// The program on its own process, with the data folder and the port; the
// child's id.
pid_t startProgram(const std::string& dataDir, int port) {
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("QMK_DATA_DIR", dataDir.c_str(), 1);
        ::setenv("QMK_NO_OPEN", "1", 1);
        ::setenv("QMK_TEST_MODE", "1", 1);
        ::setenv("QMK_LISTEN", listen.c_str(), 1);
        ::execl(QMK_BINARY, QMK_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// The test mode's session, once the program answers; empty if it never does.
std::string testTokenOf(httplib::Client& client) {
    for (int i = 0; i < 3000; ++i) {
        if (auto r = client.Get("/api/bootstrap"); r && r->status == 200)
            return json::Value::parse(r->body).value("testToken", "");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

// The files of the backups folder whose names begin with a dot: what a
// backup writes before the archive takes its name. Their total size in
// `bytes`.
std::vector<std::string> unfinished(const fs::path& folder, std::uintmax_t* bytes = nullptr) {
    std::vector<std::string> names;
    std::error_code ec;
    if (bytes) *bytes = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(".")) continue;
        names.push_back(name);
        if (bytes) *bytes += fs::file_size(it->path(), ec);
    }
    return names;
}

// The program killed (SIGKILL) while it writes a backup, at points from its
// first byte on: the next start removes what the backup left, the stores
// load, and a change answered before the backup is there.
TEST(BackupKill, TheNextStartRemovesWhatAKilledBackupLeft) {
    testing::TempDir dir;
    const fs::path data(dir.path());
    ASSERT_NO_FATAL_FAILURE(makeDataFolderWithAdmin(dir.path()));
    // Enough stored bytes that the archive takes a while to write.
    std::mt19937_64 random(7);
    for (int i = 0; i < 24; ++i) {
        std::string bytes(1 << 20, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        putBytes(data / "attachments" / ("scan" + std::to_string(i) + ".jpg"), bytes);
    }

    for (const std::uintmax_t killAfter : {std::uintmax_t{0}, std::uintmax_t{2} << 20, std::uintmax_t{12} << 20}) {
        const int port = freePort();
        ASSERT_NE(port, 0);
        const pid_t child = startProgram(dir.path(), port);
        ASSERT_GE(child, 0);
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(300));
        const std::string token = testTokenOf(client);
        ASSERT_FALSE(token.empty()) << killAfter;
        const std::string subject = "Before kill " + std::to_string(killAfter);
        auto saved = client.Post("/api/save/documents", {{"Authorization", "Bearer " + token}},
                                 R"({"subject":")" + subject + R"("})", "application/json");
        ASSERT_TRUE(saved && saved->status == 200) << killAfter;
        auto backup = std::async(std::launch::async, [&] {
            auto r = client.Post("/api/backup", {{"Authorization", "Bearer " + token}}, "", "application/json");
            return r ? r->status : 0;
        });
        // Until the archive being written reaches the point, or the backup
        // is done before it.
        bool reached = false;
        for (int i = 0; i < 60000 && !reached; ++i) {
            if (backup.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) break;
            std::uintmax_t bytes = 0;
            reached = !unfinished(data / "backups", &bytes).empty() && bytes >= killAfter;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        backup.wait();
        if (!reached) std::printf("the backup ended before %ju bytes\n", killAfter);

        testing::TestServer restarted({}, {}, dir.path());
        ASSERT_TRUE(restarted.ok()) << killAfter << ": " << restarted.startError();
        EXPECT_EQ(unfinished(data / "backups"), std::vector<std::string>{}) << killAfter;
        EXPECT_EQ(restarted.store()["documents"].back()["subject"], subject) << killAfter;
    }
}

// The files below `dir` (recursively) whose names only a temporary file of
// the program has.
std::vector<std::string> temporaryFiles(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && isTemporaryFileName(it->path().filename().string()))
            names.push_back(fs::relative(it->path(), dir).string());
    return names;
}

std::size_t filesBelow(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) n += it->is_regular_file();
    return n;
}

// The program killed (SIGKILL) while a real restore arrives, is staged and
// moves into place: the next start leaves no temporary file and no staging
// folder, and the data is the old side whole (with the change answered
// before the restore) or the archive's whole.
TEST(RestoreKill, TheProgramKilledDuringARestoreStartsWithOneSideWhole) {
    testing::TempDir original;
    const fs::path origin(original.path());
    ASSERT_NO_FATAL_FAILURE(makeDataFolderWithAdmin(original.path()));
    putBytes(origin / "attachments/old.pdf", "old");
    json::Value store = json::Value::parse(testing::readFile((origin / "quillmark_data.json").string()));
    store["company"]["name"] = "Restored Traders";
    constexpr int kFiles = 16;
    std::vector<std::pair<std::string, std::string>> entries = {{"quillmark_data.json", store.dump()}};
    std::mt19937_64 random(5);
    for (int i = 0; i < kFiles; ++i) {
        std::string bytes(1 << 20, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        entries.emplace_back("attachments/restored" + std::to_string(i) + ".bin", std::move(bytes));
    }
    const std::string archive = testing::buildZip(entries);

    struct Point {
        const char* name;
        std::function<bool(const fs::path&)> reached;
    } points[] = {
        {"while the archive arrives",
         [](const fs::path& d) {
             for (const auto& e : fs::directory_iterator(d))
                 if (e.path().filename().string().starts_with("upload-") && e.file_size() >= (4u << 20)) return true;
             return false;
         }},
        {"while its files are staged", [](const fs::path& d) { return filesBelow(d / "restore_staging") >= 3; }},
        {"with half of them staged",
         [](const fs::path& d) { return filesBelow(d / "restore_staging" / "new") >= kFiles / 2; }},
        {"once the moves are listed", [](const fs::path& d) { return fs::exists(d / "restore_staging" / "moves.json"); }},
    };
    for (const auto& point : points) {
        testing::TempDir dir;
        const fs::path data(dir.path());
        for (const auto& e : fs::directory_iterator(origin))
            fs::copy(e.path(), data / e.path().filename(), fs::copy_options::recursive);
        const int port = freePort();
        ASSERT_NE(port, 0);
        const pid_t child = startProgram(dir.path(), port);
        ASSERT_GE(child, 0);
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(300));
        client.set_write_timeout(std::chrono::seconds(300));
        const std::string token = testTokenOf(client);
        ASSERT_FALSE(token.empty()) << point.name;
        const std::string subject = std::string("Before a restore killed ") + point.name;
        auto saved = client.Post("/api/save/documents", {{"Authorization", "Bearer " + token}},
                                 json::Value{{"subject", subject}}.dump(), "application/json");
        ASSERT_TRUE(saved && saved->status == 200) << point.name;
        auto restore = std::async(std::launch::async, [&] {
            httplib::Client sender("127.0.0.1", port);
            sender.set_read_timeout(std::chrono::seconds(300));
            sender.set_write_timeout(std::chrono::seconds(300));
            // Sent slowly, so that each point has time to be seen.
            const std::string head = "--kill\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.zip\"\r\n"
                                     "Content-Type: application/zip\r\n\r\n";
            const std::string body = head + archive + "\r\n--kill--\r\n";
            auto r = sender.Post(
                "/api/restore", {{"Authorization", "Bearer " + token}}, body.size(),
                [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    const std::size_t n = std::min<std::size_t>(length, 256u << 10);
                    if (offset >= (4u << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    sink.write(body.data() + offset, n);
                    return true;
                },
                "multipart/form-data; boundary=kill");
            return r ? r->status : 0;
        });
        bool reached = false;
        for (int i = 0; i < 60000 && !reached; ++i) {
            if (restore.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready) break;
            reached = point.reached(data);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        restore.wait();
        if (!reached) std::printf("the restore ended before the kill %s\n", point.name);

        testing::TestServer restarted({}, {}, dir.path());
        ASSERT_TRUE(restarted.ok()) << point.name << ": " << restarted.startError();
        EXPECT_EQ(temporaryFiles(data), std::vector<std::string>{}) << point.name;
        EXPECT_FALSE(fs::exists(data / "restore_staging")) << point.name;
        const json::Value now = restarted.store();
        if (now["company"]["name"] == "Restored Traders") {
            for (int i = 0; i < kFiles; ++i)
                EXPECT_EQ(testing::readFile((data / "attachments" / ("restored" + std::to_string(i) + ".bin")).string()),
                          entries[static_cast<std::size_t>(i) + 1].second)
                    << point.name << ": " << i;
        } else {
            EXPECT_EQ(now["documents"].back()["subject"], subject) << point.name;
            EXPECT_FALSE(fs::exists(data / "attachments/restored0.bin")) << point.name;
        }
        EXPECT_EQ(testing::readFile((data / "attachments/old.pdf").string()), "old") << point.name;
    }
}

}  // namespace
}  // namespace qmk
