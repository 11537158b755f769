// Document packs: ZIP archives of an office's folders, optionally with a
// manifest, brought into the vault entry by entry.
#pragma once

#include <cstdint>
#include <optional>
#include <expected>
#include <string>
#include <string_view>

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

// Streams the multipart field "file" into "<prefix><random><suffix>" in
// `folder`, keeping at most `keep` bytes of it; the copy goes when the
// returned upload does.
std::expected<TempUpload, PackUploadError> saveMultipartToTemp(http::Request& req, const std::string& folder,
                                                             std::string_view prefix, std::string_view suffix,
                                                             std::uint64_t keep);

// The answer of both pack imports, keys in sorted order.
struct PackImportReply {
    std::int64_t duplicates = 0, errors = 0, imported = 0;
    std::string packName;
    std::int64_t total = 0;
};

template <class V>
void describe(V& v, PackImportReply& r) {
    bool ok = true;
    v("duplicates", r.duplicates);
    v("errors", r.errors);
    v("imported", r.imported);
    v("ok", ok);
    v("packName", r.packName);
    v("total", r.total);
}

void handleVaultImportPack(VaultManager& vault, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
