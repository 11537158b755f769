// The uninstaller's desktop on Windows: message boxes and hidden tools.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/uninstall.h"

namespace qmk::platform {

namespace {

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

int box(const std::string& caption, const std::string& text, UINT flags) {
    return MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), flags);
}

}  // namespace

bool runningOnWindows() { return true; }

bool askYesNo(const std::string& caption, const std::string& text) {
    return box(caption, text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void showNotice(const std::string& caption, const std::string& text) { box(caption, text, MB_OK | MB_ICONINFORMATION); }

std::optional<std::string> ownExecutablePath() {
    std::wstring buf(MAX_PATH, L'\0');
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
    wchar_t system[MAX_PATH];
    if (UINT n = GetSystemDirectoryW(system, MAX_PATH); n > 0 && n < MAX_PATH) cmd = std::wstring(system) + L"\\cmd.exe";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace qmk::platform
