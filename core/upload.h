// Multipart uploads, streamed: file parts go to memory or straight to a
// file, never more than the route's limit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/http.h"
#include "platform/files.h"
#include "platform/mapped_file.h"

namespace qmk {

struct UploadedFile {
    std::string fileName;     // as the browser sent it; reduce with lastPathElement before use
    std::string contentType;
    std::string data;         // the bytes, when kept in memory
    std::string path;         // the file the bytes are in, when on disk
    std::uint64_t size = 0;   // bytes received (kept)
    bool truncated = false;   // the part was longer than the limit and was cut there
    std::uint64_t offset = 0; // where in the file at `path` they begin
    // The file at `path` is the request's own body, which the connection
    // layer removes: the part is read in place and never moved or removed.
    bool inBody = false;
};

struct MultipartForm {
    std::map<std::string, std::string> values;     // text fields (first value of each name)
    std::map<std::string, UploadedFile> files;     // file parts (first part of each name)

    std::string value(const std::string& name) const {
        auto it = values.find(name);
        return it == values.end() ? "" : it->second;
    }
    const UploadedFile* file(const std::string& name) const {
        auto it = files.find(name);
        return it == files.end() ? nullptr : &it->second;
    }
};

struct UploadOptions {
    std::uint64_t maxFileBytes = 32u << 20;   // per file part; the rest is cut
    // The body may be maxFileBytes and this much more: a longer one is
    // refused (TooLarge) unread when it says so, else as soon as its parts'
    // bytes pass it. The room is for the text fields and the part headers,
    // so a file one byte over its limit is still read and cut.
    std::uint64_t formRoomBytes = http::kFormRoomBytes;
    // Past either the form is refused (FormTooLarge): text fields are held
    // in memory, and every part costs a little.
    std::size_t maxValueBytes = 1u << 20;     // all text fields together
    std::size_t maxParts = 64;
    // When set, file parts stay on disk instead of memory: where the body
    // already lies in a file (an upload route's), each part is its range
    // there (inBody); otherwise it is written to this folder (under temporary
    // names "upload-<n>", owner-only) and the caller moves or removes it.
    // When the form fails, those are removed already.
    std::optional<std::string> spoolDir;
    // When set, each file part's bytes go to the writer this gives for the
    // part (field name, file name as sent) instead of memory or spoolDir; an
    // empty writer drops them. A writer that returns false ends the read as
    // a write failure.
    using PartWriter = std::function<bool(const char*, std::size_t)>;
    std::function<PartWriter(const std::string& field, const std::string& fileName)> fileSink;
};

// CreateFailed and NoFile come from receiveToTempFile only.
enum class UploadFailure { NotMultipart, TooLarge, FormTooLarge, ReadFailed, WriteFailed, CreateFailed, NoFile };

struct UploadError {
    UploadFailure kind;
    std::string message;
};

std::expected<MultipartForm, UploadError> receiveMultipart(http::Request& req, const UploadOptions& options);

// Removes the files the form's parts were spooled to (those not moved away);
// parts read in place in the body are left to the connection layer.
void removeSpooled(const MultipartForm& form);
// Calls removeSpooled when it goes, however the handler ends.
struct SpooledGuard {
    const MultipartForm* form;
    ~SpooledGuard() {
        if (form) removeSpooled(*form);
    }
};

// The bytes of a file part kept on disk, mapped where they lie: a reader
// that stops early costs no more memory than what it looked at.
std::optional<std::string> mapPart(const UploadedFile& part, platform::MappedFile& out);
// Puts a file part kept on disk at `target` (replacing a file there): a
// range of the body is copied, in one pass, and a failed copy leaves no
// target; a spooled file is renamed, and on failure stays where it was.
std::optional<std::string> placePart(const UploadedFile& part, const std::string& target);

// ---- one uploaded file, where it lies or in a temporary file of its own (the pack imports, the restore)

struct CreatedFile {
    std::string path;
    platform::OutputFile file;
};
using TempFileMaker = std::function<std::expected<CreatedFile, std::string>()>;

// "<folder>/upload-<pid>-<n>", created or truncated: spoolDir's names.
TempFileMaker spoolTempFile(std::string folder);
// "<folder>/<prefix><n><suffix>", created new, n counting up from `first`
// past names already taken, so two uploads never share one file.
TempFileMaker numberedTempFile(std::string folder, std::string prefix, std::int64_t first, std::string suffix);

// The uploaded file's bytes: `size` bytes from offset() of the file at
// path(). Either a range of the request's own body, which the connection
// layer removes, or a file of its own, removed when this goes, however the
// request ends.
class TempUpload {
public:
    TempUpload() = default;
    explicit TempUpload(std::string path) : path_(std::move(path)) {}
    // `size` bytes of the body file at `path` from `offset`, never removed here.
    static TempUpload inBody(std::string path, std::uint64_t offset);
    TempUpload(TempUpload&& o) noexcept;
    TempUpload& operator=(TempUpload&& o) noexcept;
    ~TempUpload();

    const std::string& path() const { return path_; }
    std::uint64_t offset() const { return offset_; }
    bool isInBody() const { return inBody_; }

    std::string fileName;    // as the browser sent it
    std::uint64_t size = 0;  // bytes kept
    bool truncated = false;  // the part went on past maxFileBytes
    MultipartForm fields;    // the text fields; no file parts

private:
    void remove();
    std::string path_;
    std::uint64_t offset_ = 0;
    bool inBody_ = false;
};

// The file part "file", keeping at most maxFileBytes of it; other file parts
// are dropped. A body the connection layer holds in a file is read there and
// the part is its range, so nothing is written; otherwise the part is
// streamed into the file `create` makes when the part begins. A failure
// leaves no file: CreateFailed and WriteFailed (a write or the close) carry
// the file's own error text and come first; then the form's own failures;
// then NoFile when there is no part "file".
std::expected<TempUpload, UploadError> receiveToTempFile(http::Request& req, std::uint64_t maxFileBytes,
                                                         const TempFileMaker& create);

}  // namespace qmk
