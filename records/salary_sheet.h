// Reading monthly salary files (XLSX workbooks, CSV files, ZIP archives of
// them) into one row per person. Real salary workbooks are not tidy tables:
// title lines carry the month, a sheet holds several blocks each under its
// own header row, section lines name staff groups, and totals lines sit in
// between. These functions keep no state and take no lock.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/readers.h"
#include "records/types.h"

namespace qmk {

// The upload is held in memory up to this size; so is one archive entry.
inline constexpr std::size_t kSalaryUploadMaxBytes = 188743680;   // 180 MiB
inline constexpr std::size_t kSalaryZipEntryMaxBytes = 62914560;  // 60 MiB

// One person's line of a salary file. Not stored.
struct salaryImportRow {
    std::string Name, Department, Designation, Month, SourceFile, SourceSheet;
    double TotalDays = 0, PayableDays = 0;
    // Earnings.
    double Basic = 0, HRA = 0, Allowance = 0, Bonus = 0, Overtime = 0, Incentive = 0, Arrears = 0;
    // Deductions.
    double PF = 0, ESI = 0, TDS = 0, Advance = 0, Loan = 0, ProfessionalTax = 0, OtherDeduction = 0;
    // Columns the record has no field for, each under the sheet's own title.
    std::vector<PayLine> OtherEarnings, OtherDeductions;
    double NetPay = 0;
    bool HasMoney = false;
    // The employee code or id the sheet gives; "" when it has no such column.
    std::string Code;
    // Why the row cannot be imported as read (a cell that holds no amount);
    // "" for a good row.
    std::string Error;
    // Where the row was: its place among the rows of its sheet or CSV file,
    // from 1 (a CSV file's header is row 1).
    std::size_t Line = 0;

    double gross() const {
        double sum = Basic + HRA + Allowance + Bonus + Overtime + Incentive + Arrears;
        for (const PayLine& l : OtherEarnings) sum += l.amount;
        return sum;
    }
    double deductions() const {
        double sum = ESI + PF + TDS + Advance + Loan + ProfessionalTax + OtherDeduction;
        for (const PayLine& l : OtherDeductions) sum += l.amount;
        return sum;
    }
};

// Where a header row keeps its columns; a column is absent until found.
struct SalaryColumns {
    std::optional<std::size_t> name, payableDays, allowance, basic, grossSalary, advance, esi, pf, tds, hra, bonus,
        overtime, incentive, arrears, loan, professionalTax, otherDeduction;
    std::optional<std::size_t> code, totalDays, month, department, designation;
    // Earnings and deductions the record has no field for, with their titles.
    std::vector<std::pair<std::size_t, std::string>> otherEarnings, otherDeductions;
    std::vector<std::size_t> totals;  // left to right
    std::optional<std::size_t> net;   // the rightmost total whose header names the net pay
};

struct SalaryHeader {
    bool isHeader = false;
    SalaryColumns columns;
    Row titles;  // the header row's cells (both rows of a two-row header merged)
};

struct SalaryRead {
    std::vector<salaryImportRow> rows;
    std::vector<std::string> warnings;
    int skipped = 0;  // lines in a block that name no person: totals, subtotals, signatures
};

struct SalaryUpload {
    std::vector<salaryImportRow> rows;
    int files = 0;
    std::vector<std::string> warnings;
    int skipped = 0;
};

// By the file name's extension: .csv, .xlsx or .zip of them. The error text
// is shown to the user.
std::expected<SalaryUpload, std::string> parseSalaryUpload(std::string_view fileName, std::string_view bytes,
                                                           std::string_view defaultMonth);
// With a budget, the workbook takes from it (an entry of a ZIP).
std::expected<SalaryRead, std::string> parseSalaryWorkbook(std::string_view fileName, std::string_view bytes,
                                                           std::string_view defaultMonth,
                                                           zipread::InflateBudget* budget = nullptr);
std::vector<salaryImportRow> parseSalarySheet(const Rows& rows, std::string_view sheetName, std::string_view month,
                                              std::string_view fileName);
// A table with a name column in its first line, or else a sheet as a
// spreadsheet program saves it as CSV (titles, blocks, totals).
std::expected<SalaryRead, std::string> parseSalaryCSV(std::string_view fileName, std::string_view bytes,
                                                      std::string_view defaultMonth);

SalaryHeader detectSalaryHeader(const Row& row);
// A staff group's title ("MILLING STAFF - MARCH 2025") in a row that is not
// a header row; "" when none. The month's own title ("Salary for the month
// of March 2025") is no staff group.
std::string salarySectionTitle(const Row& row);
bool rowHasNoEmployeeData(const Row& row, const SalaryColumns& columns);
double salaryValue(const Row& row, std::optional<std::size_t> column);
// "1,200 + 300" -> 1500; "-" and "*" -> 0; amounts as readAmount reads
// them. Nothing for text that holds no amount.
std::optional<double> readNumberExpr(std::string_view text);
// The same with unreadable text as 0.
double parseNumberExpr(std::string_view text);
// White space collapsed; "" for totals, subtotals, signature, salary and
// holiday lines.
std::string cleanPersonName(std::string_view text);
std::string cleanDepartment(std::string_view text);
std::string cleanDesignation(std::string_view section, std::string_view sheetName);
// "YYYY-MM" from a file name or a cell ("Salary Apr 24", "03-2025",
// "15-3-2025"); "" when it names no month (also "12-25-2025").
std::string monthFromText(std::string_view text);
// 28 to 31 for "YYYY-MM", 0 for anything else.
int daysInMonth(std::string_view month);

namespace detail {
// The archive limits as parameters, so tests reach them with small files.
struct SalaryZipLimits {
    std::size_t entryBytes = kSalaryZipEntryMaxBytes;
    // What the whole upload may inflate to (kTableInflateRule's ceiling:
    // 256 MiB), entries and the workbooks inside them together.
    zipread::InflateRule inflate = kTableInflateRule;
};
std::expected<SalaryUpload, std::string> parseSalaryUpload(std::string_view fileName, std::string_view bytes,
                                                           std::string_view defaultMonth,
                                                           const SalaryZipLimits& limits);
}  // namespace detail

}  // namespace qmk
