/*
 * Checks the text helpers behind the system tools, then printer listing, OCR and scanning as
 * wrappers around external programs. The helper tests compare strings only, while ReadsPrintedText
 * needs a working tesseract on the machine. The FakeTools tests put shell scripts in place of the
 * programs and swap them between calls, so the steps inside one test depend on their order: the
 * missing tool comes first, then success and failure.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/tools.h"
#include "readers/readers.h"
#include "tests/support/stand_in_tools.h"
#include "zip_builder.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;

TEST(ToolPieces, NonEmptyLines) {
    using V = std::vector<std::string>;
    EXPECT_EQ(platform::nonEmptyLines("HP LaserJet 1020\r\n   \r\n\tOffice Printer  \r\nPDF\n\n"),
              (V{"HP LaserJet 1020", "Office Printer", "PDF"}));
    // A lone carriage return is removed, not taken as a line break, so "a\rb" is one line.
    EXPECT_EQ(platform::nonEmptyLines("a\rb\n"), V{"ab"});
    EXPECT_EQ(platform::nonEmptyLines(" \n\r\n"), V{});
}

TEST(ToolPieces, PowerShellQuoting) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {R"(C:\scans\a.jpg)", R"(C:\scans\a.jpg)"},
        {R"(C:\Ram's scans\a.jpg)", R"(C:\Ram''s scans\a.jpg)"},
        {"C:\\\u2018x\u2019\u201A\u201B.jpg", "C:\\\u2018\u2018x\u2019\u2019\u201A\u201A\u201B\u201B.jpg"},
        {"''", "''''"},
    };
    // A quote is escaped by doubling that same character, and the curly forms count too because
    // PowerShell also reads them as single quotes.
    for (const auto& c : cases) EXPECT_EQ(platform::powerShellQuote(c.in), c.want) << c.in;
    EXPECT_EQ(platform::scanScript("C:\\o'k.jpg"),
              "$ErrorActionPreference='Stop'; $dlg=New-Object -ComObject WIA.CommonDialog; "
              "$img=$dlg.ShowAcquireImage(1,1,65536); if($null -eq $img){throw 'Scan cancelled'}; "
              "$img.SaveFile('C:\\o''k.jpg')");
}

TEST(RunSystemOCR, ReadsPrintedText) {
    std::string text = runSystemOCR(testing::fixture("ocr.png").string());
    EXPECT_NE(text.find("Statement of account"), std::string::npos) << text;
    EXPECT_NE(text.find("1,250.00"), std::string::npos) << text;
    EXPECT_FALSE(text.ends_with("\n"));
    // A file that cannot be read as an image gives empty text, not an error.
    EXPECT_EQ(runSystemOCR(testing::fixture("workbook.fods").string()), "");  // not an image
}

// Runs the bindings against small stand-ins for lpstat, scanimage and
// tesseract, alone on PATH.
class FakeTools : public ::testing::Test {
protected:
    // The tests rely on a repeated name replacing the earlier script.
    void tool(const std::string& name, const std::string& script) { tools_.tool(name, script); }
    fs::path folder() const { return platform::fsPath(tools_.folder()); }

private:
    testing::StandInTools tools_;
};

TEST_F(FakeTools, PrinterList) {
    auto missing = listSystemPrinters();
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "exec: \"lpstat\": executable file not found in $PATH");

    tool("lpstat", "[ \"$1\" = -e ] && printf 'HP LaserJet 1020\\r\\n   \\nOffice_Printer\\n'\n");
    EXPECT_EQ(listSystemPrinters().value(), (std::vector<std::string>{"HP LaserJet 1020", "Office_Printer"}));

    // A client without -e: the names from -a.
    tool("lpstat", "[ \"$1\" = -e ] && exit 1\n"
                   "printf 'Office_Printer accepting requests since Mon 01 Jan 2024\\nPDF accepting requests\\n'\n");
    EXPECT_EQ(listSystemPrinters().value(), (std::vector<std::string>{"Office_Printer", "PDF"}));

    // Both the -e and the -a call fail here, and the error carries the exit status, not the stderr
    // text.
    tool("lpstat", "echo 'lpstat: Scheduler is not running.' >&2; exit 1\n");
    EXPECT_EQ(listSystemPrinters().error(), "exit status 1");
}

TEST_F(FakeTools, OCR) {
    EXPECT_EQ(runSystemOCR("/tmp/a.png"), "");  // no tesseract
    tool("tesseract", "[ \"$2 $3 $4\" = 'stdout -l eng' ] || exit 9; printf '  \\n\\f'\n");
    EXPECT_EQ(runSystemOCR("/tmp/a.png"), "");  // white space only
    // Wrong arguments would exit 9 and give "", so only this non-empty result proves the argument
    // order.
    tool("tesseract", "[ \"$2 $3 $4\" = 'stdout -l eng' ] || exit 9; printf ' Invoice %s\\n\\f' \"$1\"\n");
    EXPECT_EQ(runSystemOCR("/tmp/it's.png"), "Invoice /tmp/it's.png");
    // Text printed by a run that then fails is thrown away.
    tool("tesseract", "echo text; exit 1\n");
    EXPECT_EQ(runSystemOCR("/tmp/a.png"), "");
}

TEST_F(FakeTools, Scan) {
    // A shell would act on the quote, the semicolon and $(x) in this name.
    std::string out = (folder() / "Ram's scan; $(x).jpg").string();
    auto missing = acquireScan(out);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(),
              "scanner could not capture the document: exec: \"scanimage\": executable file not found in $PATH");

    // The path reaches the scanner as one argument, untouched.
    tool("scanimage", "[ \"$1\" = --format=jpeg ] && [ \"$2\" = --output-file ] || exit 7\n"
                      "printf 'JPEGDATA' > \"$3\"\n");
    ASSERT_TRUE(acquireScan(out).has_value());
    EXPECT_EQ(testing::readFile(out), "JPEGDATA");

    // A message on stderr takes the place of the exit status; the silent exit 3 below falls back
    // to it.
    tool("scanimage", "echo 'scanimage: no SANE devices found' >&2; exit 1\n");
    EXPECT_EQ(acquireScan(out).error(), "scanner could not capture the document: scanimage: no SANE devices found");

    tool("scanimage", "exit 3\n");
    EXPECT_EQ(acquireScan(out).error(), "scanner could not capture the document: exit status 3");

    // The JPEGDATA from the successful run must go first, so that exit 0 really leaves no image
    // behind.
    fs::remove(out);
    tool("scanimage", "exit 0\n");
    EXPECT_EQ(acquireScan(out).error(), "scanner could not capture the document: no image was written");
}

}  // namespace
}  // namespace qmk
