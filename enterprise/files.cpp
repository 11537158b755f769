/*
 * Takes an uploaded file to disk, gives it its lasting name, reads its text and serves it again.
 * receive streams the file part into a temporary file while hashing it, and storeUploadedFile
 * checks it and renames it into place. Both share the Intake, whose destructor deletes a temporary
 * file that was never renamed, so a failure on the way leaves nothing behind. Text extraction
 * works on the stored path and goes by its extension.
 */
#include "enterprise/files.h"

#include <atomic>
#include <cstdio>
#include <optional>

#include "core/clock.h"
#include "core/file_send.h"
#include "core/sha256.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/mapped_file.h"
#include "platform/tools.h"
#include "readers/readers.h"

namespace qmk {

namespace {

// Lower case with the dot, as lowerExtension returns them. A type added here also needs a branch
// in extractTextAndConfidence, or its text stays empty and it goes to manual review.
constexpr std::string_view kAllowedExtensions[] = {".pdf", ".png", ".jpg", ".jpeg", ".docx", ".xlsx", ".csv", ".txt"};

// Atomic, so that uploads running at the same time draw different numbers for their temporary
// names.
std::atomic<std::uint64_t> intakeCounter{0};

bool allowedExtension(std::string_view ext) {
    for (std::string_view e : kAllowedExtensions)
        if (e == ext) return true;
    return false;
}

// "20260214_103005.042": the local time of storing, to the millisecond.
std::string storedTimePrefix(Clock::time_point t) {
    const LocalTime l = toLocal(t);
    // The remainder keeps the sign of the time: 5 ms before 1970 gives -5, which is turned into
    // 995 below.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d.%03d", l.year, l.month, l.day, l.hour, l.minute,
                  l.second, static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return buf;
}

}  // namespace

// The bytes of the file part on their way to disk.
struct EnterpriseUpload::Intake {
    std::string tmp;
    std::optional<platform::OutputFile> file;
    SHA256Stream hash;
    std::optional<std::string> error;

    // False reports failure to the form reader. The hash runs over the same pieces in the same
    // order as the file, so the digest needs no second read.
    bool write(const char* data, std::size_t n) {
        if (!file) return false;
        hash.update(data, n);
        if (auto err = file->write(data, n)) {
            error = std::move(err);
            return false;
        }
        return true;
    }
    bool close() {
        // No open file means either that the form had no such part, which is no failure here, or
        // that creating the file failed and left an error.
        if (!file) return !error;
        auto err = file->close();
        file.reset();
        // The first error is kept, as a failed write says more than the close after it. A false
        // result always comes with error set, and receive relies on that.
        if (err && !error) error = std::move(err);
        return !err && !error;
    }
    void discard() {
        // Let go of before the removal, since some platforms refuse to delete an open file.
        file.reset();
        if (!tmp.empty()) platform::removeFile(tmp);
        tmp.clear();
    }
    ~Intake() { discard(); }
};

std::expected<EnterpriseUpload, UploadError> EnterpriseUpload::receive(http::Request& req, const std::string& field,
                                                                      const std::string& folder,
                                                                      std::uint64_t limit) {
    auto intake = std::make_shared<Intake>();
    UploadOptions options;
    options.maxFileBytes = limit;
    options.fileSink = [&](const std::string& name, const std::string&) -> UploadOptions::PartWriter {
        if (name != field) return nullptr;
        // Process id and counter keep the names of concurrent uploads apart, as in
        // ".upload-4120-7". The file lies in the target folder, so the later rename does not cross
        // file systems.
        intake->tmp = folder + "/.upload-" + std::to_string(platform::processId()) + "-" + std::to_string(intakeCounter++);
        bool existed = false;
        if (auto file = platform::OutputFile::createNew(intake->tmp, existed)) {
            intake->file = std::move(*file);
        } else {
            intake->error = file.error();
            intake->tmp.clear();
        }
        // Returned even when the file could not be created: the first write then finds no file and
        // fails. The plain pointer is good because intake lives until receiveMultipart is done.
        return [i = intake.get()](const char* data, std::size_t n) { return i->write(data, n); };
    };
    auto form = receiveMultipart(req, options);
    // Closed before the form is checked, so that the file is shut on the failure paths too.
    const bool closed = intake->close();
    if (!form) {
        // The form reader knows only that a write failed; the intake holds the reason.
        if (form.error().kind == UploadFailure::WriteFailed && intake->error)
            return std::unexpected(UploadError{UploadFailure::WriteFailed, *intake->error});
        return std::unexpected(form.error());
    }
    if (!closed) return std::unexpected(UploadError{UploadFailure::WriteFailed, *intake->error});
    return EnterpriseUpload(std::move(*form), std::move(intake), field, folder);
}

EnterpriseUpload::EnterpriseUpload(MultipartForm form, std::shared_ptr<Intake> intake, std::string field,
                                   std::string folder)
    : form_(std::move(form)), intake_(std::move(intake)), field_(std::move(field)), folder_(std::move(folder)) {}

EnterpriseUpload::EnterpriseUpload(EnterpriseUpload&&) noexcept = default;
EnterpriseUpload::~EnterpriseUpload() = default;

void writeUploadRefused(http::Response& res, const UploadError& error) {
    // Only a storage failure shows its own message; every other kind gets the general one.
    http::writeError(res, 400, error.kind == UploadFailure::WriteFailed ? error.message : "Invalid upload");
}

std::string lowerExtension(std::string_view name) {
    const std::string base = lastPathElement(name);
    // Only the last dot counts: "a.tar.gz" gives ".gz", and a name without a dot gives an empty
    // extension.
    const auto dot = base.rfind('.');
    return dot == std::string::npos ? "" : toLowerUnicode(std::string_view(base).substr(dot));
}

Result<StoredEnterpriseFile> storeUploadedFile(EnterpriseUpload& upload) {
    // The checks run before the rename, so a refused file still has its temporary name and goes
    // away with the upload.
    const UploadedFile* part = upload.form_.file(upload.field_);
    if (!part) return fail("Select a file");
    StoredEnterpriseFile out;
    out.uploadedName = lastPathElement(part->fileName);
    const std::string ext = lowerExtension(out.uploadedName);
    if (!allowedExtension(ext)) return fail("unsupported file type: " + ext);
    if (part->truncated) return fail("file exceeds limit");
    EnterpriseUpload::Intake& intake = *upload.intake_;
    if (intake.tmp.empty()) return fail(intake.error.value_or("the file could not be stored"));
    out.size = part->size;
    out.sha256 = intake.hash.hexDigest();
    // Time, the first 12 hex digits of the hash and the lower-case extension. Nothing of the
    // user's file name but the allowed extension gets into the path.
    out.storedName = storedTimePrefix(now()) + "_" + out.sha256.substr(0, 12) + ext;
    out.path = upload.folder_ + "/" + out.storedName;
    if (auto err = platform::renameFile(intake.tmp, out.path)) return fail(*err);
    // The file now belongs to the store: with tmp empty the destructor removes nothing, and a
    // second call is refused.
    intake.tmp.clear();
    return out;
}

// Failure shows only as little or no text, which leads to manual review. The length is cut twice
// because U+FFFD takes three bytes and can replace a single bad one, so cleaning may push the text
// over the limit again.
ExtractedText extractTextAndConfidence(const std::string& path) {
    const std::string ext = lowerExtension(path);
    std::string raw, warning;
    // The file's bytes, none when it cannot be read.
    auto bytes = [&path](platform::MappedFile& file) {
        std::string error;
        return platform::MappedFile::open(path, 0, file, error) == platform::MappedFile::Status::Ok
                   ? file.bytes()
                   : std::string_view();
    };
    if (ext == ".pdf") {
        // Must outlive the call below, as bytes returns a view into the mapping.
        platform::MappedFile file;
        raw = extractPDFText(bytes(file));
    } else if (ext == ".docx" || ext == ".xlsx") {
        raw = extractOfficeText(path);
    } else if (ext == ".txt" || ext == ".csv") {
        platform::MappedFile file;
        raw = std::string(bytes(file));
    } else if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
        if (platform::ocrInstalled())
            raw = runSystemOCR(path);
        else
            warning = platform::ocrMissingForUser();
    }
    // Bytes that are not UTF-8 are kept as U+FFFD, as the store file will
    // hold them, so the patterns see the same text after a restart.
    ExtractedText out{std::string(cutUTF8(sanitizeUTF8(collapseSpace(raw, kEnterpriseTextBytes)), kEnterpriseTextBytes)), 0,
                      "Manual Review Required", std::move(warning)};
    // Counted in bytes after spaces are collapsed: 50 gives confidence 0 and manual review, 51
    // gives 70, and 501 gives 90.
    const std::size_t n = out.text.size();
    if (n > 50) out.status = "OCR/Text Extracted";
    out.confidence = n > 500 ? 90 : n > 50 ? 70 : 0;
    return out;
}

void serveEnterpriseFile(http::Response& res, const http::Request& req, const std::string& folder,
                         std::string_view storedName, const std::string& downloadName) {
    FileSendOptions options;
    // Without an original name the download carries the stored one.
    options.name = downloadName.empty() ? lastPathElement(storedName) : downloadName;
    options.lastModified = false;
    sendFolderFile(req, res, folder, storedName, options);
}

}  // namespace qmk
