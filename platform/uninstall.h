// What the uninstaller does to the desktop around the program: the message
// boxes it asks and tells through, and the traces an installation leaves
// (running copies, the scheduled check, shortcuts, the uninstall entry, the
// program folder). Every removal passes silently over what is not there.
#pragma once
#include <optional>
#include <string>

namespace qmk::platform {

// Asks a yes/no question; true only when the answer is yes. Windows: the
// system message box. Elsewhere: zenity on a desktop session, else a prompt
// on the terminal; with neither there is nobody to ask and the answer is no.
bool askYesNo(const std::string& caption, const std::string& text);

// Tells the user something and returns once they have seen it.
void showNotice(const std::string& caption, const std::string& text);

// The full path of the running program's own executable.
std::optional<std::string> ownExecutablePath();

// The main program's executable file name ("Quillmark.exe" on Windows).
std::string mainProgramFileName();

// Ends every running copy of the main program by force.
void endMainProgram();

// Removes the scheduled compliance check (Windows only; other systems have
// none made under a fixed name).
void removeScheduledCheck();

// Removes the program's shortcut from the user's desktop.
void removeDesktopShortcut();

// The program's folder in the start menu, or nullopt when its base folder
// is unknown.
std::optional<std::string> startMenuFolder();

// Removes the program's uninstall entry (Windows registry only).
void removeUninstallEntry();

// Deletes the folder with everything in it two seconds from now, in a
// process of its own, so that the caller can end first. False when that
// process could not be started.
bool removeFolderLater(const std::string& folder);

}  // namespace qmk::platform
