// Reading salary files: months, names, header rows, blocks, the sums that
// make a row's parts add up to its net, CSV columns and ZIP archives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/salary_sheet.h"
#include "tests/readers/zip_builder.h"

namespace qmk {
namespace {

// The parsers take a file's bytes and its name as separate arguments, so this returns the whole
// file as a string and leaves the name to the caller. Each test passes the name again because
// month and file kind are read from it. QMK_SALARY_FIXTURES has to be defined by the build as
// something a path can be made from.
std::string fixtureBytes(const std::string& name) {
    return testing::readFile(std::filesystem::path(QMK_SALARY_FIXTURES) / name);
}

// One function reads sheet titles, section lines and file names, so the rows mix all three. A
// two-digit year is taken as 20xx: "Sept 25" gives 2025-09. Six digits split into month and year,
// so "122024" gives 2024-12. A month without a year gives nothing, as "March" shows, and letters
// inside a longer word do not count.
TEST(SalaryText, MonthFromText) {
    // An empty month means that the text names none. Callers then go on to their next source, so a
    // wrong guess here would do more harm than an empty answer: it would hide the file name's
    // month or the default.
    struct Case {
        const char* text;
        const char* month;
    } cases[] = {
        {"Salary Apr 24.xlsx", "2024-04"},
        {"SALARY MAR 2025", "2025-03"},
        {"SALARY-MAR-2025", "2025-03"},
        {"SALARY_MAR_2025", ""},  // "_" joins the name to the word before it
        {"Salary for the month of March-2025", "2025-03"},
        {"salary june2025", "2025-06"},
        {"Sept 25", "2025-09"},
        {"ARP-2025", "2025-04"},
        {"C:\\sheets\\2024\\Salary Dec 2024.xlsx", "2024-12"},
        {"uploads/JAN 2023/staff.csv", ""},  // only the last path element counts
        {"03-2025", "2025-03"},
        {"122024", "2024-12"},
        {"13-2025", ""},
        {"15-3-2025", "2025-03"},
        // A date whose middle number is no month gives none.
        {"5-13-2025", ""},
        {"Wages 12-25-2025", ""},
        {"31-0-2025", ""},
        {"Paid on 15/3/2025", ""}, // "/" starts the last path element
        {"March", ""},
        {"Totalram", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(monthFromText(c.text), c.month) << c.text;
}

// The result follows the calendar, leap years included: February has 29 days in 2024 and 28 in
// 2025. Zero is the answer for text that is not a month, so a caller has to test for it before
// using the number as a day count.
TEST(SalaryText, DaysInMonth) {
    EXPECT_EQ(daysInMonth("2024-02"), 29);
    EXPECT_EQ(daysInMonth("2025-02"), 28);
    EXPECT_EQ(daysInMonth("2025-04"), 30);
    EXPECT_EQ(daysInMonth("2025-12"), 31);
    // The whole text must be four digits, a hyphen and a month from 01 to 12. "2025-4" fails for
    // its single digit, and "2025-03-01" fails although it begins with a valid month. Text in
    // another form has to go through monthFromText first.
    for (const char* bad : {"2025-4", "2025-13", "2025-00", "Mar-2025", "2025/03", "", "2025-03-01"})
        EXPECT_EQ(daysInMonth(bad), 0) << bad;
}

// A cell may hold a sum. "1,200 + 300" is split at the plus sign and gives 1500, and a trailing
// plus adds nothing, so "12.5+0.25+" gives 12.75. Commas are dropped wherever they stand, which
// lets "1,23,456.50" read as 123456.5. Brackets make an amount negative. One unreadable term
// spoils the whole sum: "abc + 10" gives 0, not 10.
TEST(SalaryText, NumberExpressions) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1,200 + 300", 1500}, {"\u20B9 5,000", 5000}, {"\u20B95,000", 5000}, {"-", 0},
        {"*", 0},             {"  ", 0},              {"(500)", -500},       {"abc + 10", 0},
        {"12.5+0.25+", 12.75}, {"Rs 5", 5},            {"71.25", 71.25},
        // As people write amounts in salary sheets; "Nil" and "-" are 0 on purpose.
        {"14,500/-", 14500}, {"Rs. 1,601", 1601}, {"\u20B9 1,601.00", 1601}, {"Nil", 0}, {"1,23,456.50", 123456.5},
        {"1,000 + 250/-", 1250},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(parseNumberExpr(c.text), c.value) << c.text;
    // Text that holds no amount is told apart from a zero.
    for (const char* unreadable : {"abc + 10", "ten", "12 days", "N.A. + 5x"})
        EXPECT_FALSE(readNumberExpr(unreadable)) << unreadable;
    // parseNumberExpr returns 0 both for these texts and for "abc + 10". Code that must tell an
    // empty or "Nil" cell from one it could not read has to call readNumberExpr, whose result
    // tests false for the unreadable ones.
    for (const char* zero : {"", "-", "Nil", "*"}) EXPECT_EQ(readNumberExpr(zero), 0.0) << zero;
}

// cleanPersonName does two jobs. It returns an empty string for lines that are no person, such as
// totals, leave notes, signature lines and department headings, and it tidies the blanks of the
// rest. The sheet walk relies on the empty result to pass over a total row, which would otherwise
// be stored as one more person's pay.
TEST(SalaryText, PersonNames) {
    for (const char* dropped : {"GRAND TOTAL", "Grand Total Rs", "Total", " total ", "SALARY PAID", "Holi Leave",
                                "holi  leave 2 days", "", "Sub Total", "SUB-TOTAL", "Subtotal", "Mill Total",
                                "Total - Packing", "Dept. Total", "Prepared by", "Prepared By: Accounts",
                                "Checked by", "Verified By", "Approved by", "Authorised Signatory", "Signature",
                                "Production Department", "DEPTT. PACKING"})
        EXPECT_EQ(cleanPersonName(dropped), "") << dropped;
    // The labels are matched as whole words. These names begin like "Total", "Subtotal" and
    // "Department" but run on into more letters, and a plain prefix test would drop a real
    // person's salary without a trace.
    for (const char* person : {"Totaram Yadav", "Subtotalwala", "Departmentwala"})
        EXPECT_NE(cleanPersonName(person), "") << person;
    EXPECT_EQ(cleanPersonName("Totalram"), "Totalram");
    // The no-break space U+00A0 counts as a blank here, like the tab. The three characters between
    // the two words therefore fold into one space, and the blanks at both ends go.
    EXPECT_EQ(cleanPersonName("  Ramesh \u00A0 Kumar\t"), "Ramesh Kumar");
    EXPECT_EQ(cleanPersonName("MILLING STAFF"), "MILLING STAFF");

    // The keys are compared with each other and not with a literal, so their inner form may change
    // as long as case, blanks, hyphens and dots make no difference. The cleaned name is for
    // display, the key for matching.
    for (const char* same : {"Ramesh  Kumar", "RAMESH KUMAR", "Ramesh-Kumar", " ramesh.kumar "})
        EXPECT_EQ(nameMatchKey(same), nameMatchKey("Ramesh Kumar")) << same;
    // The whole name in every script: namesakes in the Latin letters stay apart.
    EXPECT_NE(nameMatchKey("Ram \u0915\u0941\u092E\u093E\u0930"), nameMatchKey("Ram \u0936\u0930\u094D\u092E\u093E"));
    // A key made from Latin letters alone would be empty for this name. Every name written wholly
    // in another script would then have the same key and match the others.
    EXPECT_NE(nameMatchKey("\u0930\u093E\u092E"), "");  // Devanagari only
    EXPECT_NE(nameMatchKey("Ravi 2"), nameMatchKey("Ravi"));
}

TEST(SalaryText, DepartmentAndDesignation) {
    EXPECT_EQ(cleanDepartment("  Mill \t Unit "), "Mill Unit");
    EXPECT_EQ(cleanDesignation("MILLING STAFF - MARCH 2025", "Mill Unit"), "MILLING STAFF");
    // Both months are cut out wherever they stand, and the blanks left behind fold together:
    // "Staff: Jan-2024 and Feb 2024" becomes "Staff: and". The words around the months stay, even
    // when little sense is left.
    EXPECT_EQ(cleanDesignation("Staff: Jan-2024 and Feb 2024", "S"), "Staff: and");
    EXPECT_EQ(cleanDesignation("  mill unit ", "Mill Unit"), "");  // no title seen
    EXPECT_EQ(cleanDesignation("OPT STAFF", "Mill Unit"), "OPT STAFF");
}

// detectSalaryHeader turns a row of titles into zero-based column numbers. Case, dots and extras
// such as "@ 0.75%" do not stop a match, so "H.R.A." is found as hra in column 4 and "E.P.F." as
// pf in column 7. The row parser reads its cells by these numbers, so one wrong index would put an
// amount into the wrong field.
TEST(SalaryHeaderRow, ColumnsAndSynonyms) {
    auto h = detectSalaryHeader({"S.No.", "Employee Name", "No. of Days", "Basic Salary", "H.R.A.", "Other Allowance",
                                 "ESIC @ 0.75%", "E.P.F.", "P.T.", "Total Salary", "Net Payable", "Name"});
    ASSERT_TRUE(h.isHeader);
    EXPECT_EQ(h.columns.name, 11u);  // the rightmost of two name cells
    EXPECT_EQ(h.columns.payableDays, 2u);
    EXPECT_EQ(h.columns.basic, 3u);
    EXPECT_EQ(h.columns.hra, 4u);
    EXPECT_EQ(h.columns.allowance, 5u);
    EXPECT_EQ(h.columns.esi, 6u);
    EXPECT_EQ(h.columns.pf, 7u);
    EXPECT_EQ(h.columns.professionalTax, 8u);
    // Gross and net titles go into one list, from left to right. Which of them is the gross and
    // which the net is settled later, when a row's parts are matched against them in
    // PartsAddUpToTheSheetsNet.
    EXPECT_EQ(h.columns.totals, (std::vector<std::size_t>{9, 10}));

    // A header needs a name cell and a column that can carry the pay, such as basic, salary or net
    // pay. Days and HRA beside a name are not enough, and amount columns without a name are
    // refused too.
    EXPECT_TRUE(detectSalaryHeader({"Name", "Net Pay"}).isHeader);
    EXPECT_TRUE(detectSalaryHeader({"Staff Name", "Salary"}).isHeader);
    EXPECT_FALSE(detectSalaryHeader({"Name", "Days", "HRA"}).isHeader);
    EXPECT_FALSE(detectSalaryHeader({"Basic", "Total"}).isHeader);

    // The title comes back with its blanks folded but its month still in place. That month is
    // needed to date the rows below, and cleanDesignation cuts it off afterwards.
    EXPECT_EQ(salarySectionTitle({"", "  MILLING   STAFF - MARCH 2025 "}), "MILLING STAFF - MARCH 2025");
    EXPECT_EQ(salarySectionTitle({"Name", "Salary"}), "");  // a header row is no title
    EXPECT_EQ(salarySectionTitle({"Ramesh", "12000"}), "");
    // The month's title is no staff group, whatever else it says.
    EXPECT_EQ(salarySectionTitle({"Salary for the month of March 2025"}), "");
    // A cell is passed over when it holds both the word salary and a month. Either one alone
    // leaves a title: "MILLING STAFF - MARCH 2025" has just the month and "STAFF SALARY" just the
    // word. Passing over one cell does not end the search, so the next case still finds "OPT
    // STAFF" in the third cell.
    EXPECT_EQ(salarySectionTitle({"OFFICE STAFF SALARY FEB 2025"}), "");
    EXPECT_EQ(salarySectionTitle({"Salary for the month of March 2025", "", "OPT STAFF"}), "OPT STAFF");
    EXPECT_EQ(salarySectionTitle({"STAFF SALARY"}), "STAFF SALARY");
}

// The first block's header used by the row tests below.
const Row kHead = {"Name", "Basic", "HRA", "PF", "Total Salary", "Net Payable"};

// Runs one line through the whole sheet parser under the given header. The month is fixed at
// 2025-03, so TotalDays is 31 in these rows. GoogleTest's ASSERT macros cannot be used in a
// function that returns a value, so the size check goes on after a failure, and the empty record
// keeps front() from being called on an empty vector.
salaryImportRow oneRow(const Row& head, const Row& line) {
    auto rows = parseSalarySheet({head, line}, "Mill", "2025-03", "mar.xlsx");
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? salaryImportRow{} : rows.front();
}

// The rule under test is that gross() less deductions() equals the net the sheet states. The gap
// to the gross is closed first, through Allowance. What then still separates the result from the
// net goes to Bonus or OtherDeduction. Doing the net first would compare it with parts that are
// not yet complete.
TEST(SalaryRowSums, PartsAddUpToTheSheetsNet) {
    // Gross above the parts: the gap is allowance; net below: other deduction.
    auto a = oneRow(kHead, {"Ramesh", "10000", "2000", "1200", "12500", "11000"});
    // Basic 10000 and HRA 2000 make 12000 against a stated gross of 12500, so Allowance takes 500.
    // Then 12500 less PF 1200 leaves 11300, but the sheet says 11000, so OtherDeduction takes 300.
    EXPECT_DOUBLE_EQ(a.Allowance, 500);
    EXPECT_DOUBLE_EQ(a.OtherDeduction, 300);
    EXPECT_DOUBLE_EQ(a.Bonus, 0);
    EXPECT_DOUBLE_EQ(a.NetPay, 11000);
    EXPECT_DOUBLE_EQ(a.gross() - a.deductions(), 11000);
    EXPECT_TRUE(a.HasMoney);
    EXPECT_EQ(a.TotalDays, 31);

    // Net above what the parts leave: the gap is bonus.
    auto b = oneRow(kHead, {"Ramesh", "10000", "2000", "1200", "12500", "11600"});
    // Here 12500 less 1200 leaves 11300 and the sheet pays 11600, so Bonus takes 300. The bonus
    // counts as pay, which lifts gross() to 12800, above the 12500 in the sheet's own total
    // column. The net is the figure that has to agree.
    EXPECT_DOUBLE_EQ(b.Bonus, 300);
    EXPECT_DOUBLE_EQ(b.OtherDeduction, 0);
    EXPECT_DOUBLE_EQ(b.gross(), 12800);
    EXPECT_DOUBLE_EQ(b.gross() - b.deductions(), 11600);

    // Within half a rupee the parts are left alone.
    auto c = oneRow(kHead, {"Ramesh", "10000", "2000", "1200", "12000", "10800.4"});
    // The parts leave 12000 less 1200, which is 10800, and the sheet says 10800.4. A gap of 0.4 is
    // taken as rounding in the sheet, so it makes neither a bonus nor a deduction.
    EXPECT_DOUBLE_EQ(c.Bonus + c.OtherDeduction, 0);

    // A lone total column is the gross, and the net is what deductions leave;
    // one that names the net is the net, and the parts are made to reach it.
    auto d = oneRow({"Name", "PF", "Total"}, {"Sita", "500", "9000"});
    // With no basic column, the whole total of 9000 is a gap above the parts and becomes
    // Allowance. The net is then 9000 less PF 500. Reading this total as the net would have given
    // 9000 instead of 8500.
    EXPECT_DOUBLE_EQ(d.Allowance, 9000);
    EXPECT_DOUBLE_EQ(d.NetPay, 8500);
    auto dn = oneRow({"Name", "Basic", "PF", "Net Pay"}, {"Sita", "5600", "600", "5000"});
    // "Net Pay" is also a single total column, but its title makes it the net. Basic 5600 less PF
    // 600 is already 5000, so no balancing amount is added. Taken as a gross, the same 5000 would
    // have led to a net of 4400.
    EXPECT_DOUBLE_EQ(dn.NetPay, 5000);
    EXPECT_DOUBLE_EQ(dn.gross() - dn.deductions(), 5000);
    EXPECT_DOUBLE_EQ(dn.Allowance + dn.Bonus + dn.OtherDeduction, 0);

    // A gross-salary column fills an empty basic.
    auto e = oneRow({"Name", "Salary", "Advance", "Total", "Net Payable"}, {"Mohan", "9000", "500", "9000", "8500"});
    EXPECT_DOUBLE_EQ(e.Basic, 9000);
    EXPECT_DOUBLE_EQ(e.Advance, 500);
    EXPECT_DOUBLE_EQ(e.NetPay, 8500);

    // No amounts at all, and a row too short for its columns.
    auto f = oneRow(kHead, {"Anil"});
    // The line ends after the name, so each amount column lies past its end and must read as
    // empty. A record is still returned, as oneRow checks, and HasMoney is what tells a caller
    // that it carries no pay.
    EXPECT_FALSE(f.HasMoney);
    EXPECT_DOUBLE_EQ(f.NetPay, 0);
}

// The walk goes down the rows with three things in hand: the current month, the current staff
// group and the columns of the open block. A title or section line changes the first two, a header
// row opens a block, and later rows are read by its columns until a section line closes it. The
// order of the rows therefore decides the result.
TEST(SalarySheetWalk, BlocksSectionsAndMonths) {
    Rows rows = {
        {"Salary for the month of March-2025"},
        {"", "Earnings", "", "Deductions"},
        {"Name", "Days", "Basic", "HRA", "Total Salary", "Net Payable"},
        {"Ramesh  Kumar", "31", "10000", "2000", "12000", "12000"},
        {"Totalram", "30", "7000", "0", "7000", "7000"},
        {"Total", "", "17000", "2000", "19000", "19000"},
        {"Holi Leave"},
        {""},
        {"", "", "MILLING STAFF - MARCH 2025"},
        // Outside any block after a section line; its amount is no month.
        {"Ignored Person", "31", "102025", "0", "5000", "5000"},
        {"Name", "Days", "Basic", "Net Pay"},
        {"Mohan Lal", "31", "9000", "9000"},
        {"MILLING STAFF", "", "100", "100"},  // a name cell with text is a person
        {"Anil", "30", "8000", "8000"},
        {"", "OFFICE STAFF APRIL 2025"},
        {"Staff Name", "Days", "Salary"},
        {"Priya", "30", "8000"},
    };
    auto out = parseSalarySheet(rows, "Mill  Unit", "2024-01", "wages.xlsx");
    // The six are two from the first block, three from the second and one from the third. The
    // total row, the leave line, the empty row and the line between a section title and its header
    // give none. The count must hold before the fixed indices below are used.
    ASSERT_EQ(out.size(), 6u);
    std::vector<std::string> names, months, designations;
    for (const auto& r : out) {
        names.push_back(r.Name);
        months.push_back(r.Month);
        designations.push_back(r.Designation);
        // The sheet's name is used twice: with its blanks folded as the department, and untouched
        // as SourceSheet, so that it still matches the tab in the workbook.
        EXPECT_EQ(r.Department, "Mill Unit");
        EXPECT_EQ(r.SourceSheet, "Mill  Unit");
        EXPECT_EQ(r.SourceFile, "wages.xlsx");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Ramesh Kumar", "Totalram", "Mohan Lal", "MILLING STAFF", "Anil",
                                               "Priya"}));
    // The first title replaces the 2024-01 passed in, and the section line for April changes the
    // month once more for the last row. Had the amount 102025 been read the way "122024" is, the
    // three rows after it would have moved to 2025-10.
    EXPECT_EQ(months, (std::vector<std::string>{"2025-03", "2025-03", "2025-03", "2025-03", "2025-03", "2025-04"}));
    // The month's title line names no staff group.
    EXPECT_EQ(designations, (std::vector<std::string>{"", "", "MILLING STAFF", "MILLING STAFF", "MILLING STAFF",
                                                      "OFFICE STAFF"}));
    EXPECT_EQ(out[0].PayableDays, 31);
    EXPECT_EQ(out[0].TotalDays, 31);
    EXPECT_DOUBLE_EQ(out[5].Basic, 8000);
}

// The default month is empty and the sheet names none, so there is no calendar month to count days
// in. The 26 payable days serve as TotalDays too, which leaves the person with a full period and
// not with a total of zero.
TEST(SalarySheetWalk, NoMonthGivesPayableDaysAsTotal) {
    auto out = parseSalarySheet({{"Name", "Days", "Basic"}, {"Ravi", "26", "5000"}}, "Sheet1", "", "x.xlsx");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Month, "");
    EXPECT_EQ(out[0].TotalDays, 26);
    EXPECT_EQ(out[0].Designation, "");
}

// The default of 2020-01 and a file name without a month are chosen so that a fallback would show.
// Each expected month differs from the default, so it must have come from inside the workbook.
TEST(SalaryWorkbook, LibreOfficeFixture) {
    auto read = parseSalaryWorkbook("unit_salary.xlsx", fixtureBytes("unit_salary.xlsx"), "2020-01");
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(read->warnings.empty());
    // The table leaves out some fields, so its columns need not add up by themselves. The fourth
    // row has 9000 basic and 8500 net: the other 500 lies in a field not listed here, and the
    // gross() and deductions() check below still includes it.
    struct Want {
        const char* name;
        const char* sheet;
        const char* month;
        const char* designation;
        double basic, hra, allowance, bonus, pf, esi, other, net;
    } want[] = {
        {"Ramesh Kumar", "Mill Unit", "2025-03", "", 10000, 2000, 500, 0, 1200, 0, 300, 11000},
        {"Sita Devi", "Mill Unit", "2025-03", "", 8000, 1500, 0, 0, 0, 71.25, 0, 9428.75},
        {"Totalram", "Mill Unit", "2025-03", "", 7000, 0, 0, 0, 840, 52.5, 0, 6107.5},
        {"Mohan Lal", "Mill Unit", "2025-03", "MILLING STAFF", 9000, 0, 0, 0, 0, 0, 0, 8500},
        {"Anil Yadav", "Mill Unit", "2025-03", "MILLING STAFF", 8000, 0, 0, 0, 0, 0, 0, 8000},
        {"Priya Sharma", "Office", "2025-04", "", 20000, 8000, 2000, 0, 1800, 0, 0, 27000},
        {"Ramesh Kumar", "Office", "2025-04", "", 10000, 2000, 0, 800, 1200, 0, 0, 11600},
    };
    ASSERT_EQ(read->rows.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const auto& r = read->rows[i];
        const auto& w = want[i];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(r.Name, w.name);
        EXPECT_EQ(r.SourceSheet, w.sheet);
        EXPECT_EQ(r.Department, w.sheet);
        EXPECT_EQ(r.Month, w.month);
        EXPECT_EQ(r.Designation, w.designation);
        EXPECT_DOUBLE_EQ(r.Basic, w.basic);
        EXPECT_DOUBLE_EQ(r.HRA, w.hra);
        EXPECT_DOUBLE_EQ(r.Allowance, w.allowance);
        EXPECT_DOUBLE_EQ(r.Bonus, w.bonus);
        EXPECT_DOUBLE_EQ(r.PF, w.pf);
        EXPECT_DOUBLE_EQ(r.ESI, w.esi);
        EXPECT_DOUBLE_EQ(r.OtherDeduction, w.other);
        EXPECT_DOUBLE_EQ(r.NetPay, w.net);
        EXPECT_NEAR(r.gross() - r.deductions(), w.net, 1e-9);
        EXPECT_EQ(r.SourceFile, "unit_salary.xlsx");
    }
    // These two complete the sixth row: 20000, 8000 and 2000 make 30000, and taking off PF 1800,
    // TDS 1000 and professional tax 200 leaves the 27000 in the table.
    EXPECT_EQ(read->rows[5].TDS, 1000);
    EXPECT_EQ(read->rows[5].ProfessionalTax, 200);
    EXPECT_EQ(read->rows[5].TotalDays, 30);
}

// Every line of figures is a record or named in a warning.
TEST(SalaryWorkbook, TwoRowHeadersAndSheetsThatGiveNothing) {
    auto read = parseSalaryWorkbook("two_row_header.xlsx", fixtureBytes("two_row_header.xlsx"), "2020-01");
    ASSERT_TRUE(read) << read.error();
    // In each row the net is the plain sum of the columns, so the two header rows must have been
    // joined correctly. The last one is 12000 + 3000 + 500 - 1440 - 112.5 = 13947.5. A title
    // matched to the neighbouring column would break it.
    struct Want {
        const char* name;
        const char* sheet;
        double basic, hra, allowance, pf, esi, net;
    } want[] = {
        {"Ramesh Kumar", "A Mill", 10000, 2000, 0, 1200, 0, 10800},
        {"Sita Devi", "A Mill", 8000, 1500, 0, 960, 0, 8540},
        {"Priya Sharma", "B Office", 20000, 8000, 2000, 1800, 0, 28200},
        {"Anil Yadav", "B Office", 12000, 3000, 500, 1440, 112.5, 13947.5},
    };
    ASSERT_EQ(read->rows.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const auto& r = read->rows[i];
        const auto& w = want[i];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(r.Name, w.name);
        EXPECT_EQ(r.SourceSheet, w.sheet);
        EXPECT_EQ(r.Month, "2025-03");
        EXPECT_EQ(r.Designation, "");  // a column title is no staff group
        EXPECT_DOUBLE_EQ(r.Basic, w.basic);
        EXPECT_DOUBLE_EQ(r.HRA, w.hra);
        EXPECT_DOUBLE_EQ(r.Allowance, w.allowance);
        EXPECT_DOUBLE_EQ(r.PF, w.pf);
        EXPECT_DOUBLE_EQ(r.ESI, w.esi);
        EXPECT_DOUBLE_EQ(r.NetPay, w.net);
    }
    // The whole list is compared, so an extra warning for one of the two good sheets would fail as
    // well. The two messages cover different cases: amounts with no usable header above them, and
    // a header whose block gave no record. Row numbers count from 1, as a spreadsheet shows them.
    EXPECT_EQ(read->warnings,
              (std::vector<std::string>{
                  "Sheet \"C Loose\": rows of amounts from row 2 gave no salary record (no header row with a name "
                  "and an amount column above them)",
                  "Sheet \"D Shifted\": the block under the header on row 1 gave no salary record (first row of "
                  "amounts: row 2)"}));
}

TEST(SalaryWorkbook, MonthTitlesGiveNoDesignation) {
    auto read = parseSalaryWorkbook("month_titles.xlsx", fixtureBytes("month_titles.xlsx"), "2020-01");
    ASSERT_TRUE(read) << read.error();
    struct Want {
        const char* name;
        const char* month;
        const char* designation;
    } want[] = {
        {"Ramesh Kumar", "2025-03", ""},
        {"Mohan Lal", "2025-03", "MILLING STAFF"},  // a staff group with its month is still a section
        {"Priya Sharma", "2025-02", ""},
    };
    ASSERT_EQ(read->rows.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(read->rows[i].Name, want[i].name);
        EXPECT_EQ(read->rows[i].Month, want[i].month) << want[i].name;
        EXPECT_EQ(read->rows[i].Designation, want[i].designation) << want[i].name;
    }
}

// The default month has 30 days, so both expectations point to it. Taking the 12 in the title for
// the month would give 2025-12 and 31 days. The 26 payable days come from the row and do not
// depend on the month.
TEST(SalaryWorkbook, DateWithoutAMonthLeavesTheDefault) {
    // The title reads "Wages 12-25-2025": 25 is no month.
    auto read = parseSalaryWorkbook("date_title.xlsx", fixtureBytes("date_title.xlsx"), "2025-11");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->rows.size(), 1u);
    EXPECT_EQ(read->rows[0].Month, "2025-11");
    EXPECT_EQ(read->rows[0].TotalDays, 30);
    EXPECT_EQ(read->rows[0].PayableDays, 26);
}

// The same workbook bytes are read under two names. Its sheets carry no month, so "Salary Apr
// 24.xlsx" dates the rows 2024-04 although a default is given, and "wages.xlsx" leaves them the
// default.
TEST(SalaryWorkbook, MonthFromNameOrDefaultAndEmptyWarning) {
    // This is about the least a reader needs: the sheet list, the relationships that lead from an
    // r:id to a sheet's part, and the sheets. The cells use inline strings, so no shared string
    // table is needed. B is listed before A, which makes a reader that sorts by name visible.
    std::string book = testing::buildZip({
        {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="B" r:id="r1"/><sheet name="A" r:id="r2"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="r1" Target="worksheets/b.xml"/><Relationship Id="r2" Target="worksheets/a.xml"/></Relationships>)"},
        {"xl/worksheets/b.xml", R"(<worksheet><sheetData><row><c r="A1" t="inlineStr"><is><t>Name</t></is></c><c r="B1" t="inlineStr"><is><t>Basic</t></is></c></row><row><c r="A2" t="inlineStr"><is><t>Bina</t></is></c><c r="B2"><v>100</v></c></row></sheetData></worksheet>)"},
        {"xl/worksheets/a.xml", R"(<worksheet><sheetData><row><c r="A1" t="inlineStr"><is><t>Name</t></is></c><c r="B1" t="inlineStr"><is><t>Basic</t></is></c></row><row><c r="A2" t="inlineStr"><is><t>Asha</t></is></c><c r="B2"><v>200</v></c></row></sheetData></worksheet>)"},
    });
    auto named = parseSalaryWorkbook("Salary Apr 24.xlsx", book, "2025-01");
    ASSERT_TRUE(named);
    ASSERT_EQ(named->rows.size(), 2u);
    EXPECT_EQ(named->rows[0].Name, "Bina");  // sheets in the workbook's order, as its tabs show
    EXPECT_EQ(named->rows[0].Month, "2024-04");
    auto plain = parseSalaryWorkbook("wages.xlsx", book, "2025-01");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->rows[1].Month, "2025-01");

    // A workbook without sheets is readable, so it succeeds with no rows and one warning. Bytes
    // that are no ZIP archive, as in the last check of this test, are an error.
    std::string empty = testing::buildZip({
        {"xl/workbook.xml", R"(<workbook><sheets/></workbook>)"},
    });
    auto none = parseSalaryWorkbook("empty.xlsx", empty, "");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->rows.empty());
    EXPECT_EQ(none->warnings, (std::vector<std::string>{"No standard salary block found in empty.xlsx"}));

    EXPECT_EQ(parseSalaryWorkbook("x.xlsx", "not a zip", "").error(), "Invalid XLSX file");
}

// The CSV path shares the rules for names, months and net pay with the workbook path but reads one
// flat table with one header. The month can come from a cell or from the file name, and the
// expected rows show both, while the 2020-01 passed as default must not appear.
TEST(SalaryCSV, Fixture) {
    auto rows = parseSalaryCSV("staff-may-2025.csv", fixtureBytes("staff-may-2025.csv"), "2020-01");
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->rows.size(), 4u);  // GRAND TOTAL is passed over
    const auto& kavita = rows->rows[0];
    EXPECT_EQ(kavita.Name, "Kavita Singh");
    EXPECT_EQ(kavita.Month, "2025-05");
    EXPECT_EQ(kavita.Department, "Office");
    EXPECT_EQ(kavita.Designation, "Clerk");
    EXPECT_EQ(kavita.TotalDays, 31);
    EXPECT_EQ(kavita.Basic, 15000);
    EXPECT_EQ(kavita.ProfessionalTax, 200);
    EXPECT_EQ(kavita.SourceSheet, "CSV");
    EXPECT_EQ(kavita.NetPay, 16000);  // the parts' net, as a workbook row without a net column
    EXPECT_TRUE(kavita.HasMoney);

    const auto& ramesh = rows->rows[1];
    EXPECT_EQ(ramesh.Month, "2025-05");  // from the file name
    EXPECT_EQ(ramesh.TotalDays, 31);
    EXPECT_EQ(ramesh.Basic, 10000);
    // The comma belongs to the value, so the reader has to honour quoted fields and not split the
    // line at each comma.
    EXPECT_EQ(ramesh.Designation, "Operator, Mill");

    const auto& deepak = rows->rows[2];
    EXPECT_EQ(deepak.Month, "2025-03");  // typed Mar-2025
    EXPECT_EQ(deepak.TotalDays, 31);
    EXPECT_EQ(deepak.Basic, 7500);

    const auto& geeta = rows->rows[3];
    EXPECT_EQ(geeta.HRA, 1500);
    EXPECT_EQ(geeta.Bonus, 500);
    EXPECT_TRUE(geeta.HasMoney);  // HRA and bonus are pay in a CSV as in a workbook
}

TEST(SalaryCSV, MonthCellsReadAsMonths) {
    auto rows = parseSalaryCSV("csv_months.csv", fixtureBytes("csv_months.csv"), "2020-01");
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->rows.size(), 3u);
    for (const auto& r : rows->rows) {
        EXPECT_EQ(r.Month, "2025-03") << r.Name;  // 2025-03, March 2025, Mar-25
        EXPECT_EQ(r.TotalDays, 31) << r.Name;
    }
    // A month cell that names no month is refused with its row, not stored as typed.
    EXPECT_EQ(parseSalaryCSV("csv_bad_month.csv", fixtureBytes("csv_bad_month.csv"), "2025-03").error(),
              "Salary CSV row 3: \"Marc\" is not a month (write it as 2025-03 or Mar-2025)");
    // These look like months or numbers but name no calendar month. The default is empty here, and
    // the whole file is refused, so such a cell is not handled like a blank one that would take a
    // fallback.
    for (const char* bad : {"2025-13", "13/2025", "0"})
        EXPECT_FALSE(parseSalaryCSV("x.csv", std::string("Name,Month,Basic\nAsha,") + bad + ",5\n", "")) << bad;
}

TEST(SalaryCSV, ColumnsAndErrors) {
    // The line holds "A" under Name and "Asha" under Employee Name, then 1 and 500 under two
    // columns both called Basic. Different values in each pair show which column was chosen: the
    // fuller name title, and the later of two equal titles.
    auto dup = parseSalaryCSV("x.csv", "Name,Basic,Employee Name,Days,Basic\nA,1,Asha,20,500\n", "2025-02");
    ASSERT_TRUE(dup);
    ASSERT_EQ(dup->rows.size(), 1u);
    EXPECT_EQ(dup->rows[0].Name, "Asha");  // employeename before name
    EXPECT_EQ(dup->rows[0].Basic, 500);    // the rightmost of two cells of a name
    EXPECT_EQ(dup->rows[0].PayableDays, 20);
    EXPECT_EQ(dup->rows[0].Month, "2025-02");
    EXPECT_EQ(dup->rows[0].TotalDays, 28);

    // Both lines are passed over, one for its blank name and one for being a total, and the result
    // is an empty success. That differs from the next check, where the file has no data line at
    // all and is an error.
    auto none = parseSalaryCSV("x.csv", "Name,Basic\n,5\nTotal,5\n", "");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->rows.empty());

    EXPECT_EQ(parseSalaryCSV("x.csv", "Name,Basic\n", "").error(), "Salary CSV has no data rows");
    EXPECT_EQ(parseSalaryCSV("x.csv", "", "").error(), "Salary CSV has no data rows");
    EXPECT_EQ(parseSalaryCSV("x.csv", "Person,Basic\nA,1\n", "").error(), "Employee Name column is required");
    // A stray quote is a reader error, shown to the user as the reader words it.
    EXPECT_EQ(parseSalaryCSV("x.csv", "Name,Basic\nRa\"m,5\n", "").error(),
              "parse error on line 2, column 3: bare \" in non-quoted-field");
}

// The extension of the last path element picks the reader, whatever its case, so "PAY.CSV" behind
// a Windows path is read as a CSV. In "dir.csv/pay" the extension belongs to the folder and does
// not count.
TEST(SalaryUpload, KindsByExtension) {
    const std::string csv = "Name,Basic\nAsha,100\n";
    auto up = parseSalaryUpload("C:\\files\\PAY.CSV", csv, "2025-01");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->files, 1);
    EXPECT_EQ(up->rows.size(), 1u);
    for (const char* name : {"pay.xls", "pay", "pay.csv.txt", "dir.csv/pay"})
        EXPECT_EQ(parseSalaryUpload(name, csv, "").error(), "Supported salary files: XLSX, CSV or ZIP") << name;
    // The content is not used to guess the kind. The same valid CSV text goes to the ZIP or XLSX
    // reader when the name says so, and that reader's own message comes back.
    EXPECT_EQ(parseSalaryUpload("pay.zip", csv, "").error(), "Invalid salary ZIP file");
    EXPECT_EQ(parseSalaryUpload("pay.xlsx", csv, "").error(), "Invalid XLSX file");
}

TEST(SalaryUpload, ZipFixture) {
    auto up = parseSalaryUpload("salary_bundle.zip", fixtureBytes("salary_bundle.zip"), "");
    ASSERT_TRUE(up) << up.error();
    EXPECT_EQ(up->files, 2);
    EXPECT_EQ(up->warnings, (std::vector<std::string>{"broken.xlsx: Invalid XLSX file"}));
    // The 11 rows are the 7 of unit_salary.xlsx followed by the 4 of staff-may-2025.csv, the same
    // two files that the fixture tests above read on their own. The broken workbook adds a warning
    // but neither a row nor a counted file.
    ASSERT_EQ(up->rows.size(), 11u);
    EXPECT_EQ(up->rows.front().SourceFile, "unit_salary.xlsx");
    EXPECT_EQ(up->rows.back().SourceFile, "staff-may-2025.csv");
    EXPECT_EQ(up->rows.back().Name, "Geeta Rani");
}

TEST(SalaryUpload, ZipEntriesAndLimits) {
    const std::string good = "Name,Basic\nAsha,100\n";
    // Each entry covers one outcome: a text file that is ignored, a CSV with an error, a workbook
    // without sheets, a good CSV in a subfolder with an upper-case extension, and a CSV of 5012
    // bytes that is over the entry limit set below.
    auto zip = testing::buildZip({
        {"notes/readme.txt", "hello"},
        {"bad.csv", "Person,Basic\nA,1\n"},
        {"empty.xlsx", testing::buildZip({{"xl/workbook.xml", "<workbook><sheets/></workbook>"}})},
        {"a/b/May 2025.CSV", good},
        {"big.csv", "Name,Basic\n" + std::string(5000, ' ') + "\n"},
    });
    // The detail overload takes the limits as an argument, so small archives can reach them. With
    // entryBytes at 1000 the 5012-byte entry is passed over without a warning, while the allowance
    // for the whole archive is far from used up.
    auto up = detail::parseSalaryUpload("z.zip", zip, "", {.entryBytes = 1000, .inflate = {1, 1u << 20, 1u << 20}});
    ASSERT_TRUE(up) << up.error();
    EXPECT_EQ(up->files, 2);  // the empty workbook counts, the too-big entry does not
    EXPECT_EQ(up->warnings, (std::vector<std::string>{"bad.csv: Employee Name column is required",
                                                      "No standard salary block found in empty.xlsx"}));
    ASSERT_EQ(up->rows.size(), 1u);
    EXPECT_EQ(up->rows[0].Month, "2025-05");
    EXPECT_EQ(up->rows[0].SourceFile, "May 2025.CSV");

    // Past what the upload may inflate to, entries and workbooks inside
    // them together, the upload is refused.
    auto many = testing::buildZip({{"1.csv", good}, {"2.csv", good}, {"3.csv", good}});
    // Each file is 20 bytes long. The first fits into the 30 allowed, and the second would bring
    // the total to 40, so the upload fails as a whole and does not return the part read so far.
    auto capped = detail::parseSalaryUpload("z.zip", many, "", {.entryBytes = 1000, .inflate = {1, 30, 30}});
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error(), zipread::InflateBudget::fixed(30).refusal());
    // The inner workbook.xml is 51 bytes. Taking b.xlsx out of the outer archive uses up its own
    // size and leaves 20 of the allowance, too little for the 51. A separate allowance for each
    // workbook would let this upload through.
    const std::string book = testing::buildZip({{"xl/workbook.xml", std::string(40, ' ') + "<workbook/>"}});
    auto inner = detail::parseSalaryUpload("z.zip", testing::buildZip({{"b.xlsx", book}}), "",
                                           {.entryBytes = 1000, .inflate = {1, book.size() + 20, book.size() + 20}});
    ASSERT_FALSE(inner);
    EXPECT_EQ(inner.error(), zipread::InflateBudget::fixed(book.size() + 20).refusal());

    // Entries that say they are too large are passed over unread and leave
    // the archive's allowance to the others.
    const std::string tooBig = "Name,Basic\n" + std::string(5000, ' ') + "\n";
    // The three large entries come first on purpose. If their 5012 bytes were counted against the
    // 2500 allowed, the 20-byte file at the end would not be reached.
    auto bigFirst = testing::buildZip({{"1.csv", tooBig}, {"2.csv", tooBig}, {"3.csv", tooBig}, {"4.csv", good}});
    auto afterBig = detail::parseSalaryUpload("z.zip", bigFirst, "", {.entryBytes = 1000, .inflate = {1, 2500, 2500}});
    ASSERT_TRUE(afterBig) << afterBig.error();
    EXPECT_EQ(afterBig->files, 1);
    EXPECT_TRUE(afterBig->warnings.empty());

    // A damaged entry (here its checksum no longer fits) is passed over, not
    // read for the part that came out.
    auto damaged = testing::buildZip({{"a.csv", "Name,Basic\nRavi,100\n"}, {"b.csv", good}}, true);
    auto at = damaged.find("Ravi");
    // The name must be found as plain bytes in the archive, or there would be nothing to damage.
    // Stopping here also keeps the next line from indexing with npos.
    ASSERT_NE(at, std::string::npos);
    // Changing one letter keeps the entry's length and the archive's structure intact, so the
    // checksum alone disagrees. The altered text would still parse as a good CSV, which is why it
    // must not reach the parser.
    damaged[at] = 'X';
    auto readDamaged = parseSalaryUpload("z.zip", damaged, "");
    ASSERT_TRUE(readDamaged) << readDamaged.error();
    EXPECT_EQ(readDamaged->files, 1);
    ASSERT_EQ(readDamaged->rows.size(), 1u);
    EXPECT_EQ(readDamaged->rows[0].Name, "Asha");

    auto none = testing::buildZip({{"readme.txt", "x"}, {"dir/", ""}});
    EXPECT_EQ(parseSalaryUpload("z.zip", none, "").error(), "No XLSX/CSV salary files found inside ZIP");
    // An archive whose one workbook cannot be read gives the same error as an archive with no
    // salary file in it. Warnings about single entries are returned only when at least one file
    // was read.
    auto onlyBad = testing::buildZip({{"bad.xlsx", "garbage"}});
    EXPECT_EQ(parseSalaryUpload("z.zip", onlyBad, "").error(), "No XLSX/CSV salary files found inside ZIP");
}

}  // namespace
}  // namespace qmk
