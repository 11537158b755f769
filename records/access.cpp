/*
 * Decides which record lists a user may read, from one table that pairs each list with the pages
 * that show it, and cuts staff and payroll data down for users who reach them only through another
 * page. mayReadRecords finds the kind in the table and leaves the role check to canOpenAnyPage;
 * the two narrowing tests build on it. The reduced lists are built as fresh copies, and nothing
 * here takes the store's lock.
 */
#include "records/access.h"

#include <initializer_list>
#include <map>
#include <unordered_map>
#include <utility>

#include "core/access.h"
#include "records/store.h"

namespace qmk {

namespace {

struct KindPages {
    std::string_view kind;
    std::initializer_list<std::string_view> pages;
};

// Each list with the pages that draw from it, pickers and per-unit counts
// included.
const KindPages kKindPages[] = {
    {"documents", {"documents"}},
    {"certificates", {"certificates"}},
    {"employees", {"employees", "attendance", "payroll", "employeeexit", "worklocations", "leaves"}},
    {"attendance", {"attendance", "payroll"}},
    {"payroll", {"payroll", "worklocations"}},
    {"dispatches", {"dispatches"}},
    {"employee-exits", {"employeeexit"}},
    {"work-locations", {"worklocations", "employees", "attendance", "payroll"}},
    {"parties", {"partymaster"}},
};

// The savers' own words for a list, beside the names a delete or an upload
// derives from the kind (`activityModule`).
struct ModuleKind {
    std::string_view module, kind;
};
const ModuleKind kSaverModules[] = {
    {"Dispatch", "dispatches"},
    {"Employee Exit", "employee-exits"},
    {"Work Locations", "work-locations"},
    {"Party Master", "parties"},  // as the party pages' routes write it
};

}  // namespace

bool mayReadRecords(const User& user, std::string_view kind) {
    for (const KindPages& k : kKindPages)
        if (k.kind == kind) return canOpenAnyPage(user, k.pages);
    return false;
}

// The savers' words are tried first, then the names activityModule derives from each kind. The
// view returned points at a string literal, so it outlives the call.
std::string_view activityKind(std::string_view module) {
    for (const ModuleKind& m : kSaverModules)
        if (m.module == module) return m.kind;
    for (const KindPages& k : kKindPages)
        if (activityModule(k.kind) == module) return k.kind;
    return {};
}

// False also for a user who may not read the list at all, so false alone does not grant the full
// records; ask mayReadRecords first.
bool seesStaffNamesOnly(const User& user) {
    return mayReadRecords(user, "employees") && !canOpenAnyPage(user, {"employees", "attendance", "payroll"});
}

bool seesPayrollCountsOnly(const User& user) {
    return mayReadRecords(user, "payroll") && !canOpenPage(user, "payroll");
}

json::List<StaffName> staffNames(const json::List<Employee>& employees) {
    json::List<StaffName> out;
    // Carries over whether the source was null, so a null list does not turn into an empty one.
    out.isNull = employees.isNull;
    out.items.reserve(employees.size());
    for (const Employee& e : employees)
        out.items.push_back({e.id, e.code, e.name, e.designation, e.department, e.workLocationId, e.status});
    return out;
}

json::List<UnitPayroll> unitPayroll(const json::List<Employee>& employees, const json::List<Payroll>& payroll) {
    std::unordered_map<std::int64_t, std::int64_t> unitOf;  // the first of each id, as the page counts
    // The status is tested before the insert, so an inactive entry never takes the id's place.
    for (const Employee& e : employees)
        if (e.status == "Active") unitOf.try_emplace(e.id, e.workLocationId);
    // Ordered by unit id, then by the month's text, which fixes the order of the result.
    std::map<std::pair<std::int64_t, std::string>, UnitPayroll> byUnit;
    for (const Payroll& p : payroll) {
        auto unit = unitOf.find(p.employeeId);
        if (unit == unitOf.end()) continue;
        // The first line of a unit and month creates a zeroed entry; lines of 100 and 250 leave 2
        // records and 350 net pay.
        UnitPayroll& u = byUnit[{unit->second, p.monthYear}];
        u.workLocationId = unit->second;
        u.monthYear = p.monthYear;
        ++u.records;
        u.netPay += p.netPay;
    }
    json::List<UnitPayroll> out;
    out.isNull = false;
    for (auto& [key, u] : byUnit) out.items.push_back(std::move(u));
    return out;
}

}  // namespace qmk
