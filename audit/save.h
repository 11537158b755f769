// POST /api/audit/save/<kind> and DELETE /api/audit/delete/<kind>/<id>:
// the audit records users keep by hand, one saver per kind.
#pragma once

#include <string_view>

#include "audit/store.h"
#include "core/http.h"
#include "core/shared_records.h"

namespace qmk {

// "Super Admin", "Admin" and "Accounts": the roles that change audit records.
bool accountsRole(const User& user);
// Those and "HR": the roles that keep staff leave and audit attachments.
bool leaveRole(const User& user);

void handleAuditSave(AuditManager& audit, http::Request& req, http::Response& res, const User& user);
void handleAuditDelete(AuditManager& audit, http::Request& req, http::Response& res, const User& user);

// The days of a leave from one YYYY-MM-DD date to another, both counted;
// 0 when either is not a calendar date or the end comes before the start.
double dateDays(std::string_view from, std::string_view to);

}  // namespace qmk
