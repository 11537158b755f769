// Files by path. Paths are UTF-8 text throughout the program; on Windows
// these calls take the wide-character forms, so non-ASCII and long names
// work whatever the system's code page. Errors read "<op> <path>: <reason>".
#pragma once
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qmk::platform {

// Whether files carry POSIX permission bits (Windows keeps access lists).
#ifdef _WIN32
inline constexpr bool kFileModes = false;
#else
inline constexpr bool kFileModes = true;
#endif

enum class ReadStatus { Ok, Missing, Failed };

// The whole file into `out`; Missing when it does not exist (then `error`
// is left alone).
ReadStatus readWholeFile(const std::string& path, std::string& out, std::string& error);

// Renames `from` over `to` (an existing `to` is replaced in one step) and
// makes the rename itself durable before returning.
std::optional<std::string> replaceFile(const std::string& from, const std::string& to);

// Renames `from` to `to`, replacing a file of that name, without the
// syncs of replaceFile.
std::optional<std::string> renameFile(const std::string& from, const std::string& to);

// Puts what is written to a file already on the disk; for a folder, the
// names made or moved in it (where the system keeps folders apart; a
// no-op on Windows, whose renames in replaceFile are flushed by handle).
std::optional<std::string> syncPath(const std::string& path);

// Removes a file; success when there is none.
std::optional<std::string> removeFile(const std::string& path);

// Creates one folder, for its owner alone (mode 0700 where the system keeps
// modes) as the files in it are; success when a folder is already there.
std::optional<std::string> makeDirectory(const std::string& path);
// Takes the group's and others' permission bits off a folder (where the
// system keeps modes; elsewhere nothing happens); the owner's stay.
std::optional<std::string> keepFolderToOwner(const std::string& path);

bool isDirectory(const std::string& path);

// A file written piece by piece (uploads spooled to disk, store saves),
// readable by its owner only where files keep modes.
class OutputFile {
public:
    // Creates or truncates the file; `op` begins the error ("create <path>:").
    static std::expected<OutputFile, std::string> create(const std::string& path, const char* op = "create");
    // Only when no file of that name is there; `existed` tells that case
    // from other failures.
    static std::expected<OutputFile, std::string> createNew(const std::string& path, bool& existed);
    OutputFile(OutputFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
        other.handle_ = -1;
    }
    OutputFile& operator=(OutputFile&& other) noexcept;
    ~OutputFile();
    std::optional<std::string> write(const char* data, std::size_t n);
    // The data and the size that reads it back on the disk before returning.
    std::optional<std::string> sync();
    // Sets the disk to writing bytes [from, from + n) already written, not
    // waiting for it (where the system offers that): sync() then has less
    // left to wait for.
    void startSync(std::uint64_t from, std::uint64_t n);
    std::optional<std::string> close();

private:
    OutputFile(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    std::intptr_t handle_ = -1;
    std::string path_;
};

// std::filesystem paths to and from UTF-8 text (on Windows the standard
// library would read narrow text in the ANSI code page).
std::filesystem::path fsPath(std::string_view utf8);
std::string utf8Path(const std::filesystem::path& p);

// fopen by a UTF-8 path (_wfopen on Windows); errno says why on failure.
std::FILE* openFile(const std::string& path, const char* mode);

int processId();

// A new empty folder under the system's temporary folder, named from the
// prefix and random characters.
std::expected<std::string, std::string> makeTempDirectory(std::string_view prefix);

}  // namespace qmk::platform
