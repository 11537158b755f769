/*
 * Carries out the file calls on POSIX descriptors and turns the errno of a failed call into the
 * returned error text. To replace a file without readers seeing half of it, write an OutputFile
 * beside it, sync and close that, then hand both paths to replaceFile. An OutputFile owns its
 * descriptor; -1 in handle_ marks one moved from or closed, and the destructor, assignment and
 * close() go by that mark.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fd_posix.h"
#include "platform/files.h"

namespace qmk::platform {

namespace {

// The default err is read from errno at each call, so the text must be built before close() or
// another call can change errno.
std::string errnoText(const std::string& op, const std::string& path, int err = errno) {
    return op + " " + path + ": " + std::strerror(err);
}

}  // namespace

namespace posix {

bool readToEnd(int fd, std::string& out) {
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace posix

ReadStatus readWholeFile(const std::string& path, std::string& out, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ReadStatus::Missing;
        error = errnoText("open", path);
        return ReadStatus::Failed;
    }
    struct stat st{};
    // The size is only a hint that saves regrowing: a file may report 0 or grow meanwhile, and the
    // loop reads to the end either way.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    if (!posix::readToEnd(fd, out)) {
        error = errnoText("read", path);
        ::close(fd);
        return ReadStatus::Failed;
    }
    ::close(fd);
    return ReadStatus::Ok;
}

std::optional<std::string> replaceFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errnoText("rename", from);
    // The rename lives in the folder: sync it too.
    const auto slash = to.find_last_of('/');
    // "data/a" gives "data", "/a" gives "/", and a bare "a" gives the current folder.
    const std::string dir = slash == std::string::npos ? std::string(".")
                            : slash == 0                ? std::string("/")
                                                        : to.substr(0, slash);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return std::nullopt;
}

std::optional<std::string> renameFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errnoText("rename", from);
    return std::nullopt;
}

std::optional<std::string> syncPath(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errnoText("open", path);
    const bool synced = ::fsync(fd) == 0;
    // Built before the close below, which could overwrite errno.
    const auto error = synced ? std::nullopt : std::optional(errnoText("sync", path));
    ::close(fd);
    return error;
}

std::optional<std::string> removeFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return errnoText("remove", path);
}

std::optional<std::string> keepFolderToOwner(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errnoText("stat", path, errno);
    // A folder already closed to others is left alone, so no chmod can fail on it.
    if ((st.st_mode & 077) == 0) return std::nullopt;
    // Mode 0750 becomes 0700; the mask also keeps the set-id and sticky bits.
    if (::chmod(path.c_str(), st.st_mode & 07700) != 0) return errnoText("chmod", path, errno);
    return std::nullopt;
}

std::optional<std::string> makeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return std::nullopt;
    // Saved because the stat in isDirectory may overwrite errno, and the error must tell why mkdir
    // failed.
    int err = errno;
    // EEXIST alone would not do, as a plain file may have the name; a link to a folder counts as
    // one, since stat follows it.
    if (isDirectory(path)) return std::nullopt;
    return errnoText("mkdir", path, err);
}

bool isDirectory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::expected<OutputFile, std::string> OutputFile::create(const std::string& path, const char* op) {
    // The mode counts only when the file is created; one already there is emptied but keeps its
    // permissions.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errnoText(op, path));
    return OutputFile(fd, path);
}

std::expected<OutputFile, std::string> OutputFile::createNew(const std::string& path, bool& existed) {
    // O_EXCL makes the check and the creation one step, so of two programs trying the same name
    // only one succeeds.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    existed = fd < 0 && errno == EEXIST;
    if (fd < 0) return std::unexpected(errnoText("open", path));
    return OutputFile(fd, path);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    // Without this test, assigning an object to itself would close its own file and lose the
    // handle.
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

OutputFile::~OutputFile() {
    // An error from this close is lost; a caller who needs to know calls close() first.
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::optional<std::string> OutputFile::write(const char* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(static_cast<int>(handle_), data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errnoText("write", path_);
        // A write may take fewer bytes than asked: 6 of 10 taken leaves done at 6, and the next
        // pass sends the other 4.
        done += static_cast<std::size_t>(w);
    }
    return std::nullopt;
}

std::optional<std::string> OutputFile::sync() {
    // The timestamps need not wait.
    if (::fdatasync(static_cast<int>(handle_)) != 0) return errnoText("sync", path_);
    return std::nullopt;
}

void OutputFile::startSync(std::uint64_t from, std::uint64_t n) {
#if defined(__linux__)
    // Only a head start: sync() reports what fails.
    (void)::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(from), static_cast<off_t>(n),
                            SYNC_FILE_RANGE_WRITE);
#else
    (void)from;
    (void)n;
#endif
}

std::optional<std::string> OutputFile::close() {
    if (handle_ < 0) return std::nullopt;
    int fd = static_cast<int>(handle_);
    // Cleared before the close, so even after a failure the destructor does not close the number
    // again, which may by then belong to another file. A second close() finds -1 and succeeds.
    handle_ = -1;
    if (::close(fd) != 0) return errnoText("close", path_);
    return std::nullopt;
}


std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int processId() { return static_cast<int>(::getpid()); }

}  // namespace qmk::platform
