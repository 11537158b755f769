#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace qmk::uninstall {
namespace {

namespace fs = std::filesystem;

// A real run of the program in a sandbox: a temporary home, a recording
// systemctl first on the search path, one "quillmark" running from the
// install folder and one running from somewhere else.
class Sandbox {
public:
    Sandbox() {
        // mkdtemp writes the final name over the XXXXXX, so it needs a mutable string rather than
        // the path itself.
        std::string pattern = (fs::temp_directory_path() / "qmk-uninstall-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        home = root_ / "home";
        install = root_ / "opt" / "Quillmark";
        elsewhere = root_ / "elsewhere";
        bin = root_ / "bin";
        for (const auto& d : {home, install, elsewhere, bin}) fs::create_directories(d);
        data = home / ".local/share/Tarnwell/Quillmark/quillmark_data.json";
        write(data, "{\"initialized\": true}");
        write(home / ".local/share/Tarnwell/Quillmark/backups/Quillmark_Backup_20250101_101010.zip", "zip");
        desktopFile = home / "Desktop/Quillmark.desktop";
        write(desktopFile, "[Desktop Entry]");
        menu = home / ".local/share/applications/Quillmark";
        write(menu / "Quillmark.desktop", "[Desktop Entry]");
        timer = home / ".config/systemd/user/quillmark-compliance-check.timer";
        write(timer, "[Timer]");
        write(home / ".config/systemd/user/quillmark-compliance-check.service", "[Service]");
        systemctlLog = root_ / "systemctl.log";
        // The script appends its arguments as one line per call, so the log exists only once
        // systemctl has been called. The tests read a missing log as "no call made".
        write(bin / "systemctl", "#!/bin/sh\necho \"$@\" >> '" + systemctlLog.string() + "'\n");
        // A freshly written file has no execute bit; without it the script could not run, and a
        // path search could move on to a real systemctl in /usr/bin.
        fs::permissions(bin / "systemctl", fs::perms::owner_all);
        // A copy of sleep gives a real process whose executable lies at that path. The two copies
        // share a name and differ only in folder, which is what the full-run test relies on.
        fs::copy_file("/bin/sleep", install / "quillmark");
        fs::copy_file("/bin/sleep", elsewhere / "quillmark");
        fs::copy_file(QMK_UNINSTALLER, install / "quillmark-uninstaller");
    }
    ~Sandbox() {
        // Children go before the folder their executables lie in. The list holds only pids not yet
        // reaped, so no signal can reach a process that has since reused a number.
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // The error_code form does not throw; an exception leaving a destructor would end the
        // whole test program.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

    // The child becomes a program that sleeps 600 seconds, far longer than a run's 60-second
    // limit, so an early end means it was stopped. If exec fails, _exit keeps the child from
    // returning into the test code or flushing the parent's buffered output a second time.
    pid_t startProgram(const fs::path& exe) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(exe.c_str(), exe.c_str(), "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        children_.push_back(pid);
        return pid;
    }

    // True when the child ended (and was reaped) within `wait`: short where
    // it must stay running, generous where it must have been stopped.
    bool ended(pid_t pid, std::chrono::milliseconds wait = std::chrono::seconds(2)) {
        // Polls every 20 ms: the default 2 seconds gives 100 tries, 60 seconds gives 3000. waitpid
        // returns 0 while the child still runs. A killed child stays a zombie until it is reaped
        // here, so testing the pid with a signal would still find it.
        for (auto i = wait / std::chrono::milliseconds(20); i > 0; --i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                // Once reaped, the pid must leave the list, or the destructor would signal a
                // number that is no longer ours.
                std::erase(children_, pid);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    platform::ProcessResult run(const fs::path& uninstaller, const std::string& answer,
                                std::vector<std::string> extraEnv = {}) {
        // env -i drops the tester's own environment, so settings such as QMK_DATA_DIR cannot leak
        // in and point the run at real data.
        std::vector<std::string> argv = {"/usr/bin/env", "-i", "HOME=" + home.string(),
                                         "PATH=" + bin.string() + ":/usr/bin:/bin"};
        // Extras follow the defaults because env applies assignments in order: a second HOME=
        // replaces the sandbox's.
        argv.insert(argv.end(), extraEnv.begin(), extraEnv.end());
        argv.push_back(uninstaller.string());
        platform::RunOptions options;
        options.timeout = std::chrono::seconds(60);
        options.input = answer;
        auto r = platform::runProcess(argv, options);
        // A run that gave no result comes back as an empty one, so the callers' searches in its
        // output fail as ordinary expectations.
        return r ? *r : platform::ProcessResult{};
    }

    fs::path home, install, elsewhere, bin, data, desktopFile, menu, timer, systemctlLog;

private:
    fs::path root_;
    std::vector<pid_t> children_;
};

TEST(Uninstaller, AnythingButYesChangesNothing) {
    // "yess" shows that the whole answer counts, not just its first letter.
    for (const char* answer : {"n\n", "", "yess\n", "no\n"}) {
        Sandbox box;
        const pid_t ours = box.startProgram(box.install / "quillmark");
        auto r = box.run(box.install / "quillmark-uninstaller", answer);
        EXPECT_NE(r.out.find("Remove Quillmark from this computer?"), std::string::npos) << r.out;
        // Without a terminal and without an answer it says it could not ask.
        const bool noAnswer = std::string(answer).empty();
        EXPECT_EQ(r.exitCode, noAnswer ? 2 : 1) << answer;
        // Checks both directions: the message must appear for the empty answer and be absent for
        // the others.
        EXPECT_EQ(r.err.find("there is no terminal to ask") != std::string::npos, noAnswer) << r.err;
        EXPECT_TRUE(fs::exists(box.install / "quillmark")) << answer;
        EXPECT_TRUE(fs::exists(box.desktopFile) && fs::exists(box.menu) && fs::exists(box.timer)) << answer;
        EXPECT_FALSE(fs::exists(box.systemctlLog)) << answer;
        EXPECT_FALSE(box.ended(ours)) << answer;
    }
}

TEST(Uninstaller, AFolderThatIsNotTheProgramsStays) {
    struct Case {
        const char* name;
        bool inElsewhere;  // the uninstaller copy sits beside no main program
        std::vector<std::string> env;
        const char* because;
    } cases[] = {
        {"a download folder", true, {}, "does not hold the program"},
        {"the data folder inside it", false, {"QMK_DATA_DIR=@install/data"}, "business data"},
    };
    for (const auto& c : cases) {
        Sandbox box;
        fs::path self = box.install / "quillmark-uninstaller";
        if (c.inElsewhere) {
            // The sandbox puts a program here too; it has to go so that the uninstaller's copy
            // stands alone.
            fs::remove(box.elsewhere / "quillmark");
            fs::copy_file(self, box.elsewhere / "quillmark-uninstaller");
            self = box.elsewhere / "quillmark-uninstaller";
        }
        std::vector<std::string> env;
        for (std::string e : c.env) {
            // 8 is the length of "@install"; the real path is known only once the sandbox exists.
            // The test does not create the data folder itself.
            if (auto at = e.find("@install"); at != std::string::npos) e.replace(at, 8, box.install.string());
            env.push_back(e);
        }
        const pid_t ours = box.startProgram(box.install / "quillmark");
        auto r = box.run(self, "yes\n", env);
        EXPECT_NE(r.out.find(c.because), std::string::npos) << c.name << ": " << r.out;
        EXPECT_NE(r.out.find(self.parent_path().string()), std::string::npos) << c.name;
        EXPECT_TRUE(fs::exists(self)) << c.name;
        EXPECT_TRUE(fs::exists(box.desktopFile) && fs::exists(box.menu) && fs::exists(box.timer)) << c.name;
        EXPECT_FALSE(fs::exists(box.systemctlLog)) << c.name;
        EXPECT_FALSE(box.ended(ours)) << c.name;
    }
}

// Wherever it is installed, a run deletes only the program and the
// uninstaller, and the folder only when nothing else is in it and it is the
// program's own; a folder that holds the home or the data is refused.
TEST(Uninstaller, OnlyItsOwnFilesGo) {
    struct Case {
        const char* name;
        const char* folder;                // below the sandbox root
        std::vector<std::string> others;   // files put beside the program
        std::vector<std::string> env;      // @folder: the install folder
        bool removes;                      // the program's files go
        bool folderGoes;
        const char* says;
    } cases[] = {
        {"its own folder", "opt/Quillmark", {}, {}, true, true, "Your business data was not deleted."},
        {"a shared bin folder", "bin-shared", {"other-tool", "notes.txt"}, {}, true, false,
         "was kept because it holds files that are not Quillmark's: notes.txt, other-tool."},
        {"its own folder with a user's file", "opt/Quillmark", {"my-report.pdf"}, {}, true, false,
         "holds files that are not Quillmark's: my-report.pdf"},
        {"an empty shared folder", "usr/local/bin", {}, {}, true, false, "it is not Quillmark's own folder"},
        {"the home inside the install folder", "opt/Quillmark", {}, {"HOME=@folder/home"}, false, false,
         "holds your home folder"},
        {"the data folder inside", "opt/Quillmark", {}, {"QMK_DATA_DIR=@folder/data"}, false, false, "business data"},
    };
    for (const auto& c : cases) {
        Sandbox box;
        // Two steps up from opt/Quillmark is the sandbox root, so "usr/local/bin" lands inside the
        // sandbox, not in the system's folder.
        const fs::path folder = box.install.parent_path().parent_path() / c.folder;
        // For "opt/Quillmark" the files are already in place, and copying them onto themselves
        // would throw.
        if (folder != box.install) {
            fs::create_directories(folder);
            fs::copy_file(box.install / "quillmark", folder / "quillmark");
            fs::copy_file(box.install / "quillmark-uninstaller", folder / "quillmark-uninstaller");
        }
        for (const auto& f : c.others) Sandbox::write(folder / f, "keep me");
        std::vector<std::string> env;
        for (std::string e : c.env) {
            if (auto at = e.find("@folder"); at != std::string::npos) e.replace(at, 7, folder.string());
            env.push_back(e);
        }
        // Puts a file in the replacement home, so the home really exists inside the install folder
        // and a wrong deletion would show.
        for (const std::string& e : env)
            if (e.starts_with("HOME=")) Sandbox::write(fs::path(e.substr(5)) / "letter.txt", "the user's own");
        auto r = box.run(folder / "quillmark-uninstaller", "yes\n", env);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << ": " << r.out;
        // A refusal exits with 1, the same code as an answer of no.
        EXPECT_EQ(r.exitCode, c.removes ? 0 : 1) << c.name;
        EXPECT_EQ(fs::exists(folder / "quillmark"), !c.removes) << c.name;
        EXPECT_EQ(fs::exists(folder / "quillmark-uninstaller"), !c.removes) << c.name;
        EXPECT_EQ(fs::exists(folder), !c.folderGoes) << c.name;
        for (const auto& f : c.others) EXPECT_TRUE(fs::exists(folder / f)) << c.name << ": " << f;
        for (const std::string& e : env)
            if (e.starts_with("HOME=")) {
                EXPECT_TRUE(fs::exists(fs::path(e.substr(5)) / "letter.txt")) << c.name;
            }
        EXPECT_TRUE(fs::exists(box.data)) << c.name;
    }
}

TEST(Uninstaller, AFullRunRemovesTheInstallationAndKeepsTheData) {
    Sandbox box;
    const pid_t ours = box.startProgram(box.install / "quillmark");
    const pid_t other = box.startProgram(box.elsewhere / "quillmark");
    auto r = box.run(box.install / "quillmark-uninstaller", "Y\n");
    EXPECT_NE(r.out.find("Quillmark has been removed.\n\nYour business data was not deleted."), std::string::npos)
        << r.out;
    // Our own child has to be reaped to be seen as ended, hence ended() and not a look at the
    // process table.
    EXPECT_TRUE(box.ended(ours, std::chrono::seconds(60)));
    EXPECT_FALSE(box.ended(other)) << "a program of the same name elsewhere was stopped";
    EXPECT_FALSE(fs::exists(box.install));
    EXPECT_FALSE(fs::exists(box.desktopFile));
    EXPECT_FALSE(fs::exists(box.menu));
    EXPECT_FALSE(fs::exists(box.timer));
    std::ifstream log(box.systemctlLog);
    std::stringstream calls;
    calls << log.rdbuf();
    // Comparing the whole log also rules out any further systemctl call.
    EXPECT_EQ(calls.str(), "--user disable --now quillmark-compliance-check.timer\n");
    EXPECT_TRUE(fs::exists(box.data));
    EXPECT_TRUE(fs::exists(box.data.parent_path() / "backups/Quillmark_Backup_20250101_101010.zip"));
    EXPECT_TRUE(fs::exists(box.elsewhere / "quillmark"));
}

}  // namespace
}  // namespace qmk::uninstall
