#include "records/salary_sheet.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "core/text.h"
#include "readers/zip_read.h"

namespace qmk {

namespace {

bool hasDigit(std::string_view s) {
    for (char c : s)
        if (c >= '0' && c <= '9') return true;
    return false;
}

std::string lowerExtension(std::string_view fileName) {
    std::string base = lastPathElement(fileName);
    auto dot = base.rfind('.');
    return dot == std::string::npos ? "" : toLowerASCII(std::string_view(base).substr(dot));
}

// ---- header synonyms ----

enum class Col {
    Name, PayableDays, Allowance, Basic, Gross, Advance, ESI, PF, TDS, HRA, Bonus, Overtime, Incentive, Arrears,
    Loan, ProfessionalTax, OtherDeduction, Total, NetTotal, Code, TotalDays, Month, Department, Designation,
    OtherEarning, OtherDeductionNamed
};

const std::unordered_map<std::string, Col>& headerSynonyms() {
    static const std::unordered_map<std::string, Col> table = {
        {"name", Col::Name}, {"employeename", Col::Name}, {"staffname", Col::Name},
        {"noofdays", Col::PayableDays}, {"days", Col::PayableDays}, {"payabledays", Col::PayableDays},
        {"presentdays", Col::PayableDays}, {"paiddays", Col::PayableDays}, {"workingdays", Col::PayableDays},
        {"daysworked", Col::PayableDays}, {"workeddays", Col::PayableDays}, {"dayspresent", Col::PayableDays},
        {"allowance", Col::Allowance}, {"otherallowance", Col::Allowance},
        {"salarybasic", Col::Basic}, {"basicsalary", Col::Basic}, {"basic", Col::Basic}, {"basicpay", Col::Basic},
        {"salary", Col::Gross}, {"grosssalary", Col::Gross},
        {"advance", Col::Advance}, {"salaryadvance", Col::Advance},
        {"esi", Col::ESI},
        {"pf", Col::PF},
        {"tds", Col::TDS}, {"tdsdeduction", Col::TDS},
        {"hra", Col::HRA},
        {"bonus", Col::Bonus},
        {"overtime", Col::Overtime}, {"ot", Col::Overtime},
        {"incentive", Col::Incentive},
        {"arrears", Col::Arrears},
        {"loan", Col::Loan},
        {"professionaltax", Col::ProfessionalTax}, {"pt", Col::ProfessionalTax}, {"ptax", Col::ProfessionalTax},
        {"proftax", Col::ProfessionalTax},
        {"otherdeduction", Col::OtherDeduction}, {"deduction", Col::OtherDeduction},
        {"totalsalary", Col::Total}, {"netpay", Col::NetTotal}, {"netpayable", Col::NetTotal}, {"total", Col::Total},
        {"netsalary", Col::NetTotal}, {"netamount", Col::NetTotal}, {"takehome", Col::NetTotal},
        {"takehomepay", Col::NetTotal}, {"netamountpayable", Col::NetTotal}, {"netsalarypayable", Col::NetTotal},
        {"empcode", Col::Code}, {"employeecode", Col::Code}, {"employeeid", Col::Code}, {"empid", Col::Code},
        {"empno", Col::Code}, {"employeeno", Col::Code}, {"staffcode", Col::Code}, {"staffid", Col::Code},
        {"ecode", Col::Code},
        {"totaldays", Col::TotalDays}, {"monthdays", Col::TotalDays}, {"daysinmonth", Col::TotalDays},
        {"month", Col::Month}, {"monthyear", Col::Month},
        {"department", Col::Department}, {"dept", Col::Department},
        {"designation", Col::Designation},
        // Earnings and deductions the record keeps under their own names.
        {"da", Col::OtherEarning}, {"dearnessallowance", Col::OtherEarning}, {"conveyance", Col::OtherEarning},
        {"medical", Col::OtherEarning}, {"washing", Col::OtherEarning}, {"vda", Col::OtherEarning},
        {"lwf", Col::OtherDeductionNamed}, {"labourwelfarefund", Col::OtherDeductionNamed},
        {"canteen", Col::OtherDeductionNamed}, {"fine", Col::OtherDeductionNamed},
        {"insurance", Col::OtherDeductionNamed}, {"messcharges", Col::OtherDeductionNamed},
    };
    return table;
}

std::optional<Col> headerColumn(std::string_view cell) {
    std::string key = normHeader(cell);
    if (key.empty()) return std::nullopt;
    const auto& table = headerSynonyms();
    if (auto it = table.find(key); it != table.end()) return it->second;
    // No exact synonym starts with these, so the table's order is kept.
    if (key.starts_with("esic")) return Col::ESI;
    if (key.starts_with("epf")) return Col::PF;
    // "Conveyance Allowance", "Canteen Deduction", "Mess Recovery": named by
    // the sheet, never a total of them.
    if (key.starts_with("total") || key.starts_with("gross") || key.starts_with("net")) return std::nullopt;
    if (key.ends_with("allowance")) return Col::OtherEarning;
    if (key.ends_with("deduction") || key.ends_with("recovery")) return Col::OtherDeductionNamed;
    return std::nullopt;
}

const char* const kSectionKeywords[] = {"SALARY", "OPT", "STAFF", "STEFF", "MILLING", "PARBOILING", "DRAYER"};

// The month a cell names. Cells that hold a plain number are not looked at:
// an amount such as 102025 would otherwise read as October 2025 and move
// every later block of the sheet to that month.
std::string monthOfCell(const std::string& cell) {
    if (!hasDigit(cell) || parseDecimal(trimSpace(cell))) return "";
    return monthFromText(cell);
}

std::string monthOfRow(const Row& row) {
    for (const std::string& cell : row)
        if (std::string m = monthOfCell(cell); !m.empty()) return m;
    return "";
}

// "Salary for the month of March 2025", "OFFICE STAFF SALARY FEB 2025": the
// title of the month, which names no staff group. "MILLING STAFF - MARCH
// 2025" names a group and is a section.
bool isMonthTitle(const std::string& upperCell, const std::string& cell) {
    return upperCell.find("SALARY") != std::string::npos && !monthOfCell(cell).empty();
}

struct RowTitles {
    std::string section;
    bool monthTitle = false;
};

// The titles of a row already known not to be a header row. A month title
// is never taken as the section, so its words never become a designation.
RowTitles titlesOf(const Row& row) {
    RowTitles t;
    for (const std::string& cell : row) {
        // A column title ("Basic Salary") is no section or month title.
        if (trimSpace(cell).empty() || headerColumn(cell)) continue;
        std::string upper = toUpperUnicode(cell);
        if (isMonthTitle(upper, cell)) {
            t.monthTitle = true;
            continue;
        }
        if (!t.section.empty()) continue;
        for (const char* k : kSectionKeywords)
            if (upper.find(k) != std::string::npos) {
                t.section = collapseSpace(cell);
                break;
            }
    }
    return t;
}

const std::string* cellAt(const Row& row, std::optional<std::size_t> column) {
    if (!column || *column >= row.size()) return nullptr;
    return &row[*column];
}

std::string nameCell(const Row& row, const SalaryColumns& columns) {
    const std::string* cell = cellAt(row, columns.name);
    return cleanPersonName(cell ? trimSpace(*cell) : std::string_view());
}

// The name cell holds text that names no person: a total, subtotal or
// signature line (a section or month title is no such line).
bool lineOfNoPerson(const Row& row, const SalaryColumns& columns) {
    const std::string* cell = cellAt(row, columns.name);
    if (!cell || trimSpace(*cell).empty()) return false;
    RowTitles t = titlesOf(row);
    return t.section.empty() && !t.monthTitle;
}

// The cells of one row, read as a person reads them; the first cell that
// holds no amount makes the row's error.
struct CellReader {
    const Row& row;
    salaryImportRow& r;
    const Row* header;

    double operator()(std::optional<std::size_t> column, std::string_view what) {
        const std::string* cell = cellAt(row, column);
        if (!cell) return 0;
        if (auto v = readNumberExpr(*cell)) return *v;
        if (r.Error.empty()) {
            std::string title(what);
            if (header && *column < header->size() && !trimSpace((*header)[*column]).empty())
                title = collapseSpace((*header)[*column]);
            r.Error = "\"" + collapseSpace(*cell, 60) + "\" under " + title + " is not an amount";
        }
        return 0;
    }
};

// The row's month from its own month cell: typed months go through the
// workbook rules, so "Mar-2025" and "2025-03" are one month.
std::string typedMonth(std::string_view typed) {
    std::string t(trimSpace(typed));
    if (t.empty()) return "";
    return daysInMonth(t) > 0 ? t : monthFromText(t);
}

// Fills `r`, a row made in place at the end of the list. `header` is the
// header row the columns came from, for the titles of named columns.
void makeRow(salaryImportRow& r, const Row& row, const SalaryColumns& c, const Row* header, std::string name,
             const std::string& department, const std::string& designation, const std::string& month,
             std::string_view fileName, std::string_view sheetName) {
    auto text = [&](std::optional<std::size_t> column) {
        const std::string* cell = cellAt(row, column);
        return cell ? collapseSpace(*cell) : std::string();
    };
    CellReader value{row, r, header};
    r.Name = std::move(name);
    r.Code = text(c.code);
    r.Department = text(c.department);
    if (r.Department.empty()) r.Department = department;
    r.Designation = text(c.designation);
    if (r.Designation.empty()) r.Designation = designation;
    if (std::string typed = text(c.month); !typed.empty()) {
        r.Month = typedMonth(typed);
        if (r.Month.empty()) r.Error = "\"" + collapseSpace(typed, 60) + "\" is not a month (write it as 2025-03 or Mar-2025)";
    }
    if (r.Month.empty()) r.Month = month;
    r.SourceFile = fileName;
    r.SourceSheet = sheetName;
    r.PayableDays = value(c.payableDays, "Payable Days");
    r.TotalDays = value(c.totalDays, "Total Days");
    if (r.TotalDays == 0) r.TotalDays = daysInMonth(r.Month);
    if (r.TotalDays == 0) r.TotalDays = r.PayableDays;
    r.Basic = value(c.basic, "Basic");
    r.HRA = value(c.hra, "HRA");
    r.Allowance = value(c.allowance, "Allowance");
    r.Bonus = value(c.bonus, "Bonus");
    r.Overtime = value(c.overtime, "Overtime");
    r.Incentive = value(c.incentive, "Incentive");
    r.Arrears = value(c.arrears, "Arrears");
    r.PF = value(c.pf, "PF");
    r.ESI = value(c.esi, "ESI");
    r.TDS = value(c.tds, "TDS");
    r.Advance = value(c.advance, "Advance");
    r.Loan = value(c.loan, "Loan");
    r.ProfessionalTax = value(c.professionalTax, "Professional Tax");
    r.OtherDeduction = value(c.otherDeduction, "Other Deduction");
    auto named = [&](const std::vector<std::pair<std::size_t, std::string>>& columns, std::vector<PayLine>& out) {
        for (const auto& [at, title] : columns)
            if (double v = value(at, title); v != 0) out.push_back(PayLine{title, v});
    };
    named(c.otherEarnings, r.OtherEarnings);
    named(c.otherDeductions, r.OtherDeductions);

    double g = 0, n = 0;
    if (c.totals.size() >= 2) {
        g = value(c.totals.front(), "Total");
        n = value(c.totals.back(), "Net Pay");
    } else if (c.totals.size() == 1) {
        // A lone total is the gross unless its header names the net; then
        // the gross comes from the parts and the record keeps the sheet's net.
        (c.net == c.totals.front() ? n : g) = value(c.totals.front(), "Total");
    }
    if (c.grossSalary && r.Basic == 0) r.Basic = value(c.grossSalary, "Gross Salary");
    if (g == 0) g = r.gross();
    // Sheets show a gross and a net that their columns do not always add up
    // to; the gap goes to allowance, other deduction or bonus so the record
    // pays what the sheet says.
    if (g > r.gross() + 0.01) r.Allowance += g - r.gross();
    double d = r.deductions();
    if (n == 0 && g != 0) n = g - d;
    double rest = r.gross() - d - n;
    if (n != 0 && std::fabs(rest) > 0.5) {
        if (rest > 0)
            r.OtherDeduction += rest;
        else
            r.Bonus += -rest;
    }
    r.NetPay = n;
    r.HasMoney = std::fabs(n) + std::fabs(g) + std::fabs(d) > 0.01;
}

}  // namespace

// ---- cells and names ----

std::optional<double> readNumberExpr(std::string_view text) {
    std::string_view t = trimSpace(text);
    if (t.empty() || t == "*") return 0.0;
    if (Amount a = readAmount(t); a.readable()) return a.value;
    // "1,200 + 300": a sum typed into the cell as text.
    if (t.find('+') == std::string_view::npos) return std::nullopt;
    double sum = 0;
    for (std::size_t start = 0;;) {
        std::size_t plus = t.find('+', start);
        Amount part = readAmount(t.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (part.kind == Amount::Kind::unreadable) return std::nullopt;  // "12.5 + " leaves an empty part
        sum += part.value;
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return sum;
}

double parseNumberExpr(std::string_view text) { return readNumberExpr(text).value_or(0); }

double salaryValue(const Row& row, std::optional<std::size_t> column) {
    const std::string* cell = cellAt(row, column);
    return cell ? parseNumberExpr(*cell) : 0;
}

namespace {

// Lines of a sheet that name no person: "Sub Total", "Mill Total", "Total
// - Office", "GRAND TOTAL", "Prepared by", "Checked by", signatures.
bool namesNoPerson(const std::string& upper) {
    static const RE2 lines(
        R"((?:^|[^A-Z])(?:SUB[\s-]*TOTAL|TOTAL|PREPARED\s*BY|CHECKED\s*BY|VERIFIED\s*BY|APPROVED\s*BY|PASSED\s*BY|)"
        R"(AUTHORI[SZ]ED\s*SIGNATORY|SIGNATURE|DEPARTMENT|DEPTT?)(?:$|[^A-Z]))");
    return RE2::PartialMatch(upper, lines);
}

}  // namespace

std::string cleanPersonName(std::string_view text) {
    std::string name = collapseSpace(text);
    std::string upper = toUpperUnicode(name);
    if (namesNoPerson(upper) || upper.find("SALARY") != std::string::npos ||
        upper.find("HOLI LEAVE") != std::string::npos)
        return "";
    return name;
}

std::string cleanDepartment(std::string_view text) { return collapseSpace(text); }

std::string cleanDesignation(std::string_view section, std::string_view sheetName) {
    std::string_view s = trimSpace(section);
    if (toUpperUnicode(s) == toUpperUnicode(trimSpace(sheetName))) return "";
    static const RE2 monthYear(R"((?i)\b(?:jan|feb|mar|apr|may|jun|july|aug|sep|oct|nov|dec)[a-z]*\b\s*[-:]?\s*20\d{2})");
    std::string text(section);
    RE2::GlobalReplace(&text, monthYear, "");
    text = collapseSpace(text);
    std::size_t b = text.find_first_not_of("-: ");
    if (b == std::string::npos) return "";
    std::size_t e = text.find_last_not_of("-: ");
    return text.substr(b, e - b + 1);
}

std::string monthFromText(std::string_view text) {
    auto cut = text.find_last_of("/\\");
    if (cut != std::string_view::npos) text.remove_prefix(cut + 1);
    // Every pattern needs a year.
    if (!hasDigit(text)) return "";
    std::string upper = toUpperUnicode(text);

    // The month names share their first three letters with their longer
    // forms (JUNE, JULY, SEPT), so one alternation tries them all.
    static const RE2 named(R"(\b(JAN|FEB|MAR|APR|ARP|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC)[A-Z]*[\s_-]*(20\d{2}|\d{2})\b)");
    static const std::unordered_map<std::string, int> numbers = {
        {"JAN", 1}, {"FEB", 2}, {"MAR", 3}, {"APR", 4}, {"ARP", 4}, {"MAY", 5}, {"JUN", 6},
        {"JUL", 7}, {"AUG", 8}, {"SEP", 9}, {"OCT", 10}, {"NOV", 11}, {"DEC", 12},
    };
    std::string name, year;
    if (RE2::PartialMatch(upper, named, &name, &year)) {
        int y = std::stoi(year);
        if (year.size() == 2) y += 2000;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d", y, numbers.at(name));
        return buf;
    }
    static const RE2 numbered(R"(\b(0[1-9]|1[0-2])[-_/]?(20\d{2})\b)");
    std::string month;
    if (RE2::PartialMatch(upper, numbered, &month, &year)) return year + "-" + month;
    // A middle number outside 1 to 12 is no month ("12-25-2025").
    static const RE2 dated(R"(\b(\d{1,2})[/-](0?[1-9]|1[0-2])[/-](20\d{2})\b)");
    std::string day;
    if (RE2::PartialMatch(upper, dated, &day, &month, &year))
        return year + "-" + (month.size() < 2 ? "0" + month : month);
    return "";
}

int daysInMonth(std::string_view month) {
    if (month.size() != 7 || month[4] != '-') return 0;
    int y = 0, m = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        if (i == 4) continue;
        if (month[i] < '0' || month[i] > '9') return 0;
        (i < 4 ? y : m) = (i < 4 ? y : m) * 10 + (month[i] - '0');
    }
    if (m < 1 || m > 12) return 0;
    return daysInMonth(y, m);
}

// ---- workbooks ----

namespace {

SalaryColumns columnsOf(const Row& row) {
    SalaryColumns c;
    for (std::size_t i = 0; i < row.size(); ++i) {
        auto col = headerColumn(row[i]);
        if (!col) continue;
        switch (*col) {
            case Col::Name: c.name = i; break;
            case Col::PayableDays: c.payableDays = i; break;
            case Col::Allowance: c.allowance = i; break;
            case Col::Basic: c.basic = i; break;
            case Col::Gross: c.grossSalary = i; break;
            case Col::Advance: c.advance = i; break;
            case Col::ESI: c.esi = i; break;
            case Col::PF: c.pf = i; break;
            case Col::TDS: c.tds = i; break;
            case Col::HRA: c.hra = i; break;
            case Col::Bonus: c.bonus = i; break;
            case Col::Overtime: c.overtime = i; break;
            case Col::Incentive: c.incentive = i; break;
            case Col::Arrears: c.arrears = i; break;
            case Col::Loan: c.loan = i; break;
            case Col::ProfessionalTax: c.professionalTax = i; break;
            case Col::OtherDeduction: c.otherDeduction = i; break;
            case Col::Total: c.totals.push_back(i); break;
            case Col::NetTotal:
                c.totals.push_back(i);
                c.net = i;
                break;
            case Col::Code: c.code = i; break;
            case Col::TotalDays: c.totalDays = i; break;
            case Col::Month: c.month = i; break;
            case Col::Department: c.department = i; break;
            case Col::Designation: c.designation = i; break;
            case Col::OtherEarning: c.otherEarnings.emplace_back(i, collapseSpace(row[i])); break;
            case Col::OtherDeductionNamed: c.otherDeductions.emplace_back(i, collapseSpace(row[i])); break;
        }
    }
    return c;
}

}  // namespace

SalaryHeader detectSalaryHeader(const Row& row) {
    SalaryHeader h;
    h.columns = columnsOf(row);
    const SalaryColumns& c = h.columns;
    h.isHeader = c.name && (c.basic || c.grossSalary || !c.totals.empty());
    if (h.isHeader) h.titles = row;
    return h;
}

std::string salarySectionTitle(const Row& row) {
    if (detectSalaryHeader(row).isHeader) return "";
    return titlesOf(row).section;
}

bool rowHasNoEmployeeData(const Row& row, const SalaryColumns& columns) { return nameCell(row, columns).empty(); }

namespace {

// A line of figures: two or more cells that hold a number other than 0.
bool rowOfAmounts(const Row& row) {
    int amounts = 0;
    for (const std::string& cell : row)
        if (auto v = parseDecimal(trimSpace(cell)); v && *v != 0 && ++amounts >= 2) return true;
    return false;
}

std::size_t titledColumns(const Row& row) {
    std::size_t n = 0;
    for (const std::string& cell : row) n += headerColumn(cell).has_value();
    return n;
}

// A header over two rows: the name, the net pay and group titles
// ("Earnings", "Deductions") above, the amount titles ("Basic Salary",
// "HRA") below. The lower title of a column wins.
std::optional<SalaryHeader> twoRowHeader(const Row& top, const Row& below) {
    if (detectSalaryHeader(below).isHeader) return std::nullopt;
    for (const std::string& cell : below)
        if (parseDecimal(trimSpace(cell))) return std::nullopt;  // figures: a data line
    Row merged(std::max(top.size(), below.size()));
    for (std::size_t c = 0; c < merged.size(); ++c) {
        const bool lower = c < below.size() && headerColumn(below[c]);
        if (lower) merged[c] = below[c];
        else if (c < top.size()) merged[c] = top[c];
    }
    SalaryHeader h = detectSalaryHeader(merged);
    if (!h.isHeader || titledColumns(merged) <= titledColumns(top)) return std::nullopt;
    return h;
}

// The rows of one sheet, added to `out`; sheets and blocks whose lines of
// figures give no record are named in `warnings`.
void appendSalarySheet(const Rows& rows, std::string_view sheetName, std::string_view month,
                       std::string_view fileName, std::vector<salaryImportRow>& out,
                       std::vector<std::string>& warnings, int& skipped) {
    const std::size_t before = out.size();
    std::optional<std::size_t> looseAmounts;  // first line of figures outside every block
    std::string currentMonth(month);
    std::string section(sheetName);
    const std::string department = cleanDepartment(sheetName);
    // The designation changes only with the section.
    std::string designationOf = section;
    std::string designation = cleanDesignation(section, sheetName);

    std::size_t i = 0;
    while (i < rows.size()) {
        const Row& row = rows[i];
        if (std::string m = monthOfRow(row); !m.empty()) currentMonth = std::move(m);
        SalaryHeader header = detectSalaryHeader(row);
        std::size_t headerRows = 1;
        if (i + 1 < rows.size())
            if (auto two = twoRowHeader(row, rows[i + 1])) {
                header = std::move(*two);
                headerRows = 2;
            }
        if (!header.isHeader) {
            if (RowTitles t = titlesOf(row); !t.section.empty()) section = std::move(t.section);
            if (!looseAmounts && rowOfAmounts(row)) looseAmounts = i;
            ++i;
            continue;
        }
        const std::string blockMonth = currentMonth;
        if (designationOf != section) {
            designationOf = section;
            designation = cleanDesignation(section, sheetName);
        }
        const std::size_t blockStart = out.size();
        std::optional<std::size_t> blockAmounts;
        std::size_t j = i + headerRows;
        for (; j < rows.size(); ++j) {
            const Row& line = rows[j];
            // A new header row, a section line or a month title ends the
            // block; the walk picks it up from there.
            if (detectSalaryHeader(line).isHeader) break;
            std::string name = nameCell(line, header.columns);
            if (name.empty()) {
                if (lineOfNoPerson(line, header.columns)) {
                    ++skipped;
                    continue;
                }
                if (!blockAmounts && rowOfAmounts(line)) blockAmounts = j;
                RowTitles t = titlesOf(line);
                if (t.section.empty() && !t.monthTitle) continue;  // totals, holiday and blank lines
                if (!t.section.empty()) section = std::move(t.section);
                break;
            }
            makeRow(out.emplace_back(), line, header.columns, &header.titles, std::move(name), department,
                    designation, blockMonth, fileName, sheetName);
            out.back().Line = j + 1;
        }
        if (out.size() == blockStart && blockAmounts)
            warnings.push_back("Sheet \"" + std::string(sheetName) + "\": the block under the header on row " +
                               std::to_string(i + 1) + " gave no salary record (first row of amounts: row " +
                               std::to_string(*blockAmounts + 1) + ")");
        i = j;
    }
    if (out.size() == before && looseAmounts)
        warnings.push_back("Sheet \"" + std::string(sheetName) + "\": rows of amounts from row " +
                           std::to_string(*looseAmounts + 1) +
                           " gave no salary record (no header row with a name and an amount column above them)");
}

}  // namespace

std::vector<salaryImportRow> parseSalarySheet(const Rows& rows, std::string_view sheetName, std::string_view month,
                                              std::string_view fileName) {
    std::vector<salaryImportRow> out;
    out.reserve(rows.size());
    std::vector<std::string> warnings;
    int skipped = 0;
    appendSalarySheet(rows, sheetName, month, fileName, out, warnings, skipped);
    return out;
}

std::expected<SalaryRead, std::string> parseSalaryWorkbook(std::string_view fileName, std::string_view bytes,
                                                           std::string_view defaultMonth,
                                                           zipread::InflateBudget* budget) {
    auto book = budget ? readXLSX(bytes, *budget) : readXLSX(bytes);
    if (!book) return std::unexpected(book.error());
    std::string month = monthFromText(fileName);
    if (month.empty()) month = defaultMonth;
    SalaryRead read;
    // Room for a person on every line: the rows are made where they stay.
    std::size_t lines = 0;
    for (const auto& [sheet, rows] : *book) lines += rows.size();
    read.rows.reserve(lines);
    // As a person sees the tabs: an employee on two sheets takes the
    // department of the first.
    std::vector<std::string> order = book->order;
    if (order.empty())  // a book made from a list of sheets
        for (const auto& [sheet, rows] : *book) order.push_back(sheet);
    for (const std::string& sheet : order)
        appendSalarySheet(book->at(sheet), sheet, month, fileName, read.rows, read.warnings, read.skipped);
    if (read.rows.empty()) read.warnings.push_back("No standard salary block found in " + std::string(fileName));
    return read;
}

// ---- CSV ----

std::expected<SalaryRead, std::string> parseSalaryCSV(std::string_view fileName, std::string_view bytes,
                                                      std::string_view defaultMonth) {
    // Salary CSVs are read strictly: a stray quote is an error, not text.
    // A cell past the read limit ends the reading; shorter ones past what
    // an import takes are row errors later.
    auto records = readCSVBytes(bytes, CSVOptions{.lazyQuotes = false, .maxCellBytes = kCSVCellReadLimit});
    if (!records) return std::unexpected(records.error());
    if (records->size() < 2) return std::unexpected(std::string("Salary CSV has no data rows"));

    std::string fileMonth = monthFromText(lastPathElement(fileName));
    if (fileMonth.empty()) fileMonth = defaultMonth;
    SalaryRead read;
    const Row& head = records->front();
    // A name column in the first line makes a plain table: its columns
    // are the workbook's, with a month, department and designation per row.
    SalaryColumns columns = columnsOf(head);
    // "Employee Name" before "Name" when a table has both.
    for (std::size_t i = head.size(); i-- > 0;)
        if (normHeader(head[i]) == "employeename") {
            columns.name = i;
            break;
        }
    if (!columns.name) {
        // A sheet as a spreadsheet program exports it: titles, blocks and
        // totals, read as the workbook's sheets are.
        appendSalarySheet(*records, "CSV", fileMonth, fileName, read.rows, read.warnings, read.skipped);
        for (auto& r : read.rows) r.Department.clear();
        if (read.rows.empty() && read.skipped == 0)
            return std::unexpected(std::string("Employee Name column is required"));
        return read;
    }

    read.rows.reserve(records->size() - 1);
    for (std::size_t k = 1; k < records->size(); ++k) {
        const Row& rec = (*records)[k];
        std::string person = nameCell(rec, columns);
        if (person.empty()) {
            if (const std::string* cell = cellAt(rec, columns.name); cell && !trimSpace(*cell).empty())
                ++read.skipped;
            continue;
        }
        // Made in place at the end of the list.
        salaryImportRow& r = read.rows.emplace_back();
        makeRow(r, rec, columns, &head, std::move(person), "", "", fileMonth, fileName, "CSV");
        r.Line = k + 1;
        // A cell that names no month is refused rather than stored under a
        // month no other import can match.
        if (r.Error.ends_with("is not a month (write it as 2025-03 or Mar-2025)"))
            return std::unexpected("Salary CSV row " + std::to_string(k + 1) + ": " + r.Error);
    }
    return read;
}

// ---- uploads ----

std::expected<SalaryUpload, std::string> parseSalaryUpload(std::string_view fileName, std::string_view bytes,
                                                           std::string_view defaultMonth) {
    return detail::parseSalaryUpload(fileName, bytes, defaultMonth, detail::SalaryZipLimits{});
}

std::expected<SalaryUpload, std::string> detail::parseSalaryUpload(std::string_view fileName, std::string_view bytes,
                                                                   std::string_view defaultMonth,
                                                                   const SalaryZipLimits& limits) {
    const std::string ext = lowerExtension(fileName);
    SalaryUpload up;
    if (ext == ".csv" || ext == ".xlsx") {
        auto read = ext == ".csv" ? parseSalaryCSV(fileName, bytes, defaultMonth)
                                  : parseSalaryWorkbook(fileName, bytes, defaultMonth);
        if (!read) return std::unexpected(read.error());
        up.rows = std::move(read->rows);
        up.warnings = std::move(read->warnings);
        up.skipped = read->skipped;
        up.files = 1;
        return up;
    }
    if (ext != ".zip") return std::unexpected(std::string("Supported salary files: XLSX, CSV or ZIP"));

    // Every entry read, and every workbook inside one, takes from one
    // budget: many entries over one big sheet are refused, not read again.
    zipread::InflateBudget budget(bytes.size(), limits.inflate);
    auto archive = zipread::Archive::openMemory(bytes, &budget);
    if (!archive) return std::unexpected(std::string("Invalid salary ZIP file"));
    const std::int64_t n = archive->size();
    for (std::int64_t i = 0; i < n; ++i) {
        const std::string stored = archive->name(i);
        if (stored.empty() || stored.back() == '/') continue;
        const std::string kind = lowerExtension(stored);
        if (kind != ".xlsx" && kind != ".csv") continue;
        const std::string entryName = lastPathElement(stored);
        // An entry that says it is too large is passed over unread, so it
        // takes nothing from the budget.
        if (auto stated = archive->statedSize(i); stated && *stated > limits.entryBytes) continue;
        auto entry = archive->read(i, limits.entryBytes);
        if (budget.passed()) return std::unexpected(budget.refusal());
        // Entries past the size limit and entries that cannot be read are
        // passed over, as the others may still be good.
        if (!entry) continue;
        // A damaged entry would give only part of its rows, or altered ones.
        if (entry->failed || entry->truncated) continue;
        auto read = kind == ".csv" ? parseSalaryCSV(entryName, entry->data, defaultMonth)
                                   : parseSalaryWorkbook(entryName, entry->data, defaultMonth, &budget);
        if (budget.passed()) return std::unexpected(budget.refusal());
        if (!read) {
            up.warnings.push_back(entryName + ": " + read.error());
            continue;
        }
        up.rows.insert(up.rows.end(), std::make_move_iterator(read->rows.begin()),
                       std::make_move_iterator(read->rows.end()));
        up.warnings.insert(up.warnings.end(), read->warnings.begin(), read->warnings.end());
        up.skipped += read->skipped;
        ++up.files;
    }
    if (up.files == 0) return std::unexpected(std::string("No XLSX/CSV salary files found inside ZIP"));
    return up;
}

}  // namespace qmk
