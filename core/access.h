// Write rights by role and record kind, and the certificate status rule.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth.h"
#include "core/json.h"
#include "core/shared_records.h"

namespace qmk {

// Whether the user's role may write records of this kind ("documents",
// "work-locations", ...). Role names are compared exactly.
bool canWrite(const User& user, std::string_view module);

// Whether the user's role may open the page of this key ("bankaudit",
// "partymaster", ...): the role-page table the interface also follows, so a
// read route admits exactly the roles whose pages show its data. Super Admin and Admin
// open every page; a role not in the table opens none.
bool canOpenPage(const User& user, std::string_view page);

// Role name to the page keys it may open ("*": every page), for the
// interface; a role missing from it opens none.
std::map<std::string, std::vector<std::string>> rolePageTable();

// Whether the role may open at least one of the pages.
bool canOpenAnyPage(const User& user, std::initializer_list<std::string_view> pages);

// The 403 reply of a change the caller's role may not make, whatever the
// record: one sentence, as the interface offers no such action.
inline constexpr std::string_view kWriteRefusal = "Your role does not allow this action";

// The 403 reply of a read route the caller's pages do not show.
inline constexpr std::string_view kPageRefusal = "Your role cannot access this module";

// The session check narrowed to the users `mayRead` admits; the others get
// 403 with `kPageRefusal`.
Guard readersOnly(Guard signedIn, std::function<bool(const User&)> mayRead);

// The session check narrowed to the roles that may open one of the pages.
Guard pageReaders(Guard signedIn, std::vector<std::string_view> pages);

// Whether the user sees parties' full account numbers: only the roles that
// keep parties do; others get `maskAccountNumber`.
bool seesFullAccountNumbers(const User& user);

// An account number with all but its last four digits as bullets (at most
// eight), as the party pages show it; "" stays "".
std::string maskAccountNumber(std::string_view number);

// A certificate expires soon from this many calendar days before its date.
inline constexpr std::int64_t kExpiringSoonDays = 30;

// "Expiry Not Set", "Review Required", "Expired", "Expiring Soon" or
// "Active", from the calendar days left until the expiry date.
std::string certificateStatus(std::string_view expiryDate);

}  // namespace qmk
