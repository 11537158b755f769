// Restores killed part-way, in a child process stopped by SIGKILL at each
// point of its moves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/backup_staging.h"
#include "app/stores.h"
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

}  // namespace
}  // namespace qmk
