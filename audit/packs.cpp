/*
 * Brings files into the attachments folder and ties a single upload to its audit record. For a
 * data pack, receivePack puts the upload in a temporary file, openPack opens its range of that
 * file as an archive, and indexPackEntries maps cleaned names to entry numbers. The two pack
 * copiers look a manifest path up in that index, make a file name of it and share copyEntry, which
 * finds a name not yet taken. The key functions give a pack row and a stored row the same text
 * when they describe the same bill.
 */
#include "audit/packs.h"

#include <filesystem>
#include <mutex>

#include "audit/pack_support.h"
#include "audit/save.h"
#include "core/access.h"
#include "core/clock.h"
#include "core/text.h"
#include "platform/files.h"
#include "readers/readers.h"
#include "records/attachments.h"

namespace qmk {

namespace fs = std::filesystem;

namespace packs {

std::expected<TempUpload, Refusal> receivePack(http::Request& req, const std::string& dataDir,
                                               const UploadRules& rules) {
    auto upload = receiveToTempFile(req, rules.maxBytes,
                                    numberedTempFile(dataDir, std::string(rules.tempPrefix), unixNanos(), ".zip"));
    if (!upload) {
        const UploadError& e = upload.error();
        // The kinds are sorted by who is answerable: a temporary file that cannot be made is a
        // 500, while a missing part, an excess of length or an unreadable form is a 400. A kind
        // without its own case gets the text for an unreadable form.
        switch (e.kind) {
            case UploadFailure::CreateFailed: return std::unexpected(Refusal{500, e.message});
            case UploadFailure::WriteFailed:
                if (rules.writeFailed.empty()) return std::unexpected(Refusal{500, e.message});
                return std::unexpected(Refusal{400, std::string(rules.writeFailed)});
            case UploadFailure::TooLarge: return std::unexpected(Refusal{400, std::string(rules.tooLarge)});
            case UploadFailure::NoFile: return std::unexpected(Refusal{400, std::string(rules.noFile)});
            default: return std::unexpected(Refusal{400, std::string(rules.invalid)});
        }
    }
    // A cut archive would open without its central directory, or worse, with part of it.
    if (upload->truncated) return std::unexpected(Refusal{400, std::string(rules.tooLarge)});
    // The error types differ, so the value is moved into a new result instead of returning
    // `upload` as it is.
    return std::move(*upload);
}

// The archive is given the address of `budget`, so the budget has to live as long as the archive
// is read.
std::optional<zipread::Archive> openPack(const TempUpload& pack, zipread::InflateBudget& budget) {
    return zipread::Archive::openFileRange(pack.path(), pack.offset(), pack.size, &budget);
}

std::optional<std::string> readManifest(const zipread::Archive& archive, std::string_view name, std::size_t cap) {
    // Searched from the back, so that the later of two equal names wins, as in indexPackEntries.
    // With the name at entries 2 and 7, entry 7 is read first, and 2 only if 7 cannot be read.
    for (std::int64_t i = archive.size() - 1; i >= 0; --i) {
        if (zipread::packEntryName(archive.name(i)) != name) continue;
        auto entry = archive.read(i, cap);
        if (entry && !entry->failed) return std::move(entry->data);
    }
    return std::nullopt;
}

Result<std::string> copyEntry(const zipread::Archive& archive, std::int64_t i, const std::string& folder,
                              std::string_view prefix, std::string_view name, std::uint64_t cap,
                              const std::string& tooLarge) {
    // An entry that admits to being too long is refused before a folder or file is made. One that
    // states no size, or too small a one, is still held to `cap` by the copy below.
    if (auto stated = archive.statedSize(i); stated && *stated > cap) return fail(tooLarge);
    std::error_code ec;
    fs::create_directories(platform::fsPath(folder), ec);
    const std::string base = sanitizeUTF8(name);
    // Only a name already taken goes round again, with the number one higher: if
    // "letterpack_100_a.pdf" exists, "letterpack_101_a.pdf" is tried next. Any other error ends
    // the loop.
    for (std::int64_t ns = unixNanos();; ++ns) {
        std::string stored = std::string(prefix) + "_" + std::to_string(ns) + "_" + base;
        auto copied = zipread::copyEntryToFile(archive, i, folder + "/" + stored, cap);
        if (copied) return stored;
        // Never over an earlier file: a record may keep its name.
        if (copied.error().exists) continue;
        if (copied.error().tooLarge) return fail(tooLarge);
        return fail(copied.error().message);
    }
}

void removeStored(const std::string& folder, const std::vector<std::string>& names) {
    std::error_code ec;
    // Empty names do occur, since the pack copiers return "" for an empty path; joined to the
    // folder, one would name the folder itself. Errors are ignored so that one file that cannot be
    // removed does not keep the rest.
    for (const std::string& n : names)
        if (!n.empty()) fs::remove(platform::fsPath(folder + "/" + n), ec);
}

}  // namespace packs

PackEntries indexPackEntries(const zipread::Archive& archive) {
    PackEntries out;
    const std::int64_t n = archive.size();
    // A negative count would turn into a huge reservation in the cast, hence the floor of 0.
    out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    for (std::int64_t i = 0; i < n; ++i) {
        std::string name = zipread::packEntryName(archive.name(i));
        if (!name.empty()) out[std::move(name)] = i;
    }
    return out;
}

std::string cleanZipName(std::string_view name) { return zipread::packEntryName(name); }

Result<std::string> copyLetterPackAttachment(const zipread::Archive& archive, const PackEntries& entries,
                                             std::string_view path, const std::string& folder) {
    // Only a blank path means "no scan" here. A path with text that cleans to nothing is reported
    // as not found, whereas copyGSTPackFile returns "" for it.
    if (trimSpace(path).empty()) return std::string();
    const std::string cleaned = zipread::packEntryName(path);
    auto at = cleaned.empty() ? entries.end() : entries.find(cleaned);
    if (at == entries.end()) return fail("attachment not found in data pack: " + std::string(path));
    std::string name = lastPathElement(cleaned);
    for (char& c : name)
        if (c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|')
            c = '_';
    return packs::copyEntry(archive, at->second, folder, "letterpack", name, kLetterScanMaxBytes,
                            "pack file is too large: " + std::string(path));
}

Result<std::string> copyGSTPackFile(const zipread::Archive& archive, const PackEntries& entries,
                                    std::string_view path, const std::string& folder, std::string_view prefix) {
    const std::string cleaned = cleanZipName(path);
    if (cleaned.empty()) return std::string();
    auto at = entries.find(cleaned);
    if (at == entries.end()) return fail("required pack file is missing: " + cleaned);
    std::string name;
    const std::string last = lastPathElement(cleaned);
    // Pairs of dots are dropped from left to right and separators become "_": "inv..01:a.pdf" is
    // stored as "inv01_a.pdf", and of three dots in a row one is left.
    for (std::size_t i = 0; i < last.size(); ++i) {
        if (last.compare(i, 2, "..") == 0) {
            ++i;
            continue;
        }
        // ":" as well: on Windows it would name a stream of another file.
        const char c = last[i];
        name.push_back(c == '/' || c == '\\' || c == ':' ? '_' : c);
    }
    return packs::copyEntry(archive, at->second, folder, prefix, name, kGSTPackFileMaxBytes,
                            "pack file is too large: " + cleaned);
}

namespace {

std::string keyOf(std::int64_t unit, std::string_view month, std::string_view gstin, std::string_view invoice,
                  std::string_view date, double total, bool withMonth) {
    std::string k = std::to_string(unit);
    k += '|';
    if (withMonth) {
        k += trimSpace(month);
        k += '|';
    }
    k += normalizeGSTIN(gstin);
    k += '|';
    k += normalizeInvoice(invoice);
    k += '|';
    k += trimSpace(date);
    k += '|';
    k += formatFixed(total, 2);
    return k;
}

}  // namespace

std::string purchaseRecordKey(const PurchaseBill& b) {
    return keyOf(b.gstUnitId, "", b.vendorGSTIN, b.invoiceNo, b.invoiceDate, b.totalValue, false);
}
std::string gstPackPurchaseKey(std::int64_t unit, const GSTPackPurchase& b) {
    return keyOf(unit, "", b.vendorGSTIN, b.invoiceNo, b.invoiceDate, b.totalValue, false);
}
// The return month is part of the key, so one invoice reported in two months counts as two
// entries.
std::string gstrRecordKey(const GSTR2BEntry& e) {
    return keyOf(e.gstUnitId, e.returnMonth, e.vendorGSTIN, e.invoiceNo, e.invoiceDate, e.totalValue, true);
}
std::string gstPack2BKey(std::int64_t unit, const GSTPack2B& e) {
    return keyOf(unit, e.returnMonth, e.vendorGSTIN, e.invoiceNo, e.invoiceDate, e.totalValue, true);
}

// ---- attachments ----

namespace {

struct AttachmentReply {
    std::string filename;
    bool ok = true;
};

template <class V>
void describe(V& v, json::RecordOf<AttachmentReply> auto& r) {
    v("filename", r.filename);
    v("ok", r.ok);
}

// Sets the module's file field on every record with the id; false when none
// was changed.
bool linkAuditFileLocked(AuditStore& s, std::string_view module, std::string_view kind, std::int64_t id,
                         const std::string& name) {
    auto link = [&](auto& list, auto field) {
        bool changed = false;
        for (auto& r : list)
            if (r.id == id) r.*field = name, changed = true;
        return changed;
    };
    // `kind` matters for letters only, and whatever is not "receiving" goes to the letter's main
    // attachment.
    if (module == "letters")
        return link(s.letters, kind == "receiving" ? &OfficeLetter::receivingAttachment : &OfficeLetter::attachment);
    if (module == "manual-bills") return link(s.manualBills, &ManualPurchaseBill::attachment);
    if (module == "tds-deposits") return link(s.tdsDeposits, &TDSDeposit::receiptAttachment);
    return false;
}

}  // namespace

// The upload is stored before the lock is taken, so a slow sender does not hold up other users of
// the store. From then on the file exists without a record, which is why both failures below
// delete it again.
void handleAuditAttachment(AuditManager& audit, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!leaveRole(user)) return http::writeError(res, 403, kWriteRefusal);
    const std::string module = req.query("module");
    const std::string kind = req.query("kind");
    // A missing or unreadable id becomes 0 and goes through the same search as other ids.
    const std::int64_t id = parseInt(req.query("id")).value_or(0);
    const std::string folder = attachmentsFolder(audit.dataDir);
    std::error_code ec;
    fs::create_directories(platform::fsPath(folder), ec);
    auto stored = saveUpload(req, folder);
    if (!stored) return http::writeError(res, stored.error().status, stored.error().message);

    std::unique_lock lock(audit.mu);
    if (!linkAuditFileLocked(audit.data, module, kind, id, stored->storedName)) {
        lock.unlock();
        fs::remove(platform::fsPath(stored->path), ec);
        return http::writeError(res, 404, "Record not found");
    }
    if (auto w = audit.save(lock); !w) {
        // The store went back to its file, which links nothing to this upload.
        fs::remove(platform::fsPath(stored->path), ec);
        return http::writeError(res, 500, w.error().message);
    }
    http::writeJSON(res, 200, AttachmentReply{stored->storedName, true});
}

// The unit's own flag does not count, so a pack may be imported again for the unit that is already
// the default.
bool anotherDefaultUnit(const AuditStore& s, std::int64_t unit) {
    for (const GSTUnit& u : s.gstUnits)
        if (u.defaultGST && u.id != unit) return true;
    return false;
}

}  // namespace qmk
