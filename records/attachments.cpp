#include "records/attachments.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "core/access.h"
#include "core/clock.h"
#include "core/file_send.h"
#include "core/text.h"
#include "core/upload.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "records/access.h"

namespace qmk {

namespace fs = std::filesystem;

namespace {

// An extension longer than this is not worth keeping whole in a cut name.
constexpr std::size_t kMaxKeptExtension = 32;

// Calls `use` with the list of the module's records and their file field;
// false, without calling it, for a module whose records keep no file.
template <class S, class F>
bool withFileField(S& s, std::string_view module, F use) {
    if (module == "documents") return use(s.documents, &Document::attachment);
    if (module == "certificates") return use(s.certificates, &Certificate::attachment);
    if (module == "employee-exits") return use(s.employeeExits, &EmployeeExit::resignationAttachment);
    if (module == "parties") return use(s.parties, &Party::bankProof);
    return false;
}

constexpr std::string_view kModulesWithFiles[] = {"documents", "certificates", "employee-exits", "parties"};

// Sets the module's file field on every record with the id; false when none
// has it or the module has no files.
bool linkLocked(Store& s, std::string_view module, std::int64_t id, const std::string& name) {
    return withFileField(s, module, [&](auto& list, auto field) {
        bool changed = false;
        if (id == 0) return false;
        for (auto& r : list)
            if (r.id == id) r.*field = name, changed = true;
        return changed;
    });
}

struct UploadReply {
    std::string filename;
    bool ok = true;
};

template <class V>
void describe(V& v, json::RecordOf<UploadReply> auto& r) {
    v("filename", r.filename);
    v("ok", r.ok);
}

}  // namespace

std::string attachmentsFolder(const std::string& dataDir) { return dataDir + "/attachments"; }

std::string storedUploadName(std::int64_t nanoseconds, std::string_view clientName) {
    std::string base = sanitizeUTF8(lastPathElement(clientName));
    for (char& c : base)
        if (c == '/' || c == ':' || c == '\\' || c == '\0') c = '_';
    const std::string prefix = std::to_string(nanoseconds) + "_";
    const std::size_t room = platform::kMaxFileNameLength - prefix.size();
    if (base.size() > room) {
        const auto dot = base.rfind('.');
        const std::size_t ext = dot == std::string::npos ? 0 : base.size() - dot;
        if (dot != std::string::npos && dot > 0 && ext <= kMaxKeptExtension)
            base = std::string(cutUTF8(std::string_view(base).substr(0, dot), room - ext)) + base.substr(dot);
        else
            base = std::string(cutUTF8(base, room));
    }
    // What Windows refuses (? " | < > *, a trailing dot) turns to "_" there,
    // as the vault's names do; the prefix keeps a device name from forming.
    return platform::writableNameHere(prefix + base);
}

std::expected<StoredUpload, SaveError> saveUpload(http::Request& req, const std::string& folder) {
    UploadOptions options;
    options.maxFileBytes = kAttachmentMaxBytes;
    options.spoolDir = folder;
    auto form = receiveMultipart(req, options);
    if (!form) {
        if (form.error().kind == UploadFailure::WriteFailed)
            return std::unexpected(SaveError{500, form.error().message});
        if (form.error().kind == UploadFailure::TooLarge) return std::unexpected(SaveError{400, kAttachmentTooLarge});
        return std::unexpected(SaveError{400, "Invalid file"});
    }
    const UploadedFile* file = form->file("file");
    if (!file) {
        removeSpooled(*form);
        return std::unexpected(SaveError{400, "Select a file"});
    }
    if (file->truncated) {
        // Keeping the first 25 MiB would store a damaged file as if it were whole.
        removeSpooled(*form);
        return std::unexpected(SaveError{400, kAttachmentTooLarge});
    }
    StoredUpload out;
    out.clientName = file->fileName;
    std::int64_t ns = unixNanos();
    std::error_code ec;
    // Never over an earlier upload: another record may keep that name.
    do {
        out.storedName = storedUploadName(ns++, file->fileName);
        out.path = folder + "/" + out.storedName;
    } while (fs::exists(fs::symlink_status(platform::fsPath(out.path), ec)));
    auto placed = placePart(*file, out.path);
    // What placePart left where it was (a spooled file it could not move)
    // goes with the rest of the form.
    if (!placed) form->files.erase("file");
    removeSpooled(*form);
    if (placed) return std::unexpected(SaveError{500, *placed});
    return out;
}

void handleAttachment(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    const std::string module = req.query("module");
    if (!canWrite(user, module)) return http::writeError(res, 403, kWriteRefusal);
    const std::int64_t id = parseInt(req.query("id")).value_or(0);
    auto stored = saveUpload(req, attachmentsFolder(app.dataDir));
    if (!stored) return http::writeError(res, stored.error().status, stored.error().message);

    std::unique_lock lock(app.mu);
    if (!linkLocked(app.data, module, id, stored->storedName)) {
        lock.unlock();
        std::error_code ec;
        fs::remove(platform::fsPath(stored->path), ec);
        return http::writeError(res, 404, "Record not found");
    }
    app.logLocked("Uploaded", activityModule(module), stored->clientName, user.fullName);
    if (auto w = app.save(lock); !w) return http::writeError(res, 500, w.error().message);
    http::writeJSON(res, 200, UploadReply{stored->storedName, true});
}

bool mainRecordShowsAttachment(App& app, const User& user, std::string_view storedName) {
    if (storedName.empty()) return false;
    std::shared_lock lock(app.mu);
    return std::ranges::any_of(kModulesWithFiles, [&](std::string_view module) {
        return mayReadRecords(user, module) && withFileField(app.data, module, [&](const auto& list, auto field) {
                   return std::ranges::any_of(list, [&](const auto& r) { return r.*field == storedName; });
               });
    });
}

void handleAttachmentDownload(App& app, const AttachmentOwners& elsewhere, http::Request& req, http::Response& res,
                              const User& user) {
    constexpr std::string_view kPrefix = "/api/attachment/";
    std::string_view name = req.path();
    name.remove_prefix(std::min(name.size(), kPrefix.size()));
    // Checked by the name that would be sent. A file no record of the
    // caller's pages names is answered as a missing one, so the reply tells
    // nothing of what others keep.
    const std::string file = lastPathElement(name);
    if (!mainRecordShowsAttachment(app, user, file) && !(elsewhere && elsewhere(user, file)))
        return http::writeNotFound(res);
    sendFolderFile(req, res, attachmentsFolder(app.dataDir), file);
}

}  // namespace qmk
