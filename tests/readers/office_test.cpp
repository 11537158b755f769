/*
 * Checks that extractOfficeText gives the words of .docx and .xlsx files as one line of text, and
 * an empty string for files it does not read. Two tests use LibreOffice fixtures; the others build
 * small archives with buildZip, so that each holds just the parts a rule needs. The fixture class
 * gives every test a scratch folder, because the function takes a path and not bytes. In the
 * expected texts runs of white space are one space and each piece of text ends with one, which is
 * why they close with a space.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "readers/readers.h"
#include "zip_builder.h"

namespace qmk {
namespace {

using testing::buildZip;
using testing::fixture;

class ExtractOfficeText : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir_ = std::filesystem::temp_directory_path() / ("qmk-office-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    // Runs after a failed assertion too, so the next test in this process, which uses the same
    // path, starts with an empty folder.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary and closes at the end of this statement, so the bytes are on
        // disk before the path is returned. An existing file is replaced, which lets a loop reuse
        // one name.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return (dir_ / name).string();
    }
    std::string copy(const std::string& fixtureName, const std::string& name) {
        // Without an overwrite option copy_file fails when the target exists, so each name can be
        // used once in a test.
        std::filesystem::copy_file(fixture(fixtureName), dir_ / name);
        return (dir_ / name).string();
    }
    std::filesystem::path dir_;
};

TEST_F(ExtractOfficeText, LibreOfficeDocument) {
    EXPECT_EQ(extractOfficeText(fixture("letter.docx").string()),
              "Tax Invoice No. INV/0012 GSTIN 27AAPFU0939F1ZV dated 05/03/2024 R&D <Accounts> Department "
              "Item Amount Paper \u20B9 1,250.00 ");
}

TEST_F(ExtractOfficeText, LibreOfficeWorkbook) {
    // Cells row by row as shown: shared strings resolved, not their
    // indexes (the date here carries no date format, so its serial stays).
    EXPECT_EQ(extractOfficeText(fixture("workbook.xlsx").string()),
              "GSTIN of Supplier Invoice No. Taxable Value (\u20B9) Cess & Others 27aapfu0939f1zv inv/0012 1250.5 0 "
              "padded text only D 27aapfu0939f1zv A-0001 -500 1 Total 750.5 Plain bold end 45292 Invoice No. ");
}

// A workbook is read as its tabs run, not in its sheet names' order: a
// bill's sheet first, its notes after.
TEST_F(ExtractOfficeText, WorkbookSheetsInTabOrder) {
    // The text sits in the cell itself as an inline string, so these workbooks need no shared
    // strings part.
    auto row = [](const char* text) {
        return std::string(R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>)") + text +
               "</t></is></c></row></sheetData></worksheet>";
    };
    // The order comes from three parts: the sheet list names r1, the relationships turn r1 into
    // worksheets/sheet1.xml, a path relative to xl/, and that part holds `invoice`. Sorted by
    // sheet name, Annexure would come first and the text would read `annexure notes invoice`.
    std::string path = write("tabs.xlsx", buildZip({
        {"xl/workbook.xml", R"(<workbook><sheets><sheet name="Tax Invoice" r:id="r1"/><sheet name="Notes" r:id="r2"/>)"
                            R"(<sheet name="Annexure" r:id="r3"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="r1" Target="worksheets/sheet1.xml"/>)"
         R"(<Relationship Id="r2" Target="worksheets/sheet2.xml"/><Relationship Id="r3" Target="worksheets/sheet3.xml"/>)"
         R"(</Relationships>)"},
        {"xl/worksheets/sheet1.xml", row("invoice")},
        {"xl/worksheets/sheet2.xml", row("notes")},
        {"xl/worksheets/sheet3.xml", row("annexure")},
    }));
    EXPECT_EQ(extractOfficeText(path), "invoice notes annexure ");
}

TEST_F(ExtractOfficeText, Paths) {
    struct Case {
        const char* name;
        std::string path;
        // Just whether there is text. The extension decides, in any letter case, before the
        // content does: letter.doc holds the same bytes as the readable letter.docx and still
        // gives nothing. A wrong content or a missing file gives an empty string too, not an
        // exception.
        bool wantText;
    } cases[] = {
        {"upper-case .DOCX", copy("letter.docx", "LETTER.DOCX"), true},
        {"mixed-case .Xlsx", copy("workbook.xlsx", "book.Xlsx"), true},
        {".doc", copy("letter.docx", "letter.doc"), false},
        {".xls", copy("workbook.xlsx", "book.xls"), false},
        {"not a zip", write("fake.docx", "plain text, not an archive"), false},
        {"missing", (dir_ / "none.docx").string(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(!extractOfficeText(c.path).empty(), c.wantText) << c.name;
}

TEST_F(ExtractOfficeText, Parts) {
    struct Case {
        const char* name;
        // The parts in the order they are stored. With no workbook.xml to set a tab order, the
        // text follows this order.
        testing::Entries entries;
        // A fault costs the rest of its own part and no more: `kept` stays, `lost` after the stray
        // `</q>` goes, and the next part still gives `next`. With an unknown entity the whole run
        // of text around it goes, so the `x` before `&nbsp;` is missing as well.
        std::string want;
    } cases[] = {
        {"only text parts, in archive order",
         {{"word/styles.xml", "<s>style</s>"}, {"word/document.xml", "<d><p> one </p><p>two</p></d>"},
          {"xl/sharedStrings.xml", "<sst><t>three</t></sst>"}, {"xl/worksheets/sheet2.xml", "<w><v>4</v></w>"},
          {"docProps/core.xml", "<c>meta</c>"}, {"xl/worksheets/_rels/sheet1.xml.rels", "<r>rel</r>"}},
         "one two three 4 "},
        {"backslash names", {{"word\\document.xml", "<d>back</d>"}}, "back "},
        {"CDATA and entities", {{"word/document.xml", "<d>a &amp; b<![CDATA[ <raw> ]]>&#x20B9;1</d>"}},
         "a & b <raw> \u20B91 "},
        {"first fault ends the part",
         {{"word/document.xml", "<d><p>kept</p></q><p>lost</p></d>"}, {"xl/sharedStrings.xml", "<s>next</s>"}},
         "kept next "},
        {"unknown entity ends the part", {{"word/document.xml", "<d>before</d><d>x &nbsp; y</d>"}}, "before "},
        {"text after an unclosed end is kept", {{"word/document.xml", "<d><p>open"}}, "open "},
        {"not .xml", {{"word/document.xml.bak", "<d>no</d>"}}, ""},
    };
    for (const auto& c : cases) {
        // Every case is a .docx, even those with xl/ parts: the part names inside choose what is
        // read, not the kind of document.
        std::string path = write("parts.docx", buildZip(c.entries));
        EXPECT_EQ(extractOfficeText(path), c.want) << c.name;
    }
}

TEST_F(ExtractOfficeText, StopsAfterThePartThatPassesTheLimit) {
    // 60000 letters, a space and 50000 letters make 110001 bytes, and the closing space makes the
    // 110002 expected below. The limit is looked at between parts, so the part that passes it is
    // still whole.
    std::string big = "<d>" + std::string(60000, 'a') + " " + std::string(50000, 'b') + "</d>";
    std::string path = write("big.docx", buildZip({{"word/document.xml", big}, {"xl/sharedStrings.xml", "<s>never</s>"}}));
    std::string text = extractOfficeText(path);
    EXPECT_EQ(text.size(), 110002u);  // the whole first part, not cut
    EXPECT_EQ(text.find("never"), std::string::npos);
}

TEST_F(ExtractOfficeText, PartReadThroughEightMiB) {
    std::string body(kOfficeMaxPartBytes, 'x');
    // With its tags the part is 7 bytes longer than the cap, so the reading stops before the
    // closing tag is seen.
    std::string doc = "<d>" + body + "</d>";
    std::string path = write("huge.docx", buildZip({{"word/document.xml", doc}}));
    std::string text = extractOfficeText(path);
    // The cut falls inside the text, which is kept up to it.
    EXPECT_EQ(text.size(), kOfficeMaxPartBytes - 3 + 1);
}

}  // namespace
}  // namespace qmk
