// Windows process starts: CreateProcessW with a quoted command line built
// from the argument vector (never cmd.exe), hidden windows where asked.
#include <windows.h>

#include <algorithm>
#include <thread>

#include "platform/process.h"

namespace qmk::platform {

namespace {

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Quotes one argument the way CommandLineToArgvW splits it again.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line.push_back(L'"');
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
            line.push_back(*it);
        } else {
            line.append(backslashes, L'\\');
            line.push_back(*it);
        }
    }
    line.push_back(L'"');
}

std::wstring commandLine(const std::vector<std::string>& argv) {
    std::wstring line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i) line.push_back(L' ');
        appendQuoted(line, widen(argv[i]));
    }
    return line;
}

}  // namespace

std::optional<std::string> findExecutable(const std::string& name) {
    wchar_t found[MAX_PATH];
    if (SearchPathW(nullptr, widen(name).c_str(), L".exe", MAX_PATH, found, nullptr) == 0) return std::nullopt;
    int n = WideCharToMultiByte(CP_UTF8, 0, found, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, found, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::optional<std::string> startDetached(const std::vector<std::string>& argv, bool hidden) {
    if (argv.empty()) return std::string("no program given");
    auto program = findExecutable(argv[0]);
    if (!program) return "exec: \"" + argv[0] + "\": executable file not found in %PATH%";
    std::wstring line = commandLine(argv);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    DWORD flags = hidden ? CREATE_NO_WINDOW : 0;
    if (!CreateProcessW(widen(*program).c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si,
                        &pi))
        return "start " + argv[0] + ": error " + std::to_string(GetLastError());
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return std::nullopt;
}

std::optional<ProcessResult> runProcess(const std::vector<std::string>& argv, const RunOptions& options,
                                        std::string* startError) {
    auto fail = [&](std::string m) -> std::optional<ProcessResult> {
        if (startError) *startError = std::move(m);
        return std::nullopt;
    };
    if (argv.empty()) return fail("no program given");
    auto program = findExecutable(argv[0]);
    if (!program) return fail("exec: \"" + argv[0] + "\": executable file not found in %PATH%");
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE inR, inW, outR, outW, errR, errW;
    CreatePipe(&inR, &inW, &sa, 0);
    CreatePipe(&outR, &outW, &sa, 0);
    CreatePipe(&errR, &errW, &sa, 0);
    SetHandleInformation(inW, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outR, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errR, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inR;
    si.hStdOutput = outW;
    si.hStdError = errW;
    PROCESS_INFORMATION pi{};
    std::wstring line = commandLine(argv);
    BOOL ok = CreateProcessW(widen(*program).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &si, &pi);
    CloseHandle(inR);
    CloseHandle(outW);
    CloseHandle(errW);
    if (!ok) {
        CloseHandle(inW);
        CloseHandle(outR);
        CloseHandle(errR);
        return fail("start " + argv[0] + ": error " + std::to_string(GetLastError()));
    }
    ProcessResult result;
    auto drain = [&options](HANDLE h, std::string* into) {
        char buf[65536];
        DWORD n = 0;
        while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
            into->append(buf, std::min<std::size_t>(n, options.maxOutput > into->size() ? options.maxOutput - into->size() : 0));
    };
    std::thread outThread(drain, outR, &result.out);
    std::thread errThread(drain, errR, &result.err);
    DWORD written = 0;
    if (!options.input.empty()) WriteFile(inW, options.input.data(), static_cast<DWORD>(options.input.size()), &written, nullptr);
    CloseHandle(inW);
    if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(options.timeout.count())) == WAIT_TIMEOUT) {
        result.timedOut = true;
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    outThread.join();
    errThread.join();
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    result.exitCode = result.timedOut ? -1 : static_cast<int>(code);
    CloseHandle(outR);
    CloseHandle(errR);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

}  // namespace qmk::platform
