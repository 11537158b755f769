/*
 * Brings certificates into the tracker from vault documents or from an uploaded pack, and keeps
 * expiry dates in step between tracker and vault. Both imports copy the files into the attachments
 * folder first, without the main store's lock, and collect a map from record key to stored name.
 * They then hand records and map to one shared step, which locks, adds what is new, saves and
 * answers with the counts. The reconciliation takes the locks of both stores itself, so none of
 * its callers may hold either one. It runs during a vault synchronisation and through a hook set
 * when the routes are registered.
 */
#include "vault/certificates.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "core/access.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/sha256.h"
#include "core/text.h"
#include "platform/files.h"
#include "readers/zip_read.h"
#include "records/attachments.h"
#include "records/save.h"
#include "vault/automation.h"
#include "vault/classify.h"
#include "vault/pack.h"
#include "vault/pack_read.h"

namespace qmk {

namespace fs = std::filesystem;

// The groups are tried in order and the first match wins, with words found anywhere in the
// upper-cased text. "Electricity NOC" is "Legal", since NOC is tested before ELECTRICITY.
std::string certificateTrackerType(std::string_view text) {
    const std::string upper = toUpperUnicode(text);
    auto any = [&](std::initializer_list<std::string_view> words) {
        for (std::string_view w : words)
            if (upper.find(w) != std::string::npos) return true;
        return false;
    };
    if (any({"GST", "FSSAI", "FACTORY", "FIRE", "POLLUTION", "UDYAM", "LEGAL METROLOGY"})) return "Government";
    if (any({"TRADEMARK", "NOC"})) return "Legal";
    if (any({"CRISIL", "CREDIT", "LEI", "COMPLETION", "ELECTRICITY", "POWER"})) return "Compliance";
    return "Other";
}

namespace {

std::string errnoText(const std::string& op, const std::string& path, int err) {
    return op + " " + path + ": " + std::strerror(err);
}

// "cert_<hash16>_<stem><ext>" for a received name.
std::string certificateFileName(std::string_view hex, std::string_view receivedName) {
    // Folders in the received name are dropped, so it cannot lead out of the target folder.
    const std::string base = lastPathElement(sanitizeUTF8(receivedName));
    // The last dot starts the extension: "Licence.v2.PDF" splits into "Licence.v2" and ".PDF",
    // which is stored as ".pdf". A bare ".pdf" leaves an empty stem, and "certificate" stands in
    // for it.
    auto dot = base.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : base.substr(dot);
    const std::string stem = base.substr(0, base.size() - ext.size());
    return "cert_" + std::string(hex.substr(0, 16)) + "_" + (stem.empty() ? "certificate" : cleanVaultName(stem)) +
           toLowerUnicode(ext);
}

// Removes the temporary file on every way out of the copy, unless its path has been emptied first.
// The file is closed before the removal, since Windows by default refuses to delete an open file.
struct TempFile {
    std::string path;
    std::optional<platform::OutputFile> file;
    ~TempFile() {
        file.reset();
        if (!path.empty()) platform::removeFile(path);
    }
};

}  // namespace

// The final name depends on the hash of all the bytes, which is known only at the end. The bytes
// therefore go to a temporary file while they are hashed, and that file is renamed once it is
// complete.
Result<std::string> copyStreamWithHash(const VaultByteSource& source, const std::string& folder,
                                       std::string_view receivedName, bool* madeFile) {
    // Cleared before anything can fail, so each error return leaves it false.
    if (madeFile) *madeFile = false;
    std::error_code ec;
    fs::create_directories(platform::fsPath(folder), ec);
    if (ec) return fail("mkdir " + folder + ": " + ec.message());
    // Made in the target folder itself, so the later rename stays within one folder and need not
    // copy the bytes again.
    auto created = createUniqueFile(folder, "cert_import_", ".tmp");
    if (!created) return std::unexpected(created.error());
    TempFile tmp{std::move(created->path), std::move(created->file)};

    SHA256Stream hash;
    std::uint64_t seen = 0;
    std::string writeError;
    bool tooLarge = false;
    auto read = source([&](const char* data, std::size_t n) {
        // Tested before the block is hashed or written, so the file never grows past the limit;
        // exactly 150 MiB still passes.
        if (seen + n > kCertificateFileBytes) {
            tooLarge = true;
            return false;
        }
        hash.update(data, n);
        if (auto err = tmp.file->write(data, n)) {
            writeError = *err;
            return false;
        }
        seen += n;
        return true;
    });
    // The sink can only answer with a stop, so its reason is kept in the two variables tested
    // after the source's own error.
    if (!read) return std::unexpected(read.error());
    if (!writeError.empty()) return fail(writeError);
    if (tooLarge) return fail("file exceeds " + std::to_string(kCertificateFileBytes >> 20) + " MB limit");
    // Closing may be the moment when buffered bytes fail to reach the disk, so its outcome is
    // checked before the file gets its lasting name.
    auto closed = tmp.file->close();
    tmp.file.reset();
    if (closed) return fail(*closed);

    const std::string stored = certificateFileName(hash.hexDigest(), receivedName);
    const std::string target = folder + "/" + stored;
    // The name holds the first 16 digits of the hash, so a file already there is taken as the same
    // content and the temporary one is dropped. The link itself is looked at, not its target, so a
    // dangling link also counts as present.
    if (fs::symlink_status(platform::fsPath(target), ec).type() != fs::file_type::not_found) return stored;
    if (auto err = platform::renameFile(tmp.path, target)) return fail(*err);
    // The file now lives under its final name; the emptied path keeps the destructor from trying
    // to remove it.
    tmp.path.clear();
    if (madeFile) *madeFile = true;
    return stored;
}

Result<std::string> copyFileWithHash(const std::string& sourcePath, const std::string& folder,
                                     std::string_view receivedName) {
    // Opened first, so a missing source leaves no folder or file behind.
    std::FILE* source = platform::openFile(sourcePath, "rb");
    if (!source) return fail(errnoText("open", sourcePath, errno));
    // This handle only proves that the file can be opened. The copy below is given the path, not
    // the handle.
    std::fclose(source);
    return copyStreamWithHash([&](const VaultByteSink& sink) { return streamFileTo(sourcePath, sink); }, folder,
                              receivedName);
}

CertificateCounts addCertificatesLocked(App& app, const std::vector<CertificatePackDocument>& records,
                                        const std::unordered_map<std::string, std::string>& attachments,
                                        const std::string& userName, const std::string& source) {
    CertificateCounts counts;
    // Holds the identity keys of the tracker's certificates and, as the loop goes on, of those
    // just added, so a record repeated within one batch counts as a duplicate too.
    std::unordered_set<std::string> known;
    for (const Certificate& c : app.data.certificates) known.insert(normalizeCertificateKey(c.name, c.number));
    for (const CertificatePackDocument& r : records) {
        const std::string name(trimSpace(r.name));
        // Spaces alone count as no name, since the name is trimmed before the test.
        if (name.empty()) {
            ++counts.skipped;
            continue;
        }
        std::string key = normalizeCertificateKey(name, r.number);
        if (known.contains(key)) {
            ++counts.duplicates;
            continue;
        }
        Certificate c;
        c.id = app.nextIDLocked("certificate");
        c.name = name;
        c.number = trimSpace(r.number);
        c.issueDate = trimSpace(r.issueDate);
        c.expiryDate = trimSpace(r.expiryDate);
        c.responsible = trimSpace(r.responsible);
        c.type = trimSpace(r.type);
        // The tracker's entry gets a type even when the record brings none.
        if (c.type.empty()) c.type = "Other";
        c.status = certificateStatus(c.expiryDate);
        const std::string notes(trimSpace(r.notes));
        c.notes = (notes.empty() ? "" : notes + "\n") + "Imported into Certificate & Renewal Tracker from " + source + ".";
        if (c.expiryDate.empty())
            c.notes += " Expiry date was not available in the source record; open Edit and enter it after verification.";
        // A record whose file is missing or could not be copied is still added, just without an
        // attachment.
        if (auto it = attachments.find(vaultPackKey(r.path)); it != attachments.end()) c.attachment = it->second;
        c.renewals.clear();  // written as [], not null
        c.createdAt = c.updatedAt = nowISO();
        app.data.certificates.push_back(std::move(c));
        known.insert(std::move(key));
        ++counts.imported;
    }
    // One log entry stands for the whole batch, and a batch that adds nothing leaves none.
    if (counts.imported > 0)
        app.logLocked("Imported", "Certificates",
                      std::to_string(counts.imported) + " certificate record(s) from " + source, userName);
    return counts;
}

namespace {

constexpr std::string_view kCertificateCategory = "Certificates & Licences";

}  // namespace

// Case and outer spaces do not matter: " certificates & licences " belongs to the category as
// well.
bool isCertificateDocument(const VaultDocument& d) {
    return caseFoldKey(trimSpace(d.category)) == caseFoldKey(kCertificateCategory);
}

Result<std::int64_t> reconcileCertificateExpiries(App& app, VaultManager& vault, ExpiryFrom from,
                                                  const std::string& userName, std::string_view onlyKey) {
    std::unique_lock appLock(app.mu, std::defer_lock);
    std::unique_lock vaultLock(vault.mu, std::defer_lock);
    // Takes both locks together without risk of deadlock, whichever order other threads take them
    // in.
    std::lock(appLock, vaultLock);
    // The pointers lead into the tracker's own list, so no certificate may be added or removed
    // while they are in use. One key can have several certificates, hence the list.
    std::unordered_map<std::string, std::vector<Certificate*>> tracked;
    for (Certificate& c : app.data.certificates) {
        // A certificate without a readable date takes no part: it neither passes on a date nor
        // receives one.
        if (!parseISODate(c.expiryDate)) continue;
        std::string key = normalizeCertificateKey(c.name, c.number);
        if (onlyKey.empty() || key == onlyKey) tracked[std::move(key)].push_back(&c);
    }
    if (tracked.empty()) return 0;
    const std::string at = nowISO();
    std::int64_t trackerMoved = 0, vaultMoved = 0;
    for (VaultDocument& d : vault.data.documents) {
        if (!isCertificateDocument(d) || !parseISODate(d.expiryDate)) continue;
        auto found = tracked.find(normalizeCertificateKey(d.title, d.documentNo));
        if (found == tracked.end()) continue;
        // YYYY-MM-DD texts sort as their dates do.
        std::string latest = from == ExpiryFrom::Tracker ? found->second.front()->expiryDate : d.expiryDate;
        // With tracker dates 2025-03-31 and 2026-03-31 and a vault date of 2025-12-31, the outcome
        // is 2026-03-31 for all three records.
        if (from == ExpiryFrom::Later)
            for (const Certificate* c : found->second) latest = std::max(latest, c->expiryDate);
        for (Certificate* c : found->second) {
            if (c->expiryDate == latest) continue;
            // Only a move forward is a renewal. A move back to an earlier date changes the
            // certificate without a renewal entry. The entry must be made before the old date is
            // overwritten below.
            if (latest > c->expiryDate)
                c->renewals.push_back(Renewal{todayISO(), c->expiryDate, latest, "Renewed in Document Vault"});
            c->expiryDate = latest;
            c->status = certificateStatus(latest);
            c->updatedAt = at;
            app.logLocked("Renewed", "Certificates", c->name, userName);
            ++trackerMoved;
        }
        // The same date goes to the vault's side, and the status is worked out again because it
        // follows from the date.
        if (d.expiryDate != latest) {
            d.expiryDate = latest;
            d.status = vaultStatusToday(d);
            d.updatedAt = at;
            ++vaultMoved;
        }
    }
    // Each store is saved only if something in it moved. The tracker goes first, and if its save
    // fails the function returns before the vault is saved.
    if (trackerMoved > 0)
        if (auto saved = app.saveLocked(); !saved) return std::unexpected(saved.error());
    if (vaultMoved > 0) {
        // Alerts of a date renewed away close now, not at the next daily check.
        settleVaultAlertsLocked(vault);
        if (auto saved = vault.saveLocked(); !saved) return std::unexpected(saved.error());
    }
    return trackerMoved + vaultMoved;
}

namespace {

// Writes the refusal itself when it returns false, so the caller must return without writing
// another answer.
bool mayImport(const User& user, http::Request& req, http::Response& res) {
    if (req.method() != "POST") {
        http::writeError(res, 405, "Method not allowed");
        return false;
    }
    if (!canWrite(user, "certificates")) {
        http::writeError(res, 403, kWriteRefusal);
        return false;
    }
    return true;
}

struct SyncReply {
    std::int64_t duplicates = 0, errors = 0, imported = 0, total = 0;
};

template <class V>
void describe(V& v, json::RecordOf<SyncReply> auto& r) {
    // A failed request is answered through writeError and does not reach this reply, so the field
    // is constantly true.
    bool ok = true;
    v("duplicates", r.duplicates);
    v("errors", r.errors);
    v("imported", r.imported);
    v("ok", ok);
    v("total", r.total);
}

struct CertificatePack {
    std::string format, version, packName;
    std::vector<CertificatePackDocument> certificates;
};

template <class V>
void describe(V& v, json::RecordOf<CertificatePack> auto& p) {
    v("format", p.format);
    v("version", p.version);
    v("packName", p.packName);
    v("certificates", p.certificates);
}

// A later manifest's keys override an earlier one's, but only a manifest
// that decodes whole counts at all.
void mergeManifest(CertificatePack& merged, std::string_view text) {
    // Parsed as a plain value besides the decoding, because only that shows whether a key was
    // present; a decoded empty text could also mean an absent key.
    auto value = json::parse(text);
    if (!value || !value->is_object()) return;
    CertificatePack fresh;
    if (!json::decode(text, fresh, json::Lenient)) return;
    if (json::hasField(*value, "format")) merged.format = std::move(fresh.format);
    if (json::hasField(*value, "version")) merged.version = std::move(fresh.version);
    if (json::hasField(*value, "packName")) merged.packName = std::move(fresh.packName);
    // The list is replaced as a whole, not joined: a later manifest with two certificates leaves
    // just those two, and an earlier pack name stays if the later one has none.
    if (json::hasField(*value, "certificates")) merged.certificates = std::move(fresh.certificates);
}

// Adds the records under the main store's lock, saves, and answers with
// the counts; a record without a name counts as an error.
template <class Reply>
void addAndReply(App& app, const std::vector<CertificatePackDocument>& records,
                 const std::unordered_map<std::string, std::string>& attachments, const std::string& userName,
                 const std::string& source, Reply& reply, http::Response& res) {
    std::unique_lock lock(app.mu);
    CertificateCounts counts = addCertificatesLocked(app, records, attachments, userName, source);
    if (auto saved = app.saveLocked(); !saved) return http::writeError(res, 500, saved.error().message);
    // The answer is built from local counts, so the store is free again before anything is sent.
    lock.unlock();
    reply.imported = counts.imported;
    reply.duplicates = counts.duplicates;
    // Added, not assigned, since the reply may already count files that could not be copied. One
    // failed file and two nameless records make three errors.
    reply.errors += counts.skipped;
    http::writeJSON(res, 200, reply);
}

}  // namespace

void handleCertificateSyncVault(App& app, VaultManager* vault, http::Request& req, http::Response& res,
                                const User& user) {
    if (!mayImport(user, req, res)) return;
    // Copies are taken so that the vault's lock is free during the slow file work. It must also be
    // released before the reconciliation, which locks the vault for writing and would otherwise
    // wait on its own thread.
    std::vector<VaultDocument> docs;
    if (vault) {
        std::shared_lock lock(vault->mu);
        for (const VaultDocument& d : vault->data.documents)
            if (isCertificateDocument(d)) docs.push_back(d);
    }
    // A closed vault also ends here, so the code below may use the pointer without testing it.
    if (docs.empty()) {
        http::writeJSON(res, 200,
                        std::map<std::string, json::Value>{{"duplicates", 0},
                                                           {"errors", 0},
                                                           {"imported", 0},
                                                           {"message", "No certificate documents found in Document Vault"},
                                                           {"ok", true}});
        return;
    }
    SyncReply reply;
    reply.total = static_cast<std::int64_t>(docs.size());
    std::unordered_map<std::string, std::string> attachments;
    std::vector<CertificatePackDocument> records;
    const std::string folder = attachmentsFolder(app.dataDir);
    for (const VaultDocument& d : docs) {
        // A made-up path from the document's number, such as "vault/12", which ties the record to
        // its copied file in the map.
        const std::string key = "vault/" + std::to_string(d.id);
        if (!d.attachment.empty()) {
            // A failed copy is counted as an error, but the document's record is still built and
            // handed on.
            auto copied = copyFileWithHash(vault->storedFilePath(d.attachment), folder, d.originalName);
            if (copied)
                attachments[key] = std::move(*copied);
            else
                ++reply.errors;
        }
        CertificatePackDocument r;
        r.path = key;
        r.name = d.title;
        r.number = d.documentNo;
        // The type is derived from the document's subcategory, not from its title.
        r.type = certificateTrackerType(d.subcategory);
        r.issueDate = d.issueDate;
        r.expiryDate = d.expiryDate;
        r.notes = std::string(trimSpace(d.notes));
        // The summary goes on a line of its own after the notes, or stands first if there are
        // none.
        if (!d.aiSummary.empty()) r.notes += (r.notes.empty() ? "" : "\n") + std::string("Vault summary: ") + d.aiSummary;
        records.push_back(std::move(r));
    }
    // Certificates already in both places take the later of their dates.
    if (auto moved = reconcileCertificateExpiries(app, *vault, ExpiryFrom::Later, user.fullName); !moved)
        return http::writeError(res, 500, moved.error().message);
    // Comes after the reconciliation has released its locks, because this step takes the main
    // store's lock itself.
    addAndReply(app, records, attachments, user.fullName, "Document Vault", reply, res);
}

void handleCertificateImportPack(App& app, http::Request& req, http::Response& res, const User& user) {
    if (!mayImport(user, req, res)) return;
    // One byte more than allowed is let through, so that a pack just over the limit arrives and is
    // refused below with a message about its size.
    auto copy = saveMultipartToTemp(req, app.dataDir, "cert_pack_", ".zip", kCertificatePackBytes + 1);
    if (!copy) {
        switch (copy.error().kind) {
            case PackUploadFailure::Unreadable: return http::writeError(res, 400, "Invalid or too large ZIP file");
            case PackUploadFailure::NoFile:
                return http::writeError(res, 400, "Select Certificate Restore/Merge Pack ZIP");
            case PackUploadFailure::CopyFailed: return http::writeError(res, 400, copy.error().message);
        }
    }
    if (copy->size > kCertificatePackBytes) return http::writeError(res, 400, "certificate pack exceeds size limit");
    // One budget covers the whole archive, manifests and files alike, and is asked after the
    // manifests and again after each file.
    zipread::InflateBudget inflate(copy->size, {.ceiling = kCertificatePackBytes});
    auto archive = zipread::Archive::openFileRange(copy->path(), copy->offset(), copy->size, &inflate);
    if (!archive) return http::writeError(res, 400, "ZIP file is invalid");

    std::unordered_map<std::string, std::int64_t> entries;  // a later entry of one key wins
    CertificatePack pack;
    // One pass both indexes the entries by key and merges the manifests in archive order, so a
    // later manifest overrides an earlier one.
    for (std::int64_t i = 0; i < archive->size(); ++i) {
        const std::string key = vaultPackKey(archive->nameUTF8(i));
        entries[key] = i;
        if (!isManifestKey(key) || archive->isDirectory(i)) continue;
        auto entry = archive->read(i, kPackManifestBytes);
        // A manifest that fails to unpack or is cut off at its limit is passed over, and the
        // others still count.
        if (entry && !entry->failed && !entry->truncated) mergeManifest(pack, entry->data);
    }
    // Asked before the format, since a budget used up by the manifests could leave the pack
    // looking like one of another kind.
    if (inflate.passed()) return http::writeError(res, 400, inflate.refusal());
    if (pack.format != "QMK_CERTIFICATE_TRACKER_PACK" || pack.certificates.empty())
        return http::writeError(res, 400, "This is not a valid Quillmark Certificate Restore/Merge Pack");

    PackImportReply reply;
    reply.packName = pack.packName;
    reply.total = static_cast<std::int64_t>(pack.certificates.size());
    std::unordered_map<std::string, std::string> attachments;
    const std::string folder = attachmentsFolder(app.dataDir);
    PackBudget budget;
    // Lists only files this request made. A file that was there before may belong to another
    // certificate and must survive a refused pack.
    std::vector<std::string> createdFiles;
    for (const CertificatePackDocument& c : pack.certificates) {
        const std::string key = vaultPackKey(c.path);
        auto at = entries.find(key);
        // A record whose path is not in the archive, or names a folder, is not counted as an error
        // and is imported without a file.
        if (at == entries.end() || archive->isDirectory(at->second)) continue;
        bool created = false;
        auto copied = copyStreamWithHash(
            [&](const VaultByteSink& sink) {
                return streamPackEntry(*archive, at->second, kCertificateFileBytes, budget, sink);
            },
            folder, lastPathElement(key), &created);
        // The flag is set just before the copy succeeds, so the result surely holds a name here.
        if (created) createdFiles.push_back(*copied);
        if (inflate.passed()) {
            // Refused whole: nothing of the pack stays.
            for (const std::string& name : createdFiles) platform::removeFile(folder + "/" + name);
            return http::writeError(res, 400, inflate.refusal());
        }
        // A single bad file is noted in the reply and does not stop the rest of the pack.
        if (copied)
            attachments[key] = std::move(*copied);
        else
            notePackError(reply, key, copied.error().message);
    }

    // The tracker is first touched here, after all the files are done, so a refusal above leaves
    // no records to undo.
    addAndReply(app, pack.certificates, attachments, user.fullName, pack.packName, reply, res);
}

void registerCertificateImportRoutes(App& app, VaultManager* vault, Router& mux, const Guard& signedIn) {
    // The hook takes both stores' locks, so it must be called with neither held. The date just
    // written in the tracker wins over the vault's, and a failure is only logged, as the tracker's
    // own change is already made.
    if (vault)
        app.certificateWritten = [&app, vault](const std::string& key, const std::string& userName) {
            if (auto moved = reconcileCertificateExpiries(app, *vault, ExpiryFrom::Tracker, userName, key); !moved)
                logLine("certificate renewal not copied to the vault: " + moved.error().message);
        };
    // Registered for a closed vault as well; the handler then answers that no certificate
    // documents were found.
    mux.handle("/api/certificates/sync-vault",
               signedIn([&app, vault](http::Request& req, http::Response& res, const User& user) {
                   handleCertificateSyncVault(app, vault, req, res, user);
               }));
    // The body limit equals the handler's own reading limit, so the extra byte gets through to its
    // size check.
    mux.handle("/api/certificates/import-pack", guarded<handleCertificateImportPack>(app, signedIn),
               http::Body::upload(kCertificatePackBytes + 1));
}

}  // namespace qmk
