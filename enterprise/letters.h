// The inward and outward registers: the register number, a letter's file
// and its download.
#pragma once

#include <string>
#include <string_view>

#include "core/auth.h"
#include "core/http.h"
#include "enterprise/store.h"

namespace qmk {

// Prefix "/" year "/" sequence: the sequence follows the largest final
// digit run of every letter of the direction (without regard to case),
// hand-typed numbers too, and never goes below the start. Runs are compared
// as digit strings, so one too long for an integer still gives a larger
// next number. The caller holds the write lock.
std::string nextLetterNumberLocked(const EnterpriseStore& s, std::string_view direction);

// POST /api/enterprise/letter/upload/<id>
void handleEnterpriseLetterUpload(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user);
// /api/enterprise/letter/file/<id>
void handleEnterpriseLetterFile(EnterpriseManager& m, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
