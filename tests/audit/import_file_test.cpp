// Reading imported registers and statements: header detection, the month a
// name gives, the rows made from PDF text and the reading of each kind of
// file, on small tables and on the real files under tests/fixtures/audit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "audit/header.h"
#include "audit/import_file.h"
#include "tests/readers/zip_builder.h"

namespace qmk {
namespace {

using F = Field;

// Joins the bare name to the directory that QMK_AUDIT_FIXTURES gives at build time and returns the
// file's bytes in one string. Workbooks, PDFs and archives come back the same way as text, so the
// result can go straight to readXLSX, extractPDFText or parseImportFile.
std::string fixture(const std::string& name) {
    return testing::readFile(std::filesystem::path(QMK_AUDIT_FIXTURES) / name);
}

// The enumerator's number is used as an index into aliases(), so that table has to stay in the
// order of Field. The text goes out as a bare pointer and is printed as a C string, which needs it
// to be null-terminated and to outlive the call.
const char* nameOf(F f) { return aliases()[static_cast<std::size_t>(f)].name.data(); }

// A field's column, or -1 when the header has none.
using Columns = std::vector<std::pair<F, long>>;

// Looks only at the fields listed in `want`: a further column that the header map holds passes
// unnoticed. To require that a field was not found, a case has to list it with -1, as the
// purchases case does for depositdate and txndate. The checks are EXPECTs, so one run reports
// every wrong field of a case.
void expectColumns(const HeaderMap& map, const Columns& want, const std::string& what) {
    for (const auto& [field, col] : want) {
        auto got = map.column(field);
        // The found column becomes a signed long so that "none" can be written as -1 in the same
        // comparison. Left unsigned, -1 would turn into a huge column number.
        EXPECT_EQ(got ? static_cast<long>(*got) : -1, col) << what << ": " << nameOf(field);
    }
}

// Gives n equal rows, each with text in its first and third cell and none in the second, words
// that no case expects to be read as a header. Cells with text matter here: the rows must count as
// rows above the table, not as blank ones.
Rows filler(std::size_t n) { return Rows(n, Row{"Notes of the office", "", "kept above the table"}); }

// The table's first row lands at index n. So withRowsAbove(59, ...) puts a one-row header at index
// 59, which is row 60 for someone counting from one, and withRowsAbove(57, ...) makes a three-row
// header end at that same row.
Rows withRowsAbove(std::size_t n, Rows table) {
    Rows rows = filler(n);
    rows.insert(rows.end(), table.begin(), table.end());
    return rows;
}

// Every case hands detectHeader a small table and a kind, then checks where the header ends and
// which columns it gives. The cases around row 60 show that the limit holds for the header's last
// row: three rows starting at index 57 end at 59 and are found, starting at 58 they end at 60 and
// are not.
TEST(HeaderDetection, FindsTheWindowAndColumns) {
    // "Invoice details" stands in column 2 and the cells to its right are empty, as a merged cell
    // leaves them. Columns 2 to 5 get their meaning from the row below, so neither row yields the
    // expected fields alone.
    const Row gstr2bTop = {"GSTIN of supplier", "Trade/Legal name", "Invoice details", "", "", "", "Tax Amount"};
    const Row gstr2bBottom = {"", "", "Invoice number", "Invoice type", "Invoice Date", "Invoice Value(₹)",
                              "Integrated Tax(₹)"};
    // Split over three rows with a blank one between: "Invoice" over "No" must read as "Invoice
    // No" in column 0, and "Supplier" over "GSTIN" as "Supplier GSTIN" in column 1. A window of
    // one or two rows would miss one half of each name.
    const Row threeTop = {"Invoice", "Supplier"};
    const Row threeMiddle = {"", ""};
    const Row threeBottom = {"No", "GSTIN"};
    struct Case {
        const char* what;
        Rows rows;
        const char* kind;
        // Index of the header's last row, counted from 0. For a two-row header under one title row
        // it is 2, not 1. With -1 no header is expected and `columns` is not looked at.
        long lastRow;
        Columns columns;
    } cases[] = {
        {"two-row header under a merged group", {{"Taxable inward supplies"}, gstr2bTop, gstr2bBottom, {"27AAACS1234K1Z5"}},
         "gstr2b", 2,
         {{F::gstin, 0}, {F::vendor, 1}, {F::invoice, 2}, {F::date, 4}, {F::total, 5}, {F::igst, 6}}},
        {"short synonyms only whole", {{"Supplier GSTIN", "Invoice No", "Bill Date", "Remarks Date", "Taxable"}},
         "purchases", 0,
         {{F::date, 2}, {F::depositdate, -1}, {F::txndate, -1}, {F::taxable, 4}}},
        {"each key its leftmost column", {{"Value Date", "Transaction Date", "Narration", "Party Name", "Vendor Name"}},
         "bank", 0,
         {{F::txndate, 0}, {F::valuedate, 0}, {F::description, 2}, {F::vendor, 3}, {F::deductee, 3}}},
        {"title directly above a one-row header", {{"Purchase register for April"}, {"Supplier GSTIN", "Invoice No", "Date", "IGST"}},
         "purchases", 1,
         {{F::gstin, 0}, {F::invoice, 1}, {F::date, 2}, {F::igst, 3}}},
        {"a repeat of the text above adds nothing", {{"Supplier GSTIN", "Invoice", "Date"}, {"", "No", "DATE"}},
         "manual-purchases", 1,
         {{F::invoice, 1}, {F::date, 2}}},
        {"the score counts every key", {{"Date", "Narration"}, {"Date", "Narration", "PAN", "TAN"}},
         "bank", 1,
         {{F::pan, 2}, {F::tan, 3}}},
        {"a tie keeps the earliest, shortest window", {{"GSTIN", "Invoice No"}, {"GSTIN", "Invoice No"}},
         "gstr2b", 0,
         {{F::gstin, 0}}},
        {"GSTIN and invoice without amounts", {{"GSTIN", "Bill No"}, {"27AAACS1234K1Z5", "B-1"}},
         "purchases", 0,
         {{F::invoice, 1}, {F::taxable, -1}}},
        {"an accounting package's register", {{"Date", "Particulars", "Voucher No.", "Supplier Invoice No.", "GSTIN/UIN"}},
         "purchases", 0,
         {{F::vendor, 1}, {F::description, 1}, {F::voucher, 2}, {F::invoice, 3}, {F::gstin, 4}}},
        {"Particulars only without a supplier column", {{"Invoice No", "Particulars", "Supplier Name", "GSTIN"}},
         "manual-purchases", 0,
         {{F::vendor, 2}, {F::gstin, 3}}},
        {"a bank's short amount names", {{"Date", "Narration", "Chq./Ref.No.", "Value Dt", "Withdrawal Amt.", "Deposit Amt.", "Closing Balance"}},
         "bank", 0,
         {{F::txndate, 0}, {F::reference, 2}, {F::valuedate, 3}, {F::debit, 4}, {F::credit, 5}, {F::balance, 6}}},
        {"no GSTIN column never qualifies", {{"Party Name", "Invoice No", "Taxable Value"}}, "purchases", -1, {}},
        {"a kind outside the table", {{"Supplier GSTIN", "Invoice No"}}, "salary", -1, {}},
        {"header on row 60", withRowsAbove(59, {{"TDS Amount", "PAN"}}), "tds-deductions", 59, {{F::tds, 0}}},
        {"header ending on row 61", withRowsAbove(60, {{"TDS Amount", "PAN"}}), "tds-deductions", -1, {}},
        {"three-row header ending on row 60", withRowsAbove(57, {threeTop, threeMiddle, threeBottom}), "purchases", 59,
         {{F::invoice, 0}, {F::gstin, 1}}},
        {"three-row header ending on row 61", withRowsAbove(58, {threeTop, threeMiddle, threeBottom}), "purchases", -1,
         {}},
        {"deposits need a challan or its date", {{"Section", "TDS Amount", "Date of Deposit"}}, "tds-deposits", 0,
         {{F::depositdate, 2}, {F::challan, -1}}},
        {"receivables need a deductor or TAN", {{"TAN of Deductor", "Tax Deducted"}}, "tds-receivables", 0,
         {{F::tan, 0}, {F::tds, 1}}},
    };
    for (const auto& c : cases) {
        Header h = detectHeader(c.rows, c.kind);
        EXPECT_EQ(h.lastRow, c.lastRow) << c.what;
        // A refused table must leave the map empty as well, so that a caller cannot pick up
        // columns from a window that did not qualify. The column checks are skipped, since there
        // is nothing to compare.
        if (c.lastRow < 0) {
            EXPECT_TRUE(h.map.empty()) << c.what;
            continue;
        }
        expectColumns(h.map, c.columns, c.what);
    }
}

// Traces how the texts of stacked rows are joined for each column. The arguments after the rows
// are the window's first row and its number of rows.
TEST(HeaderDetection, CombinesTheWindowsTexts) {
    const Rows rows = {{"Invoice details", "", "", "Tax"}, {"Invoice number", "INVOICE DETAILS", "Date"}, {"", "", "", "IGST"}};
    // Column 0 joins both rows. Column 1 is blank above, takes over "Invoice details" from its
    // left, and its own "INVOICE DETAILS" adds nothing because it differs only in case. Column 2
    // joins the carried text with "Date". Column 3 has no cell in the second row, so "Tax" stays
    // alone.
    EXPECT_EQ(headerCandidates(rows, 0, 2),
              (std::vector<std::string>{"Invoice details Invoice number", "Invoice details", "Invoice details Date", "Tax"}));
    // Only the window's first row carries: its last text spreads to the width.
    EXPECT_EQ(headerCandidates(rows, 1, 5),
              (std::vector<std::string>{"Invoice number", "INVOICE DETAILS", "Date", "Date IGST"}));
    // The table has rows 0 to 2, so this window starts just past its end. The answer is an empty
    // list, not a read beyond the rows, while the window of five rows above is cut down to the two
    // that are left.
    EXPECT_TRUE(headerCandidates(rows, 3, 1).empty());
}

// Runs the same chain an import takes over real workbooks: open the book, choose the sheet for the
// kind, then detect the header in that sheet's rows. The sheet's name is checked before the
// header, so a failure shows which of the two steps went astray.
TEST(HeaderDetection, RealFilesSheets) {
    struct Case {
        const char* file;
        const char* kind;
        const char* sheet;
        long lastRow;
        Columns columns;
    } cases[] = {
        // The portal's Cess column sits under the "Tax Amount" group.
        {"gstr2b_portal.xlsx", "gstr2b", "B2B", 3,
         {{F::gstin, 0}, {F::vendor, 1}, {F::invoice, 2}, {F::date, 4}, {F::total, 5}, {F::taxable, 8}, {F::igst, 9},
          {F::cgst, 10}, {F::sgst, 11}, {F::cess, 12}}},
        // Header rows counted as the sheet counts them, its empty rows too.
        {"purchase_register.xlsx", "purchases", "Purchase Register", 4,
         {{F::date, 0}, {F::vendor, 1}, {F::gstin, 2}, {F::invoice, 3}, {F::voucher, 4}, {F::roundoff, 10},
          {F::total, 11}}},
        {"bank_statement.xlsx", "bank", "Statement", 6,
         {{F::txndate, 0}, {F::valuedate, 1}, {F::description, 2}, {F::reference, 3}, {F::balance, 6}}},
        {"tds_workbook.xlsx", "tds-deductions", "TDS APR 2025", 9,
         {{F::deductee, 1}, {F::pan, 2}, {F::invoice, 3}, {F::base, 5}, {F::rate, 6}, {F::tds, 7}}},
        // No sheet has a bank header: the first with more than one row.
        {"gstr2b_portal.xlsx", "bank", "B2B", -1, {}},
    };
    for (const auto& c : cases) {
        auto book = readXLSX(fixture(c.file));
        // Fatal on purpose: the next line dereferences the book, so the test must stop here if the
        // workbook could not be opened.
        ASSERT_TRUE(book) << c.file;
        auto sheet = chooseSheet(*book, c.kind);
        ASSERT_TRUE(sheet) << c.file;
        EXPECT_EQ(sheet->name, c.sheet) << c.file;
        Header h = detectHeader(*sheet->rows, c.kind);
        EXPECT_EQ(h.lastRow, c.lastRow) << c.file;
        expectColumns(h.map, c.columns, c.file);
    }
}

// The sheets are listed out of name order in each book with several headers, so passing shows that
// the choice goes by name and not by position. "B2B" is a prefix of "B2BA" and sorts before it;
// 'B' is 0x42 and 'b' is 0x62, which puts "B2B" before "b2b". For "salary" no header can match, so
// "A" with its one row is passed over for "B".
TEST(HeaderDetection, ChoosesSheetsInByteOrder) {
    const Rows header = {{"Supplier GSTIN", "Invoice No"}, {"27AAACS1234K1Z5", "1"}};
    const Rows plain = {{"a"}, {"b"}};
    struct Case {
        const char* what;
        Workbook book;
        const char* kind;
        const char* chosen;  // nullptr: none
    } cases[] = {
        {"B2B before B2BA before Summary", {{"Summary", header}, {"B2BA", header}, {"B2B", header}}, "gstr2b", "B2B"},
        {"the first with a header", {{"Summary", header}, {"B2BA", header}, {"B2B", plain}}, "gstr2b", "B2BA"},
        {"upper case before lower case", {{"b2b", header}, {"B2B", header}}, "gstr2b", "B2B"},
        {"no header: the first with two rows", {{"A", {{"x"}}}, {"B", plain}, {"C", header}}, "salary", "B"},
        {"nothing usable", {{"A", {{"x"}}}, {"B", {}}}, "gstr2b", nullptr},
    };
    for (const auto& c : cases) {
        auto sheet = chooseSheet(c.book, c.kind);
        if (!c.chosen) {
            EXPECT_FALSE(sheet) << c.what;
            continue;
        }
        ASSERT_TRUE(sheet) << c.what;
        EXPECT_EQ(sheet->name, c.chosen) << c.what;
    }
}

// The cases fix an order of preference: six digits run together as month and year, then a month's
// name with a year, then a numeric date. "042026" splits into 04 and 2026, and the two-digit year
// in "APR 24" becomes 2024. "13-2026" gives nothing because there is no month 13. No month found
// is an empty string.
TEST(ImportMonth, FromNames) {
    struct Case {
        const char* text;
        const char* month;
    } cases[] = {
        {"B2B_042026.xlsx", "2026-04"},
        {"Bank Statement APR 24.csv", "2024-04"},
        {"stmt_15-3-2025.csv", "2025-03"},
        {"statement.csv", ""},
        {"gstr2b april 2026.xlsx", "2026-04"},
        {"SEPT. 2025", "2025-09"},
        {"Statement for December, 25", "2025-12"},
        {"mar2026", "2026-03"},
        {"31/12/2025", "2025-12"},
        {"5-4-2025 to 30-5-2025", "2025-04"},
        // The run-together form is tried first, wherever the others stand.
        {"APR 2024 ledger 032025", "2025-03"},
        {"APR 2024 ledger 15/03/2025", "2024-04"},
        // No digit may touch it.
        {"1032025", ""},
        {"0420261", ""},
        {"13-2026", ""},
        {"2024-25 Q1", ""},
        // A name that reads no month, then a date.
        {"Invoices 7-11-2025", "2025-11"},
        {"ledger \xff 05/2025 JUN 24", "2024-06"},
        // A month's name only as a word: "SUMMARY" and "Mayank" hold none.
        {"ITC_Summary_Dec2025.xlsx", "2025-12"},
        {"SUMMARY_2025.csv", ""},
        {"Mayank 2025 ledger", ""},
        {"Octopus_24.csv", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(inferMonthFromText(c.text), c.month) << c.text;
}

// The header row, then the one row wanted, or nothing more when none is.
void expectTextRows(const Rows& rows, const Row& header, const Row& row, const char* what) {
    // A failed ASSERT in a helper returns from the helper alone, so the caller's loop goes on to
    // its next case. It is needed here because rows[0] is read on the next line.
    ASSERT_FALSE(rows.empty()) << what;
    EXPECT_EQ(rows[0], header) << what;
    // An empty `row` stands for "no row was made": the reader must then return the header row
    // alone, so the size is 1 and not 0.
    if (row.empty()) {
        EXPECT_EQ(rows.size(), 1u) << what;
        return;
    }
    ASSERT_EQ(rows.size(), 2u) << what;
    EXPECT_EQ(rows[1], row) << what;
}

// tdsChallanTextRows turns a whole page into at most one row below a fixed header. The amount
// decides whether there is a row at all: a challan number and a BSR code without one give none.
// The CIN fills both the challan number and the receipt number, and "94C" after "Nature of
// Payment" is written as section 194C.
TEST(PDFRows, ChallanText) {
    // Every expected row below follows this column order, so a change of the reader's columns has
    // to be carried into all the cases.
    const Row header = {"Section", "Challan No", "BSR Code", "Deposit Date", "TDS Amount", "Receipt No"};
    struct Case {
        const char* what;
        std::string text;
        Row row;  // empty: the header row alone
    } cases[] = {
        // No section written: none, never the page's text.
        {"CIN and amount paid", "e-Payment receipt\nCIN 12345ABCDE\nAmount Paid ₹ 25,000.00\n",
         {"", "12345ABCDE", "", "", "25,000.00", "12345ABCDE"}},
        {"words joined across lines", "Challan\nNo : 00123   BSR code\t0510308 Date 07/05/2025\nSection 194C Total Rs. 1,100\n",
         {"194C", "00123", "0510308", "07/05/2025", "1,100", "00123"}},
        {"the first amount wins", "Total 500.50 Amount Paid 900.00 u/s 194I", {"194I", "", "", "", "500.50", ""}},
        {"scanned: no amount", "Challan No 99999 BSR 0510308\n", {}},
        {"empty", "", {}},
        // Digits of the CIN or the amounts name no section.
        {"invalid bytes read as a character", "Amount Paid \xff 1,000.00 192", {"", "", "", "", "1,000.00", ""}},
        {"the challan's nature of payment", "ITNS 281\nCIN : 0510308070520251942\nNature of Payment : 94C\nAmount (in Rs.) : 4,500\nTotal 4,500",
         {"194C", "0510308070520251942", "", "", "4,500", "0510308070520251942"}},
        {"a nature of payment of 194I", "Nature of Payment: 94I  CIN 05103081192  Total Amount 12,000.00",
         {"194I", "05103081192", "", "", "12,000.00", "05103081192"}},
    };
    for (const auto& c : cases) expectTextRows(tdsChallanTextRows(c.text), header, c.row, c.what);
}

// Each line is read from both ends: a date at its start and amounts at its end. The last amount is
// the balance and the one before it the transaction, put under Debit unless a plus sign or a Cr
// marks it as a credit. With one amount, as in the opening balance line, there is a balance and
// neither side is filled.
TEST(PDFRows, BankText) {
    const Row header = {"Transaction Date", "Description", "Reference No", "Debit", "Credit", "Balance"};
    struct Case {
        const char* what;
        std::string line;
        Row row;  // empty: passed over
    } cases[] = {
        {"debit and balance", "05/04/2024 NEFT-ACME LTD 12,500.00 1,45,300.50",
         {"05/04/2024", "NEFT-ACME LTD", "", "12,500.00", "", "1,45,300.50"}},
        // "cr" inside a word says nothing of the side.
        {"cr inside a word", "  06/04/2024 TRANSFER ACCRA 2,000.00 1,47,300.50  ",
         {"06/04/2024", "TRANSFER ACCRA", "", "2,000.00", "", "1,47,300.50"}},
        {"a plus sign before the figure is a credit", "07-04-24 UPI+REFUND +10.00 1,47,310.50",
         {"07-04-24", "UPI+REFUND", "", "", "10.00", "1,47,310.50"}},
        {"Cr after the figure", "07-04-24 NEFT RAVI 10.00 Cr 1,47,310.50 Cr",
         {"07-04-24", "NEFT RAVI", "", "", "10.00", "1,47,310.50"}},
        {"balance alone", "01 Apr 2024 OPENING BALANCE 1,57,800.50",
         {"01 Apr 2024", "OPENING BALANCE", "", "", "", "1,57,800.50"}},
        {"no amount is no line", "Period : 01/04/2024 to 30/04/2024", {}},
        {"amounts not at the end stay in the text", "09/04/2024 FEE 5.00 REVERSED 5.00 1,000.00",
         {"09/04/2024", "FEE 5.00 REVERSED", "", "5.00", "", "1,000.00"}},
        {"no date", "Opening balance 1,57,800.50", {}},
        {"a date inside a number is none", "A105/04/2024 x 1.00", {}},
    };
    for (const auto& c : cases) expectTextRows(bankTextRows(c.line + "\n"), header, c.row, c.what);
    // A line the 64 KiB line buffer cannot hold ends the reading.
    const std::string first = "01/04/2024 A 1.00\r\n", last = "03/04/2024 C 3.00\n";
    // The date with its blank takes 11 characters and " 2.00" takes 5, so length - 16 filler
    // characters make a line of exactly `length` bytes without its newline. The two lengths are
    // 65535, which still fits, and 65536, which does not.
    for (std::size_t length : {(64u << 10) - 1, 64u << 10}) {
        Rows rows = bankTextRows(first + "02/04/2024 " + std::string(length - 16, 'x') + " 2.00\n" + last);
        // When the middle line fits there are the header and three lines, 4 rows. When it does
        // not, reading stops there: the header and the first line remain, and the short third line
        // is not reached.
        EXPECT_EQ(rows.size(), length < (64u << 10) ? 4u : 2u) << length;
        // The first line ends in a carriage return and a newline, yet its balance must come out as
        // "1.00" without the carriage return.
        EXPECT_EQ(rows[1][5], "1.00");
    }
}

// Runs the two row readers on text that extractPDFText takes from real files, so the spacing and
// line breaks are those of the extraction and not hand-made.
TEST(PDFRows, RealFiles) {
    Rows bank = bankTextRows(extractPDFText(fixture("bank_statement.pdf")));
    ASSERT_EQ(bank.size(), 7u);  // the header, no period line
    EXPECT_EQ(bank[2], (Row{"05/04/2024", "NEFT-ACME LTD", "", "12,500.00", "", "1,45,300.50"}));
    // "CR" stands as a word of its own here and puts the figure under Credit. The balances bear it
    // out: 1,45,300.50 on the line before plus 25,000.00 is 1,70,300.50.
    EXPECT_EQ(bank[3], (Row{"08/04/2024", "NEFT CR-RAVI ENTERPRISES", "", "", "25,000.00", "1,70,300.50"}));
    EXPECT_EQ(bank[5], (Row{"15/04/2024", "UPI+INTEREST CREDIT", "", "", "1,200.00", "1,63,049.75"}));

    Rows challan = tdsChallanTextRows(extractPDFText(fixture("tds_challan.pdf")));
    ASSERT_EQ(challan.size(), 2u);
    EXPECT_EQ(challan[1], (Row{"194C", "25050700012345SBIN", "0510308", "07-05-2025", "25,000.00", "25050700012345SBIN"}));
    // A letter is no challan.
    EXPECT_EQ(tdsChallanTextRows(extractPDFText(testing::readFile(std::filesystem::path(QMK_READER_FIXTURES) / "letter.pdf"))).size(), 1u);
}

// Statements and challans as real producers make them (the reader fixtures).
TEST(PDFRows, OtherProducers) {
    auto reader = [](const char* name) { return testing::readFile(std::filesystem::path(QMK_READER_FIXTURES) / name); };
    // LibreOffice Calc, three pages: the opening line, 110 entries, the
    // closing line (the period line carries no amount and is no row).
    Rows bank = bankTextRows(extractPDFText(reader("calc-statement.pdf")));
    // One header row, the opening line, 110 entries and the closing line make 113. The first entry
    // is therefore at index 2 and the closing line at 112.
    ASSERT_EQ(bank.size(), 113u);
    // (Debit or credit comes from words like CR, which this bank does not print.)
    EXPECT_EQ(bank[2][0], "01/05/2025");
    EXPECT_EQ(bank[2][1], "UPI-RAVI ENTERPRISES");
    EXPECT_EQ(bank[2][5], "12,77,298.08");
    EXPECT_EQ(bank[112][0], "31/05/2025");
    // groff and ps2pdf, in Times and in Courier.
    for (const char* name : {"tds-challan-times.pdf", "tds-challan-courier.pdf"}) {
        // The same challan set in two typefaces must give the same row, so the reading may not
        // depend on how the font spaces its letters.
        Rows challan = tdsChallanTextRows(extractPDFText(reader(name)));
        ASSERT_EQ(challan.size(), 2u) << name;
        EXPECT_EQ(challan[1], (Row{"194C", "25050700012345SBIN", "0510308", "07-05-2025", "25,000.00", "25050700012345SBIN"}))
            << name;
    }
}

// The ending of the name picks the reader, in any case and whatever the bytes are: CSV text named
// .xlsx is refused as a workbook. "register.csv.bak" is judged by its last ending, and the dot in
// "folder.v2/register" belongs to the folder. The refusal names PDF only for kinds that can take
// one. The row counts include the header, so the two-line CSV gives 2.
TEST(ImportFile, ReadsEachKindOfFile) {
    const std::string csv = "GSTIN,Invoice No\n27AAACS1234K1Z5,A-1\n";
    // The underscore at the end is needed because `register` alone is a reserved word in C++.
    const std::string register_ = fixture("purchase_register.xlsx");
    const std::string scanned = "This TDS challan PDF uses scanned/encoded text. Add the challan with Manual Entry "
                                "and attach the PDF, or import the TDS deposit template";
    struct Case {
        const char* name;
        std::string bytes;
        const char* kind;
        std::string note;  // empty: refused with `error`
        std::string error;
        std::size_t rows = 0;
    } cases[] = {
        {"register.csv", csv, "purchases", "CSV import", "", 2},
        {"REGISTER.TXT", csv, "purchases", "CSV import", "", 2},
        // Its empty line between the period and the header kept as a row.
        {"REGISTER.XLSX", register_, "purchases", "Excel sheet: Purchase Register", "", 11},
        {"folder.v2/register", csv, "purchases", "", "Supported files: CSV, XLSX, ZIP"},
        {"register.csv.bak", csv, "bank", "", "Supported files: CSV, XLSX, ZIP, PDF"},
        {"statement.xls", csv, "tds-deposits", "", "Supported files: CSV, XLSX, ZIP, PDF"},
        {"register.pdf", fixture("bank_statement.pdf"), "purchases", "",
         "PDF import is supported only for bank, TDS challan and Form 26AS records"},
        {"statement.pdf", fixture("bank_statement.pdf"), "bank", "Text PDF parsed; verify rows before finalizing", "", 7},
        {"challan.pdf", fixture("tds_challan.pdf"), "tds-deposits", "TDS challan PDF parsed; verify section and month", "", 2},
        {"challan.pdf", fixture("bank_statement.pdf"), "tds-deposits", "", scanned},
        {"statement.pdf", "%PDF-1.4 nothing", "bank", "",
         "PDF text could not be read. Use a text-based bank PDF or export CSV/Excel"},
        {"register.xlsx", csv, "purchases", "", "Invalid XLSX file"},
        {"register.xlsx", testing::buildZip({{"xl/workbook.xml", "<workbook><sheets/></workbook>"}}), "purchases", "",
         "No usable worksheet found"},
        {"register.zip", csv, "purchases", "", "Invalid ZIP file"},
        {"register.zip", testing::buildZip({{"notes.md", "x"}, {"empty.csv", ""}, {"b.pdf", "%PDF"}}), "purchases", "",
         "ZIP does not contain a usable CSV/XLSX file"},
        {"register.zip", testing::buildZip({{"docs/", ""}, {"bad.xlsx", "not a workbook"}, {"Register.TXT", csv}}),
         "purchases", "ZIP file Register.TXT \u2014 CSV import", "", 2},
    };
    for (const auto& c : cases) {
        auto read = parseImportFile(c.name, c.bytes, c.kind);
        // The note decides the branch: a case without one expects a refusal with exactly `error`.
        // A new case for a successful import must therefore state its note.
        if (c.note.empty()) {
            ASSERT_FALSE(read) << c.name << " " << c.kind;
            EXPECT_EQ(read.error(), c.error) << c.name << " " << c.kind;
            continue;
        }
        ASSERT_TRUE(read) << c.name << " " << c.kind << ": " << read.error();
        EXPECT_EQ(read->note, c.note) << c.name << " " << c.kind;
        EXPECT_EQ(read->rows.size(), c.rows) << c.name << " " << c.kind;
    }
}

TEST(ImportFile, ZipEntriesOverTheCapArePassedOver) {
    const std::string small = "GSTIN,Invoice No\n27AAACS1234K1Z5,A-1\n";
    const std::string large = small + std::string(2000, '\n');
    const detail::ImportLimits limits{1024};
    // Passed over by what the archive states, and by what reading finds when
    // the archive states less than the entry holds.
    std::string lying = testing::buildZip({{"a.csv", large}, {"b.csv", small}});
    const std::size_t entry = lying.find("PK\x01\x02");  // a.csv's entry in the central directory
    ASSERT_NE(entry, std::string::npos);
    // In a ZIP's central directory the four bytes from offset 24 hold the uncompressed size,
    // lowest byte first. Setting them to 100, 0, 0, 0 makes the archive state 100 bytes, under the
    // cap, so the excess can be found only while the entry is being read.
    lying[entry + 24] = 100;
    lying[entry + 25] = lying[entry + 26] = lying[entry + 27] = 0;
    for (const std::string& zip : {testing::buildZip({{"a.csv", large}, {"b.csv", small}}), lying}) {
        auto read = detail::parseImportFile("x.zip", zip, "purchases", limits);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->note, "ZIP file b.csv \u2014 CSV import");
    }

    // The real archive: a folder, an entry stated at 85 MB that compresses to
    // almost nothing, a readme and the portal workbook.
    auto read = parseImportFile("bundle.zip", fixture("gstr2b_bundle.zip"), "gstr2b");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->note, "ZIP file statements/B2B_042026.xlsx \u2014 Excel sheet: B2B");
    // The header of sheet B2B ends at index 3, so these 8 rows are four rows down to the header
    // and four invoice lines.
    EXPECT_EQ(read->rows.size(), 8u);
}

// Entries that are no table are never inflated: 60 scans over one stream
// of 1 MiB before the register take nothing from a budget of 64 KiB.
TEST(ImportFile, OnlyTablesInsideAZipAreInflated) {
    const std::string csv = "GSTIN,Invoice No\n27AAACS1234K1Z5,A-1\n";
    std::vector<std::string> scans;
    // Odd numbers get .pdf and even ones .docx, two endings that are not read as tables inside a
    // ZIP.
    for (int i = 0; i < 60; ++i) scans.push_back("scans/" + std::to_string(i) + (i % 2 ? ".pdf" : ".docx"));
    const std::string zip = testing::overlappingZip({}, scans, 1 << 20, '\n', {{"register.csv", csv}});
    // The cap for one entry stays at its usual value, so the 64 KiB budget is what counts here.
    // Inflating even one scan of 1 MiB would go past it and the register behind the scans would
    // not be reached.
    const detail::ImportLimits small{kImportZipEntryMaxBytes, {1, 64u << 10, 64u << 10}};
    auto read = detail::parseImportFile("x.zip", zip, "purchases", small);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->note, "ZIP file register.csv \u2014 CSV import");
}

// For TDS deductions the whole book is handed on rather than one chosen sheet, because its tables
// are spread over several sheets. isWorkbook tells the caller which of the two forms it got.
TEST(ImportFile, TDSWorkbooksAreReadWhole) {
    const std::string book = fixture("tds_workbook.xlsx");
    auto in = readImportInput("TDS.XLSX", book, "tds-deductions");
    ASSERT_TRUE(in) << in.error();
    EXPECT_TRUE(in->isWorkbook);
    EXPECT_EQ(in->note, "Multi-sheet TDS workbook");
    EXPECT_EQ(in->workbook.size(), 3u);
    // Only a workbook upload of that kind: not one inside a ZIP, not another kind.
    for (auto [name, kind] : {std::pair{"tds.xlsx", "tds-deposits"}, std::pair{"tds.zip", "tds-deductions"}}) {
        // The same workbook is used for both cases, once as it is under another kind and once
        // wrapped in an archive, so what differs is the way it came in and not its content.
        const std::string bytes = std::string(name).ends_with(".zip") ? testing::buildZip({{"tds.xlsx", book}}) : book;
        auto other = readImportInput(name, bytes, kind);
        ASSERT_TRUE(other) << name << ": " << other.error();
        EXPECT_FALSE(other->isWorkbook) << name;
    }
    auto broken = readImportInput("tds.xlsx", "not a workbook", "tds-deductions");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "Invalid XLSX file");
}

}  // namespace
}  // namespace qmk
