// Writing ZIP archives (Deflate) whose entries come from memory or are
// streamed from files on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

struct zip;

namespace qmk {

class ZipWriter {
public:
    // Creates (or truncates) the archive file.
    static Result<ZipWriter> create(const std::string& path);
    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) = delete;
    ~ZipWriter();  // an unfinished archive is discarded

    // The bytes are copied; the entry is compressed when the archive is
    // finished.
    Result<void> addBytes(const std::string& name, std::string_view bytes);
    // The file is read when the archive is finished, never held whole in
    // memory.
    Result<void> addFile(const std::string& name, const std::string& path);
    // Writes everything out and closes the file. A file added by path that
    // is gone by then is left out; one that cannot be read fails the archive.
    // `progress` hears the share written so far, 0 to 1.
    Result<void> finish(std::function<void(double)> progress = {});

private:
    explicit ZipWriter(zip* z) : z_(z) {}
    Result<void> added(std::int64_t index, const std::string& name);
    zip* z_ = nullptr;
    std::vector<std::pair<std::int64_t, std::string>> files_;
};

}  // namespace qmk
