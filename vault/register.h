// A scanned page straight into the vault, the vault's CSV register and the
// printed cover of a document.
#pragma once

#include "core/auth.h"
#include "core/http.h"
#include "records/store.h"
#include "vault/store.h"

namespace qmk {

inline constexpr std::uint64_t kScanFileBytes = 50u << 20;

void handleVaultScan(VaultManager& vault, http::Request& req, http::Response& res, const User& user);
void handleVaultExport(VaultManager& vault, http::Request& req, http::Response& res, const User& user);
void handleVaultPrint(VaultManager& vault, App& app, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
