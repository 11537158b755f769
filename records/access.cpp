#include "records/access.h"

#include <initializer_list>

#include "core/access.h"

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

}  // namespace

bool mayReadRecords(const User& user, std::string_view kind) {
    for (const KindPages& k : kKindPages)
        if (k.kind == kind) return canOpenAnyPage(user, k.pages);
    return false;
}

}  // namespace qmk
