// Filing a document by its path alone (the folder and file names an office
// uses), and the status rule every vault path applies to a document.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/text.h"
#include "vault/store.h"

namespace qmk {

// One document of a pack: what a manifest lists, or what classification
// makes of a path.
struct VaultPackDocument : VaultDocumentFields {
    std::string path;
};

template <class V>
void describe(V& v, json::RecordOf<VaultPackDocument> auto& d) {
    v("path", d.path);
    describeDocumentFields(v, d);
}

VaultPackDocument classifyVaultPath(std::string_view path);

// Types within a category, read from a file's stem (its name without the
// extension).
std::string landSubtype(std::string_view stem);
std::string loanSubtype(std::string_view stem);
std::string certificateSubtype(std::string_view stem);
// "2023-24" from "FY 2023-24", "2023_24", "23/24" or "fy23 - 24"; "" if none.
std::string extractFY(std::string_view stem);
// "2024-03" from "ECR MARCH 2024"; "" without both a month and a year.
std::string extractMonth(std::string_view stem);

// Entries a Mac adds to the ZIPs it makes ("__MACOSX/" folders, "._" files):
// no documents of the office.
bool isMacMetadataKey(std::string_view key);
// The lock file an office program keeps beside a file open in it
// ("~$report.docx" of Word and Excel, ".~lock.report.docx#" of
// LibreOffice), zipped with the folder: no document either.
bool isOfficeLockFileKey(std::string_view key);

// Whether a readable expiry date lies a whole day or more behind.
bool vaultExpiryPassed(std::string_view expiryDate);
// "Expired", "Expiring Soon" or "Active" from a readable expiry date, as
// certificateStatus reads it;
// without one, by category: "Archived", "Active" or "Stored".
std::string vaultDocumentStatus(std::string_view expiryDate, std::string_view category);
inline std::string vaultDocumentStatus(const VaultDocument& d) {
    return vaultDocumentStatus(d.expiryDate, d.category);
}

// The status to show, filter and count by: a readable expiry date decides
// each day whether a document is "Active", "Expiring Soon" or "Expired";
// a status of another kind ("Pending Review", "Filed") stands as saved.
inline std::string vaultStatusToday(const VaultDocument& d) {
    const bool fromDate = d.status == "Active" || d.status == "Expiring Soon" || d.status == "Expired";
    return fromDate && parseISODate(d.expiryDate) ? vaultDocumentStatus(d) : d.status;
}

}  // namespace qmk
