/*
 * Converts text between UTF-8 and UTF-16, prepares paths for the wide file calls and puts system
 * error codes into words. Both conversions ask for the size first and then fill a string of that
 * size. widePath builds on widen and calls fullPath only for long paths, and errorText uses narrow
 * for messages that come from the system.
 */
#include "platform/wide.h"

namespace qmk::platform::win {

std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    // With an explicit length no terminator is counted, so n is exactly the text's size.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(std::wstring_view w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring widePath(std::string_view path) {
    std::wstring w = widen(path);
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    // CreateDirectoryW stops 12 characters short of MAX_PATH.
    if (w.size() < MAX_PATH - 12 || w.starts_with(L"\\\\?\\")) return w;
    // Windows does not normalise a path after \\?\, so it must already be absolute, with
    // backslashes and no "." or ".." parts.
    std::wstring full = fullPath(w);
    if (full.empty()) return w;
    // A network path has its own form: \\server\share\f becomes \\?\UNC\server\share\f, the two
    // leading backslashes being dropped.
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring fullPath(const std::wstring& path) {
    // The size asked for here includes the terminating null; the second call returns the length
    // without it, so the resize cuts it off.
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return full;
}

std::string errorText(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return "No such file or directory";
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "Permission denied";
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return "File exists";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "No space left on device";
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return "File name too long";
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            return "Invalid argument";
        case ERROR_DIR_NOT_EMPTY:
            return "Directory not empty";
        case ERROR_WRITE_PROTECT:
            return "Read-only file system";
        default:
            break;
    }
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast and the
    // LocalFree. Without IGNORE_INSERTS, a message holding %1 would call for arguments that are
    // not supplied.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n ? narrow(std::wstring_view(text, n)) : std::string();
    if (text) LocalFree(text);
    // System messages usually end in a full stop and a line break, which would break up a longer
    // message.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "system error " + std::to_string(code) : out;
}

}  // namespace qmk::platform::win
