// A full disk, on a small file system of its own (tmpfs, mounted when the
// test runs as root): each route that writes says in a sentence which disk
// is full and the figures that decided.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/stores.h"
#include "core/disk_space.h"
#include "tests/readers/zip_builder.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;

class DiskFull : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
        mount_ = fs::path(holder.path()) / "disk";
        fs::create_directories(mount_);
        if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=80m") != 0)
            GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
        mounted_ = true;
        dataDir = (mount_ / "data").string();
        server = std::make_unique<testing::TestServer>(std::vector<std::string>{}, std::map<std::string, std::string>{},
                                                       dataDir);
        ASSERT_TRUE(server->ok()) << server->startError();
        App& app = server->app();
        std::unique_lock lock(app.mu);
        app.data.initialized = true;
        app.data.company.name = "Acme Traders";
        app.data.settings = defaultAppSettings();
        tokens = testing::signInEveryRole(app, std::chrono::hours(1));
        ASSERT_TRUE(app.saveLocked());
    }
    void TearDown() override {
        server.reset();
        if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
    }

    // Leaves about `left` bytes free on the small disk.
    void fillLeaving(std::uint64_t left) {
        const std::uint64_t free = freeSpace(dataDir).value_or(0);
        ASSERT_GT(free, left);
        std::ofstream out(mount_ / "filler", std::ios::binary);
        const std::string block(1 << 16, 'f');
        for (std::uint64_t n = 0; n + block.size() <= free - left; n += block.size()) out.write(block.data(), block.size());
    }

    testing::TempDir holder;
    fs::path mount_;
    bool mounted_ = false;
    std::string dataDir;
    std::unique_ptr<testing::TestServer> server;
    std::map<std::string, std::string> tokens;
};

TEST_F(DiskFull, EachRouteSaysWhichDiskAndTheFigures) {
    // Just over the 64 MiB kept free for the stores: room for a small
    // archive, not for a 3 MiB upload.
    fillLeaving(66u << 20);
    const std::string disk = "The disk holding the data folder (" + dataDir + ") is full: ";
    struct Case {
        const char* name;
        std::string path;
    } uploads[] = {
        {"an attachment", "/api/attachment?module=documents&id=1"},
        {"a salary import", "/api/import/salary"},
    };
    for (const auto& c : uploads) {
        testing::Reply r = server->postLongFile(c.path, tokens["Super Admin"], {}, "scan.pdf", "%PDF-1.4\n", 3u << 20);
        EXPECT_EQ(r.status, 503) << c.name << ": " << r.body;
        const std::string error = r.json().value("error", "");
        EXPECT_TRUE(error.starts_with(disk + "this upload needs 3,")) << c.name << ": " << error;
        EXPECT_NE(error.find(" are free. Free some space on that disk and try again."), std::string::npos)
            << c.name << ": " << error;
    }
    // Nothing of theirs is left on the disk.
    for (const auto& e : fs::recursive_directory_iterator(dataDir))
        EXPECT_FALSE(e.path().filename().string().starts_with("upload-")) << e.path();

    // A small archive that unpacks to more than is free, less the room kept
    // for the stores' next saves.
    const std::string archive = testing::buildZip(
        {{"quillmark_data.json", server->storeBytes()}, {"attachments/zeros.bin", std::string(4u << 20, '\0')}});
    httplib::MultipartFormDataItems items{{"file", archive, "backup.zip", "application/zip"}};
    auto r = server->client().Post("/api/restore", {{"Authorization", "Bearer " + tokens["Super Admin"]}}, items);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500) << r->body;
    const std::string error = json::Value::parse(r->body).value("error", "");
    EXPECT_TRUE(error.starts_with(disk + "this restore needs ")) << error;
    EXPECT_NE(error.find(", and 67,108,864 bytes (64.0 MiB) are kept free for the stores' next saves; "), std::string::npos)
        << error;
}

}  // namespace
}  // namespace qmk
