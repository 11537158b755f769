// Files attached to the main store's records: storing an upload in the
// attachments folder, linking it to a document, certificate or exit case
// (POST /api/attachment), and sending it back by its stored name
// (GET /api/attachment/<name>).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "records/save.h"
#include "records/store.h"

namespace qmk {

// An attachment's size limit: 26,214,400 bytes, that many included.
inline constexpr std::uint64_t kAttachmentMaxBytes = 25u << 20;
inline constexpr const char* kAttachmentTooLarge = "File is larger than the 25 MiB limit";
// The most an upload route's whole body needs: a file of the limit and the
// form around it. A body declared longer can be refused with
// kAttachmentTooLarge before it is read.
inline constexpr std::uint64_t kAttachmentBodyLimit = kAttachmentMaxBytes + (1u << 20);

// The attachments folder of a data folder: the main store's files, and
// those of the audit packs, party registers and certificate imports.
std::string attachmentsFolder(const std::string& dataDir);

struct StoredUpload {
    std::string storedName;  // "<nanoseconds>_<name>": what a record keeps
    std::string clientName;  // the name as the browser sent it
    std::string path;        // where the file is
};

// The name an upload is stored under: the upload time in nanoseconds since
// 1970, "_", and the client's name reduced to its last path element (split
// at "/" and "\") with "/", ":" and "\" replaced by "_", cut at a character
// boundary where the file system's name length needs it (the extension kept),
// and on Windows made one it can hold (platform::writableNameHere).
std::string storedUploadName(std::int64_t nanoseconds, std::string_view clientName);

// Streams the multipart part "file" of the request into `folder` under a
// stored name (storedUploadName) no earlier upload has. The file is
// readable by its owner only. Refusals carry their reply, and nothing stays
// on disk after one: 400 "Invalid file" (not a readable multipart form),
// 400 "Select a file" (no file part "file"), 400 kAttachmentTooLarge, 500 with
// the error's text. Takes no lock: call it before taking the store's.
std::expected<StoredUpload, SaveError> saveUpload(http::Request& req, const std::string& folder);

void handleAttachment(App& app, http::Request& req, http::Response& res, const User& user);
// Whether a record of a store apart from the main one, on a page the user
// may open, names the stored file.
using AttachmentOwners = std::function<bool(const User& user, std::string_view storedName)>;

// Whether a document, certificate, exit case or party that the user's pages
// show names the stored file. Takes the store's read lock.
bool mainRecordShowsAttachment(App& app, const User& user, std::string_view storedName);

// Sends a stored file to a caller whose pages show a record naming it
// (here or `elsewhere`); any other name gets the plain-text 404 of a missing
// file.
void handleAttachmentDownload(App& app, const AttachmentOwners& elsewhere, http::Request& req, http::Response& res,
                              const User& user);

}  // namespace qmk
