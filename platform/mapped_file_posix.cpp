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

MappedFile::Status MappedFile::open(const std::string& path, std::size_t padding, MappedFile& out,
                                    std::string& error) {
    out.release();
    auto failed = [&](const char* op) {
        error = std::string(op) + " " + path + ": " + std::strerror(errno);
        return Status::Failed;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Status::Missing : failed("open");
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        Status s = failed("stat");
        ::close(fd);
        return s;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (S_ISREG(st.st_mode) && size > 0) {
        // Anonymous zero pages for the whole span, the file mapped over their
        // start: the padding past the file's last page reads as zeros.
        std::size_t span = (size + padding + page - 1) / page * page;
        void* base = ::mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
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

}  // namespace qmk::platform
