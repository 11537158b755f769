/*
 * Reads a file, or a range of one, into copy_ and serves it from there through useCopy. mapped_
 * stays zero here, so release has nothing to unmap and an empty unmap is enough. Both functions
 * release the target first, so its old bytes are gone even when the call fails.
 */
#include "platform/mapped_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qmk::platform {

// Not mapped here: a mapping would keep the store file from being replaced
// while it is open, so the file is read into memory.

void MappedFile::unmap(char*, std::size_t) {}

MappedFile::Status MappedFile::open(const std::string& path, std::size_t padding, MappedFile& out,
                                    std::string& error) {
    out.release();
    if (Status s = readWholeFile(path, out.copy_, error); s != Status::Ok) return s;
    out.useCopy(padding);
    return Status::Ok;
}

MappedFile::Status MappedFile::openRange(const std::string& path, std::uint64_t offset, std::uint64_t length,
                                         MappedFile& out, std::string& error) {
    out.release();
    std::FILE* f = openFile(path, "rb");
    if (!f) {
        if (errno == ENOENT) return Status::Missing;
        error = "open " + path + ": " + std::strerror(errno);
        return Status::Failed;
    }
    bool ok = _fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0;
    if (ok) {
        out.copy_.resize(static_cast<std::size_t>(length));
        // A seek past the end can succeed, so a file that is too short shows only in this count.
        ok = std::fread(out.copy_.data(), 1, out.copy_.size(), f) == out.copy_.size();
    }
    std::fclose(f);
    if (!ok) {
        // Drops the partly filled buffer, so a failed call leaves no bytes behind.
        out.copy_.clear();
        error = "read " + path + ": the file is shorter than its range";
        return Status::Failed;
    }
    out.useCopy(0);
    return Status::Ok;
}

}  // namespace qmk::platform
