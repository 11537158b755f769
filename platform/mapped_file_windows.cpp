#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/mapped_file.h"

namespace qmk::platform {

// Not mapped here: the file is read into memory.

void MappedFile::unmap(char*, std::size_t) {}

MappedFile::Status MappedFile::open(const std::string& path, std::size_t padding, MappedFile& out,
                                    std::string& error) {
    out.release();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Status::Missing;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "read " + path + ": not a file";
        return Status::Failed;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "open " + path + ": cannot be opened";
        return Status::Failed;
    }
    out.copy_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "read " + path + ": cannot be read";
        return Status::Failed;
    }
    out.size_ = out.copy_.size();
    out.copy_.append(padding, '\0');
    out.data_ = out.copy_.data();
    out.capacity_ = out.copy_.size();
    return Status::Ok;
}

}  // namespace qmk::platform
