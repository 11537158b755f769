/*
 * Decides what an uninstall may touch and spells it out as messages and a list of steps, deleting
 * nothing itself. The path helpers bring two paths to one comparable form, and folderRefusal uses
 * them to hold the installation folder against the user's own folders and the data folder.
 * uninstallPlan does not repeat those checks, so a caller has to get nullopt from folderRefusal
 * before carrying out a plan. ownFiles and folderIsTheProgramsOwn settle what goes from the folder
 * and whether the folder itself follows.
 */
#include "uninstaller/plan.h"
#include "platform/files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qmk::uninstall {

namespace fs = std::filesystem;

namespace {

// Resolves "." and ".." by text alone, without looking at the disk, and drops trailing separators:
// on Linux "/opt/quillmark/../app/" becomes "/opt/app". A lone "/" stays, since the loop stops at
// one character.
std::string normal(const std::string& p) {
    if (p.empty()) return {};
    std::string s = platform::utf8Path(platform::fsPath(p).lexically_normal());
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

// Paths compared as the system does: Windows names ignore case and take
// either separator.
std::string comparable(System system, const std::string& p) {
    std::string s = normal(p);
    if (system == System::Windows) {
        for (char& c : s) {
            if (c == '/') c = '\\';
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        while (s.size() > 1 && s.back() == '\\') s.pop_back();
    }
    return s;
}

// True also when both are the same folder; an unset path is within nothing. The character after
// the prefix must be a separator, so "/opt/quillmark2" is not within "/opt/quillmark"; an outer
// path that itself ends in one, such as "/", needs no other.
bool within(System system, const std::string& inner, const std::string& outer) {
    const std::string a = comparable(system, inner), b = comparable(system, outer);
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    const char sep = system == System::Windows ? '\\' : '/';
    return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && (a[b.size()] == sep || b.back() == sep);
}

// Adds a separator only where one is missing, so "/" and "opt" give "/opt". An empty base yields a
// relative path, so optional bases are tested before they get here.
std::string join(System system, const std::string& base, std::initializer_list<const char*> parts) {
    std::string out = base;
    const char sep = system == System::Windows ? '\\' : '/';
    for (const char* part : parts) {
        if (!out.empty() && out.back() != sep) out.push_back(sep);
        out += part;
    }
    return out;
}

bool isRoot(System system, const std::string& folder) {
    const std::string c = comparable(system, folder);
    if (system == System::Windows) {
        // "c:", "c:\", "\\server\share" and the like.
        if (c.size() <= 3 && c.size() >= 2 && c[1] == ':') return true;
        // "\\server\share" has one backslash after the leading two and counts as a root;
        // "\\server\share\app" has two and does not.
        if (c.starts_with("\\\\") && std::count(c.begin() + 2, c.end(), '\\') <= 1) return true;
        return c == "\\";
    }
    return c == "/";
}

}  // namespace

std::string question(System system, const Surroundings& s) {
    const std::string data = dataFolder(system, s);
    return "Remove Quillmark from this computer?\n\nYour office database and backups will remain safe in " +
           (data.empty() ? std::string("the data folder") : data) + ".";
}

std::string mainProgramFileName(System system) { return system == System::Windows ? "Quillmark.exe" : "quillmark"; }

// The data folder setting is taken as it stands; any other base gets Tarnwell and Quillmark below
// it. With only a home of "/home/ann" on Linux the result is
// "/home/ann/.local/share/Tarnwell/Quillmark". It is empty when no base is set.
std::string dataFolder(System system, const Surroundings& s) {
    if (!s.dataDirSetting.empty()) return s.dataDirSetting;
    std::string base = !s.localAppData.empty() ? s.localAppData : s.appData;
    if (base.empty() && system == System::Linux)
        base = !s.xdgDataHome.empty() ? s.xdgDataHome : (s.home.empty() ? "" : join(system, s.home, {".local", "share"}));
    if (base.empty()) return {};
    return join(system, base, {"Tarnwell", "Quillmark"});
}

std::optional<std::string> folderRefusal(System system, const Surroundings& s, const std::string& installFolder) {
    const std::string why = "Quillmark was not removed: " + installFolder;
    if (installFolder.empty() || isRoot(system, installFolder)) return why + " is the top of a drive.";
    if (system == System::Windows && installFolder.find('%') != std::string::npos)
        return why + " has a \"%\" in its name, which the removal cannot handle safely.";
    const std::string home = system == System::Windows ? s.userProfile : s.home;
    // These are compared for equality only, so a program folder below one of them, such as
    // Documents/Quillmark, is still accepted.
    std::vector<std::string> personal;
    if (!home.empty()) {
        personal.push_back(home);
        for (const char* sub : {"Desktop", "Documents", "Downloads"}) personal.push_back(join(system, home, {sub}));
    }
    if (!s.desktop.empty()) personal.push_back(s.desktop);
    for (const auto& p : personal)
        if (comparable(system, p) == comparable(system, installFolder))
            return why + " is one of your own folders, not the program's.";
    // Catches folders above the home, such as "/home" for "/home/ann"; the home itself was refused
    // above.
    if (!home.empty() && within(system, home, installFolder))
        return why + " holds your home folder (" + home + ").";
    const std::string data = dataFolder(system, s);
    if (!data.empty() && (within(system, installFolder, data) || within(system, data, installFolder)))
        return why + " holds your business data (" + data + ").";
    // With the error code a failed lookup does not throw but counts as no program there, so the
    // folder is refused.
    std::error_code ec;
    if (!fs::is_regular_file(platform::fsPath(installFolder) / mainProgramFileName(system), ec))
        return why + " does not hold the program " + mainProgramFileName(system) + ".";
    return std::nullopt;
}

// The main program comes first and the uninstaller last, an order uninstallPlan relies on to leave
// the running file until the end. An uninstaller bearing the main program's name is listed once.
std::vector<std::string> ownFiles(System system, const std::string& uninstallerName) {
    std::vector<std::string> files = {mainProgramFileName(system)};
    if (!uninstallerName.empty() && comparable(system, uninstallerName) != comparable(system, files[0]))
        files.push_back(uninstallerName);
    return files;
}

bool folderIsTheProgramsOwn(const std::string& installFolder) {
    // normal() first drops a trailing separator, which would make filename() empty. The last name
    // needs only to contain "quillmark" in any ASCII case, so "Quillmark 2" counts.
    std::string name = platform::utf8Path(platform::fsPath(normal(installFolder)).filename());
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name.find("quillmark") != std::string::npos;
}

std::string doneMessage(const std::string& installFolder, const std::vector<std::string>& others, bool folderIsOwn) {
    std::string text = "Quillmark has been removed.";
    if (!others.empty()) {
        text += "\n\nIts folder " + installFolder + " was kept because it holds files that are not Quillmark's: ";
        // With seven names the first five are listed, followed by "and 2 more".
        for (std::size_t i = 0; i < others.size() && i < 5; ++i) text += (i ? ", " : "") + others[i];
        if (others.size() > 5) text += " and " + std::to_string(others.size() - 5) + " more";
        text += ".";
    } else if (!folderIsOwn) {
        text += "\n\nThe folder " + installFolder + " was kept because it is not Quillmark's own folder.";
    }
    return text + "\n\nYour business data was not deleted.";
}

std::string needsAdministrator(System system, const std::string& installFolder) {
    if (system == System::Windows)
        return "Quillmark was not removed: its folder " + installFolder +
               " can be changed only with administrator rights, and they were not given. Run the uninstaller as "
               "administrator (right-click it, then \"Run as administrator\").";
    return "Quillmark was not removed: you may not change its folder " + installFolder +
           ". Run the uninstaller as a user who may (with sudo, for example).";
}

std::string notRemoved(System system, const std::string& path, const std::string& reason) {
    return "Quillmark was not completely removed: " + path + " could not be deleted" +
           (reason.empty() ? std::string() : " (" + reason + ")") + ". " +
           (system == System::Windows ? "Close Quillmark if it is open and run the uninstaller again as administrator."
                                      : "Stop Quillmark if it runs and delete the file yourself.") +
           "\n\nYour business data was not deleted.";
}

std::vector<Step> uninstallPlan(System system, const Surroundings& s, const std::string& installFolder,
                                const std::string& uninstallerName) {
    using K = Step::Kind;
    std::vector<Step> plan;
    if (system == System::Windows) {
        // Comes first because Windows does not delete the file of a running program.
        plan.push_back({K::Run, {"taskkill.exe", "/IM", "Quillmark.exe", "/F"}, {}, {}});
        plan.push_back({K::Run, {"schtasks.exe", "/Delete", "/TN", "Quillmark Compliance Check", "/F"}, {}, {}});
        // Windows itself is asked for the desktop folder here, so a moved desktop is found too; a
        // missing shortcut is passed over silently.
        plan.push_back({K::Run,
                        {"powershell.exe", "-NoProfile", "-Command",
                         "$p=Join-Path ([Environment]::GetFolderPath('Desktop')) 'Quillmark.lnk'; "
                         "Remove-Item -LiteralPath $p -Force -ErrorAction SilentlyContinue"},
                        {},
                        {}});
        // Without this test an empty appData would make the path relative, and RemoveTree would
        // delete below the current folder.
        if (!s.appData.empty())
            plan.push_back(
                {K::RemoveTree, {}, join(system, s.appData, {"Microsoft", "Windows", "Start Menu", "Programs", "Quillmark"}), {}});
        plan.push_back(
            {K::Run, {"reg.exe", "delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmark", "/f"}, {}, {}});
        // The program goes while the uninstaller runs, so that the last box
        // tells how that went.
        const std::vector<std::string> own = ownFiles(system, uninstallerName);
        // Stops before the last entry, the running uninstaller. With two names only the main
        // program gets a step here; with one, none does.
        for (std::size_t i = 0; i + 1 < own.size(); ++i)
            plan.push_back({K::RemoveFile, {}, join(system, installFolder, {own[i].c_str()}), {}});
        // The running uninstaller cannot delete itself. cmd reads its own
        // command line, not the quoting other programs use, so the line is
        // written out as cmd wants it. It starts once the last box is
        // closed; the uninstaller ends just after, and its file is tried
        // again each second for half a minute until it goes. rmdir without
        // /s removes the folder only when nothing else is in it.
        const std::string self = join(system, installFolder, {own.back().c_str()});
        // The pauses are pings of this machine, about a second each: every
        // Windows has ping, where timeout.exe is not always there (Wine).
        std::string line = "cmd.exe /C ping -n 3 127.0.0.1 >nul & del /f /q \"" + self + "\"";
        // Up to 30 rounds, each waiting about a second and trying again only while the file
        // exists. The outer parentheses close the loop, so that the rmdir appended next runs once
        // after it and not in every round.
        line += " & (for /l %i in (1,1,30) do @if exist \"" + self + "\" (ping -n 2 127.0.0.1 >nul & del /f /q \"" +
                self + "\"))";
        if (folderIsTheProgramsOwn(installFolder)) line += " & rmdir \"" + installFolder + "\"";
        // run() waits in this step until the box is closed, so the delayed delete starts only
        // afterwards. It skips StartLater when a program file could not be deleted.
        plan.push_back({K::ShowResult, {}, {}, {}});
        plan.push_back({K::StartLater, {}, installFolder, line});
        return plan;
    }
    plan.push_back({K::StopPrograms, {}, join(system, installFolder, {"quillmark"}), {}});
    // The timer is stopped and disabled while its unit file is still there; the unit files go in
    // the steps below.
    plan.push_back({K::Run, {"systemctl", "--user", "disable", "--now", "quillmark-compliance-check.timer"}, {}, {}});
    const std::string config = !s.xdgConfigHome.empty() ? s.xdgConfigHome
                               : s.home.empty()         ? ""
                                                        : join(system, s.home, {".config"});
    if (!config.empty()) {
        for (const char* unit : {"quillmark-compliance-check.timer", "quillmark-compliance-check.service"})
            plan.push_back({K::RemoveFile, {}, join(system, config, {"systemd", "user", unit}), {}});
    }
    const std::string desktop = !s.desktop.empty() ? s.desktop : s.home.empty() ? "" : join(system, s.home, {"Desktop"});
    if (!desktop.empty()) plan.push_back({K::RemoveFile, {}, join(system, desktop, {"Quillmark.desktop"}), {}});
    // This base can also hold the data folder, so only applications/Quillmark below it is removed;
    // the data lies beside that, under Tarnwell/Quillmark.
    const std::string share = !s.xdgDataHome.empty() ? s.xdgDataHome
                              : s.home.empty()        ? ""
                                                      : join(system, s.home, {".local", "share"});
    if (!share.empty()) plan.push_back({K::RemoveTree, {}, join(system, share, {"applications", "Quillmark"}), {}});
    // Linux lets a running program's file be deleted, so the uninstaller goes in this loop too and
    // nothing has to be started later.
    for (const std::string& file : ownFiles(system, uninstallerName))
        plan.push_back({K::RemoveFile, {}, join(system, installFolder, {file.c_str()}), {}});
    // Placed after the files, since the folder is removed only once empty, and before the result,
    // so that a failure here still changes the text shown.
    if (folderIsTheProgramsOwn(installFolder)) plan.push_back({K::RemoveEmptyFolder, {}, installFolder, {}});
    plan.push_back({K::ShowResult, {}, {}, {}});
    return plan;
}

}  // namespace qmk::uninstall
