// Which roles read which list of the main store: the roles of the pages
// that show it, in the state and in the exports alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/shared_records.h"
#include "records/types.h"

namespace qmk {

// Whether the user's role may open a page that shows the list of this kind
// ("employees", "payroll", "parties", ... as the export routes name them).
// An unknown kind is read by no one.
bool mayReadRecords(const User& user, std::string_view kind);

// The list whose changes an activity entry's module records ("Documents",
// "Work Locations", "Party Master", ...), as the kinds above name it; "" for
// the entries of no list: setup, sign-ins, users and settings.
std::string_view activityKind(std::string_view module);

// The roles whose pages only name the staff (exits, units, leaves) get no
// bank account, PAN, salary or contact of an employee; without the payroll
// page, the unit page's counts instead of the payroll lines. The state and
// the exports alike.
bool seesStaffNamesOnly(const User& user);
bool seesPayrollCountsOnly(const User& user);

// What the exit, unit and leave pages draw of an employee.
struct StaffName {
    std::int64_t id = 0;
    std::string code, name, designation, department;
    std::int64_t workLocationId = 0;
    std::string status;
};

template <class V>
void describe(V& v, json::RecordOf<StaffName> auto& e) {
    v("id", e.id);
    v("code", e.code);
    v("name", e.name);
    v("designation", e.designation);
    v("department", e.department);
    v("workLocationId", e.workLocationId);
    v("status", e.status);
}

json::List<StaffName> staffNames(const json::List<Employee>& employees);

// The unit page's figures: a month's salary records of each unit's active
// staff and their net pay, by unit and month.
struct UnitPayroll {
    std::int64_t workLocationId = 0;
    std::string monthYear;
    std::int64_t records = 0;
    double netPay = 0;
};

template <class V>
void describe(V& v, json::RecordOf<UnitPayroll> auto& u) {
    v("workLocationId", u.workLocationId);
    v("monthYear", u.monthYear);
    v("records", u.records);
    v("netPay", u.netPay);
}

json::List<UnitPayroll> unitPayroll(const json::List<Employee>& employees, const json::List<Payroll>& payroll);

}  // namespace qmk
