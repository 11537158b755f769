/*
 * Opens and saves the audit store and maintains its financial years and supplier master. Opening
 * takes two steps: readAuditDB reads the file and corrects what it held, finishAuditDB completes
 * the read and writes the result, and a fresh store gets its corrections only in the second. Later
 * changes go through commit, which matches the records again before it saves. The financial year
 * and supplier functions change audit.data without locking, so their caller must hold the write
 * lock on audit.mu.
 */
#include "audit/store.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>

#include "audit/reconcile.h"
#include "platform/files.h"
#include "readers/readers.h"
#include "records/store.h"

namespace qmk {

namespace {

std::string auditFilePath(const std::string& dataDir) {
    return platform::utf8Path(platform::fsPath(dataDir) / kAuditStoreFile);
}

}  // namespace

AuditPreferences defaultAuditPreferences() {
    AuditPreferences p;
    // The hooks below replace preferences that lack this mark, so without it the defaults would
    // overwrite a user's own choices.
    p.configured = true;
    p.gstAmountTolerance = 2.0;
    p.gstCrossMonthWindow = 18;
    p.enableProbableMatches = true;
    p.requireManualBill = true;
    p.tdsAmountTolerance = 1.0;
    return p;
}

// The hooks are filled by position, so their order must follow the members of StoreHooks.
const StoreHooks<AuditStore>& auditStoreHooks() {
    // The version is the program's, the same as the main store's.
    static const StoreHooks<AuditStore> hooks{
        [](AuditStore& s) {
            // Replaces the whole set, not just the fields left blank.
            if (!s.preferences.configured) s.preferences = defaultAuditPreferences();
        },
        [](AuditStore& s) {
            s.version = kStoreVersion;
            s.preferences = defaultAuditPreferences();
        },
        [](AuditStore& s) { s.version = kStoreVersion; },
        "audit database is damaged: ",
        nullptr,
        [](AuditStore& s) {
            // Keeps new ids clear of those already in the list. The counter names must be the ones
            // given to nextID, as "supplier" and "financialYear" are further down, and a new kind
            // of record needs its own line here.
            raiseCounterPastIDs(s.seq, "gstUnit", s.gstUnits);
            raiseCounterPastIDs(s.seq, "contractor", s.contractors);
            raiseCounterPastIDs(s.seq, "documentFile", s.documentFiles);
            raiseCounterPastIDs(s.seq, "officeLetter", s.letters);
            raiseCounterPastIDs(s.seq, "import", s.imports);
            raiseCounterPastIDs(s.seq, "supplier", s.suppliers);
            raiseCounterPastIDs(s.seq, "financialYear", s.financialYears);
            raiseCounterPastIDs(s.seq, "gstEntryDraft", s.gstEntryDrafts);
            raiseCounterPastIDs(s.seq, "manualBill", s.manualBills);
            raiseCounterPastIDs(s.seq, "purchaseBill", s.purchaseBills);
            raiseCounterPastIDs(s.seq, "gstr2b", s.gstr2bEntries);
            raiseCounterPastIDs(s.seq, "tdsDeduction", s.tdsDeductions);
            raiseCounterPastIDs(s.seq, "tdsDeposit", s.tdsDeposits);
            raiseCounterPastIDs(s.seq, "tdsReceivable", s.tdsReceivables);
            raiseCounterPastIDs(s.seq, "leave", s.leaves);
            raiseCounterPastIDs(s.seq, "bankAccount", s.bankAccounts);
            raiseCounterPastIDs(s.seq, "bankTxn", s.bankTransactions);
        },
    };
    return hooks;
}

// dir is copied for both paths before dataDir moves it away. Members are initialised in the order
// the class declares them, so dataDir must stay declared after file.
AuditManager::AuditManager(std::string dir)
    : StoreFile<AuditStore>(auditFilePath(dir), auditStoreHooks()),
      file(auditFilePath(dir)),
      dataDir(std::move(dir)),
      reconciled_(std::make_unique<ReconcileMemo>()) {
    alsoPublish(draftTexts);
}

// The body runs before the members are destroyed, so writes still under way can finish with them
// in place.
AuditManager::~AuditManager() { finishSoonWrites(); }

// The memo holds fingerprints of what the matching left, never a claim
// about the store: a load, a restore or a failed write that puts other
// records in place finds them unlike what it holds.
void AuditManager::reconcileLocked() { reconcileChangedLocked(data, *reconciled_); }

// The caller holds the write lock and passes it on to save. matched runs between the matching and
// the save, so it sees the new match fields and what it changes is saved too. The prints are older
// than that call, so it must not alter records of the five lists noted below.
Result<void> AuditManager::commit(std::unique_lock<std::shared_mutex>& lock, const std::function<void()>& matched) {
    MatchedPrints prints;
    const bool printed = reconcileChangedLocked(data, *reconciled_, &prints);
    if (matched) matched();
    // The encodes of this state (the file, the state texts) take the
    // prints the matching found instead of making them again.
    if (printed) {
        notePrintsLocked(&data.manualBills, std::move(prints.manualBills));
        notePrintsLocked(&data.purchaseBills, std::move(prints.purchaseBills));
        notePrintsLocked(&data.gstr2bEntries, std::move(prints.gstr2bEntries));
        notePrintsLocked(&data.tdsDeductions, std::move(prints.tdsDeductions));
        notePrintsLocked(&data.tdsDeposits, std::move(prints.tdsDeposits));
    }
    return save(lock);
}

Result<std::unique_ptr<AuditManager>> openAuditDB(const std::string& dataDir) {
    auto audit = readAuditDB(dataDir);
    if (!audit) return audit;
    // If this step fails the manager is destroyed with its pointer and the caller gets only the
    // error.
    if (auto r = finishAuditDB(**audit); !r) return std::unexpected(r.error());
    return audit;
}

// The corrections every start makes (under the write lock).
static void correctOnOpenLocked(AuditManager& audit) {
    ensureFinancialYears(audit);
    rebuildSupplierMaster(audit);
}

Result<std::unique_ptr<AuditManager>> readAuditDB(const std::string& dataDir) {
    auto audit = std::make_unique<AuditManager>(dataDir);
    // A file that cannot be read or decoded is left as it is.
    if (auto r = audit->read(); !r) return std::unexpected(r.error());
    // A first start's store is written as it is before it is corrected.
    if (audit->readFresh()) return audit;
    std::unique_lock lock(audit->mu);
    correctOnOpenLocked(*audit);
    // Makes ready the write that finishAuditDB carries out with savePreparedLocked; a change made
    // between the two steps would come after this preparation.
    audit->prepareSaveLocked();
    return audit;
}

Result<void> finishAuditDB(AuditManager& audit) {
    if (auto r = audit.finishRead(); !r) return r;
    std::unique_lock lock(audit.mu);
    // A store read from a file was corrected and prepared in readAuditDB, so it only needs
    // writing. A fresh one is corrected here and saved in full.
    if (!audit.readFresh()) return audit.savePreparedLocked();
    correctOnOpenLocked(audit);
    return audit.saveLocked();
}

// ---- financial years ----

std::string financialYearNameForDate(const CivilDate& date) {
    // The year runs from April: 2026-03-31 gives "2025-26" and 2026-04-01 gives "2026-27". The
    // remainder keeps two digits at a century, as in "2099-00".
    int start = date.month >= 4 ? date.year : date.year - 1;
    return zeroPad(start, 4) + "-" + zeroPad((start + 1) % 100, 2);
}

Result<FinancialYearSpan> financialYearDates(std::string_view name) {
    std::string_view n = trimSpace(name);
    auto dash = n.find('-');
    bool twoParts = dash != std::string_view::npos && n.find('-', dash + 1) == std::string_view::npos;
    // Exactly one dash, after four characters, so a full date such as 2026-04-01 is refused.
    if (!twoParts || dash != 4) return fail("Financial year must be in YYYY-YY format, for example 2026-27");
    auto start = parseInt(n.substr(0, dash));
    if (!start || *start < 2000 || *start > 2200) return fail("Invalid financial year");
    auto end = parseInt(n.substr(dash + 1));
    // Compares numbers, so "2026-27" passes, "2026-2027" fails because 2027 is not 27, and
    // "2099-00" passes as 0.
    if (!end || *end != (*start + 1) % 100) return fail("Financial year end must be the next year, for example 2026-27");
    return FinancialYearSpan{std::to_string(*start) + "-04-01", std::to_string(*start + 1) + "-03-31"};
}

void ensureFinancialYears(AuditManager& audit) {
    AuditStore& s = audit.data;
    const auto today = parseISODate(todayISO());
    const std::string current = financialYearNameForDate(*today);
    if (s.financialYears.empty()) {
        const std::string now = nowISO();
        const int startYear = today->month >= 4 ? today->year : today->year - 1;
        // Two years either side of the current one: on 2026-05-10 the list runs from "2024-25" to
        // "2028-29", with "2026-27" as the default.
        for (int y = startYear - 2; y <= startYear + 2; ++y) {
            FinancialYear fy;
            fy.id = audit.nextID("financialYear");
            fy.name = financialYearNameForDate(CivilDate{y, 4, 1});
            auto span = financialYearDates(fy.name);
            if (span) {
                fy.startDate = span->startDate;
                fy.endDate = span->endDate;
            }
            fy.defaultFY = fy.name == current;
            fy.active = true;
            fy.createdAt = fy.updatedAt = now;
            s.financialYears.push_back(std::move(fy));
        }
        return;
    }
    for (FinancialYear& fy : s.financialYears) {
        // Only a year that lacks a date is touched. Both dates are then set together from the
        // name, or both left empty when the name cannot be read.
        if (!fy.startDate.empty() && !fy.endDate.empty()) continue;
        auto span = financialYearDates(fy.name);
        fy.startDate = span ? span->startDate : "";
        fy.endDate = span ? span->endDate : "";
    }
    // An active default is kept even when the calendar has moved into another year. Without one,
    // the current year becomes the default if it is listed; no year is added to a list that has
    // some.
    for (const FinancialYear& fy : s.financialYears)
        if (fy.defaultFY && fy.active) return;
    for (FinancialYear& fy : s.financialYears) {
        if (fy.name == current) {
            fy.defaultFY = true;
            return;
        }
    }
}

// ---- supplier master ----

SupplierIndex::SupplierIndex(AuditManager& audit) : audit_(audit) {
    // The index holds positions in this list, so while it is in use suppliers may only be added at
    // the end, through upsert, and never removed or reordered.
    const auto& suppliers = audit.data.suppliers;
    byGSTIN_.reserve(suppliers.size());
    byName_.reserve(suppliers.size());
    for (std::size_t i = 0; i < suppliers.size(); ++i) {
        const GSTSupplier& s = suppliers[i];
        std::string gstin = normalizeGSTIN(s.gstin);
        // emplace keeps the first supplier when two of a unit share a GSTIN.
        if (!gstin.empty()) byGSTIN_.emplace(key(s.gstUnitId, gstin), i);
        // A set, because suppliers with different GSTINs may share a name within a unit.
        byName_[nameKey(s.gstUnitId, s.name)].insert(i);
    }
}

std::string SupplierIndex::key(std::int64_t unit, std::string_view text) {
    // The unit's digits end at the first "|", so no two pairs share a key.
    std::string k = std::to_string(unit);
    k += '|';
    k += text;
    return k;
}

std::string SupplierIndex::nameKey(std::int64_t unit, std::string_view name) const {
    return key(unit, caseFoldKey(trimSpace(name)));
}

// A supplier that a bill of `month` names for the first time.
static GSTSupplier freshSupplier(AuditManager& audit, std::int64_t unit, const std::string& gstin,
                                 const std::string& name, std::string_view month, const std::string& now) {
    GSTSupplier s;
    s.id = audit.nextID("supplier");
    s.gstUnitId = unit;
    s.gstin = gstin;
    s.name = name;
    s.lastUsedMonth = std::string(month);
    s.lastUsedAt = s.createdAt = s.updatedAt = now;
    return s;
}

// Finds the supplier by GSTIN, or by name when the bill has none, then updates it or adds a new
// one. A bill with no unit, or with neither GSTIN nor name, changes nothing.
void SupplierIndex::upsert(std::int64_t unit, std::string_view gstinText, std::string_view nameText,
                           std::string_view month, const std::string& now) {
    if (unit == 0) return;
    const std::string gstin = normalizeGSTIN(gstinText);
    const std::string name(trimSpace(nameText));
    if (gstin.empty() && name.empty()) return;
    auto& suppliers = audit_.data.suppliers;

    std::optional<std::size_t> found;
    if (!gstin.empty()) {
        // With a GSTIN a supplier is never matched by its name.
        if (auto it = byGSTIN_.find(key(unit, gstin)); it != byGSTIN_.end()) found = it->second;
    } else if (auto it = byName_.find(nameKey(unit, name)); it != byName_.end() && !it->second.empty()) {
        found = *it->second.begin();
    }

    if (found) {
        GSTSupplier& s = suppliers[*found];
        // Only a match by GSTIN may rename. A match by name keeps the stored spelling and any
        // GSTIN the supplier already has.
        if (!gstin.empty()) {
            if (!name.empty() && name != s.name) {
                // Both keys are made before s.name is overwritten, as the old one is needed to
                // find the entry to move. A change that leaves the folded name alike needs no
                // move.
                std::string from = nameKey(unit, s.name), to = nameKey(unit, name);
                if (from != to) {
                    auto old = byName_.find(from);
                    // The entry is there because each supplier's position is filed under its
                    // current name when indexed, added or renamed.
                    old->second.erase(*found);
                    if (old->second.empty()) byName_.erase(old);
                    byName_[to].insert(*found);
                }
                s.name = name;
            }
            s.gstin = gstin;
        }
        // The month of the latest call, not the latest month, so the order of the calls decides
        // it.
        s.lastUsedMonth = std::string(month);
        s.lastUsedAt = s.updatedAt = now;
        return;
    }

    GSTSupplier s = freshSupplier(audit_, unit, gstin, name, month, now);
    // The position the new supplier will have: with 12 in the list it is 12. It must be read
    // before push_back.
    const std::size_t at = suppliers.size();
    if (!gstin.empty()) byGSTIN_.emplace(key(unit, gstin), at);
    byName_[nameKey(unit, name)].insert(at);
    suppliers.push_back(std::move(s));
}

// Adds to the list without telling any SupplierIndex, so one built earlier would not know the new
// supplier. A change to the matching rules has to be made in both places.
void upsertSupplierInStore(AuditManager& audit, std::int64_t unit, std::string_view gstinText, std::string_view nameText,
                           std::string_view month, const std::string& now) {
    // The match SupplierIndex would find, by one walk over the unit's
    // suppliers: a save upserts once, and indexing every supplier's keys
    // would cost more than the walk.
    if (unit == 0) return;
    const std::string gstin = normalizeGSTIN(gstinText);
    const std::string name(trimSpace(nameText));
    if (gstin.empty() && name.empty()) return;
    auto& suppliers = audit.data.suppliers;
    // Folded once ahead of the walk, and only when the name decides the match.
    const std::string folded = gstin.empty() ? caseFoldKey(name) : std::string();
    GSTSupplier* found = nullptr;
    for (GSTSupplier& s : suppliers) {
        if (s.gstUnitId != unit) continue;
        if (gstin.empty() ? caseFoldKey(trimSpace(s.name)) == folded : normalizeGSTIN(s.gstin) == gstin) {
            found = &s;
            // Stopping at the first match gives the same supplier as the index when a GSTIN occurs
            // twice.
            break;
        }
    }
    if (found) {
        if (!gstin.empty()) {
            if (!name.empty()) found->name = name;
            found->gstin = gstin;
        }
        found->lastUsedMonth = std::string(month);
        found->lastUsedAt = found->updatedAt = now;
        return;
    }
    suppliers.push_back(freshSupplier(audit, unit, gstin, name, month, now));
}

// Updates and adds but never removes, so suppliers that no bill names stay. The lists are walked
// in a fixed order: where a GSTIN occurs in several, the last non-empty name wins, so a manual
// bill's name replaces that of a GSTR-2B entry.
void rebuildSupplierMaster(AuditManager& audit) {
    SupplierIndex index(audit);
    const std::string now = nowISO();
    const AuditStore& s = audit.data;
    for (const GSTR2BEntry& e : s.gstr2bEntries) index.upsert(e.gstUnitId, e.vendorGSTIN, e.vendorName, e.returnMonth, now);
    for (const PurchaseBill& b : s.purchaseBills) index.upsert(b.gstUnitId, b.vendorGSTIN, b.vendorName, b.bookMonth, now);
    for (const ManualPurchaseBill& b : s.manualBills)
        index.upsert(b.gstUnitId, b.vendorGSTIN, b.vendorName, b.billMonth, now);
}

}  // namespace qmk
