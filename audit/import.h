// POST /api/audit/import/<kind>: one uploaded register or statement into the
// audit store. The file is read and parsed before the audit lock is taken;
// under it a copy is kept in the attachments folder, the kind's importer
// runs, the run is recorded as a batch and the store is reconciled and
// written. A refused run leaves the store and the folder as they were.
#pragma once

#include <string>
#include <string_view>

#include "audit/store.h"
#include "core/error.h"
#include "core/http.h"
#include "core/shared_records.h"

namespace qmk {

void handleAuditImport(AuditManager& audit, http::Request& req, http::Response& res, const User& user);

// Writes the bytes into the folder, readable by their owner only, under a
// new time-stamped name made from the uploaded name; the stored name.
Result<std::string> saveBytes(const std::string& folder, std::string_view fileName, std::string_view bytes);

}  // namespace qmk
