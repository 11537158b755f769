// Files from the data folder sent to the browser: attachments, registers,
// scans and every other file users uploaded.
//
// Uploaded files are outside input, so nothing about them is guessed from
// their bytes: the content type comes from one fixed table of types that
// cannot run script (PDF, PNG, JPEG, GIF, WebP, BMP, plain text, CSV, .doc,
// .docx, .xls, .xlsx; extensions in any letter case), and any other file is
// sent as application/octet-stream with Content-Disposition attachment (files
// of the table: inline, under their name). Every
// reply carries X-Content-Type-Options nosniff and Content-Security-Policy
// sandbox, so an uploaded .html or .svg can never run in the interface's
// origin. The file is streamed from disk (never read whole into memory)
// after the handler returns: call these without holding a store lock.
//
// Requests: a single byte range (206; a range past the end is 416, several
// ranges get the whole file), If-Modified-Since against Last-Modified (304)
// and If-Range by date.
#pragma once

#include <string>
#include <string_view>

#include "core/http.h"

namespace qmk {

struct FileSendOptions {
    // The name whose extension picks the content type and that a
    // Content-Disposition carries; empty: the file's own name.
    std::string name;
    // Whether Last-Modified is sent and If-Modified-Since honoured.
    bool lastModified = true;
    // When set, the Content-Disposition sent whatever the type, for a route
    // whose replies have a form of their own (made with `contentDisposition`).
    std::string disposition;
};

// Sends the regular file at `path`. False, with `res` untouched, when there
// is no regular file there or it cannot be opened: the caller answers.
bool sendFile(const http::Request& req, http::Response& res, const std::string& path,
              const FileSendOptions& options = {});

// Sends the file `name` of `folder`, taking only the name's last path element
// (split at "/" and "\"). An empty name, "." or ".." gets the plain-text 404;
// a name that is not a regular file in the folder, kStoredFileMissing.
inline constexpr std::string_view kStoredFileMissing =
    "The stored file is no longer in the data folder: it was moved or deleted outside Quillmark. A backup may still hold it.";
void sendFolderFile(const http::Request& req, http::Response& res, const std::string& folder, std::string_view name,
                    const FileSendOptions& options = {});

// The Content-Disposition of every download: `kind` ("attachment" or
// "inline"), an ASCII fallback filename="..." (each character beyond ASCII
// as "_", quotes and backslashes escaped) and, for a name beyond ASCII, the
// exact name as filename*=UTF-8''... (RFC 6266, RFC 5987), so a browser saves
// the file under its own name. Control characters are left out of both.
std::string contentDisposition(std::string_view kind, std::string_view name);

// The table's content type for a file name, or "" when it is not in the table.
std::string_view inertContentType(std::string_view name);

}  // namespace qmk
