// The vault's routes under /api/vault/: the state, saves and deletes, the
// stored files' upload and download, pack import, review, automation, scan,
// register export and cover print (which reads the main store's company).
#pragma once

#include "core/auth.h"
#include "core/router.h"
#include "records/store.h"
#include "vault/store.h"

namespace qmk {

void registerVaultRoutes(VaultManager& vault, App& app, Router& mux, const Guard& signedIn);

void handleVaultState(VaultManager& vault, http::Request& req, http::Response& res, const User& user);
// A certificate document saved with a new expiry date moves the tracker's
// certificate of the same name and number to it.
void handleVaultSave(VaultManager& vault, App& app, http::Request& req, http::Response& res, const User& user);
void handleVaultDelete(VaultManager& vault, http::Request& req, http::Response& res, const User& user);
void handleVaultUpload(VaultManager& vault, http::Request& req, http::Response& res, const User& user);
void handleVaultFile(VaultManager& vault, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
