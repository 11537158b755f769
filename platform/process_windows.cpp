// Windows process starts: CreateProcessW with a quoted command line built
// from the argument vector (never cmd.exe), hidden windows where asked.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <thread>
#include <vector>

#include <shellapi.h>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/program_search.h"
#include "platform/process_windows.h"
#include "platform/wide.h"

namespace qmk::platform {

using win::widen;

namespace {

// Quotes one argument the way CommandLineToArgvW splits it again.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
    // An empty argument needs the quotes, or it would vanish from the line. Backslashes alone need
    // none: outside quotes they are special just before a quote character.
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
        // Before a quote in the text the backslashes are doubled and one more escapes the quote
        // itself: one backslash and a quote turn into three backslashes and a quote. Before any
        // other character they stand for themselves.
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

// An environment block: this process's variables with `extra` set over
// them, sorted by name as CreateProcessW expects; empty when there is
// nothing to add.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
    // runProcess turns an empty block into a null pointer, which gives the child this process's
    // environment unchanged.
    if (extra.empty()) return {};
    std::vector<std::wstring> vars;
    // Windows ignores case in variable names, so PATH has to match Path=C:\bin. The length test
    // comes first and keeps entry[name.size()] within the string.
    auto sameName = [](const std::wstring& entry, const std::wstring& name) {
        return entry.size() > name.size() && entry[name.size()] == L'=' &&
               CompareStringOrdinal(entry.c_str(), static_cast<int>(name.size()), name.c_str(),
                                    static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
    };
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) vars.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : extra) {
        const std::wstring wname = widen(name);
        // Erasing before each push also means that of a name given twice in extra, the later value
        // stays.
        std::erase_if(vars, [&](const std::wstring& e) { return sameName(e, wname); });
        vars.push_back(wname + L"=" + widen(value));
    }
    std::sort(vars.begin(), vars.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    // A=1 and B=2 become A=1, null, B=2, null, null. The string thus holds nulls inside and must
    // be passed on by data(), as C string handling would stop at the first.
    std::wstring out;
    for (const auto& v : vars) {
        out += v;
        out.push_back(L'\0');
    }
    out.push_back(L'\0');
    return out;
}

}  // namespace

bool win::startOnItsOwn(const std::wstring& program, std::wstring& line, DWORD flags, const wchar_t* folder) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, folder, &si, &pi))
        return false;
    // Closing the handles gives up our hold on the process and does not end it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

std::vector<std::string> programArguments(int, char**) {
    // The C runtime's argv is in the ANSI code page; the wide command line
    // holds every character.
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> args;
    for (int i = 1; wide && i < n; ++i) args.push_back(win::narrow(wide[i]));
    if (wide) LocalFree(wide);
    return args;
}

namespace {

bool isFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A text value of the registry, or nothing.
std::optional<std::wstring> registryText(HKEY root, const std::wstring& key, const wchar_t* value) {
    DWORD size = 0;
    // REG_SZ, and REG_EXPAND_SZ expanded to it (asking for REG_EXPAND_SZ
    // as such would need RRF_NOEXPAND).
    const DWORD flags = RRF_RT_REG_SZ;
    // The first call asks for the size in bytes alone, the second fills a buffer of that size.
    if (RegGetValueW(root, key.c_str(), value, flags, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, key.c_str(), value, flags, nullptr, text.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // size counts the closing null: C:\a takes 10 bytes, so text has 5 characters until it is cut
    // back to 4. Without the cut, the quote test below would see the null as the last character.
    text.resize(std::wcslen(text.c_str()));
    // App Paths entries are often written in quotes.
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
    return text;
}

// What the installers register: the program's App Paths entry (per user,
// then for the machine), and Tesseract's own install folder.
std::vector<std::wstring> registeredPaths(const std::wstring& exe) {
    std::vector<std::wstring> found;
    const std::wstring appPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exe;
    // A null value name reads the key's default value, where App Paths keeps the program's full
    // path.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        if (auto path = registryText(root, appPaths, nullptr)) found.push_back(*path);
    if (_wcsicmp(exe.c_str(), L"tesseract.exe") == 0) {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            if (auto dir = registryText(root, L"SOFTWARE\\Tesseract-OCR", L"InstallDir"))
                found.push_back(*dir + L"\\" + exe);
    }
    return found;
}

}  // namespace

std::optional<std::string> findExecutable(const std::string& name) {
    if (name.empty()) return std::nullopt;
    std::wstring wname = widen(name);
    // A name with a folder or drive in it is tested as it stands, with no search and no .exe
    // added.
    if (wname.find_first_of(L"\\/:") != std::wstring::npos) return isFile(wname) ? std::optional(name) : std::nullopt;
    // tesseract is searched as tesseract.exe; a dot anywhere in the name counts as an extension
    // and leaves it alone.
    const bool hasExtension = wname.find(L'.') != std::wstring::npos;
    const std::wstring exe = hasExtension ? wname : wname + L".exe";
    // Known install folders, what the installers registered, then PATH's
    // absolute entries; SearchPathW would look in the current folder too.
    auto env = [](const std::string& variable) { return getEnv(variable); };
    for (const std::string& dir : knownInstallFolders(win::narrow(exe), env)) {
        std::wstring candidate = widen(dir) + L"\\" + exe;
        if (isFile(candidate)) return win::narrow(candidate);
    }
    for (const std::wstring& candidate : registeredPaths(exe))
        if (isFile(candidate)) return win::narrow(candidate);
    const auto path = getEnv("PATH");
    for (const std::string& dir : absolutePathEntries(path ? *path : "", ';', true)) {
        std::wstring candidate = widen(dir);
        if (!candidate.empty() && candidate.back() != L'\\' && candidate.back() != L'/') candidate.push_back(L'\\');
        candidate += exe;
        if (isFile(candidate)) return win::narrow(candidate);
    }
    return std::nullopt;
}

std::optional<std::string> startDetached(const std::vector<std::string>& argv, bool hidden) {
    if (argv.empty()) return std::string("no program given");
    auto program = findExecutable(argv[0]);
    if (!program) return "exec: \"" + argv[0] + "\": executable file not found in %PATH%";
    std::wstring line = commandLine(argv);
    if (!win::startOnItsOwn(widen(*program), line, hidden ? CREATE_NO_WINDOW : 0))
        return "start " + argv[0] + ": " + win::errorText(GetLastError());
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
    // Both ends of each pipe start out inheritable; the SetHandleInformation calls take that back
    // for our three. A child holding inW itself would never see the end of its input.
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
    // The child inherits its three pipe ends and nothing else: not the
    // listening socket, nor pipes another request is setting up.
    HANDLE inherit[] = {inR, outW, errW};
    // This first call is expected to fail; it is made to learn how large the list must be.
    SIZE_T attrSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
    std::vector<char> attrBuf(attrSize);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
    BOOL ok = InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize) &&
              UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit, nullptr,
                                        nullptr);
    // cb must give the size of the extended structure, as EXTENDED_STARTUPINFO_PRESENT tells
    // CreateProcessW to read the attribute list behind it.
    STARTUPINFOEXW six{};
    six.StartupInfo = si;
    six.StartupInfo.cb = sizeof six;
    six.lpAttributeList = attrs;
    std::wstring env = environmentBlock(options.env);
    DWORD createError = 0;
    if (ok) {
        const std::wstring folder = widen(options.folder);
        // Inheritance must be TRUE for the handle list to work; the list then narrows it to three.
        // The environment flag is needed since the block is wide text.
        ok = CreateProcessW(widen(*program).c_str(), line.data(), nullptr, nullptr, TRUE,
                            CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | (env.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT),
                            env.empty() ? nullptr : env.data(), folder.empty() ? nullptr : folder.c_str(),
                            &six.StartupInfo, &pi);
        // Kept at once, because the clean-up calls that follow may overwrite the last error.
        if (!ok) createError = GetLastError();
        DeleteProcThreadAttributeList(attrs);
    } else {
        createError = GetLastError();
    }
    // Our copies of the child's ends must go, or ReadFile in the drain threads would wait on after
    // the child has exited.
    CloseHandle(inR);
    CloseHandle(outW);
    CloseHandle(errW);
    if (!ok) {
        CloseHandle(inW);
        CloseHandle(outR);
        CloseHandle(errR);
        return fail("start " + argv[0] + ": " + win::errorText(createError));
    }
    ProcessResult result;
    // Runs in one thread per pipe, each with a string of its own. Past maxOutput it reads on and
    // adds nothing, so the child is not held up by a full pipe.
    auto drain = [&options](HANDLE h, std::string* into) {
        char buf[65536];
        DWORD n = 0;
        while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
            into->append(buf, std::min<std::size_t>(n, options.maxOutput > into->size() ? options.maxOutput - into->size() : 0));
    };
    // The readers start before the input is written: a child that answers while it reads could
    // otherwise fill its output pipe and stop, with us stuck in WriteFile.
    std::thread outThread(drain, outR, &result.out);
    std::thread errThread(drain, errR, &result.err);
    DWORD written = 0;
    if (!options.input.empty()) WriteFile(inW, options.input.data(), static_cast<DWORD>(options.input.size()), &written, nullptr);
    CloseHandle(inW);
    // In slices while someone may ask for a stop; whole otherwise.
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    for (;;) {
        // Rounding up turns 0.4 ms left into a wait of 1 ms; rounding down would give 0 and spin
        // until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto wait = options.stopWhen ? std::min(left, std::chrono::milliseconds(100)) : left;
        const DWORD waited = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(std::max<long long>(0, wait.count())));
        if (waited != WAIT_TIMEOUT) break;
        // The deadline is asked first, so a run that is both late and unwanted counts as timed out
        // and stopWhen is not called.
        if (std::chrono::steady_clock::now() >= deadline) result.timedOut = true;
        else if (options.stopWhen && options.stopWhen()) result.stopped = true;
        else continue;
        TerminateProcess(pi.hProcess, 1);
        // TerminateProcess can return before the process has ended, so its end is awaited here.
        WaitForSingleObject(pi.hProcess, INFINITE);
        break;
    }
    // The strings in result are complete, and the read handles free to close, once both threads
    // are done.
    outThread.join();
    errThread.join();
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // The code 1 given to TerminateProcess is not the program's own, so -1 replaces it.
    result.exitCode = result.timedOut || result.stopped ? -1 : static_cast<int>(code);
    CloseHandle(outR);
    CloseHandle(errR);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

}  // namespace qmk::platform
