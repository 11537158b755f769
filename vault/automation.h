// The compliance check: monthly documents the rules expect and expiry dates
// drawing near, kept as alerts.
#pragma once

#include "core/auth.h"
#include "core/error.h"
#include "core/http.h"
#include "vault/store.h"

namespace qmk {

// Closes the open alerts whose condition no longer holds (the month's
// document stored, the rule off or gone, the document gone or its expiry
// out of reach) and brings the rest up to today; run by the check and by
// every change that can end one. The caller holds the write lock and saves.
void settleVaultAlertsLocked(VaultManager& vault);

// One run of the check; the caller holds the write lock and saves.
void runVaultAutomationLocked(VaultManager& vault);

// The run of the automation-check start: nothing when the store is not open
// or the daily automation is off, else the check and the save's outcome.
Result<void> runVaultAutomationOnce(VaultManager* vault);

void handleVaultAutomation(VaultManager& vault, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
