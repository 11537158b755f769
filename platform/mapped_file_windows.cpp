#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/mapped_file.h"

namespace qmk::platform {

// Read into memory: the file is not mapped here.

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this == &other) return *this;
    copy_ = std::move(other.copy_);
    data_ = copy_.data();
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
    return *this;
}

void MappedFile::release() {
    copy_.clear();
    data_ = nullptr;
    size_ = capacity_ = 0;
}

MappedFile::Status MappedFile::open(const std::string& path, std::size_t padding, MappedFile& out,
                                    std::string& error) {
    out.release();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Status::Missing;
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
