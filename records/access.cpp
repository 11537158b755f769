#include "records/access.h"

#include <initializer_list>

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

std::string_view activityKind(std::string_view module) {
    for (const ModuleKind& m : kSaverModules)
        if (m.module == module) return m.kind;
    for (const KindPages& k : kKindPages)
        if (activityModule(k.kind) == module) return k.kind;
    return {};
}

}  // namespace qmk
