// The enterprise state read and the save and delete routes of its records.
#pragma once

#include <string>

#include "core/auth.h"
#include "core/http.h"
#include "enterprise/access.h"
#include "enterprise/store.h"

namespace qmk {

// A request body's limit: only a first JSON value that ends within it is
// read.
inline constexpr std::size_t kEnterpriseBodyLimit = 8u << 20;

// The store's parts (`EnterprisePart`) with their figures, keys in sorted
// order; the parts not asked for are null. The caller holds at least the
// read lock; the store's lists are written from `pieces`.
Result<DerivedTexts::Texts> encodeEnterpriseStateLocked(const EnterpriseStore& s, unsigned parts, json::PieceCache& pieces);

// GET /api/enterprise/state
void handleEnterpriseState(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user);
// POST /api/enterprise/save/<kind>
void handleEnterpriseSave(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user);
// DELETE /api/enterprise/delete/<kind>/<id>
void handleEnterpriseDelete(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
