#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/uninstall.h"
#include "uninstaller/uninstall.h"

namespace qmk::uninstall {
namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "qmk-uninstall-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path path() const { return path_; }

private:
    std::string path_;
};

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// A desktop that records each step instead of acting.
struct Recorder {
    std::vector<std::string> steps;
    bool answer = true;
    std::optional<std::string> self;
    std::optional<std::string> menu = "/menu/Quillmark";

    Desktop desktop() {
        Desktop d;
        d.askYesNo = [this](const std::string& caption, const std::string& text) {
            steps.push_back("ask " + caption + ": " + text);
            return answer;
        };
        d.showNotice = [this](const std::string& caption, const std::string& text) {
            steps.push_back("notice " + caption + ": " + text);
        };
        d.ownExecutablePath = [this] { return self; };
        d.mainProgramFileName = [] { return std::string("quillmark"); };
        d.endMainProgram = [this] { steps.push_back("end program"); };
        d.removeScheduledCheck = [this] { steps.push_back("remove task"); };
        d.removeDesktopShortcut = [this] { steps.push_back("remove shortcut"); };
        d.startMenuFolder = [this] { return menu; };
        d.removeTree = [this](const std::string& f) { steps.push_back("remove tree " + f); };
        d.removeUninstallEntry = [this] { steps.push_back("remove entry"); };
        d.removeFolderLater = [this](const std::string& f) {
            steps.push_back("remove folder later " + f);
            return true;
        };
        return d;
    }
};

TEST(Uninstaller, StepsRunInOrderAndTheDataFolderIsNotAmongThem) {
    TempFolder install;
    touch(install.path() / "quillmark");
    Recorder r;
    r.self = (install.path() / "quillmark-uninstaller").string();
    run(r.desktop());
    const std::vector<std::string> want = {
        std::string("ask Quillmark Uninstall: ") + kQuestion,
        "end program",
        "remove task",
        "remove shortcut",
        "remove tree /menu/Quillmark",
        "remove entry",
        "remove folder later " + install.path().string(),
        std::string("notice Quillmark Uninstall: ") + kDone,
    };
    EXPECT_EQ(r.steps, want);
}

TEST(Uninstaller, RunsThatEndEarlyOrSkipAStep) {
    TempFolder install;
    touch(install.path() / "quillmark");
    const std::string inside = (install.path() / "quillmark-uninstaller").string();
    TempFolder stray;  // a folder the main program is not in
    const std::string elsewhere = (stray.path() / "quillmark-uninstaller").string();
    struct Case {
        const char* name;
        bool answer;
        std::optional<std::string> self;
        std::optional<std::string> menu;
        std::vector<std::string> mustHave, mustNotHave;
        std::size_t steps;
    } cases[] = {
        {"no answer changes nothing", false, inside, "/menu/Quillmark", {}, {"end program"}, 1},
        {"unknown own path ends silently", true, std::nullopt, "/menu/Quillmark", {}, {"end program", "notice"}, 1},
        {"no start menu base", true, inside, std::nullopt, {"remove entry", "notice"}, {"remove tree"}, 7},
        {"a folder without the program stays", true, elsewhere, "/menu/Quillmark", {"remove entry", "notice"},
         {"remove folder later"}, 7},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.answer = c.answer;
        r.self = c.self;
        r.menu = c.menu;
        run(r.desktop());
        EXPECT_EQ(r.steps.size(), c.steps) << c.name;
        auto has = [&](const std::string& prefix) {
            for (const auto& s : r.steps)
                if (s.rfind(prefix, 0) == 0) return true;
            return false;
        };
        for (const auto& s : c.mustHave) EXPECT_TRUE(has(s)) << c.name << ": " << s;
        for (const auto& s : c.mustNotHave) EXPECT_FALSE(has(s)) << c.name << ": " << s;
    }
}

TEST(Uninstaller, InstallationFolderCheck) {
    TempFolder install;
    touch(install.path() / "quillmark");
    fs::create_directories(install.path() / "sub" / "quillmark");  // a folder named like the program
    EXPECT_TRUE(isInstallationFolder(install.path().string(), "quillmark"));
    EXPECT_FALSE(isInstallationFolder((install.path() / "sub").string(), "quillmark"));
    EXPECT_FALSE(isInstallationFolder((install.path() / "missing").string(), "quillmark"));
    EXPECT_FALSE(isInstallationFolder("/", "quillmark"));
}

// The real program, run where nobody can answer (no terminal, no desktop
// session): it asks, hears no, and leaves every file as it was.
TEST(Uninstaller, WithNobodyToAskNothingIsRemoved) {
    TempFolder install, home;
    touch(install.path() / "quillmark");
    const fs::path copy = install.path() / "quillmark-uninstaller";
    fs::copy_file(QMK_UNINSTALLER, copy);
    fs::permissions(copy, fs::perms::owner_all);
    const fs::path menu = home.path() / ".local/share/applications/Quillmark/Quillmark.desktop";
    touch(menu);
    const fs::path data = home.path() / ".local/share/Tarnwell/Quillmark/quillmark_data.json";
    touch(data);
    platform::RunOptions options;
    options.timeout = std::chrono::seconds(30);
    auto r = platform::runProcess({"/usr/bin/env", "-i", "HOME=" + home.path().string(), copy.string()}, options);
    ASSERT_TRUE(r);
    EXPECT_NE(r->err.find("nothing was changed"), std::string::npos) << r->err;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(fs::exists(install.path() / "quillmark"));
    EXPECT_TRUE(fs::exists(menu));
    EXPECT_TRUE(fs::exists(data));
}

TEST(Uninstaller, FolderRemovalWaitsThenTakesTheWholeFolder) {
    TempFolder parent;
    const fs::path folder = parent.path() / "Quill mark; $(touch pwned)";
    touch(folder / "quillmark");
    touch(folder / "assets" / "x.txt");
    ASSERT_TRUE(platform::removeFolderLater(folder.string()));
    EXPECT_TRUE(fs::exists(folder)) << "removed before the pause";
    for (int i = 0; i < 100 && fs::exists(folder); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(parent.path() / "pwned"));
}

}  // namespace
}  // namespace qmk::uninstall
