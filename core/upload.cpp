#include "core/upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace qmk {

namespace {
std::atomic<std::uint64_t> spoolCounter{0};
}

std::expected<MultipartForm, UploadError> receiveMultipart(http::Request& req, const UploadOptions& options) {
    if (!req.isMultipart()) return std::unexpected(UploadError{UploadFailure::NotMultipart, "request is not a multipart form"});
    if (auto declared = req.declaredLength(); declared && *declared > options.maxFileBytes + options.formRoomBytes) {
        req.refuseBody();
        return std::unexpected(UploadError{UploadFailure::TooLarge, "multipart: body is larger than the upload limit"});
    }
    MultipartForm form;
    UploadedFile* currentFile = nullptr;
    std::string* currentValue = nullptr;
    std::string discard;
    int fd = -1;
    UploadOptions::PartWriter writer;
    std::optional<UploadError> failure;

    auto closeFile = [&] {
        if (fd >= 0) {
            if (::close(fd) != 0 && !failure)
                failure = UploadError{UploadFailure::WriteFailed, std::string("close upload: ") + std::strerror(errno)};
            fd = -1;
        }
    };

    bool ok = req.readMultipart(
        [&](const httplib::MultipartFormData& part) {
            closeFile();
            writer = nullptr;
            currentFile = nullptr;
            currentValue = nullptr;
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
                currentFile->path = *options.spoolDir + "/upload-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(spoolCounter.fetch_add(1));
                fd = ::open(currentFile->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0) {
                    failure = UploadError{UploadFailure::WriteFailed,
                                          "create " + currentFile->path + ": " + std::strerror(errno)};
                    return false;
                }
            }
            return true;
        },
        [&](const char* data, std::size_t n) {
            if (currentValue) {
                std::size_t room = options.maxValueBytes - std::min(options.maxValueBytes, currentValue->size());
                currentValue->append(data, std::min(room, n));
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
            } else if (fd >= 0) {
                std::size_t done = 0;
                while (done < keep) {
                    ssize_t w = ::write(fd, data + done, keep - done);
                    if (w < 0 && errno == EINTR) continue;
                    if (w < 0) {
                        failure = UploadError{UploadFailure::WriteFailed,
                                              "write " + currentFile->path + ": " + std::strerror(errno)};
                        return false;
                    }
                    done += static_cast<std::size_t>(w);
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
        for (const auto& [name, f] : form.files)
            if (!f.path.empty()) ::unlink(f.path.c_str());
        return std::unexpected(*failure);
    }
    return form;
}

void removeSpooled(const MultipartForm& form) {
    for (const auto& [name, f] : form.files)
        if (!f.path.empty()) ::unlink(f.path.c_str());
}

}  // namespace qmk
