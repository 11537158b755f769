/*
 * Hands a file's bytes from one object to another and frees them; a nonzero mapped_ means that
 * data_ must be unmapped, zero that any bytes are in copy_.
 */
#include "platform/mapped_file.h"

namespace qmk::platform {

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this == &other) return *this;
    release();
    copy_ = std::move(other.copy_);
    // Moving a short string can change its characters' address, so the pointer is taken anew.
    data_ = other.mapped_ ? other.data_ : copy_.data();
    skip_ = other.skip_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    mapped_ = other.mapped_;
    other.data_ = nullptr;
    other.skip_ = other.size_ = other.capacity_ = other.mapped_ = 0;
    return *this;
}

void MappedFile::release() {
    if (mapped_) unmap(data_, mapped_);
    data_ = nullptr;
    skip_ = size_ = capacity_ = mapped_ = 0;
    copy_.clear();
}

void MappedFile::useCopy(std::size_t padding) {
    size_ = copy_.size();
    copy_.append(padding, '\0');
    data_ = copy_.data();
    capacity_ = copy_.size();
}

}  // namespace qmk::platform
