/*
 * Exercises the XLSX reader on saved workbooks and on small packages built in memory. The helpers
 * produce the XML parts, oneSheet joins them into a minimal package, buildZip packs it, and rowsOf
 * turns the result into rows that can be compared. The tests draw a line between damage that fails
 * the whole read, such as a missing workbook part, and damage that only costs a sheet or the rest
 * of one. The later tests lower the limits or pass an inflate budget to check that small files
 * cannot expand without bound and that reading in pieces changes nothing.
 */
#include <gtest/gtest.h>

#include "readers/limits.h"
#include "readers/readers.h"
#include "zip_builder.h"

namespace qmk {
namespace {

using testing::buildZip;
using testing::Entries;
using testing::fixture;
using testing::readFile;

// The r:id here must match the Id that rels() writes, or the sheet has no part to read.
const std::string kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
    R"(<sheet name="One" sheetId="1" r:id="rId1"/></sheets></workbook>)";

// The target is resolved against xl/, so "worksheets/sheet1.xml" names xl/worksheets/sheet1.xml.
std::string rels(const std::string& target) {
    return R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type="worksheet" Target=")" +
           target + R"("/></Relationships>)";
}

// The rows go in as raw XML, so callers must escape text themselves; some cases use this to pass
// comments or CDATA.
std::string sheet(const std::string& rows) {
    return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows +
           "</sheetData></worksheet>";
}

// A cell of type "s" names its text by position in this list, counted from 0. Items are not
// escaped.
std::string sst(const std::vector<std::string>& items) {
    std::string s = "<sst>";
    for (auto& i : items) s += "<si><t>" + i + "</t></si>";
    return s + "</sst>";
}

// One sheet "One" at xl/worksheets/sheet1.xml with the given rows.
Entries oneSheet(const std::string& rows, std::vector<std::string> strings = {}) {
    // The workbook part must stay first, because the 1904 test replaces it by index.
    Entries e{{"xl/workbook.xml", kWorkbook},
              {"xl/_rels/workbook.xml.rels", rels("worksheets/sheet1.xml")},
              {"xl/worksheets/sheet1.xml", sheet(rows)}};
    // Without strings the package has no shared string part at all.
    if (!strings.empty()) e.push_back({"xl/sharedStrings.xml", sst(strings)});
    return e;
}

// A failed read or an absent sheet becomes a single row holding the reason, so a comparison prints
// it and the test goes on without touching a missing value.
Rows rowsOf(const std::expected<Workbook, std::string>& book, const std::string& name) {
    if (!book) return {{"error: " + book.error()}};
    auto it = book->find(name);
    return it == book->end() ? Rows{{"no sheet " + name}} : it->second;
}

TEST(ReadXLSX, LibreOfficeWorkbook) {
    auto book = readXLSX(readFile(fixture("workbook.xlsx")));
    ASSERT_TRUE(book.has_value()) << book.error();
    ASSERT_EQ(book->size(), 2u);
    EXPECT_EQ(rowsOf(book, "Invoices"),
              (Rows{{"GSTIN of Supplier", "Invoice No.", "Taxable Value (\u20B9)", "Cess & Others"},
                    {"27aapfu0939f1zv", "inv/0012", "1250.5", "0"},
                    {"padded text", "", "", "only D"},  // sparse row, trimmed cell
                    {"27aapfu0939f1zv", "A-0001", "-500", "1"}}));
    // Rich text is read from its runs; the date is the stored serial.
    EXPECT_EQ(rowsOf(book, "Summary"), (Rows{{"Total", "750.5", "Plain bold end"}, {"45292", "Invoice No."}}));
}

// Dates as a person sees them: a number in a date format is its day, any
// other number stays as it is stored; formulas give their saved values.
TEST(ReadXLSX, AsShownDatesAndFormulas) {
    // A cell's s attribute counts the xf entries from 0 and is not a format number: s="1" leads to
    // format 164, a date. Format 14 is a built-in date and needs no numFmt entry. The d in the
    // quoted " days" is literal text, so format 166 is no date, while 167 is one in spite of its
    // locale prefix and escaped dashes.
    const std::string styles =
        R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/>)"
        R"(<numFmt numFmtId="165" formatCode="#,##0.00"/><numFmt numFmtId="166" formatCode="0.00&quot; days&quot;"/>)"
        R"(<numFmt numFmtId="167" formatCode="[$-409]d\-mmm\-yy;@"/></numFmts>)"
        R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="14"/>)"
        R"(<xf numFmtId="166"/><xf numFmtId="167"/></cellXfs></styleSheet>)";
    // G1 and K1 hold text and keep it under a date style, and J1 names a style past the six
    // defined, so its number stays as stored. H1 and I1 sit on both sides of the 1900 system's
    // false 29 February: 61 is 1 March 1900, while 60 is no real day and stays a number.
    const std::string rows =
        R"(<row r="1"><c r="A1" s="1"><v>45904</v></c><c r="B1" s="2"><v>45904</v></c><c r="C1" s="3"><v>45748.75</v></c>)"
        R"(<c r="D1" s="4"><v>12</v></c><c r="E1" s="5"><v>45904</v></c><c r="F1"><v>45904</v></c>)"
        R"(<c r="G1" s="1" t="s"><v>0</v></c><c r="H1" s="1"><f>D9*E9</f><v>61</v></c><c r="I1" s="1"><v>60</v></c>)"
        R"(<c r="J1" s="9"><v>45904</v></c><c r="K1" s="1" t="str"><f>A1</f><v>x</v></c></row>)";
    Entries e = oneSheet(rows, {"Bill Date"});
    e.push_back({"xl/styles.xml", styles});
    const std::string data = buildZip(e);
    // The time of day is dropped, so 45748.75 shows as 2025-04-01.
    EXPECT_EQ(rowsOf(readXLSXAsShown(data), "One"),
              (Rows{{"2025-09-04", "45904", "2025-04-01", "12", "2025-09-04", "45904", "Bill Date", "1900-03-01", "60",
                     "45904", "x"}}));
    // The plain reader keeps the serials the imports read.
    EXPECT_EQ(rowsOf(readXLSX(data), "One")[0][0], "45904");
    // The 1904 system counts from 1 January 1904.
    Entries e1904 = e;
    // The cell still holds 45904; the later starting point moves it 1462 days on, from 2025-09-04
    // to 2029-09-05.
    e1904[0].second = R"(<workbook xmlns:r="r"><workbookPr date1904="1"/><sheets><sheet name="One" r:id="rId1"/></sheets></workbook>)";
    EXPECT_EQ(rowsOf(readXLSXAsShown(buildZip(e1904)), "One")[0][0], "2029-09-05");
}

// The tabs as the workbook keeps them, not their names' order: a salary
// book's unit sheets are read as a person sees them.
TEST(ReadXLSX, SheetsKeepTheWorkbooksOrder) {
    // Sorted by name these tabs would run Alpha, Mill, Zeta, so the wanted order cannot come about
    // by sorting.
    auto book = readXLSX(buildZip({
        {"xl/workbook.xml", R"(<workbook><sheets><sheet name="Zeta Unit" r:id="r1"/><sheet name="Alpha Unit" r:id="r2"/>)"
                            R"(<sheet name="Mill" r:id="r3"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="r1" Target="worksheets/s1.xml"/><Relationship Id="r2" Target="worksheets/s2.xml"/>)"
         R"(<Relationship Id="r3" Target="worksheets/s3.xml"/></Relationships>)"},
        {"xl/worksheets/s1.xml", sheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")},
        {"xl/worksheets/s2.xml", sheet(R"(<row r="1"><c r="A1"><v>2</v></c></row>)")},
        {"xl/worksheets/s3.xml", sheet(R"(<row r="1"><c r="A1"><v>3</v></c></row>)")},
    }));
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ(book->order, (std::vector<std::string>{"Zeta Unit", "Alpha Unit", "Mill"}));
    // Each part holds its own number, so a 2 shows that the name was paired with the part of its
    // own relationship.
    EXPECT_EQ(rowsOf(book, "Alpha Unit"), (Rows{{"2"}}));
}

TEST(ReadXLSX, InlineStringWorkbook) {
    auto book = readXLSX(readFile(fixture("inline.xlsx")));
    // Inline text is passed on unread: the date and "(500)" stay strings for later steps to
    // interpret. The second row ends at Debit because it has no Credit cell.
    EXPECT_EQ(rowsOf(book, "Bank"), (Rows{{"Date", "Narration", "Debit", "Credit"},
                                          {"05/03/2024", "NEFT & charges <x>", "1250"},
                                          {"31/12/2024", "", "", "(500)"}}));
}

// A row's place comes from its own r attribute, not from the cell references, so C7 in an
// unnumbered row lands in the first row. An unnumbered row, or one whose number lies behind the
// rows read or past 1048576, takes the next place: a row 2 after row 4 becomes the fifth.
TEST(ReadXLSX, Cells) {
    struct Case {
        const char* name;
        // Only the content of sheetData; the loop wraps it in a full package.
        std::string rows;
        Rows want;
    } cases[] = {
        {"shared string index", R"(<row><c r="C7" t="s"><v>3</v></c></row>)", {{"", "", "d"}}},
        {"index beyond the list", R"(<row><c r="A1" t="s"><v>99</v></c></row>)", {{"99"}}},
        {"index not an integer", R"(<row><c r="A1" t="s"><v> 1</v></c></row>)", {{"1"}}},
        {"negative index", R"(<row><c r="A1" t="s"><v>-1</v></c></row>)", {{"-1"}}},
        {"cells A and D", R"(<row><c r="A2"><v>1</v></c><c r="D2"><v>4</v></c></row>)", {{"1", "", "", "4"}}},
        // The rows a sheet leaves out are its empty ones.
        {"rows at their numbers", R"(<row r="3"><c r="A3"><v>x</v></c></row><row r="5"><c r="A5"><v>y</v></c></row>)",
         {{}, {}, {"x"}, {}, {"y"}}},
        {"a row without a number follows the last",
         R"(<row r="2"><c r="A2"><v>x</v></c></row><row><c r="A3"><v>y</v></c></row><row r="5"><c r="A5"><v>z</v></c></row>)",
         {{}, {"x"}, {"y"}, {}, {"z"}}},
        {"a number behind the rows read", R"(<row r="4"><c r="A4"><v>x</v></c></row><row r="2"><c r="A2"><v>y</v></c></row>)",
         {{}, {}, {}, {"x"}, {"y"}}},
        {"a number past the longest sheet", R"(<row r="1048577"><c r="A1"><v>x</v></c></row>)", {{"x"}}},
        {"empty row", R"(<row r="1"/><row><c r="B1"><v>b</v></c></row>)", {{}, {"", "b"}}},
        {"no reference dropped", R"(<row><c><v>lost</v></c><c r="B1"><v>kept</v></c></row>)", {{"", "kept"}}},
        {"digits only reference dropped", R"(<row><c r="12"><v>lost</v></c></row>)", {{}}},
        {"lower-case reference", R"(<row><c r="b1"><v>b</v></c></row>)", {{"", "b"}}},
        {"later cell wins", R"(<row><c r="A1"><v>first</v></c><c r="A1"><v>second</v></c></row>)", {{"second"}}},
        {"inline string", R"(<row><c r="A1" t="inlineStr"><is><t> in &amp; line </t></is></c></row>)",
         {{"in & line"}}},
        {"inline rich runs unread", R"(<row><c r="A1" t="inlineStr"><is><r><t>run</t></r></is></c></row>)", {{""}}},
        {"boolean and formula", R"(<row><c r="A1" t="b"><v>1</v></c><c r="B1" t="str"><f>A1</f><v>ok</v></c></row>)",
         {{"1", "ok"}}},
        {"prefixed elements", R"(<row><x:c r="A1"><x:v>p</x:v></x:c></row>)", {{"p"}}},
        // An export's guarded cells, kept as text by the program that saved
        // the workbook, read back as they were written.
        {"formula guard dropped",
         R"(<row><c r="A1" t="inlineStr"><is><t>'=HYPERLINK(1)</t></is></c><c r="B1" t="s"><v>0</v></c>)"
         R"(<c r="C1" t="inlineStr"><is><t>'plain</t></is></c></row>)",
         {{"=HYPERLINK(1)", "a", "'plain"}}},
        {"column beyond XFD dropped", R"(<row><c r="XFD1"><v>last</v></c><c r="XFE1"><v>past</v></c></row>)",
         {[] {
             // XFD is column 24*676 + 6*26 + 4 = 16384, the last one allowed. The row is therefore
             // that wide, and the XFE cell adds nothing to it.
             Row r(16384);
             r.back() = "last";
             return r;
         }()}},
        {"overlong reference dropped", R"(<row><c r="ZZZZZZZZZZZZZZZZ1"><v>x</v></c></row>)", {{}}},
    };
    for (const auto& c : cases) {
        // All cases share these four strings, so index 3 is "d". An index that is out of range or
        // not a plain integer leaves the cell's own trimmed text: "99", "-1" and "1" for " 1".
        auto book = readXLSX(buildZip(oneSheet(c.rows, {"a", "b", "c", "d"})));
        EXPECT_EQ(rowsOf(book, "One"), c.want) << c.name;
    }
}

// Letters count in base 26 with A as 1, so BA is 2*26 + 1 = 53. Counting stops at the first other
// character, which is why "A-1" is still column 1 and "aa" needs no row number.
TEST(ReadXLSX, ColumnNumbers) {
    struct Case {
        const char* ref;
        // Counted from 1; 0 means that the reference names no usable column, either for want of
        // leading letters or for lying past XFD.
        std::size_t want;
    } cases[] = {{"A1", 1}, {"Z9", 26}, {"AA1", 27}, {"AZ1", 52}, {"BA1", 53}, {"aa", 27},
                 {"XFD1", 16384}, {"XFE1", 0}, {"1A", 0}, {"", 0}, {"A-1", 1}};
    for (const auto& c : cases) EXPECT_EQ(xlsxColumn(c.ref), c.want) << c.ref;
}

TEST(ReadXLSX, SheetsAndRelationships) {
    const std::string twoSheets =
        R"(<workbook xmlns:r="rel"><sheets><sheet name="A" r:id="rId1"/><sheet name="B" r:id="rId2"/></sheets></workbook>)";
    const std::string sameName =
        R"(<workbook xmlns:r="rel"><sheets><sheet name="A" r:id="rId1"/><sheet name="A" r:id="rId2"/></sheets></workbook>)";
    // The two Ids are fixed to match both workbook texts above; only the targets vary between
    // cases.
    auto relsFor = [](const std::string& t1, const std::string& t2) {
        return "<Relationships><Relationship Id=\"rId1\" Target=\"" + t1 + "\"/><Relationship Id=\"rId2\" Target=\"" +
               t2 + "\"/></Relationships>";
    };
    // The two sheets differ in their one cell, so the result shows which part was read for which
    // name.
    const std::string s1 = sheet(R"(<row><c r="A1"><v>one</v></c></row>)");
    const std::string s2 = sheet(R"(<row><c r="A1"><v>two</v></c></row>)");
    struct Case {
        const char* name;
        Entries entries;
        Workbook want;
    } cases[] = {
        {"relative targets",
         {{"xl/workbook.xml", twoSheets}, {"xl/_rels/workbook.xml.rels", relsFor("worksheets/s1.xml", "worksheets/s2.xml")},
          {"xl/worksheets/s1.xml", s1}, {"xl/worksheets/s2.xml", s2}},
         {{"A", {{"one"}}}, {"B", {{"two"}}}}},
        {"absolute and xl/ targets",
         {{"xl/workbook.xml", twoSheets}, {"xl/_rels/workbook.xml.rels", relsFor("/xl/worksheets/s1.xml", "xl/worksheets/s2.xml")},
          {"xl/worksheets/s1.xml", s1}, {"xl/worksheets/s2.xml", s2}},
         {{"A", {{"one"}}}, {"B", {{"two"}}}}},
        {"same name: later sheet wins",
         {{"xl/workbook.xml", sameName}, {"xl/_rels/workbook.xml.rels", relsFor("worksheets/s1.xml", "worksheets/s2.xml")},
          {"xl/worksheets/s1.xml", s1}, {"xl/worksheets/s2.xml", s2}},
         {{"A", {{"two"}}}}},
        {"same name: a broken later sheet leaves the first",
         {{"xl/workbook.xml", sameName}, {"xl/_rels/workbook.xml.rels", relsFor("worksheets/s1.xml", "worksheets/s2.xml")},
          {"xl/worksheets/s1.xml", s1}, {"xl/worksheets/s2.xml", "<worksheet><sheetData><row></sheetData>"}},
         {{"A", {{"one"}}}}},
        {"missing part and empty target skip their sheets",
         {{"xl/workbook.xml", twoSheets}, {"xl/_rels/workbook.xml.rels", relsFor("worksheets/none.xml", "")},
          {"xl/worksheets/s1.xml", s1}},
         {}},
        {"no relationships: every sheet skipped",
         {{"xl/workbook.xml", twoSheets}, {"xl/worksheets/s1.xml", s1}},
         {}},
        {"broken relationships: every sheet skipped",
         {{"xl/workbook.xml", twoSheets}, {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/s1.xml\"/>"},
          {"xl/worksheets/s1.xml", s1}},
         {}},
        {"empty sheet list",
         {{"xl/workbook.xml", "<workbook><sheets/></workbook>"}},
         {}},
        {"broken shared strings keep what was read",
         {{"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", rels("worksheets/s1.xml")},
          {"xl/sharedStrings.xml", "<sst><si><t>kept</t></si><si><t>lost</t></si"},
          {"xl/worksheets/s1.xml", sheet(R"(<row><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)")}},
         {{"One", {{"kept", "1"}}}}},
        {"entity and CDATA in values",
         {{"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", rels("worksheets/s1.xml")},
          {"xl/worksheets/s1.xml", sheet(R"(<row><c r="A1"><v>&#8377;5</v></c><c r="B1"><v><![CDATA[<b>]]></v></c></row>)")}},
         {{"One", {{"\u20B95", "<b>"}}}}},
        {"comments and processing instructions",
         {{"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", rels("worksheets/s1.xml")},
          {"xl/worksheets/s1.xml", "<?xml version=\"1.0\"?><!-- <row> --><worksheet><sheetData><!-- </sheetData> -->"
                                   "<row><c r=\"A1\"><v>x</v></c></row></sheetData></worksheet>"}},
         {{"One", {{"x"}}}}},
        {"rows outside sheetData ignored",
         {{"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", rels("worksheets/s1.xml")},
          {"xl/worksheets/s1.xml", "<worksheet><row><c r=\"A1\"><v>no</v></c></row><sheetData><row><c r=\"A1\"><v>yes</v></c></row></sheetData></worksheet>"}},
         {{"One", {{"yes"}}}}},
    };
    for (const auto& c : cases) {
        auto book = readXLSX(buildZip(c.entries));
        // Every case here must succeed. An unusable sheet is left out, and even an empty sheet
        // list gives an empty workbook, not an error. Broken relationships drop all sheets,
        // including one whose entry was complete, whereas broken shared strings keep the items
        // read before the break: index 0 finds "kept" and index 1 falls back to its own "1".
        ASSERT_TRUE(book.has_value()) << c.name << ": " << book.error();
        EXPECT_EQ(*book, c.want) << c.name;
    }
}

// Two messages separate the stages: bytes that do not open as a zip are an invalid file, while a
// zip whose workbook part is absent, empty or cut short has no workbook data. The case without
// that part includes a valid sheet, which does not save it.
TEST(ReadXLSX, Failures) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* want;
    } cases[] = {
        {"not a zip", "PK but not really", "Invalid XLSX file"},
        {"empty", "", "Invalid XLSX file"},
        {"csv text", "a,b,c\n", "Invalid XLSX file"},
        {"no workbook part", buildZip({{"xl/worksheets/sheet1.xml", sheet("")}}), "Workbook data not found"},
        {"workbook not XML", buildZip({{"xl/workbook.xml", "<workbook><sheets>"}}), "Workbook data not found"},
        {"workbook empty", buildZip({{"xl/workbook.xml", ""}}), "Workbook data not found"},
    };
    for (const auto& c : cases) {
        auto book = readXLSX(c.bytes);
        // Stops the test here, since asking a successful result for its error is undefined.
        ASSERT_FALSE(book.has_value()) << c.name;
        EXPECT_EQ(book.error(), c.want) << c.name;
    }
}

TEST(ReadXLSX, LimitsKeepWhatWasRead) {
    std::string rows;
    // Each value equals its row's position, so a lost or repeated row shows up at once in the
    // check of the tenth.
    for (int i = 1; i <= 200; ++i) rows += "<row><c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i) + "</v></c></row>";
    std::string zip = buildZip(oneSheet(rows));

    // A sheet cut at the part limit keeps the rows before the cut.
    detail::XLSXLimits small;
    // A row takes 33 to 37 bytes of XML, so about 55 of the 200 fit, well inside the bounds
    // checked below. The workbook and relationship parts are shorter than this limit and stay
    // whole.
    small.partBytes = 2000;
    auto cut = detail::readXLSX(zip, small);
    // Reaching a limit is not an error; the caller gets a shorter sheet.
    ASSERT_TRUE(cut.has_value());
    const Rows& got = cut->at("One");
    ASSERT_GT(got.size(), 10u);
    ASSERT_LT(got.size(), 200u);
    EXPECT_EQ(got[9], Row{"10"});

    // Past the output limit reading stops with the rows so far.
    detail::XLSXLimits output;
    // Room for about 50 rows, counting for each the row object, one string object and up to three
    // characters. The bounds below are loose so that the test does not depend on the exact
    // accounting.
    output.outputBytes = 50 * (sizeof(Row) + sizeof(std::string) + 3);
    auto stopped = detail::readXLSX(zip, output);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_GT(stopped->at("One").size(), 10u);
    EXPECT_LT(stopped->at("One").size(), 60u);

    // Without limits in the way every row is there.
    EXPECT_EQ(readXLSX(zip)->at("One").size(), 200u);
}

// Sheets that all name one part inflate it once each: past the budget (a
// workbook of its own gets kTableInflateRule, here its floor of 32 MiB) the
// reader stops with the budget's refusal; a budget given takes it all.
TEST(ReadXLSX, SheetsOverOnePartStopAtTheBudget) {
    // Sixty passes over a 1 MiB part come to 60 MiB, past the 32 MiB floor, though the part is
    // stored only once.
    const std::string bomb = testing::sheetsOverOnePart(60, 1 << 20);
    // The archive has to stay this small for the size rule to give its floor, which the message
    // below states.
    ASSERT_LT(bomb.size(), 16u << 10);
    auto alone = readXLSX(bomb);
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error(), "The uploaded file unpacks to more than 32 MiB, the limit for a file of its size");

    // The test holds the budget itself, so it can ask afterwards how much was used and whether it
    // was passed.
    auto budget = zipread::InflateBudget::fixed(5u << 20);
    auto given = readXLSX(bomb, budget);
    ASSERT_FALSE(given);
    EXPECT_EQ(given.error(), budget.refusal());
    EXPECT_TRUE(budget.passed());
    // The refusal comes before the limit is overrun, so the amount used stays within 5 MiB.
    EXPECT_LE(budget.used(), 5u << 20);

    // Four sheets fit; blank lines hold no sheet, so the book is empty.
    auto four = readXLSX(testing::sheetsOverOnePart(4, 1 << 20));
    ASSERT_TRUE(four) << four.error();
    EXPECT_TRUE(four->empty());
}

TEST(ReadXLSX, PiecewiseInflateReadsTheSame) {
    // Large parts are inflated a piece at a time; a token cut at any byte
    // must read as if the part were whole.
    std::vector<std::string> files = {
        readFile(fixture("workbook.xlsx")), readFile(fixture("inline.xlsx")),
        buildZip(oneSheet(R"(<?pi x?><!-- c > d --><row r="1" spans="1:3"  ><c r="A1" t='s'><v>1</v></c>)"
                          R"(<c r="B1"><v><![CDATA[a]]>&amp;<![CDATA[>b]]></v></c><c r="C1" t="inlineStr"><is><t>)"
                          R"(x &#x20B9; y</t></is></c></row><row/><row><c r="D2"/></row>)",
                          {"zero", "one"})),
    };
    for (std::size_t f = 0; f < files.size(); ++f) {
        auto whole = readXLSX(files[f]);
        ASSERT_TRUE(whole.has_value());
        // Pieces of one byte cut inside every token, and the odd sizes move the cuts to different
        // places from one piece to the next.
        for (std::size_t chunk : {1, 2, 3, 5, 8, 13, 64}) {
            // The other limits keep their defaults, so a difference from the whole read can only
            // come from the cutting.
            detail::XLSXLimits limits;
            limits.chunkBytes = chunk;
            EXPECT_EQ(detail::readXLSX(files[f], limits), whole) << "file " << f << ", pieces of " << chunk;
        }
    }
}

// The output limit has to hold against width as well as row count, since a cell without a value
// still stretches its row to its column.
TEST(ReadXLSX, WideRowsAreBounded) {
    // Each row names the last column: 16384 cells from a few bytes.
    std::string rows;
    // Kept in full, these rows would need 2000 * 16384 = 32,768,000 strings.
    for (int i = 0; i < 2000; ++i) rows += "<row><c r=\"XFD1\"/></row>";
    auto book = readXLSX(buildZip(oneSheet(rows)));
    ASSERT_TRUE(book.has_value());
    std::size_t cells = 0;
    for (auto& r : book->at("One")) cells += r.size();
    // Counts the string objects alone, which is enough because the cells are empty.
    EXPECT_LE(cells * sizeof(std::string), kXLSXMaxOutputBytes);
    // Fewer rows than were written shows that the limit really stopped the read.
    EXPECT_LT(book->at("One").size(), 2000u);
}

}  // namespace
}  // namespace qmk
