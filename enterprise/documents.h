// The Document File Master's files: the first upload, new versions and the
// download of any version, with the expiry status every change works out.
#pragma once

#include "core/auth.h"
#include "core/http.h"
#include "enterprise/store.h"
#include "records/store.h"

namespace qmk {

inline constexpr const char* kDocumentFolder = "enterprise_documents";

// "Expired", "Expiring Soon" or "Active" (also when undated) as of today,
// by the certificate tracker's rule.
std::string documentExpiryStatus(const EnterpriseDocument& d);
// Sets `status` and `expiryStatus` from it; an "Active" document whose text
// needs review is "Review Required".
void updateDocumentStatus(EnterpriseDocument& d);
// `status` as updateDocumentStatus would set it today.
std::string documentStatusToday(const EnterpriseDocument& d);

// POST /api/enterprise/document/upload. The company code is copied from the
// main store under its own read lock, never inside the enterprise lock.
void handleEnterpriseDocumentUpload(EnterpriseManager& m, App& main, http::Request& req, http::Response& res,
                                    const User& user);
// POST /api/enterprise/document/replace/<id>
void handleEnterpriseDocumentReplace(EnterpriseManager& m, http::Request& req, http::Response& res,
                                     const User& user);
// /api/enterprise/document/file/<id>[/<version>]
void handleEnterpriseDocumentFile(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
