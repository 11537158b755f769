// Write rights by role and record kind, and the certificate status rule.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/shared_records.h"

namespace qmk {

// Whether the user's role may write records of this kind ("documents",
// "work-locations", ...). Role names are compared exactly.
bool canWrite(const User& user, std::string_view module);

// "Expiry Not Set", "Review Required", "Expired", "Expiring Soon" or
// "Active", from the whole days left until the expiry date's UTC midnight.
std::string certificateStatus(std::string_view expiryDate);

}  // namespace qmk
