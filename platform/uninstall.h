// The desktop the uninstaller works on: how it asks and tells the user,
// where it finds itself and the user's desktop, and how it runs the tools
// and ends the running program.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qmk::platform {

bool runningOnWindows();

// Asks a yes/no question. Windows: the system message box. Elsewhere:
// caption and text on standard output, and a line on standard input, "y" or
// "yes" in any case meaning yes, anything else no; the end of input before
// any line is no at a terminal, and CannotAsk without one.
enum class Answer { Yes, No, CannotAsk };
Answer askYesNo(const std::string& caption, const std::string& text);

// Tells the user something and returns once they have seen it.
void showNotice(const std::string& caption, const std::string& text);

// The full path of the running program's own executable.
std::optional<std::string> ownExecutablePath();

// The user's desktop folder as the desktop reports it, when it does.
std::optional<std::string> desktopFolder();

// Runs a tool with no window and waits for it; how it ends does not matter.
void runHidden(const std::vector<std::string>& argv);

// Ends every process whose executable is this very file: asked first, by
// force after five seconds. Processes of the same name elsewhere are left.
void stopProgramsRunning(const std::string& executable);

// Windows: starts cmd.exe with this command line exactly as written,
// hidden, without waiting, in the system folder. False when it could not be
// started (always, elsewhere).
bool startCommandLine(const std::string& commandLine);

// Windows: starts this program again with administrator rights, which the
// system asks the user for, without waiting. False when it was not started
// (the user said no; always, elsewhere).
bool restartAsAdministrator(const std::string& self, const std::vector<std::string>& args);

}  // namespace qmk::platform
