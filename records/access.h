// Which roles read which list of the main store: the roles of the pages
// that show it, in the state and in the exports alike.
#pragma once

#include <string_view>

#include "core/shared_records.h"

namespace qmk {

// Whether the user's role may open a page that shows the list of this kind
// ("employees", "payroll", "parties", ... as the export routes name them).
// An unknown kind is read by no one.
bool mayReadRecords(const User& user, std::string_view kind);

// The list whose changes an activity entry's module records ("Documents",
// "Work Locations", "Party Master", ...), as the kinds above name it; "" for
// the entries of no list: setup, sign-ins, users and settings.
std::string_view activityKind(std::string_view module);

}  // namespace qmk
