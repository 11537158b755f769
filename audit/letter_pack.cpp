// POST /api/audit/import-letter-pack: units, contractors, files and letters
// of a paper register, with their scans, merged into the audit store.
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "audit/pack_support.h"
#include "audit/packs.h"
#include "audit/save.h"
#include "core/access.h"
#include "core/clock.h"
#include "core/text.h"
#include "records/attachments.h"

namespace qmk {

namespace {

// Takes an uploaded letter pack, reads its manifest and adds what the store lacks: units, then
// contractors, then document files, then letters with their scans. That order matters, because
// each step finds its parents through code maps that the earlier steps have just extended, and
// stored records are never overwritten. The store is changed under one write lock, held from the
// first lookup to the save. A scan that cannot be copied makes TakeBack cut the store back to its
// marks, and the scans already copied are deleted. The reply record counts what was added and
// which letters were passed over.
struct LetterPackReply {
    std::int64_t createdContractors = 0;
    std::int64_t createdFiles = 0;
    std::int64_t createdUnits = 0;
    std::int64_t imported = 0;
    // Stays true: the record is written only at the end of a successful run, and refusals go out
    // through writeError.
    bool ok = true;
    std::string packName;
    // Counts letters only, both repeats and those whose unit is not found. Units, contractors and
    // files that are passed over are not counted.
    std::int64_t skipped = 0;
};

template <class V>
void describe(V& v, json::RecordOf<LetterPackReply> auto& r) {
    v("createdContractors", r.createdContractors);
    v("createdFiles", r.createdFiles);
    v("createdUnits", r.createdUnits);
    v("imported", r.imported);
    v("ok", r.ok);
    v("packName", r.packName);
    v("skipped", r.skipped);
}

// Both sides of a comparison go through here, so " ph1 " in a pack finds a stored "PH1". A blank
// code becomes empty, which the import loops treat as no code at all.
std::string canonicalCode(std::string_view code) { return toUpperUnicode(trimSpace(code)); }

// Contractor and file codes are unique only within a unit: code "C01" under unit 3 gives "3|C01",
// apart from "4|C01".
std::string underUnit(std::int64_t unit, std::string_view code) { return std::to_string(unit) + "|" + std::string(code); }

// Number and date together identify a letter: " gm/12 " of 2024-04-01 gives "GM/12|2024-04-01".
// The unit is not part of the key, so the same number and date under another unit counts as the
// same letter.
std::string letterKey(std::string_view number, std::string_view date) {
    return toUpperUnicode(trimSpace(number)) + "|" + std::string(trimSpace(date));
}

// 0 stands for "no such record", both in the tests below and in the links that are stored. It uses
// find rather than operator[], so a failed lookup adds no entry that a later contains would take
// for a record.
template <class M>
std::int64_t lookup(const M& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

// What the request may add, so a run that fails part-way takes all of it
// back: the lists only grow, so their lengths and the counters say it all.
class TakeBack {
public:
    // Has to be built before the first nextID or push_back of the run, as whatever is in the store
    // at this moment is what undo goes back to.
    explicit TakeBack(AuditStore& s) : s_(s) {
        mark(s.gstUnits, units_);
        mark(s.contractors, contractors_);
        mark(s.documentFiles, files_);
        mark(s.letters, letters_);
        for (const char* k : {"gstUnit", "contractor", "documentFile", "officeLetter"}) {
            // A counter that does not exist yet is remembered as nullopt, not as 0, so that undo
            // can remove it again.
            auto it = s.seq.find(k);
            seq_.emplace_back(k, it == s.seq.end() ? std::nullopt : std::optional<std::int64_t>(it->second));
        }
    }
    // Needs the write lock still held. With 40 letters at the mark and 3 added since, the list is
    // cut to 40 and the officeLetter counter gets its old value back.
    void undo() {
        restore(s_.gstUnits, units_);
        restore(s_.contractors, contractors_);
        restore(s_.documentFiles, files_);
        restore(s_.letters, letters_);
        for (const auto& [k, v] : seq_) {
            if (v) s_.seq[k] = *v;
            else s_.seq.erase(k);
        }
    }

private:
    // The length alone cannot tell a null list from an empty one, so the null flag is kept beside
    // it.
    struct Mark {
        std::size_t size = 0;
        bool isNull = true;
    };
    template <class L>
    static void mark(const L& list, Mark& m) {
        m = Mark{list.size(), list.isNull};
    }
    template <class L>
    static void restore(L& list, const Mark& m) {
        // Cutting the tail restores the list only while the import does nothing but append. A step
        // that edits, removes or reorders older records would need more than a length to be
        // undone.
        list.truncate(m.size);
        list.isNull = m.isNull;
    }
    AuditStore& s_;
    Mark units_, contractors_, files_, letters_;
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> seq_;
};

}  // namespace

void handleLetterPackImport(AuditManager& audit, http::Request& req, http::Response& res, const User& user) {
    // Method and role are tested before the body is received, so a refused caller causes no upload
    // to be stored.
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!accountsRole(user)) return http::writeError(res, 403, kWriteRefusal);
    // The limit is spelled out in the message, so the text has to follow any change of
    // kLetterPackMaxBytes.
    const packs::UploadRules rules{kLetterPackMaxBytes,
                                   "letter_pack_",
                                   "Invalid letter data pack",
                                   "Select the letter data pack ZIP",
                                   "Letter data pack is larger than the 120 MiB limit",
                                   ""};
    auto upload = packs::receivePack(req, audit.dataDir, rules);
    if (!upload) return http::writeError(res, upload.error().status, upload.error().message);

    // The same constant that bounds the upload is also the ceiling given to the budget for what
    // the archive unpacks to.
    zipread::InflateBudget budget(upload->size, {.ceiling = kLetterPackMaxBytes});
    auto archive = packs::openPack(*upload, budget);
    if (!archive) return http::writeError(res, 400, "The selected file is not a valid ZIP data pack");
    const PackEntries entries = indexPackEntries(*archive);
    auto text = packs::readManifest(*archive, "letter_pack_manifest.json", kLetterManifestMaxBytes);
    // Tested before the manifest's own result, so a manifest cut off by the budget is answered
    // with that refusal and not as one that was not found.
    if (budget.passed()) return http::writeError(res, 400, budget.refusal());
    if (!text || text->empty()) return http::writeError(res, 400, "letter_pack_manifest.json was not found");
    LetterDataPack pack;
    // The format string must match exactly. The lenient decode ignores unknown keys, so it could
    // accept some other JSON object as an empty pack.
    if (!json::decode(*text, pack, json::Lenient) || pack.format != kLetterPackFormat)
        return http::writeError(res, 400, "Letter data pack manifest is invalid");
    // The decoded records own their strings, so the raw text can go before the long part of the
    // run.
    text.reset();
    if (pack.letters.empty()) return http::writeError(res, 400, "No letter records were found in the data pack");

    const std::string folder = attachmentsFolder(audit.dataDir);
    LetterPackReply reply;
    reply.packName = pack.packName;
    // Stored names of the scans this request has written, the only record of what to delete if the
    // run fails.
    std::vector<std::string> copied;

    // Taken only once the upload is received and decoded. From here the maps, the marks and the
    // new ids all rely on nobody else changing the store.
    std::unique_lock lock(audit.mu);
    AuditStore& s = audit.data;
    TakeBack takeBack(s);
    // The store is put back before the lock is released, so no other request sees a half-imported
    // pack. Deleting files and answering need no lock. The caller must return at once, as the lock
    // is gone afterwards.
    auto refuse = [&](int status, const std::string& message) {
        takeBack.undo();
        lock.unlock();
        packs::removeStored(folder, copied);
        http::writeError(res, status, message);
    };
    const std::string now = nowISO();
    std::unordered_map<std::string, std::int64_t> unitByCode, contractorByKey, fileByKey;
    std::unordered_set<std::string> lettersPresent;
    // Where stored records share a canonical code, the last one in store order wins the map entry.
    for (const GSTUnit& u : s.gstUnits) unitByCode[canonicalCode(u.code)] = u.id;
    for (const Contractor& c : s.contractors) contractorByKey[underUnit(c.gstUnitId, canonicalCode(c.code))] = c.id;
    for (const DocumentFile& f : s.documentFiles) fileByKey[underUnit(f.gstUnitId, canonicalCode(f.fileCode))] = f.id;
    lettersPresent.reserve(s.letters.size() + pack.letters.size());
    for (const OfficeLetter& l : s.letters) lettersPresent.insert(letterKey(l.letterNo, l.letterDate));

    for (const GSTUnit& p : pack.gstUnits) {
        const std::string code = canonicalCode(p.code);
        // A known unit keeps its stored profile, but its code still leads the pack's contractors,
        // files and letters to it. Of two units in the pack with one code, the first is added.
        if (code.empty() || unitByCode.contains(code)) continue;
        // Starts from the pack's whole record, so the id and times the manifest may carry have to
        // be overwritten below.
        GSTUnit u = p;
        u.id = audit.nextID("gstUnit");
        u.code = code;
        // The pack's default flag survives only if no other unit holds it. Units added earlier in
        // this loop are already in the store and count too.
        u.defaultGST = p.defaultGST && !anotherDefaultUnit(s, u.id);
        u.createdAt = u.updatedAt = now;
        unitByCode[code] = u.id;
        s.gstUnits.push_back(std::move(u));
        ++reply.createdUnits;
    }
    for (const LetterPackContractor& p : pack.contractors) {
        const std::int64_t unit = lookup(unitByCode, canonicalCode(p.gstUnitCode));
        const std::string code = canonicalCode(p.code);
        // A contractor whose unit is in neither the store nor the pack is passed over, since there
        // is no id to hang it on.
        if (unit == 0 || code.empty() || contractorByKey.contains(underUnit(unit, code))) continue;
        Contractor c;
        c.id = audit.nextID("contractor");
        c.gstUnitId = unit;
        c.name = std::string(trimSpace(p.name));
        c.code = code;
        c.contactPerson = p.contactPerson;
        c.phone = p.phone;
        c.email = p.email;
        c.address = p.address;
        c.workType = p.workType;
        c.active = p.active;
        c.createdAt = c.updatedAt = now;
        contractorByKey[underUnit(unit, code)] = c.id;
        s.contractors.push_back(std::move(c));
        ++reply.createdContractors;
    }
    for (const LetterPackDocumentFile& p : pack.documentFiles) {
        const std::int64_t unit = lookup(unitByCode, canonicalCode(p.gstUnitCode));
        const std::string code = canonicalCode(p.fileCode);
        if (unit == 0 || code.empty() || fileByKey.contains(underUnit(unit, code))) continue;
        DocumentFile f;
        f.id = audit.nextID("documentFile");
        f.gstUnitId = unit;
        // An unknown contractor code does not stop the file: the link is simply 0.
        f.contractorId = lookup(contractorByKey, underUnit(unit, canonicalCode(p.contractorCode)));
        f.fileName = p.fileName;
        f.head = p.head;
        f.description = p.description;
        f.active = p.active;
        f.fileCode = code;
        f.createdAt = f.updatedAt = now;
        fileByKey[underUnit(unit, code)] = f.id;
        s.documentFiles.push_back(std::move(f));
        ++reply.createdFiles;
    }
    for (const LetterPackLetter& p : pack.letters) {
        std::string key = letterKey(p.letterNo, p.letterDate);
        const std::int64_t unit = lookup(unitByCode, canonicalCode(p.gstUnitCode));
        // Decided before any scan is copied, so a skipped letter leaves no files behind.
        if (lettersPresent.contains(key) || unit == 0) {
            ++reply.skipped;
            continue;
        }
        auto scan = copyLetterPackAttachment(*archive, entries, p.attachment, folder);
        if (!scan) return refuse(400, scan.error().message);
        // Noted before the second copy is tried, so that if the receiving scan fails, this one is
        // deleted as well.
        copied.push_back(*scan);
        auto proof = copyLetterPackAttachment(*archive, entries, p.receivingAttachment, folder);
        if (!proof) return refuse(400, proof.error().message);
        copied.push_back(*proof);

        OfficeLetter l;
        l.id = audit.nextID("officeLetter");
        l.gstUnitId = unit;
        l.contractorId = lookup(contractorByKey, underUnit(unit, canonicalCode(p.contractorCode)));
        l.documentFileId = lookup(fileByKey, underUnit(unit, canonicalCode(p.documentFileCode)));
        l.letterNo = p.letterNo;
        l.letterDate = p.letterDate;
        // Defaults fill only an empty string; a value of blanks is kept as it is.
        l.direction = p.direction.empty() ? "Outgoing" : p.direction;
        l.category = p.category.empty() ? "Official" : p.category;
        l.head = p.head;
        l.subject = p.subject;
        l.senderReceiver = p.senderReceiver;
        l.address = p.address;
        l.deliveryMode = p.deliveryMode;
        l.sentDetails = p.sentDetails;
        l.deliveredBy = p.deliveredBy;
        l.receivingPerson = p.receivingPerson;
        l.receivingDate = p.receivingDate;
        l.receivingDetails = p.receivingDetails;
        l.acknowledgementNo = p.acknowledgementNo;
        l.status = p.status.empty() ? "Sent / Pending Receipt" : p.status;
        l.followUpDate = p.followUpDate;
        l.notes = p.notes;
        l.attachment = std::move(*scan);
        l.receivingAttachment = std::move(*proof);
        l.createdAt = l.updatedAt = now;
        s.letters.push_back(std::move(l));
        // Makes a repeat later in the same pack count as skipped. The key is moved only here,
        // after its last use.
        lettersPresent.insert(std::move(key));
        ++reply.imported;
    }
    // Runs even when every letter was skipped, because units, contractors or files may have been
    // added.
    if (auto w = audit.save(lock); !w) {
        // The store went back to its file, which names none of the scans.
        packs::removeStored(folder, copied);
        return http::writeError(res, 500, w.error().message);
    }
    http::writeJSON(res, 200, reply);
}

}  // namespace qmk
