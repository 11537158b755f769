/*
 * Takes an uploaded ZIP into the vault as one import. The upload is received, opened under an
 * inflate budget, and its manifest, if usable, decides which entries count and with what fields.
 * Each entry is streamed into the stored files and reviewed without the write lock, and kept as a
 * candidate. Under the write lock the candidates are checked against the store again, given ids
 * and added; then an import batch is recorded, automation runs and the vault is saved once. Files
 * this import made that turn out to belong to no record are removed again.
 */
#include "vault/pack.h"

#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/access.h"
#include "core/clock.h"
#include "core/text.h"
#include "core/upload.h"
#include "platform/files.h"
#include "readers/readers.h"
#include "vault/automation.h"
#include "vault/classify.h"
#include "vault/files.h"
#include "vault/pack_read.h"
#include "vault/review.h"
#include "vault/route_util.h"

namespace qmk {

namespace fs = std::filesystem;

std::expected<TempUpload, PackUploadError> saveMultipartToTemp(http::Request& req, const std::string& folder,
                                                             std::string_view prefix, std::string_view suffix,
                                                             std::uint64_t keep) {
    auto copy = receiveToTempFile(req, keep, [&]() -> std::expected<CreatedFile, std::string> {
        auto created = createUniqueFile(folder, prefix, suffix);
        if (!created) return std::unexpected(created.error().message);
        return CreatedFile{std::move(created->path), std::move(*created->file)};
    });
    if (copy) return std::move(*copy);
    // Failures in making or writing the file become CopyFailed, which the import answers with 500;
    // the others become NoFile or Unreadable and are answered with 400.
    switch (copy.error().kind) {
        case UploadFailure::CreateFailed:
        case UploadFailure::WriteFailed:
            return std::unexpected(PackUploadError{PackUploadFailure::CopyFailed, copy.error().message});
        case UploadFailure::NoFile: return std::unexpected(PackUploadError{PackUploadFailure::NoFile, ""});
        default: return std::unexpected(PackUploadError{PackUploadFailure::Unreadable, copy.error().message});
    }
}

namespace {

// Only the last dot counts: "Tax 2024.final.zip" gives "Tax 2024.final", and a name without a dot
// stays whole.
std::string withoutExtension(std::string_view base) {
    auto dot = base.rfind('.');
    return std::string(dot == std::string_view::npos ? base : base.substr(0, dot));
}

// "Tax/2024/a.pdf" gives "Tax/2024"; a key without a slash lies at the top of the pack and gives
// ".".
std::string folderOf(std::string_view key) {
    auto cut = key.rfind('/');
    return cut == std::string_view::npos ? "." : std::string(key.substr(0, cut));
}

}  // namespace

void notePackError(PackImportReply& reply, std::string_view entry, std::string_view reason) {
    // The count goes on after the list is full: 25 failures give errors = 25 and a list of 20.
    ++reply.errors;
    if (reply.errorList.size() < PackImportReply::kErrorsListed)
        reply.errorList.push_back({std::string(entry), std::string(reason)});
}

void handleVaultImportPack(VaultManager& vault, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!vaultroute::mayWrite(user)) return http::writeError(res, 403, kWriteRefusal);
    auto copy = saveMultipartToTemp(req, vault.dataDir, "vault_pack_", ".zip", kVaultPackUploadBytes);
    if (!copy) {
        switch (copy.error().kind) {
            case PackUploadFailure::Unreadable: return http::writeError(res, 400, "Invalid or too large ZIP file");
            case PackUploadFailure::NoFile: return http::writeError(res, 400, "Select document ZIP");
            case PackUploadFailure::CopyFailed: return http::writeError(res, 500, copy.error().message);
        }
    }
    // The archive is given a pointer to this budget and reads from the upload's path, so both
    // `inflate` and `copy` must outlive it.
    zipread::InflateBudget inflate(copy->size, {.ceiling = kVaultPackUploadBytes});
    auto archive = zipread::Archive::openFileRange(copy->path(), copy->offset(), copy->size, &inflate);
    if (!archive) return http::writeError(res, 400, "ZIP file is invalid");
    const std::string fileName = sanitizeUTF8(lastPathElement(copy->fileName));
    PackImportReply reply;
    reply.packName = withoutExtension(fileName);
    const VaultPackManifest manifest = readVaultPackManifest(*archive);
    // Reading the manifest inflates data too, so the budget may be spent before the first entry.
    if (inflate.passed()) return http::writeError(res, 400, inflate.refusal());
    if (manifest.valid) reply.packName = manifest.packName;
    const std::vector<PackEntry> entries = packEntriesTakenUp(*archive, manifest);

    // The entries are stored, counted and reviewed before the write lock:
    // a long pack holds up no one. The store's preferences and the digests
    // it holds are read once; whether an entry is new is decided again under
    // the write lock, against the store as it is then.
    std::uint64_t limit = 0;
    bool review = false;
    std::string confidentiality;
    std::unordered_set<std::string> known;
    {
        std::shared_lock read(vault.mu);
        const VaultStore& s = vault.data;
        limit = vaultFileLimitBytes(s.preferences.maxImportFileMB);
        review = s.preferences.autoAnalyzeOnImport && s.preferences.enableLocalAI;
        confidentiality = s.preferences.defaultConfidentiality;
        known.reserve(s.documents.size() * 2);
        for (const VaultDocument& d : s.documents)
            if (!d.sha256.empty()) known.insert(d.sha256);
    }
    const std::string filesDir = vault.filesDir();
    const std::string source = "ZIP Import: " + reply.packName;
    PackBudget budget;
    struct Taken {
        VaultDocument doc;
        bool created = false;   // this import made the stored file
        bool reviewed = false;  // counted and reviewed already
        std::string key;
    };
    std::vector<Taken> taken;
    std::vector<std::string> createdFiles;
    // Removes the files this import made that no document names; under the
    // write lock, so no upload links one meanwhile.
    auto dropUnnamedLocked = [&](const std::vector<std::string>& files) {
        std::unordered_set<std::string> named;
        for (const VaultDocument& d : vault.data.documents)
            if (!d.attachment.empty()) named.insert(lastPathElement(d.attachment));
        std::error_code ec;
        for (const std::string& name : files)
            if (!named.contains(name)) fs::remove(platform::fsPath(vault.storedFilePath(name)), ec);
    };

    for (const PackEntry& e : entries) {
        if (isMacMetadataKey(e.key) || isOfficeLockFileKey(e.key)) {
            // Skipped entries stay out of the total, so total = imported + duplicates + errors
            // holds at the end: an entry counted below ends in exactly one of the three.
            ++reply.skipped;
            continue;
        }
        ++reply.total;
        if (packKeyLeaves(e.key)) {
            notePackError(reply, e.key, "the name leads outside the pack");
            continue;
        }
        auto stored = saveVaultFileFromReader(
            filesDir, e.base,
            [&](const VaultByteSink& sink) { return streamPackEntry(*archive, e.index, limit, budget, sink); },
            limit);
        // Asked before `stored` is looked at: a spent budget makes the storing fail as well, and
        // would otherwise pass as the error of a single entry.
        if (inflate.passed()) {
            // Past the inflate budget the pack is refused whole: what it stored goes again.
            std::unique_lock lock(vault.mu);
            dropUnnamedLocked(createdFiles);
            return http::writeError(res, 400, inflate.refusal());
        }
        if (!stored) {
            notePackError(reply, e.key, stored.error().message);
            continue;
        }
        // A file that was there already may belong to another record, so only new ones are listed
        // for removal.
        if (stored->created) createdFiles.push_back(stored->name);
        Taken t;
        t.key = e.key;
        t.created = stored->created;
        VaultDocument& d = t.doc;
        // Fills just the VaultDocumentFields part, from the manifest entry or else from what
        // classifyVaultPath makes of the path. The assignments below then set what describes the
        // stored file whatever the manifest says, while title, category, confidentiality and
        // status are defaulted only where empty.
        static_cast<VaultDocumentFields&>(d) =
            e.listed ? VaultDocumentFields(*e.listed) : VaultDocumentFields(classifyVaultPath(e.key));
        d.attachment = stored->name;
        d.originalName = e.base;
        d.folderPath = folderOf(e.key);
        d.sha256 = stored->sha256;
        d.source = source;
        if (d.title.empty()) d.title = withoutExtension(e.base);
        if (d.category.empty()) d.category = "Other Documents";
        if (d.confidentiality.empty()) d.confidentiality = confidentiality;
        if (d.status.empty()) d.status = vaultDocumentStatus(d);
        // Likely duplicates are not read: most of a pack imported again.
        if (known.insert(d.sha256).second) {
            const std::string storedPath = vault.storedFilePath(stored->name);
            d.pages = countPDFPages(storedPath);
            if (review) analyzeVaultDocument(d, storedPath);
            // Stays false when the digest was in the store or came earlier in this pack; the loop
            // under the write lock catches up if the document turns out to be new after all.
            t.reviewed = true;
        }
        taken.push_back(std::move(t));
    }

    std::unique_lock lock(vault.mu);
    VaultStore& s = vault.data;
    std::unordered_set<std::string> digests, named;
    digests.reserve(s.documents.size() * 2 + taken.size());
    for (const VaultDocument& d : s.documents) {
        if (!d.sha256.empty()) digests.insert(d.sha256);
        if (!d.attachment.empty()) named.insert(lastPathElement(d.attachment));
    }
    std::vector<std::string> leftOver;
    for (Taken& t : taken) {
        VaultDocument& d = t.doc;
        // Digests of documents added in this loop count too, so of two equal entries in one pack
        // the first is imported and the second is a duplicate.
        if (digests.contains(d.sha256)) {
            ++reply.duplicates;
            // The same bytes under a new name would be a file no record names.
            if (t.created && !named.contains(d.attachment)) leftOver.push_back(d.attachment);
            continue;
        }
        const std::string storedPath = vault.storedFilePath(d.attachment);
        // A delete while the pack was read may have taken a file it shares.
        if (!isStoredFile(storedPath)) {
            notePackError(reply, t.key, "the stored file was removed while the pack was imported");
            continue;
        }
        // Reached when the digest was known while the pack was read but is not held now, for
        // instance because its record was deleted in between; the work left out then is done here,
        // under the lock.
        if (!t.reviewed) {
            d.pages = countPDFPages(storedPath);
            if (review) analyzeVaultDocument(d, storedPath);
        }
        // Ids are drawn only for documents that really go in; duplicates and failures use up none.
        d.id = vault.nextIDLocked("document");
        d.importedAt = d.updatedAt = nowISO();
        digests.insert(d.sha256);
        named.insert(d.attachment);
        s.documents.push_back(std::move(d));
        ++reply.imported;
    }
    // The names in use are gathered afresh from the store there, so a file left over by one entry
    // but used by a later one stays.
    dropUnnamedLocked(leftOver);

    // Recorded even when nothing was imported, with the newest batch at the front.
    VaultImportBatch batch;
    batch.id = vault.nextIDLocked("import");
    batch.fileName = fileName;
    batch.packName = reply.packName;
    batch.totalFiles = reply.total;
    batch.imported = reply.imported;
    batch.duplicates = reply.duplicates;
    batch.errors = reply.errors;
    batch.importedBy = user.fullName;
    batch.importedAt = nowISO();
    s.imports.push_front(std::move(batch));
    // Automation runs before the save, so what it changes in the vault is written together with
    // the import.
    runVaultAutomationLocked(vault);
    if (auto saved = vault.saveLocked(); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeJSON(res, 200, reply);
}

}  // namespace qmk
