// The main store: company, settings, users, activity log, counters and the
// office, HR and party records, kept whole in memory and rewritten whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "core/error.h"
#include "core/json.h"
#include "records/types.h"

namespace qmk {

inline constexpr const char* kStoreVersion = "3.3.8";

struct User {
    std::int64_t id = 0;
    std::string fullName;
    std::string username;
    std::string passwordHash;
    std::string role;
    bool active = false;
    std::string createdAt;
    std::string lastLogin;
};

template <class V>
void describe(V& v, User& u) {
    v("id", u.id);
    v("fullName", u.fullName);
    v("username", u.username);
    v("passwordHash", u.passwordHash);
    v("role", u.role);
    v("active", u.active);
    v("createdAt", u.createdAt);
    v("lastLogin", u.lastLogin, json::OmitEmpty);
}

struct Company {
    std::string name, code, address, phone, email, website, pan, gstin, logo, refPrefix, dispPrefix, language;
};

template <class V>
void describe(V& v, Company& c) {
    v("name", c.name);
    v("code", c.code);
    v("address", c.address);
    v("phone", c.phone);
    v("email", c.email);
    v("website", c.website);
    v("pan", c.pan);
    v("gstin", c.gstin);
    v("logo", c.logo);
    v("refPrefix", c.refPrefix);
    v("dispPrefix", c.dispPrefix);
    v("language", c.language);
}

struct AppSettings {
    bool configured = false;
    bool enableDocuments = false;
    bool enableCertificates = false;
    bool enableGSTAudit = false;
    bool enableTDS = false;
    bool enableBank = false;
    bool enableEmployees = false;
    bool enableAttendance = false;
    bool enableLeave = false;
    bool enablePayroll = false;
    bool enableDispatch = false;
    bool salaryAutoCreateEmployee = false;
    bool salaryShowBank = false;
    bool salaryShowPAN = false;
    bool salaryShowUAN = false;
    bool salaryShowPF = false;
    bool salaryShowESI = false;
    bool salaryShowTDS = false;
    bool salaryShowAdvance = false;
    bool salaryShowSignature = false;
    bool salaryRoundNet = false;
    std::string salarySlipTitle;
    std::string salarySlipFooter;
    bool enableDocumentVault = false;
    bool enableComplianceAutomation = false;
    bool enableScannerAI = false;
    bool enablePurchaseInvoices = false;
    bool enableDocumentMaster = false;
    bool enableCorrespondence = false;
    bool enablePageSetup = false;
    bool enablePrintingSetup = false;
    bool enableEnterpriseAuditLog = false;
    bool enableEmployeeExit = false;
    bool enablePartyMaster = false;
    bool enableWorkLocations = false;
    bool enableSalaryMaster = false;
    std::string experienceLetterTitle;
    std::string relievingLetterTitle;
    std::string exitLetterSignatory;
    std::string exitLetterDesignation;
    bool exitShowConduct = false;
    bool exitShowServicePeriod = false;
    std::string printPageSize;
    std::string printOrientation;
    double printMarginMM = 0;
    bool printShowLogo = false;
    bool printShowHeader = false;
    bool printShowFooter = false;
};

template <class V>
void describe(V& v, AppSettings& s) {
    v("configured", s.configured);
    v("enableDocuments", s.enableDocuments);
    v("enableCertificates", s.enableCertificates);
    v("enableGSTAudit", s.enableGSTAudit);
    v("enableTDS", s.enableTDS);
    v("enableBank", s.enableBank);
    v("enableEmployees", s.enableEmployees);
    v("enableAttendance", s.enableAttendance);
    v("enableLeave", s.enableLeave);
    v("enablePayroll", s.enablePayroll);
    v("enableDispatch", s.enableDispatch);
    v("salaryAutoCreateEmployee", s.salaryAutoCreateEmployee);
    v("salaryShowBank", s.salaryShowBank);
    v("salaryShowPAN", s.salaryShowPAN);
    v("salaryShowUAN", s.salaryShowUAN);
    v("salaryShowPF", s.salaryShowPF);
    v("salaryShowESI", s.salaryShowESI);
    v("salaryShowTDS", s.salaryShowTDS);
    v("salaryShowAdvance", s.salaryShowAdvance);
    v("salaryShowSignature", s.salaryShowSignature);
    v("salaryRoundNet", s.salaryRoundNet);
    v("salarySlipTitle", s.salarySlipTitle);
    v("salarySlipFooter", s.salarySlipFooter);
    v("enableDocumentVault", s.enableDocumentVault);
    v("enableComplianceAutomation", s.enableComplianceAutomation);
    v("enableScannerAI", s.enableScannerAI);
    v("enablePurchaseInvoices", s.enablePurchaseInvoices);
    v("enableDocumentMaster", s.enableDocumentMaster);
    v("enableCorrespondence", s.enableCorrespondence);
    v("enablePageSetup", s.enablePageSetup);
    v("enablePrintingSetup", s.enablePrintingSetup);
    v("enableEnterpriseAuditLog", s.enableEnterpriseAuditLog);
    v("enableEmployeeExit", s.enableEmployeeExit);
    v("enablePartyMaster", s.enablePartyMaster);
    v("enableWorkLocations", s.enableWorkLocations);
    v("enableSalaryMaster", s.enableSalaryMaster);
    v("experienceLetterTitle", s.experienceLetterTitle);
    v("relievingLetterTitle", s.relievingLetterTitle);
    v("exitLetterSignatory", s.exitLetterSignatory);
    v("exitLetterDesignation", s.exitLetterDesignation);
    v("exitShowConduct", s.exitShowConduct);
    v("exitShowServicePeriod", s.exitShowServicePeriod);
    v("printPageSize", s.printPageSize);
    v("printOrientation", s.printOrientation);
    v("printMarginMM", s.printMarginMM);
    v("printShowLogo", s.printShowLogo);
    v("printShowHeader", s.printShowHeader);
    v("printShowFooter", s.printShowFooter);
}

AppSettings defaultAppSettings();

struct Activity {
    std::int64_t id = 0;
    std::string action, module, details, user, createdAt;
};

template <class V>
void describe(V& v, Activity& a) {
    v("id", a.id);
    v("action", a.action);
    v("module", a.module);
    v("details", a.details);
    v("user", a.user);
    v("createdAt", a.createdAt);
}

// Records whose own types are not part of the core are kept exactly as
// read until the code that owns them gives them a type.
using OpaqueRecord = json::Value;

struct Store {
    bool initialized = false;
    std::string version;
    Company company;
    AppSettings settings;
    json::List<User> users;
    json::List<Document> documents;
    json::List<Certificate> certificates;
    json::List<Employee> employees;
    json::List<WorkLocation> workLocations;
    json::List<EmployeeExit> employeeExits;
    json::List<OpaqueRecord> parties;
    json::List<OpaqueRecord> partySources;
    json::List<Attendance> attendance;
    json::List<Payroll> payroll;
    json::List<Dispatch> dispatches;
    json::List<Activity> activity;
    std::map<std::string, std::int64_t> seq;
};

template <class V>
void describe(V& v, Store& s) {
    v("initialized", s.initialized);
    v("version", s.version);
    v("company", s.company);
    v("settings", s.settings);
    v("users", s.users);
    v("documents", s.documents);
    v("certificates", s.certificates);
    v("employees", s.employees);
    v("workLocations", s.workLocations);
    v("employeeExits", s.employeeExits);
    v("parties", s.parties);
    v("partySources", s.partySources);
    v("attendance", s.attendance);
    v("payroll", s.payroll);
    v("dispatches", s.dispatches);
    v("activity", s.activity);
    v("seq", s.seq);
}

struct Session {
    std::int64_t UserID = 0;
    std::chrono::system_clock::time_point ExpiresAt;
};

inline constexpr std::size_t kActivityLimit = 250;

// Writes bytes to `path` so that a crash or power cut leaves either the old
// file or the new one: a synced temporary file renamed over it, then the
// folder synced.
Result<void> writeFileDurably(const std::string& path, std::string_view bytes);

// Reads and decodes a main store file and applies the start-up corrections.
Result<Store> readStoreFile(const std::string& path);

class App {
public:
    App(std::string dataDir, std::string dataFile, bool resetMode)
        : dataDir(std::move(dataDir)), dataFile(std::move(dataFile)), resetMode(resetMode) {}

    std::shared_mutex mu;
    Store data;
    std::string dataDir;
    std::string dataFile;
    std::unordered_map<std::string, Session> sessions;
    std::shared_mutex sessionMu;
    bool resetMode = false;

    // Reads the store file, or creates it on the first start.
    Result<void> load();
    // Rewrites the whole store file. On failure the store in memory goes back
    // to what the file holds, so a change that was not saved is not written
    // later by someone else's save. The caller holds the write lock; no
    // reference into `data` survives the call.
    Result<void> saveLocked();
    std::int64_t nextIDLocked(const std::string& kind);
    void logLocked(std::string action, std::string module, std::string details, std::string user);

private:
    // The last save's text, kept so the next save writes into memory that is
    // already there instead of growing a fresh string of the store's size.
    std::string saveBuffer_;
};

}  // namespace qmk

namespace qmk {

// Drops every item whose key equals `id`, keeping the rest in order; true
// when anything was dropped.
template <class T, class Key>
bool removeByID(json::List<T>& items, std::int64_t id, Key key) {
    auto kept = items.items.begin();
    for (auto it = items.items.begin(); it != items.items.end(); ++it) {
        if (key(*it) == id) continue;
        if (kept != it) *kept = std::move(*it);
        ++kept;
    }
    bool removed = kept != items.items.end();
    items.items.erase(kept, items.items.end());
    return removed;
}

}  // namespace qmk
