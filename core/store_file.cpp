#include "core/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qmk {

namespace {

std::string errnoText(const std::string& op, const std::string& path) {
    return op + " " + path + ": " + std::strerror(errno);
}

}  // namespace

Result<void> writeFileDurably(const std::string& path, std::string_view bytes) {
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errnoText("open", tmp));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto err = errnoText("write", tmp);
            ::close(fd);
            return fail(err);
        }
        done += static_cast<std::size_t>(n);
    }
    // Data and the size that reads it back; the timestamps need not wait.
    if (::fdatasync(fd) != 0) {
        auto err = errnoText("sync", tmp);
        ::close(fd);
        return fail(err);
    }
    if (::close(fd) != 0) return fail(errnoText("close", tmp));
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errnoText("rename", tmp));
    std::string dir = std::filesystem::path(path).parent_path().string();
    if (dir.empty()) dir = ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

FileRead readWholeFile(const std::string& path, std::string& out, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return FileRead::Missing;
        error = errnoText("open", path);
        return FileRead::Failed;
    }
    struct stat st{};
    std::size_t got = 0;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        // Read in place, with room for the parser's look-ahead, so the text
        // is parsed where it is.
        auto size = static_cast<std::size_t>(st.st_size);
        out.reserve(size + json::kParsePadding);
        out.resize(size);
        while (got < size) {
            ssize_t n = ::read(fd, out.data() + got, size - got);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errnoText("read", path);
                ::close(fd);
                return FileRead::Failed;
            }
            got += static_cast<std::size_t>(n);
        }
        out.resize(got);
    }
    // Whatever the size said, read to the end.
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errnoText("read", path);
            ::close(fd);
            return FileRead::Failed;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return FileRead::Ok;
}

}  // namespace qmk
