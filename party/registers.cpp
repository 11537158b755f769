// Scanned party registers (upload, download, delete), the bounded file store
// they and the data packs use, and the removal of a party's bank proof.
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "core/access.h"
#include "core/clock.h"
#include "core/file_holds.h"
#include "core/file_send.h"
#include "core/record_lists.h"
#include "core/text.h"
#include "party/handlers.h"
#include "platform/files.h"
#include "records/attachments.h"

namespace qmk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTooLarge = "file is too large";

// A new empty file in the folder under the stored name of `fileName`, never
// over an earlier one: two files of one name in the same nanosecond take the
// next nanosecond.
struct Claimed {
    // Optional so that the handle can be given up while the name and path stay in use.
    std::optional<platform::OutputFile> file;
    std::string name, path;
};

// Creating the file is itself the claim, so two uploads cannot be given one name between a check
// and a creation.
Result<Claimed> claimStoredName(const std::string& folder, std::string_view fileName) {
    std::error_code ec;
    fs::create_directories(platform::fsPath(folder), ec);
    if (ec) return fail("mkdir " + folder + ": " + ec.message());
    std::int64_t ns = unixNanos();
    for (;;) {
        Claimed c;
        c.name = storedUploadName(ns++, fileName);
        c.path = folder + "/" + c.name;
        bool existed = false;
        auto file = platform::OutputFile::createNew(c.path, existed);
        if (file) {
            c.file = std::move(*file);
            return c;
        }
        // Only a name that is already taken leads to another round, with the next nanosecond. Any
        // other failure would repeat without end, so it is returned.
        if (!existed) return fail(file.error());
    }
}

// The uploaded name without its extension: the part from the last "." that
// follows the last "/" or "\" goes.
std::string withoutExtension(std::string_view name) {
    // "scan.v2.pdf" gives "scan.v2", while "a.b/scan" stays whole because its dot belongs to the
    // folder.
    const auto slash = name.find_last_of("/\\");
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(name);
    return std::string(name.substr(0, dot));
}

struct UploadReply {
    bool ok = true;
    PartyRegisterSource source;
};

template <class V>
void describe(V& v, json::RecordOf<UploadReply> auto& r) {
    v("ok", r.ok);
    v("source", r.source);
}

struct DeleteReply {
    bool ok = true;
    std::int64_t unlinked = 0;
};

template <class V>
void describe(V& v, json::RecordOf<DeleteReply> auto& r) {
    v("ok", r.ok);
    v("unlinked", r.unlinked);
}

}  // namespace

// Only the length of the prefix is used, as the route has already matched its text. A path that is
// too short or not a number gives 0; a negative number passes through, so callers that care test
// for it.
std::int64_t partyPathID(const http::Request& req, std::string_view prefix) {
    std::string_view path = req.path();
    if (path.size() < prefix.size()) return 0;
    return parseInt(path.substr(prefix.size())).value_or(0);
}

// Copies piece by piece, so the whole upload is never held in memory here. The reader signals the
// end with an empty piece. On success the stored name is returned, without the folder.
Result<std::string> saveLargeUpload(const std::string& folder, std::string_view fileName, const PieceReader& read,
                                    std::uint64_t limit) {
    auto claimed = claimStoredName(folder, fileName);
    if (!claimed) return std::unexpected(claimed.error());
    // Whatever goes wrong, no partial file stays behind.
    auto abandon = [&](Error e) -> Result<std::string> {
        // The handle is released first, because some platforms refuse to remove a file that is
        // open.
        claimed->file.reset();
        platform::removeFile(claimed->path);
        return std::unexpected(std::move(e));
    };
    std::uint64_t total = 0;
    std::string piece;
    for (;;) {
        if (auto r = read(piece); !r) return abandon(r.error());
        if (piece.empty()) break;
        // Counted before the write, so the file never grows past the limit. A total exactly at the
        // limit is accepted.
        total += piece.size();
        if (total > limit) return abandon(Error{kTooLarge});
        if (auto w = claimed->file->write(piece.data(), piece.size())) return abandon(Error{*w});
    }
    // A write error may show up only on closing, so the name is not returned before this succeeds.
    if (auto closed = claimed->file->close()) return abandon(Error{*closed});
    return claimed->name;
}

Result<std::string> saveLargeUpload(const std::string& folder, const UploadedFile& spooled, std::uint64_t limit) {
    // A part spooled to a file of its own goes with the request; one read in
    // place in the body is the connection layer's to remove.
    auto dropSpooled = [&] {
        if (!spooled.inBody) platform::removeFile(spooled.path);
    };
    // Tested before a name is claimed, so a refused upload leaves no empty file in the folder to
    // clean up.
    if (spooled.truncated || spooled.size > limit) {
        dropSpooled();
        return fail(kTooLarge);
    }
    auto claimed = claimStoredName(folder, spooled.fileName);
    if (!claimed) {
        dropSpooled();
        return std::unexpected(claimed.error());
    }
    // Only the handle is given up. The empty file keeps the name reserved until the uploaded part
    // is put at its path.
    claimed->file.reset();
    if (auto err = placePart(spooled, claimed->path)) {
        dropSpooled();
        platform::removeFile(claimed->path);
        return fail(*err);
    }
    return claimed->name;
}

// Reduces the name to its last element, so "x/../scan.pdf" can only reach "scan.pdf" in this
// folder. An empty name, as of a record without a file, does nothing.
void removeFolderFile(const std::string& folder, std::string_view name) {
    const std::string base = lastPathElement(name);
    if (base.empty() || base == "." || base == "..") return;
    const std::string path = folder + "/" + base;
    std::error_code ec;
    // `symlink_status` does not follow links, so a link or a folder of that name is left in place.
    // A missing file is not of regular type either and is passed over silently.
    if (fs::symlink_status(platform::fsPath(path), ec).type() == fs::file_type::regular) removeStoredFile(path);
}

void handleRegisterUpload(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!canWrite(user, "parties")) return http::writeError(res, 403, kWriteRefusal);
    // Method and write right are settled before the body is received. The parts are spooled into
    // this folder, so it is created first.
    const std::string folder = registersFolder(app);
    std::error_code ec;
    fs::create_directories(platform::fsPath(folder), ec);
    UploadOptions options;
    options.maxFileBytes = kRegisterUploadLimit;
    options.spoolDir = folder;
    auto form = receiveMultipart(req, options);
    if (!form) {
        // A failed write is the server's trouble and answers 500; every other failure to receive
        // the form answers 400.
        if (form.error().kind == UploadFailure::WriteFailed) return http::writeError(res, 500, form.error().message);
        return http::writeError(res, 400, "Invalid file");
    }
    const UploadedFile* file = form->file("file");
    if (!file) {
        removeSpooled(*form);
        return http::writeError(res, 400, "Select a PDF");
    }
    PartyRegisterSource r;
    r.title = std::string(trimSpace(form->value("title")));
    if (r.title.empty()) r.title = withoutExtension(file->fileName);
    r.pageCount = parseInt(form->value("pageCount")).value_or(0);
    r.notes = std::string(trimSpace(form->value("notes")));
    r.originalName = file->fileName;
    // The file is put in place before the lock is taken, so a large register does not block other
    // requests. `file` points into the form, so the spooled parts are removed only after this last
    // use.
    auto stored = saveLargeUpload(folder, *file, kRegisterUploadLimit);
    removeSpooled(*form);
    if (!stored) return http::writeError(res, 500, stored.error().message);
    r.attachment = std::move(*stored);
    r.reviewStatus = "Manual Review Required";

    std::unique_lock lock(app.mu);
    // The id is drawn under the lock and only once the file is stored, so a failed upload uses up
    // no number. The list gets a copy, as the record is still needed for the log entry and the
    // reply.
    r.id = app.nextIDLocked("party-source");
    r.importedAt = nowISO();
    app.data.partySources.push_back(r);
    app.logLocked("Uploaded", kPartyModule, "Scanned register: " + r.title, user.fullName);
    if (auto w = app.saveLocked(); !w) return http::writeError(res, 500, w.error().message);
    http::writeJSON(res, 200, UploadReply{true, std::move(r)});
}

void handleRegisterDelete(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "DELETE") return http::writeError(res, 405, "Method not allowed");
    if (!canWrite(user, "parties")) return http::writeError(res, 403, kWriteRefusal);
    const std::int64_t id = partyPathID(req, "/api/party-source-delete/");
    // Covers both a missing or unreadable number, which arrives as 0, and a negative one.
    if (id <= 0) return http::writeError(res, 400, "Invalid PDF record");

    std::unique_lock lock(app.mu);
    auto& sources = app.data.partySources.items;
    auto it = std::find_if(sources.begin(), sources.end(), [id](const PartyRegisterSource& r) { return r.id == id; });
    if (it == sources.end()) return http::writeError(res, 404, "PDF record not found");
    DeleteReply reply;
    // Every party that points to the register is unlinked under the same lock as the deletion, so
    // no reader sees a link to a missing register.
    for (Party& p : app.data.parties) {
        if (p.sourceRegisterId != id) continue;
        p.sourceRegisterId = 0;
        p.sourcePage = 0;
        // "Page 4" becomes "Page 4 | Source PDF removed". With an empty reference the trim leaves
        // "| Source PDF removed".
        p.sourceReference = std::string(trimSpace(p.sourceReference + " | Source PDF removed"));
        ++reply.unlinked;
    }
    // The attachment name and the title are read before the erase, which invalidates `it`.
    removeFolderFile(registersFolder(app), it->attachment);
    const std::string title = it->title;
    sources.erase(it);
    app.logLocked("Deleted", kPartyModule,
                  "Source PDF " + title + "; " + std::to_string(reply.unlinked) + " party link(s) removed",
                  user.fullName);
    if (auto w = app.saveLocked(); !w) return http::writeError(res, 500, w.error().message);
    http::writeJSON(res, 200, reply);
}

void handleRegisterDownload(App& app, http::Request& req, http::Response& res, const User&) {
    constexpr std::string_view kPrefix = "/api/party-source/";
    std::string_view name = req.path();
    // Removing more characters than the view holds is undefined, so the count is capped. A shorter
    // path leaves an empty name.
    name.remove_prefix(std::min(name.size(), kPrefix.size()));
    sendFolderFile(req, res, registersFolder(app), name);
}

void handleBankProofDelete(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "DELETE") return http::writeError(res, 405, "Method not allowed");
    if (!canWrite(user, "parties")) return http::writeError(res, 403, kWriteRefusal);
    const std::int64_t id = partyPathID(req, "/api/party-bank-proof-delete/");

    std::unique_lock lock(app.mu);
    Party* p = findByID(app.data.parties, id);
    if (!p) return http::writeError(res, 404, "Party not found");
    // The file goes while the record still holds its name; clearing the field first would lose
    // track of which file to remove.
    removeFolderFile(attachmentsFolder(app.dataDir), p->bankProof);
    // The payment verdict stands: the proof was never what it rests on.
    p->bankProof.clear();
    p->updatedAt = nowISO();
    app.recordChanges.changed("parties", id, user);
    app.logLocked("Deleted", kPartyModule, p->code + " bank proof", user.fullName);
    if (auto w = app.saveLocked(); !w) return http::writeError(res, 500, w.error().message);
    http::writeOK(res);
}

}  // namespace qmk
