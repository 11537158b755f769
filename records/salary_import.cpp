#include "records/salary_import.h"

#include <cmath>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/access.h"
#include "core/clock.h"
#include "core/store_file.h"
#include "core/text.h"
#include "core/upload.h"
#include "platform/files.h"
#include "records/salary_sheet.h"
#include "records/save.h"
#include "records/types.h"

namespace qmk {

namespace {

struct ImportReply {
    bool ok = true;
    salaryImportResult result;
};

template <class V>
void describe(V& v, json::RecordOf<ImportReply> auto& r) {
    v("ok", r.ok);
    v("result", r.result);
}

bool locationExistsLocked(const App& app, std::int64_t id) {
    for (const WorkLocation& w : app.data.workLocations)
        if (w.id == id) return true;
    return false;
}

// The sheet gross an employee's monthly salary may be taken from; 0 when
// the figure is not a plausible monthly salary.
double usableSalary(double gross) { return gross > 0 && gross <= kSalaryImportMaxMonthlySalary ? gross : 0; }

Payroll payrollFrom(const salaryImportRow& r, std::int64_t employeeId, bool roundNet, const std::string& at) {
    Payroll p;
    p.employeeId = employeeId;
    p.monthYear = r.Month;
    p.totalDays = r.TotalDays;
    p.payableDays = r.PayableDays;
    p.basic = r.Basic;
    p.hra = r.HRA;
    p.allowance = r.Allowance;
    p.bonus = r.Bonus;
    p.overtime = r.Overtime;
    p.incentive = r.Incentive;
    p.arrears = r.Arrears;
    p.pf = r.PF;
    p.esi = r.ESI;
    p.tds = r.TDS;
    p.advance = r.Advance;
    p.loan = r.Loan;
    p.professionalTax = r.ProfessionalTax;
    p.otherDeduction = r.OtherDeduction;
    p.namedEarnings = r.OtherEarnings;
    p.namedDeductions = r.OtherDeductions;
    // The sheet's own net figure is not used: the record pays what its parts add up to.
    p.netPay = payrollNetPay(p, roundNet);
    p.sentStatus = "Not Sent";
    p.source = "Excel Import";
    p.sourceFile = r.SourceFile;
    p.sourceSheet = r.SourceSheet;
    p.generatedAt = at;
    return p;
}

// Beyond this many rupees a figure is a typing or export fault, not a salary.
constexpr double kSalaryAmountLimit = 1e13;

bool amountsInRange(const salaryImportRow& r) {
    auto fits = [](double v) { return std::fabs(v) <= kSalaryAmountLimit; };  // NaN too
    for (double v : {r.TotalDays, r.PayableDays, r.Basic, r.HRA, r.Allowance, r.Bonus, r.Overtime, r.Incentive,
                     r.Arrears, r.PF, r.ESI, r.TDS, r.Advance, r.Loan, r.ProfessionalTax, r.OtherDeduction, r.NetPay})
        if (!fits(v)) return false;
    for (const auto* lines : {&r.OtherEarnings, &r.OtherDeductions})
        for (const PayLine& l : *lines)
            if (!fits(l.amount)) return false;
    return true;
}

// "Row 7 of Head Office in march.xlsx"; the place is named only when its own
// names are short.
std::string rowPlace(const salaryImportRow& r) {
    std::string where = "Row " + std::to_string(r.Line);
    if (r.SourceSheet.size() <= 255 && r.SourceFile.size() <= 255) where += " of " + r.SourceSheet + " in " + r.SourceFile;
    return where;
}

// Rows with a text longer than an import takes, or with an amount beyond
// any salary, are dropped, each named in a row error: a 20 MiB name must not
// become an employee that every later save rewrites, nor 1e308 a payslip.
std::vector<std::string> dropUnfitRows(std::vector<salaryImportRow>& rows) {
    std::vector<std::string> errors;
    std::erase_if(rows, [&](const salaryImportRow& r) {
        bool overlong = false;
        for (const std::string* text :
             {&r.Name, &r.Department, &r.Designation, &r.Month, &r.SourceFile, &r.SourceSheet, &r.Code})
            overlong |= text->size() > kImportCellMaxBytes;
        for (const auto* lines : {&r.OtherEarnings, &r.OtherDeductions})
            for (const PayLine& l : *lines) overlong |= l.name.size() > kImportCellMaxBytes;
        const bool outOfRange = !overlong && !amountsInRange(r);
        if (!overlong && !outOfRange && r.Error.empty()) return false;
        std::string why = overlong     ? "a cell is longer than 64 KiB"
                          : outOfRange ? "an amount is beyond 10^13 rupees"
                                       : r.Error;
        errors.push_back(rowPlace(r) + ": " + why + "; the row was not imported");
        return true;
    });
    return errors;
}

struct PayrollKey {
    std::int64_t employeeId;
    std::string month;
    bool operator==(const PayrollKey&) const = default;
};
struct PayrollKeyHash {
    std::size_t operator()(const PayrollKey& k) const {
        return std::hash<std::string>()(k.month) ^ (std::hash<std::int64_t>()(k.employeeId) * 0x9E3779B97F4A7C15ull);
    }
};

// Employee codes compare without case or surrounding blanks: "e-101" is "E-101".
std::string codeKey(std::string_view code) { return toUpperUnicode(trimSpace(code)); }

}  // namespace

std::optional<std::size_t> employeeIndexByNameLocked(const App& app, std::string_view name) {
    const std::string key = nameMatchKey(name);
    if (key.empty()) return std::nullopt;
    const auto& employees = app.data.employees.items;
    for (std::size_t i = 0; i < employees.size(); ++i)
        if (nameMatchKey(employees[i].name) == key) return i;
    return std::nullopt;
}

void handleSalaryImport(App& app, http::Request& req, http::Response& res, const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!canWrite(user, "payroll")) return http::writeError(res, 403, "Payroll access required");

    // The file stays on disk, read in place: a body that runs past the
    // limit costs no memory, and a whole one is not copied.
    UploadOptions options;
    options.maxFileBytes = kSalaryUploadMaxBytes;
    // Inside the data folder, where start-up clears what a crash left.
    options.spoolDir = app.dataDir;
    constexpr std::string_view kTooLarge = "Salary file is larger than the 180 MiB limit";
    auto form = receiveMultipart(req, options);
    const SpooledGuard spooled{form ? &*form : nullptr};
    if (!form && form.error().kind == UploadFailure::TooLarge) return http::writeError(res, 400, kTooLarge);
    if (!form) return http::writeError(res, 400, "Invalid salary import file");
    const UploadedFile* file = form->file("file");
    if (!file) return http::writeError(res, 400, "Select salary Excel or ZIP file");
    // A cut file would import only its first part.
    if (file->truncated) return http::writeError(res, 400, kTooLarge);
    platform::MappedFile bytes;
    if (auto err = mapPart(*file, bytes)) return http::writeError(res, 400, *err);
    const std::string fileName = file->fileName;
    const std::string defaultMonth(trimSpace(form->value("month")));
    const std::int64_t locationId = parseInt(trimSpace(form->value("locationId"))).value_or(0);

    if (locationId != 0) {
        std::shared_lock lock(app.mu);
        if (!locationExistsLocked(app, locationId))
            return http::writeError(res, 400, "Selected work location / unit was not found");
    }

    // Read outside the lock: a large workbook does not hold up anyone else.
    auto upload = parseSalaryUpload(fileName, bytes.bytes(), defaultMonth);
    if (!upload) return http::writeError(res, 400, upload.error());
    if (upload->rows.empty()) return http::writeError(res, 400, "No salary rows were recognized in this file");
    std::vector<std::string> rowErrors = dropUnfitRows(upload->rows);
    if (upload->rows.empty()) return http::writeError(res, 400, rowErrors.front());
    std::unique_lock lock(app.mu);
    // The location may have been deleted while the file was read.
    if (locationId != 0 && !locationExistsLocked(app, locationId))
        return http::writeError(res, 400, "Selected work location / unit was not found");

    salaryImportResult result;
    result.files = upload->files;
    for (std::string& w : upload->warnings) result.warnings.push_back(std::move(w));
    for (std::string& w : rowErrors) result.warnings.push_back(std::move(w));
    std::unordered_set<std::string> warned;

    result.skipped = upload->skipped;  // totals, subtotals and signature lines
    auto& employees = app.data.employees;
    auto& payroll = app.data.payroll;
    // At most one new employee and one new payroll record a row: the lists
    // never move their records while the import adds to them.
    employees.items.reserve(employees.size() + upload->rows.size());
    payroll.items.reserve(payroll.size() + upload->rows.size());
    // The employees of each name key and the first of each code, in store
    // order, and the first payroll record of each employee and month.
    std::unordered_map<std::string, std::vector<std::size_t>> byName;
    std::unordered_map<std::string, std::size_t> byCode;
    byName.reserve(employees.size() + upload->rows.size());
    byCode.reserve(employees.size() + upload->rows.size());
    for (std::size_t i = 0; i < employees.size(); ++i) {
        if (std::string key = nameMatchKey(employees[i].name); !key.empty()) byName[std::move(key)].push_back(i);
        if (std::string code = codeKey(employees[i].code); !code.empty()) byCode.try_emplace(std::move(code), i);
    }
    std::unordered_map<PayrollKey, std::size_t, PayrollKeyHash> byMonth;
    byMonth.reserve(payroll.size() + upload->rows.size());
    for (std::size_t i = 0; i < payroll.size(); ++i) byMonth.try_emplace(PayrollKey{payroll[i].employeeId, payroll[i].monthYear}, i);
    // Two rows of one file and month are two people: a row of a name takes
    // the first employee of that name no earlier row of its file and month
    // took, so importing the file again finds each of them once more.
    std::unordered_set<std::string> taken;  // employee, file and month
    auto takenKey = [](std::size_t index, const salaryImportRow& row) {
        return std::to_string(index) + '\x1f' + row.SourceFile + '\x1f' + row.Month;
    };
    std::unordered_set<std::size_t> written;  // payroll records this import wrote

    const bool autoCreate = app.data.settings.salaryAutoCreateEmployee;
    const bool roundNet = app.data.settings.salaryRoundNet;
    const std::string at = nowISO();

    for (const salaryImportRow& row : upload->rows) {
        const std::string name = cleanPersonName(row.Name);
        const std::string key = nameMatchKey(name);
        const std::string code = codeKey(row.Code);
        if (key.empty() && code.empty()) {
            ++result.skipped;  // the readers drop such rows; nothing to match or create
            continue;
        }
        std::optional<std::size_t> found;
        if (!code.empty()) {
            // The code decides; one code twice in a month of one file is a fault of the sheet.
            if (auto it = byCode.find(code); it != byCode.end()) {
                if (taken.contains(takenKey(it->second, row))) {
                    ++result.skipped;
                    result.warnings.push_back(rowPlace(row) + ": employee code " + row.Code + " appears again for " +
                                              (row.Month.empty() ? std::string("the same month") : row.Month) +
                                              "; the row was not imported");
                    continue;
                }
                found = it->second;
            }
        } else if (auto it = byName.find(key); it != byName.end()) {
            for (std::size_t i : it->second)
                if (!taken.contains(takenKey(i, row))) {
                    found = i;
                    break;
                }
        }
        std::size_t index;
        if (!found) {
            if (!autoCreate) {
                ++result.skipped;
                std::string warning = "Employee not found: " + name;
                if (!code.empty()) warning += " (" + row.Code + ")";
                if (warned.insert(warning).second) result.warnings.push_back(std::move(warning));
                continue;
            }
            Employee e;
            e.id = app.nextIDLocked("employee");
            e.code = code.empty() ? "EMP" + zeroPad(e.id, 4) : row.Code;
            e.name = name;
            e.designation = row.Designation;
            e.department = row.Department;
            e.workLocationId = locationId;
            e.employmentType = "Permanent";
            e.status = "Active";
            e.monthlySalary = usableSalary(row.gross());
            e.createdAt = at;
            e.updatedAt = at;
            index = employees.size();
            employees.push_back(std::move(e));
            if (!key.empty()) byName[key].push_back(index);
            byCode.try_emplace(codeKey(employees[index].code), index);
            ++result.employeesCreated;
        } else {
            index = *found;
            Employee& e = employees[index];
            if (e.department.empty() && !row.Department.empty()) e.department = row.Department;
            if (e.designation.empty() && !row.Designation.empty()) e.designation = row.Designation;
            if (e.workLocationId == 0 && locationId != 0) e.workLocationId = locationId;
            ++result.employeesMatched;
        }

        taken.insert(takenKey(index, row));
        if (!row.HasMoney || row.Month.empty()) {
            ++result.employeeOnly;
            continue;
        }
        Employee& e = employees[index];
        Payroll p = payrollFrom(row, e.id, roundNet, at);
        PayrollKey pk{e.id, p.monthYear};
        std::size_t put;
        if (auto old = byMonth.find(pk); old != byMonth.end()) {
            put = old->second;
            p.id = payroll[put].id;
            payroll[put] = std::move(p);
        } else {
            p.id = app.nextIDLocked("payroll");
            put = payroll.size();
            byMonth.emplace(std::move(pk), put);
            payroll.push_back(std::move(p));
        }
        if (e.monthlySalary == 0) e.monthlySalary = usableSalary(row.gross());
        // The same person and month from another file of the upload: one
        // record, counted once, and the replacement said.
        if (written.insert(put).second)
            ++result.payrollImported;
        else
            result.warnings.push_back(rowPlace(row) + ": replaces the " + row.Month + " record of " + e.name +
                                      " read earlier in this upload");
    }

    app.logLocked("Imported", "Payroll", std::to_string(result.payrollImported) + " salary records from " + fileName,
                  user.fullName);
    if (auto saved = app.save(lock); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeJSON(res, 200, ImportReply{true, std::move(result)});
}

}  // namespace qmk
