// The registers as CSV files, and the enterprise store's entry in the
// backup archive.
#pragma once

#include <string_view>

#include "core/auth.h"
#include "core/error.h"
#include "core/http.h"
#include "core/zip_write.h"
#include "enterprise/store.h"

namespace qmk {

// The CSV text of a register ("letters", "documents", "purchases",
// "audit"), or the line "No export available" for any other kind. The
// caller holds at least the read lock.
std::string enterpriseExportLocked(const EnterpriseStore& s, std::string_view kind);

// Any method on /api/enterprise/export/<kind>: always 200.
void handleEnterpriseExport(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user);

// Adds the store, in its file's form, as the Deflate entry
// "quillmark_enterprise_data.json". Nothing when no store is open.
Result<void> writeEnterpriseBackup(EnterpriseManager* m, ZipWriter& zip);

}  // namespace qmk
