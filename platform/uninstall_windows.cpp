// The uninstaller's desktop on Windows: message boxes and hidden tools.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_windows.h"
#include "platform/uninstall.h"
#include "platform/wide.h"

namespace qmk::platform {

using win::narrow;
using win::widen;

namespace {

int box(const std::string& caption, const std::string& text, UINT flags) {
    return MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), flags);
}

}  // namespace

bool runningOnWindows() { return true; }

Answer askYesNo(const std::string& caption, const std::string& text) {
    // A box that could not be shown returns 0, which counts as No; CannotAsk is not returned here.
    return box(caption, text, MB_YESNO | MB_ICONQUESTION) == IDYES ? Answer::Yes : Answer::No;
}

void showNotice(const std::string& caption, const std::string& text) { box(caption, text, MB_OK | MB_ICONINFORMATION); }

std::optional<std::string> ownExecutablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    // A path that does not fit is cut short and the returned length equals the buffer size, so
    // only a smaller n proves the path whole. The buffer doubles from 260 characters until the try
    // at 33280, the first size past 32768, also fails.
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        if (n < buf.size()) {
            buf.resize(n);
            return narrow(buf);
        }
        if (buf.size() >= 32768) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::string> desktopFolder() { return std::nullopt; }

void runHidden(const std::vector<std::string>& argv) {
    RunOptions options;
    options.timeout = std::chrono::minutes(10);
    runProcess(argv, options);
}

void stopProgramsRunning(const std::string&) {}

bool startCommandLine(const std::string& commandLine) {
    std::wstring line = widen(commandLine);
    std::wstring cmd = L"cmd.exe";
    std::wstring folder;
    wchar_t system[MAX_PATH];
    // When the buffer is too small the call returns the size it needs, so n must also be below
    // MAX_PATH. If the folder is not found, the bare name cmd.exe is used and no starting folder
    // is given.
    if (UINT n = GetSystemDirectoryW(system, MAX_PATH); n > 0 && n < MAX_PATH) {
        folder = system;
        cmd = folder + L"\\cmd.exe";
    }
    // Never in the folder it deletes: a process's current folder cannot be
    // removed, and the uninstaller is often started from its own.
    return win::startOnItsOwn(cmd, line, CREATE_NO_WINDOW, folder.empty() ? nullptr : folder.c_str());
}

bool restartAsAdministrator(const std::string& self, const std::vector<std::string>& args) {
    std::wstring file = widen(self), parameters;
    // Each argument is quoted and separated by a space, so one with spaces stays whole: {"a", "b
    // c"} becomes "a" "b c".
    for (const std::string& a : args) parameters += (parameters.empty() ? L"\"" : L" \"") + widen(a) + L"\"";
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Makes the call finish the launch before it returns, which matters when the caller exits
    // straight afterwards.
    info.fMask = SEE_MASK_NOASYNC;
    // This verb brings up the system's elevation prompt; a refusal makes ShellExecuteExW fail, so
    // the result is false.
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

}  // namespace qmk::platform
