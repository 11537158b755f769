// The enterprise store: purchase invoices, document categories and
// documents, letters and their numbering, page setups, printers, print
// templates, role permission rows and the enterprise audit log, kept whole
// in memory and rewritten whole in a file of their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/shared_records.h"
#include "core/store_file.h"
#include "enterprise/types.h"

namespace qmk {

namespace http {
class Request;
}

inline constexpr const char* kEnterpriseStoreFile = "quillmark_enterprise_data.json";

struct EnterpriseStore {
    std::string version;
    json::List<EnterprisePurchaseInvoice> purchaseInvoices;  // newest first
    json::List<EnterpriseDocumentCategory> categories;
    json::List<EnterpriseDocument> documents;
    json::List<EnterpriseLetter> letters;
    LetterNumbering numbering;
    json::List<EnterprisePageSetup> pageSetups;
    json::List<EnterprisePrinter> printers;
    json::List<EnterprisePrintTemplate> printTemplates;
    json::List<EnterpriseRolePermission> permissions;
    json::List<EnterpriseAuditEvent> auditEvents;  // newest first
    std::map<std::string, std::int64_t> seq;
};

template <class V>
void describe(V& v, json::RecordOf<EnterpriseStore> auto& s) {
    v("version", s.version);
    v("purchaseInvoices", s.purchaseInvoices);
    v("categories", s.categories);
    v("documents", s.documents);
    v("letters", s.letters);
    v("numbering", s.numbering);
    v("pageSetups", s.pageSetups);
    v("printers", s.printers);
    v("printTemplates", s.printTemplates);
    v("permissions", s.permissions);
    v("auditEvents", s.auditEvents);
    v("seq", s.seq);
}

// A category's code when none is given: the name in upper case, each
// blank turned into "_".
std::string categoryCode(std::string_view name);

// The store of a first start: fourteen categories, one page setup and the
// letter numbering of the current year.
EnterpriseStore defaultEnterpriseStore();

// What a first start holds, the version each save stamps and how a file
// that does not decode is reported. No correction runs on reading: the
// refill of missing defaults is the open's alone.
const StoreHooks<EnterpriseStore>& enterpriseStoreHooks();

// Puts back the default categories and page setup where a store has none
// (with the numbering, when that is empty too). Counters only grow, so ids
// that records may still name are never given again.
void refillEnterpriseDefaults(EnterpriseStore& s);

// The owner of the enterprise store. Lock order: never held while the main
// store's lock is taken; the reconciliation takes the audit store's read
// lock inside this one's write lock, never the other way round.
class EnterpriseManager : public StoreFile<EnterpriseStore> {
public:
    explicit EnterpriseManager(std::string dataDir);

    const std::string file;     // the store file's full path
    const std::string dataDir;  // the registers' folders lie in it

    // The next number of a record kind's counter; the caller holds the
    // write lock.
    std::int64_t nextID(const std::string& key) { return nextIDLocked(key); }

    std::string folder(std::string_view name) const { return dataDir + "/" + std::string(name); }
};

// Makes the registers' folders, then opens the store in the data folder or
// makes it on the first start. A file that cannot be read or decoded is
// left as it is and ends the start.
Result<std::unique_ptr<EnterpriseManager>> openEnterpriseDB(const std::string& dataDir);
// openEnterpriseDB in two steps (see StoreFile::read): the folders and the
// file read, no store written; then the first start's store written and
// the defaults refilled.
Result<std::unique_ptr<EnterpriseManager>> readEnterpriseDB(const std::string& dataDir);
Result<void> finishEnterpriseDB(EnterpriseManager& m);

// ---- roles ----

// "Super Admin", "Admin", "Accounts" and "HR".
bool enterpriseEditor(const User& user);
// "Super Admin" and "Admin".
bool enterpriseAdmin(const User& user);

// ---- the enterprise audit log ----

inline constexpr std::size_t kAuditValueBytes = 4000;
inline constexpr std::size_t kAuditEventLimit = 5000;

// A record as the log keeps it: compact JSON cut after kAuditValueBytes
// bytes, a character split by the cut written as U+FFFD so the text stays
// valid; "" when it cannot be encoded.
std::string auditValueText(Result<std::string> encoded);
template <class T>
std::string auditValue(const T& value) {
    return auditValueText(json::encode(value));
}

// "address:port | User-Agent", the address alone without a User-Agent.
std::string computerInfo(const http::Request& req);

// Puts one event in front of the log and keeps the newest 5000. Values are
// auditValue texts, "" for none. The caller holds the write lock and saves.
void enterpriseLogLocked(EnterpriseManager& m, const User& user, std::string action, std::string module,
                         std::int64_t recordId, std::string oldValue, const http::Request& req,
                         std::string newValue);

// ---- dashboard figures ----

// purchaseInvoices, documents and letters always; manualReview, expired,
// expiring and gstIssues only when above 0. Dates are counted at the
// moment of asking. The caller holds at least the read lock.
std::map<std::string, std::int64_t> enterpriseStatsLocked(const EnterpriseStore& s);

}  // namespace qmk
