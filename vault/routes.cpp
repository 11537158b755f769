/*
 * Answers the vault's HTTP requests over the one store guarded by vault.mu. A writing handler
 * checks method and role, takes the write lock, changes vault.data, records the change for later
 * conflict checks, and saves before it answers. File bytes move without the lock: an upload is
 * stored first and linked to its document afterwards, and a download copies the file's name out
 * before sending. Helpers ending in Locked expect the caller to hold the lock. Stored files are
 * removed only after a save in which the document let go of them.
 */
#include "vault/routes.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "core/access.h"
#include "core/clock.h"
#include "core/file_holds.h"
#include "core/file_send.h"
#include "core/record_changes.h"
#include "core/record_lists.h"
#include "core/stored_values.h"
#include "core/text.h"
#include "core/upload.h"
#include "platform/files.h"
#include "platform/tools.h"
#include "readers/readers.h"
#include "records/save.h"
#include "records/store.h"
#include "vault/certificates.h"
#include "vault/automation.h"
#include "vault/classify.h"
#include "vault/files.h"
#include "vault/pack.h"
#include "vault/register.h"
#include "vault/review.h"
#include "vault/route_util.h"

namespace qmk {

namespace fs = std::filesystem;

using vaultroute::mayWrite;
using vaultroute::pathAfter;
using vaultroute::readID;

namespace {

bool blank(std::string_view s) { return trimSpace(s).empty(); }

// Saves and answers; a save that failed has put memory back to the file.
void saveAndAnswer(VaultManager& vault, http::Response& res) {
    if (auto saved = vault.saveLocked(); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeOK(res);
}

// ---- state ----

Result<DerivedTexts::Texts> encodeVaultStateLocked(const VaultStore& s, json::PieceCache& pieces) {
    // Sorted through pointers: the documents, with their text, are not copied.
    std::vector<const VaultDocument*> order;
    order.reserve(s.documents.size());
    for (const VaultDocument& d : s.documents) order.push_back(&d);
    // Newest change first, comparing the stamps as text; documents with equal stamps keep their
    // store order, so the reply does not shuffle between encodings.
    std::stable_sort(order.begin(), order.end(),
                     [](const VaultDocument* a, const VaultDocument* b) { return a->updatedAt > b->updatedAt; });

    // Reserved from the last reply, so tens of megabytes are not regrown
    // (and copied) a dozen times.
    static std::atomic<std::size_t> lastSize{0};
    json::Encoder e(false);
    // Last size plus an eighth plus 4096: after a reply of 8,000,000 bytes the next one reserves
    // 9,004,096, and the first ever reserves 4096. Relaxed order is enough because the number is
    // only a hint and no other data hangs on it.
    e.out().reserve(lastSize.load(std::memory_order_relaxed) * 9 / 8 + 4096);
    e.keepPieces(pieces);
    e.shareKept();
    e.beginObject();
    e.key("alerts");
    json::encodeValue(e, s.alerts);
    e.key("documents");
    if (order.empty()) {
        // A vault with no documents sends null here, not an empty array, so a reader of the state
        // has to accept both.
        e.null();
    } else {
        // The status of a dated document as of today, whatever was saved.
        std::deque<VaultDocument> shown;
        // d is a reference to the pointer in order, so assigning it swaps that one entry for a
        // corrected copy and leaves the store as it was. The copies sit in a deque because
        // emplace_back there leaves earlier elements where they are; a growing vector would move
        // them and break the pointers already placed in order.
        for (const VaultDocument*& d : order)
            if (std::string today = vaultStatusToday(*d); today != d->status) {
                d = &shown.emplace_back(*d);
                shown.back().status = std::move(today);
            }
        // Must stay inside this block: order may now point into shown, which ends with it.
        json::encodeKeptRecords(e, s.documents, order);
    }
    e.key("imports");
    json::encodeValue(e, s.imports);
    e.key("lastCheck");
    json::encodeValue(e, s.lastCheck);
    e.key("preferences");
    json::encodeValue(e, s.preferences);
    e.key("rules");
    json::encodeValue(e, s.rules);
    // How this system scans, for the words of the scan dialog.
    e.key("scanner");
    json::encodeValue(e, std::string(platform::scannerKind()));
    e.key("stats");
    json::encodeValue(e, vaultStatsLocked(s));
    e.endObject();
    // Checked once, after the last key, so a failure in an earlier value also ends here and no
    // partial text is handed on; lastSize then keeps its former value.
    if (e.failed()) return fail(*e.error());
    auto texts = DerivedTexts::Texts::of(e);
    texts.text.push_back('\n');
    lastSize.store(texts.text.size(), std::memory_order_relaxed);
    return texts;
}

// ---- saves ----

struct Refusal {
    // The HTTP status for writeError. The save helpers get no Response, so they refuse by
    // returning this and the handler does the answering.
    int status;
    std::string message;
};
using Outcome = std::expected<void, Refusal>;

// Decodes a body into a new T and refuses with 400 when it does not decode or when its raw text
// holds a value the store does not accept. Nothing in the store has been touched by then, so the
// caller can simply return the refusal.
template <class T>
std::expected<T, Refusal> decodeBody(const std::string& body) {
    T value{};
    if (auto r = json::decode(body, value, json::Strict); !r) return std::unexpected(Refusal{400, r.error().message});
    if (auto problem = storedValueProblemInText(body)) return std::unexpected(Refusal{400, std::move(*problem)});
    return value;
}

// Replaces the rule with the sent id, or adds one when no rule has it. A replaced rule is
// overwritten whole except for createdAt, so the body has to carry the full rule and not only the
// changed fields.
Outcome saveRuleLocked(VaultManager& vault, const std::string& body) {
    auto sent = decodeBody<VaultRule>(body);
    if (!sent) return std::unexpected(sent.error());
    VaultRule r = std::move(*sent);
    if (blank(r.name) || blank(r.category)) return std::unexpected(Refusal{400, "Rule name and category are required"});
    if (r.frequency.empty()) r.frequency = "Monthly";
    // A due day out of range is corrected, not refused: 0 or -3 becomes 15, and 45 becomes 31.
    if (r.dueDay < 1) r.dueDay = 15;
    if (r.dueDay > 31) r.dueDay = 31;
    const std::string at = nowISO();
    r.updatedAt = at;
    if (VaultRule* old = findByID(vault.data.rules, r.id)) {
        r.createdAt = old->createdAt;
        *old = std::move(r);
    } else {
        // Whatever id was sent is dropped here; new ids come from the store's own counter, so a
        // client cannot choose one.
        r.id = vault.nextIDLocked("rule");
        r.createdAt = at;
        vault.data.rules.push_back(std::move(r));
    }
    return {};
}

// Gives the id the document was stored under.
std::expected<std::int64_t, Refusal> saveDocumentLocked(VaultManager& vault, const std::string& body) {
    auto sent = decodeBody<VaultDocument>(body);
    if (!sent) return std::unexpected(sent.error());
    VaultDocument d = std::move(*sent);
    if (blank(d.title) || blank(d.category)) return std::unexpected(Refusal{400, "Category and title are required"});
    // The fill for an empty status comes first, then today's rule runs over the result, so a
    // status sent by the client is also replaced where vaultStatusToday gives another.
    if (d.status.empty()) d.status = vaultDocumentStatus(d);
    d.status = vaultStatusToday(d);
    if (d.confidentiality.empty()) d.confidentiality = vault.data.preferences.defaultConfidentiality;
    const std::string at = nowISO();
    d.updatedAt = at;
    // The kept fields are moved out of the old record into d, and then d over the old record. Any
    // check that can refuse the save has to come before this point, because the stored record is
    // already partly emptied once the moves begin.
    if (VaultDocument* old = findByID(vault.data.documents, d.id)) {
        // The file and what was read from it change only through their own routes.
        d.attachment = std::move(old->attachment);
        d.originalName = std::move(old->originalName);
        d.sha256 = std::move(old->sha256);
        d.pages = old->pages;
        d.importedAt = std::move(old->importedAt);
        // An empty text, summary or flags in the body keeps the stored value and a non-empty one
        // replaces it, so a save cannot blank these three.
        if (d.extractedText.empty()) d.extractedText = std::move(old->extractedText);
        if (d.aiSummary.empty()) d.aiSummary = std::move(old->aiSummary);
        if (d.aiFlags.empty()) d.aiFlags = std::move(old->aiFlags);
        *old = std::move(d);
        return old->id;
    } else {
        d.id = vault.nextIDLocked("document");
        // A client cannot point a new record at a stored file or vouch for its digest.
        d.attachment.clear();
        d.originalName.clear();
        d.sha256.clear();
        d.pages = 0;
        d.importedAt = at;
        if (d.source.empty()) d.source = "Manual Entry";
        vault.data.documents.push_back(std::move(d));
    }
    // d has been moved from, so the id is read from the record just appended.
    return vault.data.documents.items.back().id;
}

Outcome savePreferencesLocked(VaultManager& vault, const std::string& body) {
    auto sent = decodeBody<VaultPreferences>(body);
    if (!sent) return std::unexpected(sent.error());
    VaultPreferences p = std::move(*sent);
    // Forced whatever the body says: repair() in the store swaps preferences that are not
    // configured for the defaults, which would lose these at a later start.
    p.configured = true;
    if (p.defaultConfidentiality.empty()) p.defaultConfidentiality = "Internal";
    // Numbers below the minimum go to the default, not to the minimum: an import limit of 5 MB
    // becomes 100, while 10 stays 10.
    if (p.certificateAlertDays < 1) p.certificateAlertDays = 30;
    if (p.maxImportFileMB < 10) p.maxImportFileMB = 100;
    vault.data.preferences = std::move(p);
    return {};
}

// ---- stored files ----

bool namedByAnyLocked(const VaultStore& s, std::string_view attachment) {
    // Compared by last path element because storedFilePath finds the file that way too: "a/x.pdf"
    // and "x.pdf" are the same file on disk, and either name must keep it.
    const std::string base = lastPathElement(attachment);
    for (const VaultDocument& d : s.documents)
        if (!d.attachment.empty() && lastPathElement(d.attachment) == base) return true;
    return false;
}

// Removes a stored file no document names any longer; the caller holds the
// write lock, so no upload can link it meanwhile. A failure is ignored.
void dropUnnamedFileLocked(VaultManager& vault, std::string_view attachment) {
    // The caller must already have taken the name off its own document, or that document would
    // count as a user of the file and keep it.
    if (attachment.empty() || namedByAnyLocked(vault.data, attachment)) return;
    const std::string path = vault.storedFilePath(attachment);
    if (isStoredFile(path)) removeStoredFile(path);
}

}  // namespace

// The cached reply is tied to the local day number as well as to changes, since document statuses
// and the expiry counts depend on today's date: a document can expire overnight without a write.
void handleVaultState(VaultManager& vault, http::Request& req, http::Response& res, const User&) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    // Encoded once per change (and span of the clock), shared by every reader.
    auto shared = vault.derived.get(
        vault.mu, 0,
        [&vault](std::int64_t) { return encodeVaultStateLocked(vault.data, vault.replyPieces); },
        [] { return localDayNumber(now()); });
    if (!shared) return http::writeError(res, 500, shared.error().message);
    answerDerived(req, res, vault.derived, *shared, 0, {}, *shared);
}

void handleVaultSave(VaultManager& vault, App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!mayWrite(user)) return http::writeError(res, 403, kWriteRefusal);
    const std::string_view kind = pathAfter(req, "/api/vault/save/");
    // Off the network before the lock; decoded once the kind is known.
    const std::string body = req.readBody(http::kJSONBodyLimit);
    // Held from the conflict check to the end of the save, so no other writer can change the
    // record between being compared and being replaced.
    std::unique_lock lock(vault.mu);
    const ShownRecord shown = shownRecord(body);
    // Only rules and documents have a stored record to compare with; preferences, and a kind that
    // is refused further down, go into the check with an empty one.
    const StoredRecord stored = kind == "rule"       ? storedRecord(vault.data.rules, shown.id)
                                : kind == "document" ? storedRecord(vault.data.documents, shown.id)
                                                     : StoredRecord{};
    auto edit = vault.recordChanges.check(kind, shown, stored, user);
    if (!edit) return writeSaveConflict(res, edit.error());
    Outcome done;
    // Stays 0 for a rule or preferences. As 0 names no record, the lookup after the save step then
    // finds nothing and the answer is a plain OK.
    std::int64_t document = 0;
    if (kind == "rule") {
        done = saveRuleLocked(vault, body);
    } else if (kind == "document") {
        auto id = saveDocumentLocked(vault, body);
        if (id) document = *id;
        else done = std::unexpected(id.error());
    } else if (kind == "preferences") {
        done = savePreferencesLocked(vault, body);
    } else {
        return http::writeError(res, 404, "Unknown vault module");
    }
    if (!done) return http::writeError(res, done.error().status, done.error().message);
    edit->stored(res);
    // Runs after the change and before the save, so the record and the alerts that follow from it
    // reach the file in one write.
    settleVaultAlertsLocked(vault);
    // The document goes back as stored: the register shows it from the reply.
    const VaultDocument* d = findByID(vault.data.documents, document);
    if (!d) return saveAndAnswer(vault, res);
    // The reply and the certificate key are made while the lock is held: d points into the
    // document list, and once the lock is released another request may move or erase that record.
    auto saved = http::encodeSaved(*d);
    const std::string key = isCertificateDocument(*d) ? normalizeCertificateKey(d->title, d->documentNo) : "";
    if (auto w = vault.saveLocked(); !w) return http::writeError(res, 500, w.error().message);
    // Released first because reconciling also works on the main store, and the vault's lock is not
    // held together with that one. The document is already saved by then, so a failure below
    // answers 500 without undoing it.
    lock.unlock();
    if (!key.empty())
        if (auto moved = reconcileCertificateExpiries(app, vault, ExpiryFrom::Vault, user.fullName, key); !moved)
            return http::writeError(res, 500, moved.error().message);
    http::writeEncoded(res, 200, std::move(saved));
}

void handleVaultDelete(VaultManager& vault, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "DELETE") return http::writeError(res, 405, "Method not allowed");
    if (!mayWrite(user)) return http::writeError(res, 403, kWriteRefusal);
    const auto parts = http::splitKindAndID(req.path(), "/api/vault/delete/");
    if (!parts) return http::writeError(res, 400, "Invalid request");
    const auto [kind, idText] = *parts;
    const std::int64_t id = readID(idText);

    std::unique_lock lock(vault.mu);
    // An id that is no number reads as 0; the test for 0 keeps such a request from matching a
    // record whose id was left at its default.
    auto matches = [id](const auto& r) { return id != 0 && r.id == id; };
    if (kind == "rule") {
        // Deleting a rule that does not exist still answers OK and only skips the change record; a
        // missing document gets 404 instead.
        if (std::erase_if(vault.data.rules.items, matches) != 0) vault.recordChanges.deleted(kind, id, user);
        settleVaultAlertsLocked(vault);
        return saveAndAnswer(vault, res);
    }
    if (kind != "document") return http::writeError(res, 404, "Unknown module");
    auto& docs = vault.data.documents.items;
    // Moves the matching documents to the end, keeping the others in order. std::remove_if would
    // not do, as it leaves unspecified values in the tail, and the attachment names are still to
    // be read from there.
    auto removed = std::stable_partition(docs.begin(), docs.end(), [&](const VaultDocument& d) { return !matches(d); });
    if (removed == docs.end()) return http::writeError(res, 404, "Document not found");
    std::vector<std::string> files;
    for (auto it = removed; it != docs.end(); ++it)
        if (!it->attachment.empty()) files.push_back(std::move(it->attachment));
    docs.erase(removed, docs.end());
    vault.recordChanges.deleted(kind, id, user);
    settleVaultAlertsLocked(vault);
    if (auto saved = vault.saveLocked(); !saved) return http::writeError(res, 500, saved.error().message);
    // Only once the file no longer names them, and only files no one else names.
    for (const std::string& f : files) dropUnnamedFileLocked(vault, f);
    http::writeOK(res);
}

void handleVaultUpload(VaultManager& vault, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!mayWrite(user)) return http::writeError(res, 403, kWriteRefusal);
    const std::int64_t id = readID(req.query("id"));
    if (id == 0) return http::writeError(res, 400, "Save document details first");

    // Copied out under a short shared lock, so a slow transfer does not hold up writers.
    std::uint64_t limit;
    {
        std::shared_lock lock(vault.mu);
        limit = vaultFileLimitBytes(vault.data.preferences.maxImportFileMB);
    }
    // The file part streams into the hashing temporary file as it arrives.
    std::optional<VaultFileIntake> intake;
    std::string openError;
    UploadOptions options;
    // One byte above the limit given to the intake, so a file that is just too long still reaches
    // the intake, which can then refuse it for its size.
    options.maxFileBytes = limit + 1;
    options.fileSink = [&](const std::string& field, const std::string&) -> UploadOptions::PartWriter {
        if (field != "file") return nullptr;
        auto opened = VaultFileIntake::open(vault.filesDir(), limit);
        if (!opened) {
            // Kept outside the sink because a writer can only answer false, which stops the upload
            // without saying why.
            openError = opened.error().message;
            return [](const char*, std::size_t) { return false; };
        }
        intake.emplace(std::move(*opened));
        // Past the limit the upload helper stops reading; a failed write stops it here.
        return [&intake](const char* data, std::size_t n) { return intake->write(data, n) || !intake->failed(); };
    };
    auto form = receiveMultipart(req, options);
    // Looked at before the form, whose general message would otherwise hide why the temporary file
    // could not be opened.
    if (!openError.empty()) return http::writeError(res, 400, openError);
    if (!form) {
        // store("") is called here just for the error text of the failed write.
        if (form.error().kind == UploadFailure::WriteFailed && intake)
            return http::writeError(res, 400, intake->store("").error().message);
        return http::writeError(res, 400, "Invalid or too large file");
    }
    const UploadedFile* file = form->file("file");
    if (!file || !intake) return http::writeError(res, 400, "Select a file");
    const std::string receivedName = lastPathElement(file->fileName);
    auto stored = intake->store(receivedName);
    if (!stored) return http::writeError(res, 400, stored.error().message);
    const std::string storedPath = vault.storedFilePath(stored->name);
    // Counted before the write lock is taken, so reading a large file does not block other
    // requests.
    const int pages = countPDFPages(storedPath);

    std::unique_lock lock(vault.mu);
    // Looked up only now, since no lock was held during the transfer and the document could have
    // been deleted meanwhile.
    VaultDocument* doc = findByID(vault.data.documents, id);
    if (!doc) return http::writeError(res, 404, "Document not found");
    // A delete between storing and this lock may have removed a file that was
    // there already under this name.
    if (!isStoredFile(storedPath))
        return http::writeError(res, 500, "The stored file was removed while it was uploaded; upload it again");
    // The old name is set aside and its file dropped only after the save: if the save fails,
    // memory goes back to the old name and the file must still be there. When the new name equals
    // the old one, the file is the current one and stays.
    std::string previous = std::move(doc->attachment);
    doc->attachment = stored->name;
    doc->originalName = receivedName;
    doc->sha256 = stored->sha256;
    doc->pages = pages;
    doc->updatedAt = nowISO();
    vault.recordChanges.changed("document", id, user);
    if (auto saved = vault.saveLocked(); !saved) return http::writeError(res, 500, saved.error().message);
    if (previous != stored->name) dropUnnamedFileLocked(vault, previous);
    http::writeJSON(res, 200, std::map<std::string, json::Value>{{"filename", stored->name}, {"ok", true}});
}

void handleVaultFile(VaultManager& vault, http::Request& req, http::Response& res, const User&) {
    if (req.method() != "GET") return http::writeError(res, 405, "Method not allowed");
    const std::int64_t id = readID(pathAfter(req, "/api/vault/file/"));
    std::string attachment, originalName;
    {
        std::shared_lock lock(vault.mu);
        const VaultDocument* doc = findByID(vault.data.documents, id);
        // An unknown id and a document without a file get the same 404.
        if (!doc || doc->attachment.empty()) return http::writeNotFound(res);
        attachment = doc->attachment;
        originalName = doc->originalName;
    }
    // Sent inert, with no lock held: a fixed type by extension, sandboxed.
    FileSendOptions options;
    options.disposition = contentDisposition("inline", cleanVaultName(originalName));
    sendFolderFile(req, res, vault.filesDir(), attachment, options);
}

void registerVaultRoutes(VaultManager& vault, App& app, Router& mux, const Guard& signedIn) {
    // What the vault holds is read by the roles of its two pages.
    const Guard readers = pageReaders(signedIn, {"vault", "automation"});
    mux.handle("/api/vault/state", guarded<handleVaultState>(vault, readers));
    // Written as a lambda because the handler also needs app, as does print below. Both are
    // captured by reference, so vault and app must outlive the router.
    mux.handle("/api/vault/save/", signedIn([&vault, &app](http::Request& req, http::Response& res, const User& user) {
                   handleVaultSave(vault, app, req, res, user);
               }));
    // This guard does not replace the role check: delete and upload call mayWrite themselves, and
    // a new writing handler needs its own check too.
    mux.handle("/api/vault/delete/", guarded<handleVaultDelete>(vault, signedIn));
    mux.handle("/api/vault/upload", guarded<handleVaultUpload>(vault, signedIn),
               http::Body::upload([&vault] {
                   // Worked out from the preferences when asked, so a changed import limit counts
                   // without registering the routes again.
                   std::shared_lock lock(vault.mu);
                   return vaultFileLimitBytes(vault.data.preferences.maxImportFileMB) + 1;
               }));
    mux.handle("/api/vault/file/", guarded<handleVaultFile>(vault, readers));
    mux.handle("/api/vault/import-pack", guarded<handleVaultImportPack>(vault, signedIn),
               http::Body::upload(kVaultPackUploadBytes));
    mux.handle("/api/vault/analyze/", guarded<handleVaultAnalyze>(vault, signedIn));
    mux.handle("/api/vault/run-automation", guarded<handleVaultAutomation>(vault, signedIn));
    mux.handle("/api/vault/scan", guarded<handleVaultScan>(vault, signedIn),
               http::Body::JSON.in(http::Lane::Scanner));
    mux.handle("/api/vault/export", guarded<handleVaultExport>(vault, readers));
    mux.handle("/api/vault/print/",
               readers([&vault, &app](http::Request& req, http::Response& res, const User& user) {
                   handleVaultPrint(vault, app, req, res, user);
               }));
}

}  // namespace qmk
