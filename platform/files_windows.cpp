#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/wide.h"

namespace qmk::platform {

namespace {

// A name longer than the 255 characters a folder entry can hold fails under
// several codes, depending on the file system; it reads as on Linux.
bool hasOverlongName(const std::string& path) {
    std::wstring w = win::widen(path);
    std::size_t run = 0;
    for (wchar_t c : w) {
        run = (c == L'/' || c == L'\\') ? 0 : run + 1;
        if (run > 255) return true;
    }
    return false;
}

std::string failure(const std::string& op, const std::string& path, DWORD code = GetLastError()) {
    if ((code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND || code == ERROR_INVALID_NAME) &&
        hasOverlongName(path))
        code = ERROR_FILENAME_EXCED_RANGE;
    return op + " " + path + ": " + win::errorText(code);
}

// What one try at a file call came to: the system's code (ERROR_SUCCESS when
// it worked) and whether the refusal is one that passes.
struct Try {
    DWORD code;
    bool passing;
};

// Another program (a virus scanner, an indexer, a backup) or a reader of our
// own may hold a file for a moment; such refusals are tried again, waiting
// longer each time, for about two seconds in all, before they count.
template <class Attempt>
DWORD retried(Attempt attempt) {
    constexpr DWORD kPatience = 2000, kLongestPause = 200;
    DWORD pause = 1, waited = 0;
    for (;;) {
        Try t = attempt();
        if (t.code == ERROR_SUCCESS || !t.passing || waited >= kPatience) return t.code;
        Sleep(pause);
        waited += pause;
        pause = std::min(pause * 2, kLongestPause);
    }
}

// Windows 10 1607's class; the MinGW headers show it only to programs that
// need that version, and older systems refuse it as an invalid parameter.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

bool heldByOthers(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

bool renameUnsupported(DWORD code) {
    return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION;
}

// A rename over `to` with POSIX semantics: the name passes to the new file
// even while others hold the old one open with FILE_SHARE_DELETE (they go on
// reading the old bytes). The flush after it writes the rename through, as
// MOVEFILE_WRITE_THROUGH does; once the rename is done a failure there is
// not tried again. File systems and systems without it answer
// ERROR_INVALID_PARAMETER or ERROR_NOT_SUPPORTED.
Try posixRename(const std::wstring& from, const std::wstring& to) {
    HANDLE h = CreateFileW(from.c_str(), DELETE | GENERIC_WRITE | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD c = GetLastError();
        return {c, heldByOthers(c)};
    }
    const std::size_t nameBytes = to.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, to.data(), nameBytes);
    Try t{ERROR_SUCCESS, false};
    if (!SetFileInformationByHandle(h, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()))) {
        t.code = GetLastError();
        t.passing = heldByOthers(t.code);
    } else if (!FlushFileBuffers(h)) {
        // The rename is done: a file system that has no flush to offer
        // (answering as for an unsupported rename) must not send the caller
        // to the older rename, whose source is gone by now.
        const DWORD c = GetLastError();
        if (!renameUnsupported(c)) t.code = c;
    }
    CloseHandle(h);
    return t;
}

}  // namespace

ReadStatus readWholeFile(const std::string& path, std::string& out, std::string& error) {
    const std::wstring wide = win::widePath(path);
    std::string failedAt;
    const DWORD code = retried([&]() -> Try {
        out.clear();
        // Readers never stand in the way of a save replacing the file.
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            failedAt = "open";
            DWORD c = GetLastError();
            // A file that is being replaced or removed refuses even its
            // attributes until the last handle on it goes; one refused for
            // its access rights shows them, and fails at once.
            bool passing = c == ERROR_SHARING_VIOLATION || c == ERROR_LOCK_VIOLATION ||
                           (c == ERROR_ACCESS_DENIED && GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES &&
                            GetLastError() == ERROR_ACCESS_DENIED);
            return {c, passing};
        }
        LARGE_INTEGER size{};
        if (GetFileSizeEx(h, &size) && size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
        char buf[1 << 16];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
                DWORD c = GetLastError();
                CloseHandle(h);
                failedAt = "read";
                return {c, c == ERROR_LOCK_VIOLATION};
            }
            if (n == 0) break;
            out.append(buf, n);
        }
        CloseHandle(h);
        return {ERROR_SUCCESS, false};
    });
    if (code == ERROR_SUCCESS) return ReadStatus::Ok;
    out.clear();
    if (failedAt == "open" && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) return ReadStatus::Missing;
    error = failure(failedAt, path, code);
    return ReadStatus::Failed;
}

std::optional<std::string> replaceFile(const std::string& from, const std::string& to) {
    const std::wstring wideFrom = win::widePath(from), wideTo = win::widePath(to);
    std::wstring fullTo = wideTo.starts_with(L"\\\\?\\") ? wideTo : win::fullPath(wideTo);
    if (fullTo.empty()) fullTo = wideTo;
    bool posix = true;
    const DWORD code = retried([&]() -> Try {
        if (posix) {
            Try t = posixRename(wideFrom, fullTo);
            if (!renameUnsupported(t.code)) return t;
            posix = false;
        }
        // The older rename cannot replace a file anyone holds open at all.
        // WRITE_THROUGH: it returns once the rename is on the disk.
        if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {ERROR_SUCCESS, false};
        DWORD c = GetLastError();
        return {c, heldByOthers(c)};
    });
    if (code != ERROR_SUCCESS) return failure("rename", from, code);
    return std::nullopt;
}

std::optional<std::string> renameFile(const std::string& from, const std::string& to) {
    if (!MoveFileExW(win::widePath(from).c_str(), win::widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return failure("rename", from);
    return std::nullopt;
}

std::optional<std::string> syncPath(const std::string& path) {
    if (isDirectory(path)) return std::nullopt;
    HANDLE h = CreateFileW(win::widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure("open", path);
    const bool synced = FlushFileBuffers(h);
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (!synced) return failure("sync", path, code);
    return std::nullopt;
}

std::optional<std::string> removeFile(const std::string& path) {
    if (DeleteFileW(win::widePath(path).c_str())) return std::nullopt;
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return std::nullopt;
    return failure("remove", path, code);
}

// A folder under the user's profile is the user's by its inherited rights.
std::optional<std::string> keepFolderToOwner(const std::string&) { return std::nullopt; }

std::optional<std::string> makeDirectory(const std::string& path) {
    if (CreateDirectoryW(win::widePath(path).c_str(), nullptr)) return std::nullopt;
    DWORD code = GetLastError();
    if (isDirectory(path)) return std::nullopt;
    return failure("mkdir", path, code);
}

bool isDirectory(const std::string& path) {
    DWORD attrs = GetFileAttributesW(win::widePath(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::expected<OutputFile, std::string> OutputFile::create(const std::string& path, const char* op) {
    HANDLE h = CreateFileW(win::widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(failure(op, path));
    return OutputFile(reinterpret_cast<std::intptr_t>(h), path);
}

std::expected<OutputFile, std::string> OutputFile::createNew(const std::string& path, bool& existed) {
    HANDLE h = CreateFileW(win::widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        existed = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        return std::unexpected(failure("open", path, code));
    }
    existed = false;
    return OutputFile(reinterpret_cast<std::intptr_t>(h), path);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<std::string> OutputFile::write(const char* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
        DWORD w = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data + done, chunk, &w, nullptr))
            return failure("write", path_);
        done += w;
    }
    return std::nullopt;
}

void OutputFile::startSync(std::uint64_t, std::uint64_t) {}

std::optional<std::string> OutputFile::sync() {
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) return failure("sync", path_);
    return std::nullopt;
}

std::optional<std::string> OutputFile::close() {
    if (handle_ == -1) return std::nullopt;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    handle_ = -1;
    if (!CloseHandle(h)) return failure("close", path_);
    return std::nullopt;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(win::widePath(path).c_str(), win::widen(mode).c_str());
}

int processId() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace qmk::platform
