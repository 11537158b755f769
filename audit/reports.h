// The audit module's read-only downloads: the follow-up message to a
// supplier, the blank import templates and the register exports.
#pragma once

#include <string>
#include <string_view>

#include "audit/store.h"
#include "core/auth.h"
#include "core/http.h"

namespace qmk {

// "May 2026" for "2026-05"; any other text comes back unchanged.
std::string prettyMonth(std::string_view month);

void handleVendorMessage(AuditManager& audit, http::Request& req, http::Response& res, const User& user);
void handleAuditTemplate(AuditManager& audit, http::Request& req, http::Response& res, const User& user);
void handleAuditExport(AuditManager& audit, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
