// The uninstaller: asks, ends the running program, removes what the
// installation made and finally the program folder. The data folder is
// never touched.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qmk::uninstall {

inline constexpr const char* kCaption = "Quillmark Uninstall";
inline constexpr const char* kQuestion =
    "Remove Quillmark from this computer?\n\nYour office database and backups will remain safe in Local AppData.";
inline constexpr const char* kDone = "Quillmark has been removed.\n\nYour business data was not deleted.";

// What each step acts through; the real desktop by default, a recording
// stand-in in tests.
struct Desktop {
    std::function<bool(const std::string& caption, const std::string& text)> askYesNo;
    std::function<void(const std::string& caption, const std::string& text)> showNotice;
    std::function<std::optional<std::string>()> ownExecutablePath;
    std::function<std::string()> mainProgramFileName;
    std::function<void()> endMainProgram;
    std::function<void()> removeScheduledCheck;
    std::function<void()> removeDesktopShortcut;
    std::function<std::optional<std::string>()> startMenuFolder;
    std::function<void(const std::string& folder)> removeTree;
    std::function<void()> removeUninstallEntry;
    std::function<bool(const std::string& folder)> removeFolderLater;
};

Desktop systemDesktop();

// Whether the folder is one this program may delete whole: it holds the
// main program's executable and is not the root of a drive or file system.
bool isInstallationFolder(const std::string& folder, const std::string& mainProgramFileName);

// Every step in order; each runs whatever the one before it did, except
// that a "no" or an unknown own path ends the run having changed nothing.
void run(const Desktop& desktop);

}  // namespace qmk::uninstall
