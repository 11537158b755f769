// The Windows uninstaller's whole run under Wine, its boxes answered by a
// stand-in (stand_in_uninstaller.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/test_server.h"

namespace qmk::uninstall {
namespace {

namespace fs = std::filesystem;

// Started from its own folder, as a double-click in Explorer or a shortcut
// whose "Start in" is that folder does, it still leaves no folder behind:
// the delayed delete does not run inside the folder it removes. The last
// box comes after the program's file went.
TEST(WindowsUninstaller, StartedFromItsOwnFolderLeavesNothing) {
    testing::TempDir root;
    const fs::path install = platform::fsPath(root.path()) / "Quillmark";
    fs::create_directories(install);
    fs::copy_file(platform::fsPath(QMK_UNINSTALLER_STAND_IN), install / "quillmark-uninstaller.exe");
    testing::writeFile(platform::utf8Path(install / "Quillmark.exe"), "MZ");
    const std::string notices = root.path() + "/notices.txt";
    const std::string data = root.path() + "/data";
    fs::create_directories(platform::fsPath(data));
    testing::writeFile(data + "/quillmark_data.json", "{}");

    platform::RunOptions options;
    options.timeout = std::chrono::minutes(10);
    options.env = {{"QMK_UNINSTALL_NOTICES", notices}, {"QMK_DATA_DIR", data}};
    options.folder = platform::utf8Path(install);
    auto r = platform::runProcess({platform::utf8Path(install / "quillmark-uninstaller.exe")}, options);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exitCode, 0) << r->err;
    EXPECT_EQ(testing::readFile(notices), "Quillmark has been removed.\n\nYour business data was not deleted.\n");

    // The delete runs on its own once the uninstaller has ended: wait for it.
    for (int i = 0; i < 3000 && fs::exists(install); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(install));
    EXPECT_EQ(testing::readFile(data + "/quillmark_data.json"), "{}");
}

}  // namespace
}  // namespace qmk::uninstall
