#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/mapped_file.h"

namespace qmk::platform {

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this == &other) return *this;
    release();
    copy_ = std::move(other.copy_);
    data_ = other.mapped_ ? other.data_ : copy_.data();
    size_ = other.size_;
    capacity_ = other.capacity_;
    mapped_ = other.mapped_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = other.mapped_ = 0;
    return *this;
}

void MappedFile::release() {
    if (mapped_) unmap(data_, mapped_);
    data_ = nullptr;
    size_ = capacity_ = mapped_ = 0;
    copy_.clear();
}

MappedFile::Status MappedFile::readCopy(const std::string& path, std::size_t padding, MappedFile& out,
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
