/*
 * Sets up the vault's store and answers simple questions about it. readVaultDB makes the folders
 * and reads the file, and finishVaultDB completes a first start; openVaultDB runs both in that
 * order. The hooks passed to StoreFile supply the first contents, the repairs, the version stamp
 * and the raising of id counters. The rest turns attachment names into paths and counts documents
 * and alerts for the state reply.
 */
#include "vault/store.h"

#include <filesystem>

#include "core/access.h"
#include "core/clock.h"
#include "core/folders.h"
#include "core/text.h"
#include "vault/files.h"
#include "platform/files.h"

namespace qmk {

namespace {

void stampVersion(VaultStore& s) { s.version = kVaultStoreVersion; }

void makeFresh(VaultStore& s) {
    s = VaultStore{};
    s.version = kVaultStoreVersion;
    s.rules = defaultVaultRules();
    s.preferences = defaultVaultPreferences();
    // Matches ids 1 to 4 of the default rules. A fifth default rule needs this number raised both
    // here and in repair().
    s.seq["rule"] = 4;
}

void repair(VaultStore& s) {
    // A missing seq decodes as an empty map already.
    if (!s.preferences.configured) s.preferences = defaultVaultPreferences();
    // An empty rule list counts as missing, so a user who deletes the last rule gets the four
    // defaults back when the store is next repaired.
    if (s.rules.empty()) {
        s.rules = defaultVaultRules();
        s.seq["rule"] = 4;
    }
    s.version = kVaultStoreVersion;
}

VaultRule defaultRule(std::int64_t id, const char* name, const char* category, std::int64_t dueDay, const char* notes,
                      const std::string& at) {
    VaultRule r;
    r.id = id;
    r.name = name;
    r.category = category;
    r.frequency = "Monthly";
    r.dueDay = dueDay;
    r.reminderDays = 5;
    r.enabled = true;
    r.notes = notes;
    r.createdAt = at;
    r.updatedAt = at;
    return r;
}

}  // namespace

VaultPreferences defaultVaultPreferences() {
    VaultPreferences p;
    // Marks the defaults as settled, so repair() leaves them alone afterwards.
    p.configured = true;
    p.enableDocumentVault = true;
    p.enableCompliance = true;
    p.enableScanner = true;
    p.enableLocalAI = true;
    p.autoAnalyzeOnImport = true;
    p.dailyAutomation = true;
    // "Internal", 30 and 100 are also the fallbacks in savePreferencesLocked; change them in both
    // places.
    p.defaultConfidentiality = "Internal";
    p.certificateAlertDays = 30;
    p.maxImportFileMB = 100;
    return p;
}

json::List<VaultRule> defaultVaultRules() {
    // Taken once, so the four rules carry the same stamp.
    const std::string at = nowISO();
    constexpr const char* kEditable = "Editable monthly completeness check.";
    return {
        defaultRule(1, "Electricity Bill Monthly File", "Electricity Bills", 15, kEditable, at),
        defaultRule(2, "EPFO Challan Monthly File", "EPFO Challans", 15, kEditable, at),
        defaultRule(3, "ESIC Challan Monthly File", "ESIC Challans", 15, kEditable, at),
        defaultRule(4, "GST Bill PDF Archive", "GST Purchase Bills", 20,
                    "Checks whether at least one GST bill PDF is stored for the month.", at),
    };
}

const StoreHooks<VaultStore>& vaultStoreHooks() {
    // Built on the first call and kept until the program ends, so the reference stays valid for
    // the managers made with it. The last hook lifts the counters past the ids already in the
    // lists, so a file whose counter lags behind its records does not give an id twice.
    static const StoreHooks<VaultStore> hooks{repair,  makeFresh, stampVersion, "document vault database is damaged: ",
                                              nullptr, [](VaultStore& s) {
                                                  raiseCounterPastIDs(s.seq, "document", s.documents);
                                                  raiseCounterPastIDs(s.seq, "rule", s.rules);
                                                  raiseCounterPastIDs(s.seq, "alert", s.alerts);
                                                  raiseCounterPastIDs(s.seq, "import", s.imports);
                                              }};
    return hooks;
}

std::string VaultManager::filesDir() const { return platform::utf8Path(platform::fsPath(dataDir) / kVaultFilesFolder); }

std::string VaultManager::storedFilePath(std::string_view attachment) const {
    const std::string name = lastPathElement(attachment);
    // Joined to the folder, these would name the folder itself or its parent instead of a file in
    // it.
    if (name.empty() || name == "." || name == "..") return "";
    return platform::utf8Path(platform::fsPath(filesDir()) / platform::fsPath(name));
}

Result<std::unique_ptr<VaultManager>> openVaultDB(const std::string& dataDir) {
    auto vault = readVaultDB(dataDir);
    if (!vault) return vault;
    if (auto r = finishVaultDB(**vault); !r) return std::unexpected(r.error());
    return vault;
}

Result<std::unique_ptr<VaultManager>> readVaultDB(const std::string& dataDir) {
    // The folders come first, so they exist even when the store file then fails to read.
    for (const char* folder : {kVaultFilesFolder, kVaultScansFolder})
        if (auto made = makeFolders(platform::utf8Path(platform::fsPath(dataDir) / folder)); !made)
            return std::unexpected(made.error());
    auto vault = std::make_unique<VaultManager>(dataDir, platform::utf8Path(platform::fsPath(dataDir) / kVaultStoreFile));
    if (auto read = vault->read(); !read) return std::unexpected(read.error());
    return vault;
}

Result<void> finishVaultDB(VaultManager& vault) { return vault.finishRead(); }

VaultStats vaultStatsLocked(const VaultStore& store) {
    VaultStats st;
    st.total = static_cast<std::int64_t>(store.documents.size());
    for (const VaultDocument& d : store.documents) {
        ++st.categories[d.category];
        // A document without a usable expiry date is left out of the expiry counts but is already
        // in the total and its category. One that expires today has 0 days left, which is not
        // below 0, so it is not counted as expired.
        auto left = wholeDaysUntil(d.expiryDate);
        if (!left) continue;
        // The tiles count by the documents' own status rule, so they agree
        // with what each row says.
        if (*left < 0)
            ++st.expired;
        else if (withinDays(*left, kExpiringSoonDays))
            ++st.expiring;
    }
    // Alerts without a document come from a monthly rule. With three open alerts, one of them for
    // document 7, openAlerts is 3 and missingMonthly is 2.
    for (const VaultAlert& a : store.alerts) {
        if (a.status != "Open") continue;
        ++st.openAlerts;
        if (a.documentId == 0) ++st.missingMonthly;
    }
    return st;
}

}  // namespace qmk
