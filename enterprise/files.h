// The registers' stored files (purchase bills, document versions, letter
// scans): an upload streamed into the register's folder under a name made
// of its time and content hash, the text read from it, and the way it is
// sent back.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/http.h"
#include "core/json.h"
#include "core/upload.h"

namespace qmk {

inline constexpr std::uint64_t kEnterpriseUploadLimit = 100u << 20;  // that many bytes included
inline constexpr std::size_t kEnterpriseTextBytes = 100000;

struct StoredEnterpriseFile {
    std::string storedName;    // what a record keeps in `attachment`
    std::string uploadedName;  // the last path element of the name the browser sent
    std::string path;          // the stored file's full path
    std::uint64_t size = 0;
    std::string sha256;        // lower-case hex
};

// A multipart form whose file part `field` went, hashed on the way, into a
// temporary file in the register's folder; the other fields are at hand
// before anything is stored. Whatever was not stored is removed with the
// object.
class EnterpriseUpload {
public:
    static std::expected<EnterpriseUpload, UploadError> receive(http::Request& req, const std::string& field,
                                                                const std::string& folder, std::uint64_t limit);
    EnterpriseUpload(EnterpriseUpload&&) noexcept;
    EnterpriseUpload& operator=(EnterpriseUpload&&) = delete;
    ~EnterpriseUpload();

    const MultipartForm& form() const { return form_; }

    struct Intake;

private:
    EnterpriseUpload(MultipartForm form, std::shared_ptr<Intake> intake, std::string field, std::string folder);
    friend Result<StoredEnterpriseFile> storeUploadedFile(EnterpriseUpload& upload);

    MultipartForm form_;
    std::shared_ptr<Intake> intake_;
    std::string field_, folder_;
};

// Keeps the file part under its stored name: the local time as
// YYYYMMDD_HHMMSS.mmm, "_", the first twelve hex digits of its SHA-256 and
// its extension in lower case (a file of that name, which holds the same
// bytes, is replaced). Refused: no file part, an extension other than .pdf,
// .png, .jpg, .jpeg, .docx, .xlsx, .csv or .txt ("unsupported file type: "
// and the extension), more bytes than the limit ("file exceeds limit").
Result<StoredEnterpriseFile> storeUploadedFile(EnterpriseUpload& upload);

// The 400 answer to an upload that did not arrive: a failed write gives its
// own text, anything the sender got wrong "Invalid upload".
void writeUploadRefused(http::Response& res, const UploadError& error);

// The lower-cased extension of a name's last element, from its last ".";
// "" without one.
std::string lowerExtension(std::string_view name);

struct ExtractedText {
    std::string text;         // white space collapsed, at most kEnterpriseTextBytes
    std::int64_t confidence;  // 90, 70 or 0
    std::string status;       // "OCR/Text Extracted" or "Manual Review Required"
    std::string warning;      // for the user when the file could not be read at all (no OCR program); else ""
};

// An upload's reply: the record as stored, and the reading's warning beside
// its fields while there is one. The warning is never stored: it holds for
// this computer at this moment.
template <class T>
struct ReadReply {
    const T& record;
    std::string warning;
};

template <class V, class T>
void describe(V& v, const ReadReply<T>& r) {
    describe(v, r.record);
    v("warning", r.warning, json::OmitEmpty);
}

// The text of a stored file by its extension: PDF strings, Office text,
// the file itself for .txt and .csv, tesseract for images. Reading never
// fails: what cannot be read gives empty text and confidence 0, and an
// image read without tesseract installed says so in `warning`.
ExtractedText extractTextAndConfidence(const std::string& path);

// Sends a stored file inline under its download name (quoted with
// backslash escapes), its type from the fixed table of inert types, no
// modification time; the plain-text 404 when the file is not there. The
// bytes go out after the handler returns: call it without a store lock.
void serveEnterpriseFile(http::Response& res, const http::Request& req, const std::string& folder,
                         std::string_view storedName, const std::string& downloadName);

}  // namespace qmk
