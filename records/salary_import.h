// POST /api/import/salary: a month's salary file into employees and payroll
// records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/json.h"
#include "records/store.h"

namespace qmk {

// Whose monthly salary the import may fill in from a sheet's gross.
inline constexpr double kSalaryImportMaxMonthlySalary = 500000;

struct salaryImportResult {
    std::int64_t payrollImported = 0;
    std::int64_t employeesCreated = 0;
    std::int64_t employeesMatched = 0;
    std::int64_t employeeOnly = 0;
    std::int64_t skipped = 0;
    std::int64_t files = 0;
    json::List<std::string> warnings;  // null when there are none
};

template <class V>
void describe(V& v, json::RecordOf<salaryImportResult> auto& r) {
    v("payrollImported", r.payrollImported);
    v("employeesCreated", r.employeesCreated);
    v("employeesMatched", r.employeesMatched);
    v("employeeOnly", r.employeeOnly);
    v("skipped", r.skipped);
    v("files", r.files);
    v("warnings", r.warnings);
}

// The first employee in store order whose name has the same name key
// (nameMatchKey: every script, case and marks folded).
std::optional<std::size_t> employeeIndexByNameLocked(const App& app, std::string_view name);

void handleSalaryImport(App& app, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
