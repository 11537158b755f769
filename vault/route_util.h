// Pieces every vault handler shares.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/http.h"
#include "core/shared_records.h"
#include "core/text.h"

namespace qmk::vaultroute {

// The roles that change the vault.
inline bool mayWrite(const User& user) {
    return user.role == "Super Admin" || user.role == "Admin" || user.role == "Accounts";
}

using http::pathAfter;

// Ids as the routes read them: text that is not a decimal integer is 0,
// and 0 names no record.
inline std::int64_t readID(std::string_view text) { return parseInt(text).value_or(0); }

}  // namespace qmk::vaultroute
