// A file's bytes in memory for reading, followed by zero bytes that a parser
// may read past the end: large store files are parsed where they lie instead
// of being copied into a buffer first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace qmk::platform {

class MappedFile {
public:
    using Status = ReadStatus;

    // `padding` zero bytes follow the file's bytes. On failure `error` says
    // why (the system's text, with the path).
    static Status open(const std::string& path, std::size_t padding, MappedFile& out, std::string& error);
    // `length` bytes of the file from `offset`, with no padding. Pages are
    // read as they are touched, so a large range costs memory only where a
    // reader looks (where ranges are not mapped, they are read whole). A file
    // shorter than the range fails.
    static Status openRange(const std::string& path, std::uint64_t offset, std::uint64_t length, MappedFile& out,
                            std::string& error);

    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() { release(); }

    std::string_view bytes() const { return {data_ + skip_, size_}; }
    // Readable bytes from the start: the file and its padding at least.
    std::size_t capacity() const { return capacity_ - skip_; }

private:
    void release();
    static void unmap(char* data, std::size_t size);
    // Serves the bytes read into `copy_`, with `padding` zeros after them.
    void useCopy(std::size_t padding);
    char* data_ = nullptr;  // the mapping's start
    std::size_t skip_ = 0;  // from data_ to the bytes: a range's offset within its first page
    std::size_t size_ = 0, capacity_ = 0, mapped_ = 0;
    std::string copy_;  // where the file could not be mapped
};

}  // namespace qmk::platform
