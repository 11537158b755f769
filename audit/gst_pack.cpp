// POST /api/audit/import-gst-pack: one GST registration's profile,
// certificate, purchase bills with their vouchers and GSTR-2B entries,
// merged into the audit store; the certificate then into the main store.
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include "audit/pack_support.h"
#include "audit/packs.h"
#include "audit/reconcile.h"
#include "audit/save.h"
#include "audit/state.h"
#include "core/access.h"
#include "core/clock.h"
#include "core/text.h"
#include "readers/readers.h"
#include "records/attachments.h"
#include "records/save.h"

namespace qmk {

namespace {

// The JSON answer of an import that went through; refusals go out by http::writeError instead, so
// ok keeps its default. The counters start at 0 and are raised while the pack is merged.
struct GSTPackReply {
    // New bills stored without a voucher because its copy failed. Skipped duplicates are not
    // counted here.
    std::int64_t attachmentErrors = 0;
    std::int64_t certificateImported = 0;
    std::string confirmedGSTIN;
    bool createdUnit = false;
    std::int64_t gstr2bImported = 0;
    std::int64_t gstr2bSkipped = 0;
    bool ok = true;
    std::string packName;
    std::string profileWarning;
    std::int64_t purchaseImported = 0;
    std::int64_t purchaseSkipped = 0;
    std::string sourcePages;
    AuditStats stats;
    std::int64_t unitID = 0;
};

template <class V>
void describe(V& v, json::RecordOf<GSTPackReply> auto& r) {
    v("attachmentErrors", r.attachmentErrors);
    v("certificateImported", r.certificateImported);
    v("confirmedGSTIN", r.confirmedGSTIN);
    v("createdUnit", r.createdUnit);
    v("gstr2bImported", r.gstr2bImported);
    v("gstr2bSkipped", r.gstr2bSkipped);
    v("ok", r.ok);
    v("packName", r.packName);
    v("profileWarning", r.profileWarning);
    v("purchaseImported", r.purchaseImported);
    v("purchaseSkipped", r.purchaseSkipped);
    v("sourcePages", r.sourcePages);
    v("stats", r.stats);
    v("unitID", r.unitID);
}

// The stored unit the pack is about: by GSTIN over every unit first, then
// by legacy GSTIN, then by code; nullptr when none is.
GSTUnit* findPackUnit(AuditStore& s, const GSTPackUnit& p) {
    // Gives the first match in store order. The pointer goes into s.gstUnits, so do not keep it
    // across an append to that list.
    auto first = [&s](auto match) -> GSTUnit* {
        for (GSTUnit& u : s.gstUnits)
            if (match(u)) return &u;
        return nullptr;
    };
    // Both sides are normalized before they are compared, and an empty key skips its search:
    // otherwise a pack without that value would match the first stored unit that has none either.
    const std::string gstin = normalizeGSTIN(p.gstin);
    if (!gstin.empty())
        if (GSTUnit* u = first([&](const GSTUnit& u) { return normalizeGSTIN(u.gstin) == gstin; })) return u;
    // The pack's legacy number is compared with the stored unit's gstin. A unit stored under the
    // old number is found this way, and takeProfile then gives it the new one.
    const std::string legacy = normalizeGSTIN(p.legacyGSTIN);
    if (!legacy.empty())
        if (GSTUnit* u = first([&](const GSTUnit& u) { return normalizeGSTIN(u.gstin) == legacy; })) return u;
    const std::string code = toUpperUnicode(trimSpace(p.code.value_or("")));
    if (!code.empty())
        if (GSTUnit* u = first([&](const GSTUnit& u) { return toUpperUnicode(trimSpace(u.code)) == code; })) return u;
    return nullptr;
}

// The invoice as the pack gives it, for a bill and a GSTR-2B entry alike.
template <class Record>
void takeInvoice(Record& r, const GSTPackInvoice& p) {
    // Works for both record types because their invoice fields share names. The id, the unit and
    // the month are left to the caller, since a bill has a bookMonth and a GSTR-2B entry a
    // returnMonth.
    r.vendorGSTIN = p.vendorGSTIN;
    r.vendorName = p.vendorName;
    r.invoiceNo = p.invoiceNo;
    r.invoiceDate = p.invoiceDate;
    r.taxableValue = p.taxableValue;
    r.igst = p.igst;
    r.cgst = p.cgst;
    r.sgst = p.sgst;
    r.cess = p.cess;
    r.totalValue = p.totalValue;
}

// The profile fields the pack carries, as written; the unit keeps the rest.
// It becomes the default unit only when no other unit is one, and keeps
// the legacy GSTIN that an empty one would wipe (packs are found by it).
void takeProfile(const AuditStore& s, GSTUnit& u, const GSTPackUnit& p) {
    // An absent value leaves the field as it is; a value that is present but empty still
    // overwrites it.
    auto take = [](auto& field, const auto& value) {
        if (value) field = *value;
    };
    take(u.code, p.code);
    take(u.legalName, p.legalName);
    take(u.tradeName, p.tradeName);
    // Taken without a test because the handler has already refused a pack with a blank GSTIN. For
    // a unit found by legacy GSTIN or code, this is where its number changes.
    u.gstin = p.gstin;
    take(u.pan, p.pan);
    take(u.state, p.state);
    take(u.stateCode, p.stateCode);
    take(u.address, p.address);
    take(u.registrationType, p.registrationType);
    take(u.registrationStatus, p.registrationStatus);
    take(u.effectiveFrom, p.effectiveFrom);
    take(u.effectiveTo, p.effectiveTo);
    // A false is taken as it comes; a true only while no other unit is the default. With unit 3
    // already the default, a pack that says true for unit 5 leaves the flag of unit 5 unchanged.
    if (p.defaultGST && (!*p.defaultGST || !anotherDefaultUnit(s, u.id))) u.defaultGST = *p.defaultGST;
    take(u.active, p.active);
    if (!trimSpace(p.legacyGSTIN).empty()) u.legacyGSTIN = p.legacyGSTIN;
}

// Adds the pack's certificate to the main store, or gives the stored one
// of the same identity the file when it has none. Takes the main store's
// lock; the caller holds no other.
Result<bool> importCertificate(App& app, const GSTPackCertificate& c, const std::string& file) {
    // Held from the search to the save, so that two imports of one certificate cannot both miss it
    // and add it twice.
    std::unique_lock lock(app.mu);
    const std::string now = nowISO();
    const std::string key = normalizeCertificateKey(c.name, c.number);
    bool added = false;
    Certificate* found = nullptr;
    for (Certificate& stored : app.data.certificates)
        if (normalizeCertificateKey(stored.name, stored.number) == key) {
            found = &stored;
            break;
        }
    if (found) {
        // A file already attached is kept, and the pack's other certificate fields are not copied
        // over the stored ones. Only updatedAt changes every time.
        if (found->attachment.empty()) found->attachment = file;
        found->updatedAt = now;
    } else {
        Certificate n;
        n.id = app.nextIDLocked("certificate");
        n.name = c.name;
        n.number = c.number;
        n.type = c.type;
        n.issueDate = c.issueDate;
        n.expiryDate = c.expiryDate;
        n.responsible = c.responsible;
        // Worked out from the expiry date; the pack's certificate brings no status into the record
        // here.
        n.status = certificateStatus(c.expiryDate);
        n.notes = c.notes + " Imported from GST Data Pack.";
        n.attachment = file;
        n.renewals.clear();
        n.createdAt = n.updatedAt = now;
        app.data.certificates.push_back(std::move(n));
        added = true;
    }
    if (auto w = app.save(lock); !w) return std::unexpected(w.error());
    // True for a new record, false when a stored one was updated. The reply's certificateImported
    // is 1 or 0 accordingly.
    return added;
}

}  // namespace

// Checks the request and the manifest first, then copies files, merges under the audit lock and
// saves, and only then turns to the main store. Until the audit save succeeds, a refusal has to
// leave the store unchanged and remove the files copied so far; after it, the copies belong to
// stored records and stay.
void handleGSTPackImport(AuditManager& audit, App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!accountsRole(user)) return http::writeError(res, 403, kWriteRefusal);
    constexpr std::string_view kNotSaved = "GST data pack could not be saved";
    const packs::UploadRules rules{kGSTPackRefuseBytes - 1,
                                   "gst_pack_",
                                   "Invalid or too large GST data pack",
                                   "Select GST Data Pack ZIP",
                                   kNotSaved,
                                   kNotSaved};
    auto upload = packs::receivePack(req, audit.dataDir, rules);
    if (!upload) return http::writeError(res, upload.error().status, upload.error().message);
    const std::string confirmed(trimSpace(upload->fields.value("confirmGSTIN")));

    // One budget covers what is unpacked from the archive, the manifest and the attachments
    // together. It is declared before the archive, so it outlives it, and passed() is asked again
    // after later reads.
    zipread::InflateBudget budget(upload->size, {.ceiling = kGSTPackRefuseBytes});
    auto archive = packs::openPack(*upload, budget);
    if (!archive) return http::writeError(res, 400, "Selected file is not a valid GST data pack ZIP");
    const PackEntries entries = indexPackEntries(*archive);
    auto text = packs::readManifest(*archive, "manifest.json", kGSTManifestMaxBytes);
    // Asked before the test of text, so that a manifest cut short by the budget is reported as
    // such and not as missing.
    if (budget.passed()) return http::writeError(res, 400, budget.refusal());
    if (!text) return http::writeError(res, 400, "manifest.json was not found in the GST data pack");
    GSTDataPack pack;
    // Decoding is lenient, so the format mark is compared as well: JSON that merely decodes is not
    // enough to be taken for a pack.
    if (!json::decode(*text, pack, json::Lenient) || pack.format != kGSTPackFormat)
        return http::writeError(res, 400, "GST data pack manifest is invalid");
    // The manifest's text is no longer needed once decoded, and is freed before the attachments
    // are unpacked.
    text.reset();
    const GSTPackUnit& profile = pack.gstUnit;
    // At least one purchase bill is required: a pack with GSTR-2B entries alone is refused.
    if (trimSpace(profile.gstin).empty() || pack.purchaseBills.empty())
        return http::writeError(res, 400, "GST profile or purchase data is missing from the pack");
    // The confirmation is optional. When given, it may name either the pack's current or its
    // legacy GSTIN, compared in normalized form.
    if (!confirmed.empty()) {
        const std::string c = normalizeGSTIN(confirmed);
        if (c != normalizeGSTIN(profile.gstin) && c != normalizeGSTIN(profile.legacyGSTIN))
            return http::writeError(res, 400, "Confirmed GSTIN does not match the certificate or legacy GSTIN in this pack");
    }
    const std::string folder = attachmentsFolder(audit.dataDir);
    // The certificate file is required, unlike the vouchers: if its copy fails, the pack is
    // refused before the store is locked. Later failures up to the audit save must remove this
    // copy.
    auto certificateFile = copyGSTPackFile(*archive, entries, profile.certificateFile, folder, "gst_certificate");
    if (!certificateFile) return http::writeError(res, 400, certificateFile.error().message);

    GSTPackReply reply;
    reply.packName = pack.name;
    reply.profileWarning = pack.profileWarning;
    reply.confirmedGSTIN = confirmed;
    // The number of purchase bills in the manifest, as text, duplicates included: 12 bills give
    // "12".
    reply.sourcePages = std::to_string(pack.purchaseBills.size());
    // The names of the voucher copies made, kept only so that they can be removed if the import
    // fails.
    std::vector<std::string> vouchers;
    {
        // Held from the first duplicate check to the save, so the bills that the vouchers were
        // copied for are still the ones the merge finds to be new.
        std::unique_lock lock(audit.mu);
        AuditStore& s = audit.data;
        // The vouchers are copied before the store changes, so a pack that
        // passes its budget part-way leaves the store as it was.
        std::vector<std::optional<std::string>> voucherOf(pack.purchaseBills.size());
        {
            const GSTUnit* known = findPackUnit(s, profile);
            // A new unit has no stored bills; any one key serves all of the pack's.
            const std::int64_t keyUnit = known ? known->id : 0;
            // Holds the unit's stored bill keys and, as the loop goes on, those of the pack's own
            // bills.
            std::unordered_set<std::string> taken;
            if (known)
                for (const PurchaseBill& b : s.purchaseBills)
                    if (b.gstUnitId == keyUnit) taken.insert(purchaseRecordKey(b));
            for (std::size_t i = 0; i < pack.purchaseBills.size(); ++i) {
                const GSTPackPurchase& p = pack.purchaseBills[i];
                // A bill already stored, or given earlier in the pack, gets no copy. For new bills
                // A, B, A only the first two are copied. The merge loop must skip by the same key,
                // or a copied voucher would end up with no bill naming it.
                if (!taken.insert(gstPackPurchaseKey(keyUnit, p)).second) continue;
                auto voucher = copyGSTPackFile(*archive, entries, p.attachment, folder, "purchase_bill");
                if (budget.passed()) {
                    // The store is still unchanged here, so the lock can go before the files are
                    // removed and the refusal is written.
                    lock.unlock();
                    vouchers.push_back(*certificateFile);
                    packs::removeStored(folder, vouchers);
                    return http::writeError(res, 400, budget.refusal());
                }
                // A failed copy leaves the slot empty and the import goes on. The name is kept
                // twice because the merge moves the one in voucherOf into the bill, while the list
                // must still have it if the save fails.
                if (voucher) vouchers.push_back(*(voucherOf[i] = std::move(*voucher)));
            }
        }
        const std::string now = nowISO();
        // The store has not changed since the first search, so this finds the same unit, now as
        // one that can be changed.
        GSTUnit* unit = findPackUnit(s, profile);
        if (!unit) {
            GSTUnit u;
            u.id = audit.nextID("gstUnit");
            u.createdAt = now;
            s.gstUnits.push_back(std::move(u));
            // Taken after the append, which may move the units. No further unit is appended while
            // this pointer is in use.
            unit = &s.gstUnits.back();
            reply.createdUnit = true;
        }
        takeProfile(s, *unit, profile);
        // Replaced on each import, while importCertificate keeps a file that the main store's
        // record already has.
        unit->certificateAttachment = *certificateFile;
        unit->profileWarning = pack.profileWarning;
        unit->updatedAt = now;
        const std::int64_t unitID = reply.unitID = unit->id;

        SupplierIndex suppliers(audit);
        std::unordered_set<std::string> bills;
        bills.reserve(s.purchaseBills.size() + pack.purchaseBills.size());
        // Bills of all units go in; the pack's keys are made with unitID, which is known by now
        // for a new unit too.
        for (const PurchaseBill& b : s.purchaseBills) bills.insert(purchaseRecordKey(b));
        for (std::size_t i = 0; i < pack.purchaseBills.size(); ++i) {
            const GSTPackPurchase& p = pack.purchaseBills[i];
            std::string key = gstPackPurchaseKey(unitID, p);
            if (bills.contains(key)) {
                ++reply.purchaseSkipped;
                continue;
            }
            PurchaseBill b;
            // A missing voucher does not hold back the bill: it is stored without an attachment
            // and counted.
            if (voucherOf[i])
                b.attachment = std::move(*voucherOf[i]);
            else
                ++reply.attachmentErrors;
            b.id = audit.nextID("purchaseBill");
            b.gstUnitId = unitID;
            b.bookMonth = p.bookMonth;
            takeInvoice(b, p);
            b.voucherNo = p.voucherNo;
            b.entrySource = p.entrySource;
            b.sourcePage = p.sourcePage;
            b.sourceOwnGSTIN = p.sourceOwnGSTIN;
            b.notes = p.notes;
            b.analysisStatus = p.analysisStatus;
            b.analysisPortalInvoice = p.portalInvoiceNo;
            b.analysisPortalDate = p.portalInvoiceDate;
            b.analysisPortalMonth = p.portalReturnMonth;
            b.createdAt = b.updatedAt = now;
            s.purchaseBills.push_back(std::move(b));
            // Reads from p because b has just been moved into the store. Skipped bills never get
            // this far, so they do not touch the suppliers.
            suppliers.upsert(unitID, p.vendorGSTIN, p.vendorName, p.bookMonth, now);
            // Added after the bill is stored, so a repeat later in the same pack is skipped like a
            // bill stored earlier.
            bills.insert(std::move(key));
            ++reply.purchaseImported;
        }
        // The GSTR-2B entries follow the same pattern as the bills, but have no files, so they
        // need no pass ahead of the merge.
        std::unordered_set<std::string> lines;
        lines.reserve(s.gstr2bEntries.size() + pack.gstr2bEntries.size());
        for (const GSTR2BEntry& e : s.gstr2bEntries) lines.insert(gstrRecordKey(e));
        for (const GSTPack2B& p : pack.gstr2bEntries) {
            std::string key = gstPack2BKey(unitID, p);
            if (lines.contains(key)) {
                ++reply.gstr2bSkipped;
                continue;
            }
            GSTR2BEntry e;
            e.id = audit.nextID("gstr2b");
            e.gstUnitId = unitID;
            e.returnMonth = p.returnMonth;
            takeInvoice(e, p);
            s.gstr2bEntries.push_back(std::move(e));
            suppliers.upsert(unitID, p.vendorGSTIN, p.vendorName, p.returnMonth, now);
            lines.insert(std::move(key));
            ++reply.gstr2bImported;
        }
        // Runs once, after both lists are merged and before the statistics and the save, so that
        // both of these see its result.
        audit.reconcileLocked();
        reply.stats = auditStatsLocked(s);
        if (auto w = audit.save(lock); !w) {
            // The store went back to its file, which names none of the copies.
            vouchers.push_back(*certificateFile);
            packs::removeStored(folder, vouchers);
            return http::writeError(res, 500, w.error().message);
        }
    }
    // Only now, with the audit lock let go: the two are never held together.
    if (!trimSpace(pack.certificate.name).empty()) {
        // A failure here answers 500 though the audit store is already saved. The certificate's
        // copy stays, because the unit names it; importing the pack again skips the stored bills
        // and tries the certificate once more.
        auto added = importCertificate(app, pack.certificate, *certificateFile);
        if (!added) return http::writeError(res, 500, added.error().message);
        reply.certificateImported = *added ? 1 : 0;
    }
    http::writeJSON(res, 200, reply);
}

}  // namespace qmk
