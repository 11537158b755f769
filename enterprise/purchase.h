// Purchase bills in: the upload that stores a bill, reads its text and
// guesses its fields, and the download of a stored bill.
#pragma once

#include <string>
#include <vector>

#include "audit/store.h"
#include "core/auth.h"
#include "core/http.h"
#include "enterprise/files.h"
#include "enterprise/store.h"

namespace qmk {

// The first stored invoice of the same GST registration whose GSTIN (not
// empty; letter case aside) and invoice key (of a number that is not
// empty) are those of the new bill: its id, else 0. The caller holds at
// least the read lock.
std::int64_t uploadedDuplicateOfLocked(const EnterpriseStore& s, const EnterprisePurchaseInvoice& bill);

// The first stored invoice of the registration `unit` whose file has the
// same bytes (by SHA-256) as the new bill's stored file in `folder`: its id,
// else 0. The caller holds at least the read lock.
std::int64_t sameBytesDuplicateOfLocked(const EnterpriseStore& s, std::int64_t unit, const std::string& folder,
                                        const StoredEnterpriseFile& file);

// The GSTINs of the company's own registrations, as the audit store keeps
// them (none when it is not open). Takes the audit store's read lock.
std::vector<std::string> ownGSTINs(AuditManager* audit);

// POST /api/enterprise/purchase/upload: the form fields "file" and
// "gstUnitId". `audit` (null when not open) names the company's own
// GSTINs, which are never a supplier's.
void handleEnterprisePurchaseUpload(EnterpriseManager& m, AuditManager* audit, http::Request& req,
                                    http::Response& res, const User& user);
// /api/enterprise/purchase/file/<id>
void handleEnterprisePurchaseFile(EnterpriseManager& m, http::Request& req, http::Response& res,
                                  const User& user);

}  // namespace qmk
