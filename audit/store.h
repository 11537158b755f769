// The audit store: GST units, contractors, files and letters, financial
// years, the supplier master, entry drafts, the matching preferences, bills,
// GSTR-2B lines, TDS, leave and bank records, kept whole in memory and
// rewritten whole in a file of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "audit/types.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/json.h"
#include "core/store_file.h"
#include "core/text.h"

namespace qmk {

inline constexpr const char* kAuditStoreFile = "quillmark_audit_data.json";

struct AuditStore {
    std::string version;
    json::List<GSTUnit> gstUnits;
    json::List<Contractor> contractors;
    json::List<DocumentFile> documentFiles;
    json::List<OfficeLetter> letters;
    json::List<ImportBatch> imports;  // newest first
    json::List<GSTSupplier> suppliers;
    json::List<FinancialYear> financialYears;
    json::List<GSTEntryDraft> gstEntryDrafts;
    AuditPreferences preferences;
    json::List<ManualPurchaseBill> manualBills;
    json::List<PurchaseBill> purchaseBills;
    json::List<GSTR2BEntry> gstr2bEntries;
    json::List<TDSDeduction> tdsDeductions;
    json::List<TDSDeposit> tdsDeposits;
    json::List<TDSReceivable> tdsReceivables;
    json::List<LeaveRecord> leaves;
    json::List<BankAccount> bankAccounts;
    json::List<BankTransaction> bankTransactions;
    std::map<std::string, std::int64_t> seq;
};

template <class V>
void describe(V& v, json::RecordOf<AuditStore> auto& s) {
    v("version", s.version);
    v("gstUnits", s.gstUnits);
    v("contractors", s.contractors);
    v("documentFiles", s.documentFiles);
    v("letters", s.letters);
    v("imports", s.imports);
    v("suppliers", s.suppliers);
    v("financialYears", s.financialYears);
    v("gstEntryDrafts", s.gstEntryDrafts);
    v("preferences", s.preferences);
    v("manualBills", s.manualBills);
    v("purchaseBills", s.purchaseBills);
    v("gstr2bEntries", s.gstr2bEntries);
    v("tdsDeductions", s.tdsDeductions);
    v("tdsDeposits", s.tdsDeposits);
    v("tdsReceivables", s.tdsReceivables);
    v("leaves", s.leaves);
    v("bankAccounts", s.bankAccounts);
    v("bankTransactions", s.bankTransactions);
    v("seq", s.seq);
}

// What every read of the file corrects, what a first start holds and the
// version each save stamps.
const StoreHooks<AuditStore>& auditStoreHooks();

class ReconcileMemo;

// The owner of the audit store. Lock order: never held while the main
// store's lock is taken; a request that holds the enterprise store's lock
// takes this one inside it.
class AuditManager : public StoreFile<AuditStore> {
public:
    explicit AuditManager(std::string dataDir);
    // A draft still waiting for the file is written while draftTexts stands.
    ~AuditManager() override;

    const std::string file;     // the store file's full path
    const std::string dataDir;  // imports and attachments go under it

    // The next number of a record kind's counter; the caller holds the
    // write lock.
    std::int64_t nextID(const std::string& key) { return nextIDLocked(key); }

    // The id a saver just stored its record under (under the write lock;
    // 0 when the kind does not say), so the reply can carry the record: the
    // main store hands it the same way (App::savedIDLocked).
    std::int64_t savedIDLocked = 0;

    // Each user's entry drafts as the state reply carries them, published
    // apart from the records: a draft changes no record.
    DerivedTexts draftTexts;

    // Under the write lock: the matching brought up to date, as
    // reconcileAllLocked leaves it, matching again only the units that
    // changed since it last ran.
    void reconcileLocked();

    // The one step that ends every change made under `lock` (the write
    // lock): the matching is brought up to date, then the lock goes and the
    // file is written. On a failed write the store goes back to what the
    // file holds. `matched` runs between the two, under the lock (a reply
    // that carries a record as the matching left it).
    Result<void> commit(std::unique_lock<std::shared_mutex>& lock, const std::function<void()>& matched = {});

private:
    std::unique_ptr<ReconcileMemo> reconciled_;
};

// Opens the store in the data folder, or makes it on the first start, and
// applies the open-time corrections (financial years, supplier refresh).
Result<std::unique_ptr<AuditManager>> openAuditDB(const std::string& dataDir);
// openAuditDB in two steps (see StoreFile::read): the file read and the
// open-time corrections made, their save written aside (see
// prepareSaveLocked) and no store file replaced; then the save put in place.
Result<std::unique_ptr<AuditManager>> readAuditDB(const std::string& dataDir);
Result<void> finishAuditDB(AuditManager& audit);

// ---- financial years (1 April to 31 March) ----

// "2025-26" for any date from 2025-04-01 to 2026-03-31.
std::string financialYearNameForDate(const CivilDate& date);

struct FinancialYearSpan {
    std::string startDate, endDate;
};
// The dates of a year named like "2026-27", or the reason the name is not one.
Result<FinancialYearSpan> financialYearDates(std::string_view name);

// The years a store needs: five around today's on the first start; later,
// dates filled in from the names and the current year made default when no
// active year is. The caller holds the write lock.
void ensureFinancialYears(AuditManager& audit);

// ---- supplier master ----

// The suppliers by unit and GSTIN and by unit and letter-case-folded name,
// so that a run of upserts (the refresh at open, an import) finds each
// match without scanning every supplier. Kept current by its own upserts;
// any other change to the supplier list makes it stale.
class SupplierIndex {
public:
    explicit SupplierIndex(AuditManager& audit);

    // Adds a supplier or refreshes the one that matches: by normalised GSTIN,
    // or by trimmed name ignoring letter case only when the GSTIN is empty.
    void upsert(std::int64_t unit, std::string_view gstin, std::string_view name, std::string_view month,
                const std::string& now);

private:
    static std::string key(std::int64_t unit, std::string_view text);
    std::string nameKey(std::int64_t unit, std::string_view name) const;

    AuditManager& audit_;
    std::unordered_map<std::string, std::size_t> byGSTIN_;  // first supplier in stored order
    // Positions in stored order; names change when a GSTIN match renames.
    std::unordered_map<std::string, std::set<std::size_t>> byName_;
};

// One upsert; the caller holds the write lock.
void upsertSupplierInStore(AuditManager& audit, std::int64_t unit, std::string_view gstin, std::string_view name,
                           std::string_view month, const std::string& now = nowISO());

// The open-time refresh: every GSTR-2B line, purchase bill and manual bill,
// in that order. Never removes a supplier.
void rebuildSupplierMaster(AuditManager& audit);

}  // namespace qmk
