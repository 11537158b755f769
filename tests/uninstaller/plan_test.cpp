// The uninstaller's plans and refusals for both systems, worked out
// without touching the machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uninstaller/plan.h"

namespace qmk::uninstall {
namespace {

using K = Step::Kind;

TEST(UninstallPlan, WindowsStepsAreTheFixedCommands) {
    Surroundings s;
    s.appData = "C:\\Users\\asha\\AppData\\Roaming";
    const std::string folder = "C:\\Program Files\\Quillmark";
    // In the last step ping serves as a pause: three echoes about a second apart hold back the
    // first del for some two seconds. The loop then tries up to thirty more times, a second or so
    // apart, while the file still exists. rmdir without /s removes only an empty folder, so other
    // files left there keep it in place.
    const std::vector<Step> want = {
        {K::Run, {"taskkill.exe", "/IM", "Quillmark.exe", "/F"}, {}, {}},
        {K::Run, {"schtasks.exe", "/Delete", "/TN", "Quillmark Compliance Check", "/F"}, {}, {}},
        {K::Run,
         {"powershell.exe", "-NoProfile", "-Command",
          "$p=Join-Path ([Environment]::GetFolderPath('Desktop')) 'Quillmark.lnk'; Remove-Item -LiteralPath $p "
          "-Force -ErrorAction SilentlyContinue"},
         {},
         {}},
        {K::RemoveTree, {}, "C:\\Users\\asha\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Quillmark", {}},
        {K::Run, {"reg.exe", "delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmark", "/f"}, {}, {}},
        // The program goes before the last box, which tells how that went;
        // the uninstaller's own file and the folder only once the box is
        // closed, however long it stays open, waiting for that file to go.
        {K::RemoveFile, {}, "C:\\Program Files\\Quillmark\\Quillmark.exe", {}},
        {K::ShowResult, {}, {}, {}},
        {K::StartLater, {}, folder,
         "cmd.exe /C ping -n 3 127.0.0.1 >nul & del /f /q "
         "\"C:\\Program Files\\Quillmark\\quillmark-uninstaller.exe\" & (for /l %i in (1,1,30) do @if exist "
         "\"C:\\Program Files\\Quillmark\\quillmark-uninstaller.exe\" (ping -n 2 127.0.0.1 >nul & del /f /q "
         "\"C:\\Program Files\\Quillmark\\quillmark-uninstaller.exe\")) & rmdir \"C:\\Program Files\\Quillmark\""},
    };
    // Whole plans are compared, so a step that moves fails the test just as one that changes does.
    EXPECT_EQ(uninstallPlan(System::Windows, s, folder, "quillmark-uninstaller.exe"), want);
    // A shared folder loses the two files and stays.
    EXPECT_EQ(uninstallPlan(System::Windows, s, "C:\\Tools", "quillmark-uninstaller.exe").back().commandLine,
              "cmd.exe /C ping -n 3 127.0.0.1 >nul & del /f /q "
              "\"C:\\Tools\\quillmark-uninstaller.exe\" & (for /l %i in (1,1,30) do @if exist "
              "\"C:\\Tools\\quillmark-uninstaller.exe\" (ping -n 2 127.0.0.1 >nul & del /f /q "
              "\"C:\\Tools\\quillmark-uninstaller.exe\"))");

    // Without APPDATA the start-menu step removes nothing; the rest stays.
    s.appData.clear();
    auto plan = uninstallPlan(System::Windows, s, folder, "quillmark-uninstaller.exe");
    // Eight steps become seven. The count alone would also pass had another step been dropped, so
    // the loop below checks that the missing one is the RemoveTree.
    EXPECT_EQ(plan.size(), want.size() - 1);
    for (const auto& step : plan) EXPECT_NE(step.kind, K::RemoveTree);
}

TEST(UninstallPlan, LinuxStepsFollowTheFreedesktopFolders) {
    // Fields of Surroundings not named in a row keep their defaults, so the first row shows the
    // fallbacks under the home and the second shows each of three settings replacing its own.
    // Order matters: the program is stopped and the timer disabled before their files go, and the
    // folder comes after both files in it. Linux lets a running program's file be deleted, so the
    // uninstaller removes its own here and needs no StartLater step.
    struct Case {
        const char* name;
        Surroundings s;
        std::vector<Step> want;
    } cases[] = {
        {"defaults under the home",
         {.home = "/home/asha"},
         {{K::StopPrograms, {}, "/opt/quillmark/quillmark", {}},
          {K::Run, {"systemctl", "--user", "disable", "--now", "quillmark-compliance-check.timer"}, {}, {}},
          {K::RemoveFile, {}, "/home/asha/.config/systemd/user/quillmark-compliance-check.timer", {}},
          {K::RemoveFile, {}, "/home/asha/.config/systemd/user/quillmark-compliance-check.service", {}},
          {K::RemoveFile, {}, "/home/asha/Desktop/Quillmark.desktop", {}},
          {K::RemoveTree, {}, "/home/asha/.local/share/applications/Quillmark", {}},
          {K::RemoveFile, {}, "/opt/quillmark/quillmark", {}},
          {K::RemoveFile, {}, "/opt/quillmark/quillmark-uninstaller", {}},
          {K::RemoveEmptyFolder, {}, "/opt/quillmark", {}},
          {K::ShowResult, {}, {}, {}}}},
        {"XDG folders and a named desktop",
         {.home = "/home/asha", .xdgConfigHome = "/cfg", .xdgDataHome = "/data", .desktop = "/home/asha/Schreibtisch"},
         {{K::StopPrograms, {}, "/opt/quillmark/quillmark", {}},
          {K::Run, {"systemctl", "--user", "disable", "--now", "quillmark-compliance-check.timer"}, {}, {}},
          {K::RemoveFile, {}, "/cfg/systemd/user/quillmark-compliance-check.timer", {}},
          {K::RemoveFile, {}, "/cfg/systemd/user/quillmark-compliance-check.service", {}},
          {K::RemoveFile, {}, "/home/asha/Schreibtisch/Quillmark.desktop", {}},
          {K::RemoveTree, {}, "/data/applications/Quillmark", {}},
          {K::RemoveFile, {}, "/opt/quillmark/quillmark", {}},
          {K::RemoveFile, {}, "/opt/quillmark/quillmark-uninstaller", {}},
          {K::RemoveEmptyFolder, {}, "/opt/quillmark", {}},
          {K::ShowResult, {}, {}, {}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uninstallPlan(System::Linux, c.s, "/opt/quillmark", "quillmark-uninstaller"), c.want) << c.name;
}

// The question names the folder the data really stays in.
TEST(UninstallPlan, TheQuestionNamesTheDataFolder) {
    // The part common to all four answers; what follows it is the folder and a full stop.
    const std::string ask = "Remove Quillmark from this computer?\n\nYour office database and backups will remain safe in ";
    EXPECT_EQ(question(System::Windows, {.localAppData = "C:\\Users\\asha\\AppData\\Local"}),
              ask + "C:\\Users\\asha\\AppData\\Local\\Tarnwell\\Quillmark.");
    // A data folder set by hand wins over the one worked out from localAppData.
    EXPECT_EQ(question(System::Windows, {.localAppData = "C:\\Users\\asha\\AppData\\Local", .dataDirSetting = "D:\\Office data"}),
              ask + "D:\\Office data.");
    EXPECT_EQ(question(System::Linux, {.home = "/home/asha"}), ask + "/home/asha/.local/share/Tarnwell/Quillmark.");
    // With nothing known about the machine the question still reads as a sentence, naming no path.
    EXPECT_EQ(question(System::Windows, {}), ask + "the data folder.");
}

// A folder that must be turned down, with the surroundings in which it is. Only a piece of the
// wording is held, so a message can be rephrased around it.
struct Refused {
    System system;
    Surroundings s;
    std::string folder;
    std::string because;  // a piece of the refusal
};

void expectRefused(const std::vector<Refused>& cases) {
    for (const auto& c : cases) {
        auto refusal = folderRefusal(c.system, c.s, c.folder);
        // Stops this helper at the first folder that is not refused, since the lines below read
        // the refusal; later rows are then not tried.
        ASSERT_TRUE(refusal) << c.folder;
        EXPECT_NE(refusal->find(c.because), std::string::npos) << c.folder << ": " << *refusal;
        // The folder must appear just as it was given, with its trailing slash or its odd letter
        // case.
        EXPECT_NE(refusal->find(c.folder), std::string::npos) << "the refusal names the folder";
    }
}

// Where several rules could apply, the row fixes which reason is given: "/" also holds the home
// folder, yet is refused as the top of a drive. Business data is guarded in both directions:
// /opt/q is refused for holding /opt/q/data, and /srv/data/app for lying inside /srv/data. The
// last row sets the data folder to /data because the default one lies under the home, hence inside
// /srv/q, and the business data rule could then answer in place of the home rule.
TEST(UninstallPlan, LinuxFoldersThatMustNotGo) {
    expectRefused({
        {System::Linux, {.home = "/home/asha"}, "/", "top of a drive"},
        {System::Linux, {.home = "/home/asha"}, "/home/asha", "your own folders"},
        {System::Linux, {.home = "/home/asha"}, "/home/asha/Downloads/", "your own folders"},
        {System::Linux, {.home = "/home/asha"}, "/home/asha/Documents", "your own folders"},
        {System::Linux, {.home = "/home/asha", .desktop = "/home/asha/Bureau"}, "/home/asha/Bureau", "your own folders"},
        {System::Linux, {.home = "/home/asha"}, "/home/asha/.local/share/Tarnwell/Quillmark", "business data"},
        {System::Linux, {.home = "/home/asha"}, "/home/asha/.local/share/Tarnwell", "business data"},
        {System::Linux, {.home = "/h", .dataDirSetting = "/opt/q/data"}, "/opt/q", "business data"},
        {System::Linux, {.home = "/h", .dataDirSetting = "/srv/data"}, "/srv/data/app", "business data"},
        {System::Linux, {.home = "/h"}, "/opt/elsewhere", "does not hold the program quillmark"},
        {System::Linux, {.home = "/srv/q/people/asha", .dataDirSetting = "/data"}, "/srv/q", "holds your home folder"},
    });
}

TEST(UninstallPlan, WindowsFoldersThatMustNotGo) {
    expectRefused({
        {System::Windows, {.userProfile = "C:\\Users\\asha"}, "C:\\", "top of a drive"},
        {System::Windows, {.userProfile = "C:\\Users\\asha"}, "c:\\users\\ASHA\\Desktop", "your own folders"},
        {System::Windows, {.userProfile = "C:\\Users\\asha"}, "C:\\Apps\\100%Quill", "\"%\""},
        {System::Windows, {.localAppData = "C:\\Users\\asha\\AppData\\Local"},
         "C:\\Users\\asha\\AppData\\Local\\Tarnwell\\Quillmark\\bin", "business data"},
        {System::Windows, {}, "C:\\Program Files\\Quillmark", "does not hold the program Quillmark.exe"},
    });
}

}  // namespace
}  // namespace qmk::uninstall
