// Document packs: ZIP archives of an office's folders, optionally with a
// manifest, brought into the vault entry by entry.
#pragma once

#include <cstdint>
#include <optional>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth.h"
#include "core/http.h"
#include "core/upload.h"
#include "vault/store.h"

namespace qmk {

inline constexpr std::uint64_t kVaultPackUploadBytes = 768ull << 20;

enum class PackUploadFailure { Unreadable, NoFile, CopyFailed };
struct PackUploadError {
    PackUploadFailure kind;
    std::string message;
};

// The multipart field "file", at most `keep` bytes of it, read where it lies
// in the request's body (otherwise streamed into "<prefix><random><suffix>"
// in `folder`, which goes when the returned upload does).
std::expected<TempUpload, PackUploadError> saveMultipartToTemp(http::Request& req, const std::string& folder,
                                                             std::string_view prefix, std::string_view suffix,
                                                             std::uint64_t keep);

// Why one entry of a pack was not taken up.
struct PackEntryError {
    std::string entry, reason;
};

template <class V>
void describe(V& v, json::RecordOf<PackEntryError> auto& e) {
    v("entry", e.entry);
    v("reason", e.reason);
}

// The answer of both pack imports, keys in sorted order.
struct PackImportReply {
    static constexpr std::size_t kErrorsListed = 20;
    std::int64_t duplicates = 0, errors = 0;
    std::vector<PackEntryError> errorList;  // the first few, for the page
    std::int64_t imported = 0;
    std::string packName;
    std::int64_t skipped = 0;  // what a Mac adds to its ZIPs
    std::int64_t total = 0;
};

template <class V>
void describe(V& v, json::RecordOf<PackImportReply> auto& r) {
    bool ok = true;
    v("duplicates", r.duplicates);
    v("errorList", r.errorList);
    v("errors", r.errors);
    v("imported", r.imported);
    v("ok", ok);
    v("packName", r.packName);
    v("skipped", r.skipped);
    v("total", r.total);
}

// Counts a failed entry, naming the first few with the reason.
void notePackError(PackImportReply& reply, std::string_view entry, std::string_view reason);

void handleVaultImportPack(VaultManager& vault, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
