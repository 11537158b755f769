// The document vault's store: documents with their stored files, monthly
// completeness rules, automation alerts, pack import batches and the vault's
// preferences, kept in a file of its own beside the main store.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "core/store_file.h"

namespace qmk {

inline constexpr const char* kVaultStoreFile = "quillmark_vault_data.json";
inline constexpr const char* kVaultStoreVersion = "3.3.8";
inline constexpr const char* kVaultFilesFolder = "vault_files";
inline constexpr const char* kVaultScansFolder = "vault_scans";

// The fields a document has both in the store and in a pack's manifest.
struct VaultDocumentFields {
    std::string category, subcategory, title, documentNo, documentDate, financialYear, periodMonth, partyName,
        partyGSTIN;
    double amount = 0;
    std::string issueDate, expiryDate, dueDate, status, confidentiality, tags, notes;
};

template <class V>
void describeDocumentFields(V& v, json::RecordWith<VaultDocumentFields> auto& d) {
    v("category", d.category);
    v("subcategory", d.subcategory);
    v("title", d.title);
    v("documentNo", d.documentNo);
    v("documentDate", d.documentDate);
    v("financialYear", d.financialYear);
    v("periodMonth", d.periodMonth);
    v("partyName", d.partyName);
    v("partyGSTIN", d.partyGSTIN);
    v("amount", d.amount);
    v("issueDate", d.issueDate);
    v("expiryDate", d.expiryDate);
    v("dueDate", d.dueDate);
    v("status", d.status);
    v("confidentiality", d.confidentiality);
    v("tags", d.tags);
    v("notes", d.notes);
}

struct VaultDocument : VaultDocumentFields {
    std::int64_t id = 0;
    // The stored file: set by upload, pack import and scan only.
    std::string attachment, originalName, folderPath, sha256;
    std::int64_t pages = 0;
    std::string extractedText, aiSummary, aiFlags, source, importedAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<VaultDocument> auto& d) {
    v("id", d.id);
    describeDocumentFields(v, d);
    v("attachment", d.attachment);
    v("originalName", d.originalName);
    v("folderPath", d.folderPath);
    v("sha256", d.sha256);
    v("pages", d.pages);
    v("extractedText", d.extractedText);
    v("aiSummary", d.aiSummary);
    v("aiFlags", d.aiFlags);
    v("source", d.source);
    v("importedAt", d.importedAt);
    v("updatedAt", d.updatedAt);
}

struct VaultRule {
    std::int64_t id = 0;
    std::string name, category, frequency;
    std::int64_t dueDay = 0;
    std::int64_t reminderDays = 0;
    bool enabled = false;
    std::string notes, createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<VaultRule> auto& r) {
    v("id", r.id);
    v("name", r.name);
    v("category", r.category);
    v("frequency", r.frequency);
    v("dueDay", r.dueDay);
    v("reminderDays", r.reminderDays);
    v("enabled", r.enabled);
    v("notes", r.notes);
    v("createdAt", r.createdAt);
    v("updatedAt", r.updatedAt);
}

struct VaultAlert {
    std::int64_t id = 0;
    std::int64_t ruleId = 0;      // a missing-document alert's rule
    std::int64_t documentId = 0;  // an expiry alert's document
    std::string period, title, detail, severity, status, createdAt, resolvedAt;
};

template <class V>
void describe(V& v, json::RecordOf<VaultAlert> auto& a) {
    v("id", a.id);
    v("ruleId", a.ruleId);
    v("documentId", a.documentId);
    v("period", a.period);
    v("title", a.title);
    v("detail", a.detail);
    v("severity", a.severity);
    v("status", a.status);
    v("createdAt", a.createdAt);
    v("resolvedAt", a.resolvedAt);
}

struct VaultImportBatch {
    std::int64_t id = 0;
    std::string fileName, packName;
    std::int64_t totalFiles = 0, imported = 0, duplicates = 0, errors = 0;
    std::string importedBy, importedAt, notes;
};

template <class V>
void describe(V& v, json::RecordOf<VaultImportBatch> auto& b) {
    v("id", b.id);
    v("fileName", b.fileName);
    v("packName", b.packName);
    v("totalFiles", b.totalFiles);
    v("imported", b.imported);
    v("duplicates", b.duplicates);
    v("errors", b.errors);
    v("importedBy", b.importedBy);
    v("importedAt", b.importedAt);
    v("notes", b.notes);
}

struct VaultPreferences {
    bool configured = false;
    bool enableDocumentVault = false;
    bool enableCompliance = false;
    bool enableScanner = false;
    bool enableLocalAI = false;
    bool autoAnalyzeOnImport = false;
    bool dailyAutomation = false;
    std::string defaultConfidentiality;
    std::int64_t certificateAlertDays = 0;
    std::int64_t maxImportFileMB = 0;
};

template <class V>
void describe(V& v, json::RecordOf<VaultPreferences> auto& p) {
    v("configured", p.configured);
    v("enableDocumentVault", p.enableDocumentVault);
    v("enableCompliance", p.enableCompliance);
    v("enableScanner", p.enableScanner);
    v("enableLocalAI", p.enableLocalAI);
    v("autoAnalyzeOnImport", p.autoAnalyzeOnImport);
    v("dailyAutomation", p.dailyAutomation);
    v("defaultConfidentiality", p.defaultConfidentiality);
    v("certificateAlertDays", p.certificateAlertDays);
    v("maxImportFileMB", p.maxImportFileMB);
}

VaultPreferences defaultVaultPreferences();

struct VaultStore {
    std::string version;
    json::List<VaultDocument> documents;
    json::List<VaultRule> rules;
    json::List<VaultAlert> alerts;
    json::List<VaultImportBatch> imports;
    VaultPreferences preferences;
    std::string lastCheck;
    std::map<std::string, std::int64_t> seq;
};

template <class V>
void describe(V& v, json::RecordOf<VaultStore> auto& s) {
    v("version", s.version);
    v("documents", s.documents);
    v("rules", s.rules);
    v("alerts", s.alerts);
    v("imports", s.imports);
    v("preferences", s.preferences);
    v("lastCheck", s.lastCheck);
    v("seq", s.seq);
}

// The four monthly rules a new store starts with, stamped now.
json::List<VaultRule> defaultVaultRules();

// The vault's start-up repairs (in memory only), first-start contents and
// save stamp; a restore that replaces the store reads files through them.
const StoreHooks<VaultStore>& vaultStoreHooks();

// The owner of the vault store. `mu` guards `data`; no vault code holds it
// together with the main store's lock.
class VaultManager : public StoreFile<VaultStore> {
public:
    VaultManager(std::string dataDir, std::string file)
        : StoreFile<VaultStore>(file, vaultStoreHooks()), file(std::move(file)), dataDir(std::move(dataDir)) {}

    std::string file;
    std::string dataDir;

    // Where the documents' own files lie.
    std::string filesDir() const;
    // The path of a stored file, by the last path element of its name (split
    // at "/" and "\"); empty for a name that is no file name ("", "." or "..").
    std::string storedFilePath(std::string_view attachment) const;
};

// Creates vault_files and vault_scans, then reads the store or makes it.
Result<std::unique_ptr<VaultManager>> openVaultDB(const std::string& dataDir);
// openVaultDB in two steps (see StoreFile::read): the folders and the file
// read, no store written; then the first start's store written.
Result<std::unique_ptr<VaultManager>> readVaultDB(const std::string& dataDir);
Result<void> finishVaultDB(VaultManager& vault);

struct VaultStats {
    std::int64_t total = 0;
    std::map<std::string, std::int64_t> categories;
    std::int64_t expiring = 0;
    std::int64_t expired = 0;
    std::int64_t openAlerts = 0;
    std::int64_t missingMonthly = 0;
};

// Keys in sorted order, as the state reply carries them.
template <class V>
void describe(V& v, json::RecordOf<VaultStats> auto& s) {
    v("categories", s.categories);
    v("expired", s.expired);
    v("expiring", s.expiring);
    v("missingMonthly", s.missingMonthly);
    v("openAlerts", s.openAlerts);
    v("total", s.total);
}

// The caller holds `mu`, for reading at least.
VaultStats vaultStatsLocked(const VaultStore& store);

}  // namespace qmk
