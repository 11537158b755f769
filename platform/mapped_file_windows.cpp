#include "platform/mapped_file.h"

namespace qmk::platform {

// Not mapped here: the file is read into memory.

void MappedFile::unmap(char*, std::size_t) {}

MappedFile::Status MappedFile::open(const std::string& path, std::size_t padding, MappedFile& out,
                                    std::string& error) {
    return readCopy(path, padding, out, error);
}

}  // namespace qmk::platform
