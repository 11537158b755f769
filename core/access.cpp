/*
 * Answers what a user's role may do, and prepares masked account numbers and certificate status
 * for display. Write rights and page rights are separate lists with their own keys
 * ("employee-exits" for records, "employeeexit" for the page), so a change to one leaves the other
 * as it was. A role that neither list knows gets nothing. Only the certificate status depends on
 * the current time, which it takes from the clock.
 */
#include "core/access.h"

#include <algorithm>

#include "core/clock.h"
#include "core/text.h"

namespace qmk {

namespace {

bool isOneOf(std::string_view module, std::initializer_list<std::string_view> keys) {
    for (auto k : keys)
        if (k == module) return true;
    return false;
}

}  // namespace

// Management has no branch here, so it may open pages but falls through to the final refusal for
// every record kind.
bool canWrite(const User& user, std::string_view module) {
    const std::string& role = user.role;
    if (role == "Super Admin" || role == "Admin") return true;
    if (role == "Accounts")
        return isOneOf(module, {"documents", "certificates", "work-locations", "employees", "employee-exits", "parties",
                                "attendance", "payroll", "dispatches"});
    if (role == "HR") return isOneOf(module, {"work-locations", "employees", "employee-exits", "attendance", "payroll"});
    if (role == "Store / Dispatch") return module == "dispatches";
    return false;
}

namespace {

// The page list only refers to its elements and does not own them; they live as long as the table
// because the table is initialised directly from braces.
struct RolePages {
    std::string_view role;
    std::initializer_list<std::string_view> pages;
};

// The one role-page table: the read routes check it, and the bootstrap hands
// it to the interface, whose side bar and page checks follow it. "*" opens
// every page.
const RolePages kRolePages[] = {
    {"Super Admin", {"*"}},
    {"Admin", {"*"}},
    {"Accounts",
     {"dashboard", "gstcompanies", "contractors", "documentfiles", "letters", "certificates", "gstreconcile", "tds",
      "tdsreceivable", "bankaudit", "reports", "notifications", "about", "vault", "automation", "partymaster",
      "purchaseinvoices", "docmaster", "doccategories", "docexpiry", "docsearch", "inwardletters", "outwardletters",
      "lettersearch", "pagesetup", "printers", "printtemplates", "auditlog", "employeeexit"}},
    {"HR",
     {"dashboard", "employees", "attendance", "leaves", "payroll", "reports", "notifications", "about", "docmaster",
      "docsearch", "inwardletters", "outwardletters", "lettersearch", "employeeexit", "worklocations"}},
    {"Store / Dispatch", {"dashboard", "dispatches", "reports", "notifications", "about"}},
    {"Management",
     {"dashboard", "letters", "gstreconcile", "tds", "tdsreceivable", "bankaudit", "reports", "notifications", "about",
      "vault", "automation", "partymaster", "docmaster", "docexpiry", "docsearch", "inwardletters", "outwardletters",
      "lettersearch", "auditlog", "employeeexit", "worklocations"}},
};

}  // namespace

bool canOpenPage(const User& user, std::string_view page) {
    for (const RolePages& r : kRolePages)
        if (r.role == user.role) return isOneOf("*", r.pages) || isOneOf(page, r.pages);
    return false;
}

// Copies the views into strings the caller owns; "*" is passed on as it stands, not expanded to
// page keys.
std::map<std::string, std::vector<std::string>> rolePageTable() {
    std::map<std::string, std::vector<std::string>> table;
    for (const RolePages& r : kRolePages) table[std::string(r.role)].assign(r.pages.begin(), r.pages.end());
    return table;
}

bool canOpenAnyPage(const User& user, std::initializer_list<std::string_view> pages) {
    for (std::string_view p : pages)
        if (canOpenPage(user, p)) return true;
    return false;
}

// Follows the write right, so Management, which may open partymaster, still does not see full
// numbers.
bool seesFullAccountNumbers(const User& user) { return canWrite(user, "parties"); }

// Non-digits are dropped first, so spaces do not count towards the last four. The thirteen digits
// 0012345678901 leave nine to hide, which the cap turns into eight bullets, followed by 8901.
std::string maskAccountNumber(std::string_view number) {
    std::string digits;
    for (char c : number)
        if (c >= '0' && c <= '9') digits.push_back(c);
    // This return also keeps the unsigned size() - 4 below from wrapping round.
    if (digits.size() <= 4) return digits;
    std::string out;
    for (std::size_t i = 0; i < std::min<std::size_t>(digits.size() - 4, 8); ++i) out += "\u2022";
    return out + digits.substr(digits.size() - 4);
}

// With -1 day left the answer is Expired, with 0 to 30 Expiring Soon, with 31 Active. Blank text
// is told apart from text that is not a real date.
std::string certificateStatus(std::string_view expiryDate) {
    if (trimSpace(expiryDate).empty()) return "Expiry Not Set";
    auto left = wholeDaysUntil(expiryDate);
    if (!left) return "Review Required";
    // Expired from the day after the date; on the date itself it still holds.
    if (*left < 0) return "Expired";
    return withinDays(*left, kExpiringSoonDays) ? "Expiring Soon" : "Active";
}

}  // namespace qmk
