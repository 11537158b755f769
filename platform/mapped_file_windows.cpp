#include "platform/mapped_file.h"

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

}  // namespace qmk::platform
