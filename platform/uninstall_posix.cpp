// The uninstaller's desktop on Linux and other POSIX systems: zenity or the
// terminal for the questions, pkill for running copies, freedesktop
// locations for the shortcut and the menu folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/process.h"
#include "platform/uninstall.h"

namespace qmk::platform {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool hasDesktopSession() { return !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty(); }

bool onTerminal() { return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO); }

// Runs a tool to its end; true when it exited with 0.
bool run(const std::vector<std::string>& argv) {
    RunOptions options;
    options.timeout = std::chrono::minutes(10);
    auto r = runProcess(argv, options);
    return r && r->exitCode == 0;
}

std::string homeFolder() { return env("HOME"); }

}  // namespace

bool askYesNo(const std::string& caption, const std::string& text) {
    if (hasDesktopSession() && findExecutable("zenity"))
        return run({"zenity", "--question", "--no-markup", "--title=" + caption, "--text=" + text});
    if (onTerminal()) {
        std::cerr << caption << "\n\n" << text << "\n\n[y/N] " << std::flush;
        std::string answer;
        if (!std::getline(std::cin, answer)) return false;
        return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
    }
    std::cerr << caption << ": there is no desktop session or terminal to ask on; nothing was changed.\n";
    return false;
}

void showNotice(const std::string& caption, const std::string& text) {
    if (hasDesktopSession() && findExecutable("zenity")) {
        run({"zenity", "--info", "--no-markup", "--title=" + caption, "--text=" + text});
        return;
    }
    std::cerr << caption << "\n\n" << text << "\n";
}

std::optional<std::string> ownExecutablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p.string();
}

std::string mainProgramFileName() { return "quillmark"; }

void endMainProgram() { run({"pkill", "-KILL", "-x", mainProgramFileName()}); }

void removeScheduledCheck() {}

void removeDesktopShortcut() {
    std::string desktop;
    if (findExecutable("xdg-user-dir")) {
        RunOptions options;
        options.timeout = std::chrono::seconds(10);
        if (auto r = runProcess({"xdg-user-dir", "DESKTOP"}, options); r && r->exitCode == 0) {
            desktop = r->out;
            while (!desktop.empty() && (desktop.back() == '\n' || desktop.back() == '\r')) desktop.pop_back();
        }
    }
    if (desktop.empty() && !homeFolder().empty()) desktop = homeFolder() + "/Desktop";
    if (desktop.empty()) return;
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(desktop) / "Quillmark.desktop", ec);
}

std::optional<std::string> startMenuFolder() {
    std::string base = env("XDG_DATA_HOME");
    if (base.empty() && !homeFolder().empty()) base = homeFolder() + "/.local/share";
    if (base.empty()) return std::nullopt;
    return (std::filesystem::path(base) / "applications" / "Quillmark").string();
}

void removeUninstallEntry() {}

bool removeFolderLater(const std::string& folder) {
    // The folder goes to the shell as an argument of its own, never as part
    // of the command text.
    return !startDetached({"/bin/sh", "-c", "sleep 2; rm -rf -- \"$1\"", "sh", folder}, true);
}

}  // namespace qmk::platform
