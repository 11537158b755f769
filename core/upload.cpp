#include "core/upload.h"

#include <atomic>
#include <filesystem>
#include <utility>

#include "platform/files.h"

namespace qmk {

namespace {
std::atomic<std::uint64_t> spoolCounter{0};

std::string spoolPath(const std::string& folder) {
    return folder + "/upload-" + std::to_string(platform::processId()) + "-" + std::to_string(spoolCounter.fetch_add(1));
}
}  // namespace

std::expected<MultipartForm, UploadError> receiveMultipart(http::Request& req, const UploadOptions& options) {
    if (!req.isMultipart()) return std::unexpected(UploadError{UploadFailure::NotMultipart, "request is not a multipart form"});
    const std::uint64_t bodyLimit = options.maxFileBytes + options.formRoomBytes;
    const UploadError tooLarge{UploadFailure::TooLarge, "multipart: body is larger than the upload limit"};
    if (auto declared = req.declaredLength(); declared && *declared > bodyLimit) {
        req.refuseBody();
        return std::unexpected(tooLarge);
    }
    // Counted as the bytes come, as a chunked body says nothing before.
    std::uint64_t received = 0;
    std::size_t parts = 0, valueBytes = 0;
    MultipartForm form;
    UploadedFile* currentFile = nullptr;
    std::string* currentValue = nullptr;
    std::string discard;
    std::optional<platform::OutputFile> file;
    UploadOptions::PartWriter writer;
    std::optional<UploadError> failure;

    auto closeFile = [&] {
        if (file) {
            if (auto err = file->close(); err && !failure) failure = UploadError{UploadFailure::WriteFailed, *err};
            file.reset();
        }
    };

    bool ok = req.readMultipart(
        [&](const httplib::MultipartFormData& part) {
            closeFile();
            writer = nullptr;
            currentFile = nullptr;
            currentValue = nullptr;
            if (++parts > options.maxParts) {
                failure = UploadError{UploadFailure::FormTooLarge, "multipart: the form has too many parts"};
                return false;
            }
            if (part.filename.empty()) {
                // A repeated text field keeps its first value.
                auto [it, fresh] = form.values.try_emplace(part.name);
                currentValue = fresh ? &it->second : &discard;
                discard.clear();
                return true;
            }
            auto [it, fresh] = form.files.try_emplace(part.name);
            if (!fresh) return true;  // a second part of the same name is ignored
            currentFile = &it->second;
            currentFile->fileName = part.filename;
            currentFile->contentType = part.content_type;
            if (options.fileSink) {
                writer = options.fileSink(part.name, part.filename);
            } else if (options.spoolDir) {
                currentFile->path = spoolPath(*options.spoolDir);
                auto created = platform::OutputFile::create(currentFile->path);
                if (!created) {
                    failure = UploadError{UploadFailure::WriteFailed, created.error()};
                    return false;
                }
                file = std::move(*created);
            }
            return true;
        },
        [&](const char* data, std::size_t n) {
            received += n;
            if (received > bodyLimit) {
                failure = tooLarge;
                return false;
            }
            if (currentValue) {
                valueBytes += n;
                if (valueBytes > options.maxValueBytes) {
                    failure = UploadError{UploadFailure::FormTooLarge, "multipart: the text fields are too long"};
                    return false;
                }
                currentValue->append(data, n);
                return true;
            }
            if (!currentFile) return true;  // ignored part
            std::uint64_t room = options.maxFileBytes - std::min<std::uint64_t>(options.maxFileBytes, currentFile->size);
            std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(room, n));
            if (keep < n) currentFile->truncated = true;
            if (options.fileSink) {
                if (writer && keep > 0 && !writer(data, keep)) {
                    failure = UploadError{UploadFailure::WriteFailed, "upload: the file could not be stored"};
                    return false;
                }
            } else if (file) {
                if (auto err = file->write(data, keep)) {
                    failure = UploadError{UploadFailure::WriteFailed, *err};
                    return false;
                }
            } else {
                currentFile->data.append(data, keep);
            }
            currentFile->size += keep;
            // Past the limit nothing more is needed of this request.
            return !currentFile->truncated;
        });
    closeFile();
    bool anyTruncated = false;
    for (const auto& [name, f] : form.files) anyTruncated |= f.truncated;
    if (!failure && !ok && !anyTruncated) failure = UploadError{UploadFailure::ReadFailed, "multipart: read failed"};
    if (failure) {
        // The caller never learns these names: a failed read leaves no file behind.
        removeSpooled(form);
        return std::unexpected(*failure);
    }
    return form;
}

void removeSpooled(const MultipartForm& form) {
    std::error_code ec;
    for (const auto& [name, f] : form.files)
        if (!f.path.empty()) std::filesystem::remove(platform::fsPath(f.path), ec);
}

TempFileMaker spoolTempFile(std::string folder) {
    return [folder = std::move(folder)]() -> std::expected<CreatedFile, std::string> {
        std::string path = spoolPath(folder);
        auto file = platform::OutputFile::create(path);
        if (!file) return std::unexpected(file.error());
        return CreatedFile{std::move(path), std::move(*file)};
    };
}

TempFileMaker numberedTempFile(std::string folder, std::string prefix, std::int64_t first, std::string suffix) {
    return [folder = std::move(folder), prefix = std::move(prefix), first,
            suffix = std::move(suffix)]() -> std::expected<CreatedFile, std::string> {
        for (std::int64_t n = first;; ++n) {
            std::string path = folder + "/" + prefix + std::to_string(n) + suffix;
            bool existed = false;
            auto file = platform::OutputFile::createNew(path, existed);
            if (file) return CreatedFile{std::move(path), std::move(*file)};
            if (!existed) return std::unexpected(file.error());
        }
    };
}

TempUpload::TempUpload(TempUpload&& o) noexcept
    : fileName(std::move(o.fileName)), size(o.size), truncated(o.truncated), fields(std::move(o.fields)),
      path_(std::exchange(o.path_, std::string())) {}

TempUpload& TempUpload::operator=(TempUpload&& o) noexcept {
    if (this != &o) {
        remove();
        fileName = std::move(o.fileName);
        size = o.size;
        truncated = o.truncated;
        fields = std::move(o.fields);
        path_ = std::exchange(o.path_, std::string());
    }
    return *this;
}

TempUpload::~TempUpload() { remove(); }

void TempUpload::remove() {
    if (!path_.empty()) platform::removeFile(path_);
    path_.clear();
}

std::optional<std::string> TempUpload::moveTo(const std::string& target) {
    std::error_code ec;
    std::filesystem::rename(platform::fsPath(path_), platform::fsPath(target), ec);
    if (ec) return "rename " + target + ": " + ec.message();
    path_ = target;
    return std::nullopt;
}

std::expected<TempUpload, UploadError> receiveToTempFile(http::Request& req, std::uint64_t maxFileBytes,
                                                         const TempFileMaker& create) {
    TempUpload out;
    std::optional<platform::OutputFile> file;
    std::optional<UploadError> copyFailure;
    UploadOptions options;
    options.maxFileBytes = maxFileBytes;
    options.fileSink = [&](const std::string& field, const std::string&) -> UploadOptions::PartWriter {
        if (field != "file") return nullptr;
        auto made = create();
        if (!made) {
            copyFailure = UploadError{UploadFailure::CreateFailed, made.error()};
            return [](const char*, std::size_t) { return false; };
        }
        out = TempUpload(std::move(made->path));
        file = std::move(made->file);
        return [&](const char* data, std::size_t n) {
            if (auto err = file->write(data, n)) {
                copyFailure = UploadError{UploadFailure::WriteFailed, *err};
                return false;
            }
            return true;
        };
    };
    auto form = receiveMultipart(req, options);
    if (file) {
        auto closed = file->close();
        file.reset();
        if (closed && !copyFailure) copyFailure = UploadError{UploadFailure::WriteFailed, *closed};
    }
    if (copyFailure) return std::unexpected(*copyFailure);
    if (!form) return std::unexpected(form.error());
    const UploadedFile* part = form->file("file");
    if (!part) return std::unexpected(UploadError{UploadFailure::NoFile, "upload: no file part \"file\""});
    out.fileName = part->fileName;
    out.size = part->size;
    out.truncated = part->truncated;
    form->files.clear();
    out.fields = std::move(*form);
    return out;
}

}  // namespace qmk
