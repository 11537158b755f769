// The vault's routes under /api/vault/: the state, saves and deletes, and the
// stored files' upload and download.
#pragma once

#include "core/auth.h"
#include "core/router.h"
#include "vault/store.h"

namespace qmk {

void registerVaultRoutes(VaultManager& vault, Router& mux, const Guard& signedIn);

void handleVaultState(VaultManager& vault, http::Request& req, http::Response& res, const User& user);
void handleVaultSave(VaultManager& vault, http::Request& req, http::Response& res, const User& user);
void handleVaultDelete(VaultManager& vault, http::Request& req, http::Response& res, const User& user);
void handleVaultUpload(VaultManager& vault, http::Request& req, http::Response& res, const User& user);
void handleVaultFile(VaultManager& vault, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
