// What the uninstaller will do, worked out before it does anything: the
// check that its folder really is the program's own, and the steps, as
// plain data for either system, so both can be checked anywhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qmk::uninstall {

enum class System { Windows, Linux };

inline constexpr const char* kCaption = "Quillmark Uninstall";

// The surroundings the plan depends on; empty means not set.
struct Surroundings {
    std::string appData, localAppData, userProfile;  // Windows
    std::string home, xdgConfigHome, xdgDataHome;    // Linux
    std::string desktop;                              // the user's desktop folder, when known
    std::string dataDirSetting;                       // QMK_DATA_DIR
};

struct Step {
    enum class Kind {
        Run,             // run argv hidden and wait; how it ends does not matter
        StopPrograms,    // end every process running the executable at `path`
        RemoveFile,      // delete the file at `path` if it is there
        RemoveTree,      // delete the folder at `path` with everything in it
        RemoveEmptyFolder, // the installation folder, when nothing is left in it
        StartLater,      // Windows: start `commandLine` hidden, without waiting
        ShowResult,      // tell the user how the removal went, and wait until they close it
    };
    Kind kind;
    std::vector<std::string> argv;
    std::string path;
    std::string commandLine;
    bool operator==(const Step&) const = default;
};

// The question asked first; it names the data folder that stays, where the
// program keeps it with these surroundings.
std::string question(System system, const Surroundings& s);

// The main program's file name on the system.
std::string mainProgramFileName(System system);

// The data folder the main program uses with these surroundings.
std::string dataFolder(System system, const Surroundings& s);

// Why the folder must not be removed, or nullopt when it may: it must hold
// the main program as a regular file and be none of the user's own folders
// (a root, the home, Desktop, Documents, Downloads), nor the data folder,
// inside it or around it; on Windows its path may hold no "%", which cmd
// expands even inside quotes.
std::optional<std::string> folderRefusal(System system, const Surroundings& s, const std::string& installFolder);

// The files of the installation folder that are the program's own: the
// main program and the uninstaller (`uninstallerName`, its own file name).
std::vector<std::string> ownFiles(System system, const std::string& uninstallerName);

// Whether the installation folder itself may go once it is empty: only a
// folder of the program's own name, never a shared one (bin, Programs).
bool folderIsTheProgramsOwn(const std::string& installFolder);

// Every step after the question, in order. Only the program's own files
// are deleted; the folder goes only when nothing else is in it. On Windows
// the running uninstaller cannot delete itself: its own file and the
// folder go only once the user has closed the last box, which tells how the
// rest went, and the delete waits until the uninstaller's file can go.
std::vector<Step> uninstallPlan(System system, const Surroundings& s, const std::string& installFolder,
                                const std::string& uninstallerName);

// Why nothing was done: the folder cannot be changed by this user, and how
// to run the uninstaller so that it can.
std::string needsAdministrator(System system, const std::string& installFolder);

// The closing message when a file of the program stayed.
std::string notRemoved(System system, const std::string& path, const std::string& reason);

// The closing message: what was left in the installation folder and why.
// `others` are the names in it that are not the program's.
std::string doneMessage(const std::string& installFolder, const std::vector<std::string>& others, bool folderIsOwn);

}  // namespace qmk::uninstall
