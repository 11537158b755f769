// Certificates into the main store's tracker: from the vault's documents of
// "Certificates & Licences" and from certificate restore/merge packs. Each
// file is copied into attachments under a content-hashed name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/auth.h"
#include "core/error.h"
#include "core/json.h"
#include "core/router.h"
#include "records/store.h"
#include "vault/files.h"
#include "vault/store.h"

namespace qmk {

inline constexpr std::uint64_t kCertificateFileBytes = 150ull << 20;
inline constexpr std::uint64_t kCertificatePackBytes = 512ull << 20;

struct CertificatePackDocument {
    std::string path, name, number, type, issueDate, expiryDate, responsible, notes;
};

template <class V>
void describe(V& v, json::RecordOf<CertificatePackDocument> auto& d) {
    v("path", d.path);
    v("name", d.name);
    v("number", d.number);
    v("type", d.type);
    v("issueDate", d.issueDate);
    v("expiryDate", d.expiryDate);
    v("responsible", d.responsible);
    v("notes", d.notes);
}

// "Government", "Legal", "Compliance" or "Other", by words in the text.
std::string certificateTrackerType(std::string_view text);

// Streams bytes into `folder` as "cert_<16 hex of SHA-256>_<stem><.ext>"
// after the received name; a file already of that name stays. The stored
// name, or an error (also past 150 MiB). `madeFile` tells whether the file
// was new.
Result<std::string> copyStreamWithHash(const VaultByteSource& source, const std::string& folder,
                                       std::string_view receivedName, bool* madeFile = nullptr);
Result<std::string> copyFileWithHash(const std::string& sourcePath, const std::string& folder,
                                     std::string_view receivedName);

struct CertificateCounts {
    std::int64_t imported = 0, duplicates = 0, skipped = 0;
};

// Adds the records the tracker does not hold yet. `attachments` maps a
// record's path key to its stored file. The caller holds the main store's
// write lock and saves.
CertificateCounts addCertificatesLocked(App& app, const std::vector<CertificatePackDocument>& records,
                                        const std::unordered_map<std::string, std::string>& attachments,
                                        const std::string& userName, const std::string& source);

// Whether a vault document is of the certificates' category.
bool isCertificateDocument(const VaultDocument& d);

// Which expiry date stands when the tracker and the vault hold one
// certificate (same name and number) with two dates: the side just
// written, or, when both are taken as they are, the later one.
enum class ExpiryFrom { Tracker, Vault, Later };

// A renewal made on one side reaches the other: the standing date is
// written to both, a tracker certificate moved on getting a renewal entry.
// `onlyKey` (a certificate identity key) narrows it to one certificate.
// Takes both stores' write locks and saves what changed; the error of a
// failed save, else the number of records moved.
Result<std::int64_t> reconcileCertificateExpiries(App& app, VaultManager& vault, ExpiryFrom from,
                                                  const std::string& userName, std::string_view onlyKey = {});

void handleCertificateSyncVault(App& app, VaultManager* vault, http::Request& req, http::Response& res,
                                const User& user);
void handleCertificateImportPack(App& app, http::Request& req, http::Response& res, const User& user);

// The vault may be closed (null): the synchronisation then finds nothing.
void registerCertificateImportRoutes(App& app, VaultManager* vault, Router& mux, const Guard& signedIn);

}  // namespace qmk
