/*
 * Maps files into memory with mmap, and reads them instead when a whole file cannot be mapped.
 * Both open and openRange first release what the target held, then go through openAndStat, and
 * close the descriptor before they return, since a mapping outlives it. The mapping's fields are
 * filled in only after mmap has succeeded, so a failed call leaves no mapping in the target.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fd_posix.h"
#include "platform/mapped_file.h"

namespace qmk::platform {

void MappedFile::unmap(char* data, std::size_t size) { ::munmap(data, size); }

namespace {

ReadStatus failedAt(const char* op, const std::string& path, std::string& error) {
    error = std::string(op) + " " + path + ": " + std::strerror(errno);
    return ReadStatus::Failed;
}

// The file open for reading, and what it is; on failure nothing is left open.
ReadStatus openAndStat(const std::string& path, int& fd, struct stat& st, std::string& error) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : failedAt("open", path, error);
    if (::fstat(fd, &st) != 0) {
        // The text is made before the close, which may change errno.
        ReadStatus s = failedAt("stat", path, error);
        ::close(fd);
        return s;
    }
    return ReadStatus::Ok;
}

}  // namespace

MappedFile::Status MappedFile::open(const std::string& path, std::size_t padding, MappedFile& out,
                                    std::string& error) {
    out.release();
    auto failed = [&](const char* op) { return failedAt(op, path, error); };
    struct stat st{};
    int fd = -1;
    if (Status s = openAndStat(path, fd, st, error); s != Status::Ok) return s;
    const auto size = static_cast<std::size_t>(st.st_size);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (S_ISREG(st.st_mode) && size > 0) {
        // Anonymous zero pages for the whole span, the file mapped over their
        // start: the padding past the file's last page reads as zeros.
        std::size_t span = (size + padding + page - 1) / page * page;
        // For 5000 bytes, 64 of padding and 4096-byte pages the span is 9159 / 4096 * 4096 = 8192.
        void* base = ::mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
            // MAP_FIXED replaces the first pages of the reservation in place; if that fails, the
            // whole span is given back and the file is read below.
            void* file = ::mmap(base, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0);
            if (file != MAP_FAILED) {
                ::close(fd);
                out.data_ = static_cast<char*>(base);
                out.size_ = size;
                out.capacity_ = span;
                out.mapped_ = span;
                return Status::Ok;
            }
            ::munmap(base, span);
        }
    }
    // Not a plain file, or it would not map: read it (a folder fails here).
    out.copy_.reserve(size + padding);
    if (!posix::readToEnd(fd, out.copy_)) {
        Status s = failed("read");
        ::close(fd);
        return s;
    }
    ::close(fd);
    out.useCopy(padding);
    return Status::Ok;
}

MappedFile::Status MappedFile::openRange(const std::string& path, std::uint64_t offset, std::uint64_t length,
                                         MappedFile& out, std::string& error) {
    out.release();
    auto failed = [&](const char* op) { return failedAt(op, path, error); };
    struct stat st{};
    int fd = -1;
    if (Status s = openAndStat(path, fd, st, error); s != Status::Ok) return s;
    // The offset is checked first, so the subtraction cannot wrap, as offset + length could for
    // huge values.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) < offset ||
        static_cast<std::uint64_t>(st.st_size) - offset < length) {
        ::close(fd);
        // failedAt takes its text from errno, so a value is set for it, after the close, which
        // could change it.
        errno = EINVAL;
        return failed("map");
    }
    // mmap refuses a length of zero; the released target already stands for an empty range.
    if (length == 0) {
        ::close(fd);
        return Status::Ok;
    }
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // mmap takes only offsets that are multiples of the page size: offset 10000 and length 500
    // start at 8192, with skip_ 1808 and span 2308, so capacity() gives 500.
    const std::uint64_t start = offset / page * page;
    const auto span = static_cast<std::size_t>(offset - start + length);
    // No MAP_POPULATE: a reader that stops early leaves the rest unread.
    void* base = ::mmap(nullptr, span, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
    if (base == MAP_FAILED) {
        Status s = failed("map");
        ::close(fd);
        return s;
    }
    ::close(fd);
    out.data_ = static_cast<char*>(base);
    out.skip_ = static_cast<std::size_t>(offset - start);
    out.size_ = static_cast<std::size_t>(length);
    out.capacity_ = span;
    out.mapped_ = span;
    return Status::Ok;
}

}  // namespace qmk::platform
