#include "core/access.h"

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

std::string certificateStatus(std::string_view expiryDate) {
    if (trimSpace(expiryDate).empty()) return "Expiry Not Set";
    auto left = wholeDaysUntil(expiryDate);
    if (!left) return "Review Required";
    // Expired from the first whole day past the date, as the alerts count it.
    if (*left < 0) return "Expired";
    if (*left + 1 > 30) return "Active";
    return "Expiring Soon";
}

}  // namespace qmk
