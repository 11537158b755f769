// The offline review of a stored file by fixed rules: its searchable text, a
// GSTIN, a PAN and a date found in it, a one-sentence summary and the points
// an office must check by hand.
#pragma once

#include <string>

#include "core/auth.h"
#include "core/http.h"
#include "vault/store.h"

namespace qmk {

inline constexpr std::size_t kVaultTextBytes = 50000;

// Sets the document's extractedText, aiSummary, aiFlags and status, and its
// partyGSTIN when that is empty, from the document's file alone; a document
// in the store is changed under the write lock and saved by the caller.
void analyzeVaultDocument(VaultDocument& doc, const std::string& filePath);

void handleVaultAnalyze(VaultManager& vault, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
