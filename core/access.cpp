#include "core/access.h"

#include <chrono>
#include <cmath>
#include <limits>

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
    auto date = parseISODate(expiryDate);
    if (!date) return "Review Required";
    // The time left as a signed nanosecond count, held at the ends of its
    // range like a duration type would be, so far-off dates cannot overflow.
    const __int128 midnightNs =
        static_cast<__int128>(daysFromCivil(date->year, date->month, date->day)) * 86400 * 1'000'000'000;
    const __int128 nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now().time_since_epoch()).count();
    const __int128 left128 = midnightNs - nowNs;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max(), kMin = std::numeric_limits<std::int64_t>::min();
    const std::int64_t left = left128 > kMax ? kMax : left128 < kMin ? kMin : static_cast<std::int64_t>(left128);
    constexpr std::int64_t kHourNs = 3'600'000'000'000;
    const double hours = static_cast<double>(left / kHourNs) + static_cast<double>(left % kHourNs) / kHourNs;
    const auto days = static_cast<std::int64_t>(std::trunc(hours / 24)) + 1;
    if (days < 0) return "Expired";
    if (days > 30) return "Active";
    return "Expiring Soon";
}

}  // namespace qmk
