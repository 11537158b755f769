// The compliance check: monthly documents the rules expect and expiry dates
// drawing near, kept as alerts.
#pragma once

#include "core/auth.h"
#include "core/error.h"
#include "core/http.h"
#include "vault/store.h"

namespace qmk {

// One run of the check; the caller holds the write lock and saves.
void runVaultAutomationLocked(VaultManager& vault);

// The run of the automation-check start: nothing when the store is not open
// or the daily automation is off, else the check and the save's outcome.
Result<void> runVaultAutomationOnce(VaultManager* vault);

void handleVaultAutomation(VaultManager& vault, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
