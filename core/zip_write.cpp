/*
 * Builds a ZIP archive through libzip: create opens the handle, addBytes and addFile queue
 * entries, and finish makes zip_close read and compress them. The writer owns the handle until a
 * successful close, which frees it and leaves z_ null, so entries must be added before finish.
 * files_ remembers the index and path of disk files so that finish can drop vanished ones and
 * retry.
 */
#include "core/zip_write.h"
#include "platform/files.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qmk {

Result<ZipWriter> ZipWriter::create(const std::string& path) {
    int error = 0;
    zip* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) {
        // The error object owns the text zip_error_strerror returns, so the text is copied into a
        // string before zip_error_fini.
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        std::string text = std::string("create ") + path + ": " + zip_error_strerror(&e);
        zip_error_fini(&e);
        return fail(text);
    }
    return ZipWriter(z);
}

// The source gives up its handle, or both destructors would discard the same archive.
ZipWriter::ZipWriter(ZipWriter&& other) noexcept : z_(other.z_), files_(std::move(other.files_)) { other.z_ = nullptr; }

ZipWriter::~ZipWriter() {
    if (z_) zip_discard(z_);
}

// Takes the raw result of zip_file_add, where a negative index means failure.
Result<void> ZipWriter::added(std::int64_t index, const std::string& name) {
    if (index < 0) return fail("add " + name + ": " + zip_strerror(z_));
    if (zip_set_file_compression(z_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
        return fail("compress " + name + ": " + zip_strerror(z_));
    return {};
}

Result<void> ZipWriter::addBytes(const std::string& name, std::string_view bytes) {
    // The last argument of zip_source_buffer makes libzip release the copy with free, so it must
    // come from malloc. malloc(0) may return null, which would read as out of memory, hence one
    // byte for an empty entry.
    void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!copy) return fail("add " + name + ": out of memory");
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* src = zip_source_buffer(z_, copy, bytes.size(), 1);
    if (!src) {
        std::free(copy);
        return fail("add " + name + ": " + zip_strerror(z_));
    }
    zip_int64_t index = zip_file_add(z_, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    // The archive takes over the source only when the add succeeds; otherwise it is still ours to
    // free.
    if (index < 0) zip_source_free(src);
    return added(index, name);
}

Result<void> ZipWriter::addFile(const std::string& name, const std::string& path) {
    zip_source_t* src = zip_source_file(z_, path.c_str(), 0, -1);
    if (!src) return fail("add " + path + ": " + zip_strerror(z_));
    zip_int64_t index = zip_file_add(z_, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) zip_source_free(src);
    if (auto r = added(index, name); !r) return r;
    files_.emplace_back(index, path);
    return {};
}

Result<void> ZipWriter::finish(std::function<void(double)> progress) {
    if (progress) {
        auto heard = [](zip_t*, double done, void* state) { (*static_cast<std::function<void(double)>*>(state))(done); };
        zip_register_progress_callback_with_state(z_, 0.01, heard, nullptr, &progress);
    }
    for (int attempt = 0;; ++attempt) {
        if (zip_close(z_) == 0) {
            z_ = nullptr;
            return {};
        }
        // Taken before the deletes below, which can change the archive's last error.
        std::string text = std::string("write archive: ") + zip_strerror(z_);
        // A failed close leaves the archive as it was: drop the files that
        // went away since they were added and try once more.
        bool dropped = false;
        if (attempt == 0) {
            for (const auto& [index, path] : files_) {
                std::error_code ec;
                // A path whose check itself fails is not counted as gone, so its entry stays.
                if (!std::filesystem::exists(platform::fsPath(path), ec) && !ec) {
                    zip_delete(z_, static_cast<zip_uint64_t>(index));
                    dropped = true;
                }
            }
        }
        if (!dropped) {
            // The archive outlives `progress`.
            if (progress) zip_register_progress_callback_with_state(z_, 0, nullptr, nullptr, nullptr);
            return fail(text);
        }
    }
}

}  // namespace qmk
