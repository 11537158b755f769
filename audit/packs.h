// Files into the audit store: a scanned proof attached to a letter, bill or
// TDS deposit (POST /api/audit/attachment), and the two data packs prepared
// outside the program, ZIP archives with a JSON manifest: the letter pack
// (POST /api/audit/import-letter-pack) and the GST data pack
// (POST /api/audit/import-gst-pack). The packs only add: a record already
// stored is skipped, never changed (the GST pack's unit profile aside).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "audit/pack_manifests.h"
#include "audit/store.h"
#include "core/error.h"
#include "core/http.h"
#include "core/shared_records.h"
#include "readers/zip_read.h"
#include "records/store.h"

namespace qmk {

inline constexpr std::uint64_t kLetterPackMaxBytes = 125829120;     // 120 MiB
inline constexpr std::size_t kLetterManifestMaxBytes = 20971520;    // 20 MiB
inline constexpr std::uint64_t kLetterScanMaxBytes = 62914560;      // 60 MiB
inline constexpr std::uint64_t kGSTPackRefuseBytes = 629145600;     // refused on reaching 600 MiB
inline constexpr std::size_t kGSTManifestMaxBytes = 26214400;       // 25 MiB
inline constexpr std::uint64_t kGSTPackFileMaxBytes = 83886080;     // 80 MiB

// A pack's entries by the name the manifest uses for them (packEntryName);
// of two entries with one name, the later.
using PackEntries = std::unordered_map<std::string, std::int64_t>;
PackEntries indexPackEntries(const zipread::Archive& archive);

// The GST pack's name for an entry: the cleaned path, or "" when ignored.
std::string cleanZipName(std::string_view name);

// Copies the letter scan named `path` into `folder` as
// "letterpack_<ns>_<name>"; the stored name, "" for an empty path.
Result<std::string> copyLetterPackAttachment(const zipread::Archive& archive, const PackEntries& entries,
                                             std::string_view path, const std::string& folder);

// Copies the pack file named `path` into `folder` (made when missing) as
// "<prefix>_<ns>_<name>"; the stored name, "" for an empty or ignored path.
Result<std::string> copyGSTPackFile(const zipread::Archive& archive, const PackEntries& entries,
                                    std::string_view path, const std::string& folder, std::string_view prefix);

// The keys under which the GST pack finds a bill or GSTR-2B entry already
// there: unit, normalised GSTIN and invoice, trimmed date (and return month
// for GSTR-2B), the total with two decimals.
std::string purchaseRecordKey(const PurchaseBill& b);
std::string gstrRecordKey(const GSTR2BEntry& e);

std::string gstPackPurchaseKey(std::int64_t unit, const GSTPackPurchase& b);
std::string gstPack2BKey(std::int64_t unit, const GSTPack2B& e);

// Whether a unit other than `unit` is the default GST unit: a pack never
// makes a second one.
bool anotherDefaultUnit(const AuditStore& s, std::int64_t unit);

void handleAuditAttachment(AuditManager& audit, http::Request& req, http::Response& res, const User& user);
void handleLetterPackImport(AuditManager& audit, http::Request& req, http::Response& res, const User& user);
void handleGSTPackImport(AuditManager& audit, App& app, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
