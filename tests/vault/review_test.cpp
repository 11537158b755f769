// The rule-based review: what it reads from each kind of file, the summary
// and the flags word for word, and the route that runs it.
#include <filesystem>
#include <fstream>

#include "tests/readers/zip_builder.h"
#include "tests/vault/vault_api.h"
#include "vault/review.h"

namespace qmk {
namespace {

using testing::Reply;
using Json = json::Value;
using testing::unordered;

// The folder is passed in because the samples come from two places, the vault's own and those
// shared with the reader tests.
std::string fixtureBytes(const char* folder, const std::string& name) {
    return testing::readFile(std::filesystem::path(folder) / name);
}

// U+00A0 in UTF-8. It is two bytes long, so a test for white space byte by byte in ASCII would
// miss it.
const std::string kNBSP = "\xc2\xa0";

// Each row writes its bytes to a file, runs the review on a prepared document and compares the
// four fields the review may change: summary, flags, status and the party's GSTIN.
TEST(VaultReview, Table) {
    testing::TempDir dir;
    // The expiry rows depend on today's date. They are written for 15 June 2025: 2025-06-14 has
    // expired and 2025-06-16 is tomorrow.
    setClockForTest(testing::kVaultNow);
    struct Case {
        const char* name;
        // The extension matters: missing.pdf gets the scanned PDF flag though no such file exists,
        // while a JPEG or a blank text file gets the same summary without the flag.
        std::string file;  // stored file name
        std::string bytes;
        // Both input and result: the review changes the document in place, which is why the table
        // is not const.
        VaultDocument doc;
        std::string summary;
        std::string flags;
        std::string status;
        // Left out where no GSTIN is expected; the check then demands that the field stays empty.
        std::string gstin = "";
    };
    auto doc = [](std::string category, std::string subcategory = "", std::string expiry = "",
                  std::string confidentiality = "Internal") {
        VaultDocument d;
        d.category = std::move(category);
        d.subcategory = std::move(subcategory);
        d.expiryDate = std::move(expiry);
        d.confidentiality = std::move(confidentiality);
        return d;
    };
    // The year and the period come from the document's own fields, not from the file, and add "FY
    // 2024-25, period 2024-05" to the summary.
    VaultDocument bill = doc("GST Purchase Bills");
    bill.periodMonth = "2024-05";
    bill.financialYear = "2024-25";
    // A party GSTIN entered earlier must not be overwritten, though the summary still names the
    // one found in the text.
    VaultDocument known = doc("GST Purchase Bills");
    known.partyGSTIN = "kept";
    const std::string billText = "Invoice 05/06/2024 from 27ABCDE1234F1Z5 pan AAAPL1234C";
    // Status follows category and expiry: the licence and KYC rows become Active, Expiring Soon or
    // Expired, the others Stored. Several flags are joined by "; ". A GSTIN holds a PAN in its
    // third to twelfth characters, as 27ABCDE1234F1Z5 holds ABCDE1234F, and that one must not be
    // reported as a PAN of its own.
    Case cases[] = {
        {"text PDF with GSTIN, PAN and date", "bill.pdf", fixtureBytes(QMK_VAULT_FIXTURES, "gst-bill.pdf"), bill,
         "Local AI classified this as GST Purchase Bills, FY 2024-25, period 2024-05, GSTIN 27ABCDE1234F1Z5, "
         "PAN AAAPL1234C, date found 05/06/2024 and extracted searchable text for review.",
         "", "Stored", "27ABCDE1234F1Z5"},
        {"a GSTIN already entered stays", "bill.txt", billText, known,
         "Local AI classified this as GST Purchase Bills, GSTIN 27ABCDE1234F1Z5, PAN AAAPL1234C, date found "
         "05/06/2024 and extracted searchable text for review.",
         "", "Stored", "kept"},
        {"image-only PDF", "scan.pdf", fixtureBytes(QMK_VAULT_FIXTURES, "image-only.pdf"), doc("Other Documents"),
         "Local AI classified this as Other Documents. The file appears scanned/image-based, so key fields should "
         "be reviewed manually.",
         "Scanned PDF / no searchable text", "Stored"},
        {"LibreOffice Writer PDF", "writer.pdf", fixtureBytes(QMK_READER_FIXTURES, "writer-bill.pdf"),
         doc("GST Purchase Bills"),
         "Local AI classified this as GST Purchase Bills, GSTIN 24AAECN4321K1Z8, date found 14/06/2025 and "
         "extracted searchable text for review.",
         "", "Stored", "24AAECN4321K1Z8"},
        {"a JPEG scanned into a PDF", "scanned.pdf", fixtureBytes(QMK_READER_FIXTURES, "scan.pdf"),
         doc("Other Documents"),
         "Local AI classified this as Other Documents. The file appears scanned/image-based, so key fields should "
         "be reviewed manually.",
         "Scanned PDF / no searchable text", "Stored"},
        {"JPEG", "page.jpg", fixtureBytes(QMK_VAULT_FIXTURES, "scan.jpg"), doc("Other Documents"),
         "Local AI classified this as Other Documents. The file appears scanned/image-based, so key fields should "
         "be reviewed manually.",
         "", "Stored"},
        {"DOCX", "letter.docx", fixtureBytes(QMK_READER_FIXTURES, "letter.docx"), doc("Other Documents"),
         "Local AI classified this as Other Documents, GSTIN 27AAPFU0939F1ZV, date found 05/03/2024 and extracted "
         "searchable text for review.",
         "", "Stored", "27AAPFU0939F1ZV"},
        {"licence without expiry", "l.txt", "text", doc("Certificates & Licences", "Factory Licence"),
         "Local AI classified this as Certificates & Licences and extracted searchable text for review.",
         "Expiry date not entered", "Active"},
        {"licence with expiry", "l.txt", "text", doc("Certificates & Licences", "FSSAI Licence", "2026-01-01"),
         "Local AI classified this as Certificates & Licences and extracted searchable text for review.", "",
         "Active"},
        {"restricted and expired", "k.txt", "text", doc("Director KYC", "Identity", "2025-06-14", "Restricted"),
         "Local AI classified this as Director KYC and extracted searchable text for review.",
         "Sensitive document; Expired", "Expired"},
        {"a far-off expiry is not past", "k.txt", "text", doc("Director KYC", "", "9999-12-31"),
         "Local AI classified this as Director KYC and extracted searchable text for review.", "", "Active"},
        {"expiry tomorrow is not past", "k.txt", "text", doc("Director KYC", "", "2025-06-16"),
         "Local AI classified this as Director KYC and extracted searchable text for review.", "",
         "Expiring Soon"},
        {"PAN inside a GSTIN is none", "g.txt", "27ABCDE1234F1Z5", doc("Other Documents"),
         "Local AI classified this as Other Documents, GSTIN 27ABCDE1234F1Z5 and extracted searchable text for "
         "review.",
         "", "Stored", "27ABCDE1234F1Z5"},
        {"lower-case GSTIN is found in upper case", "g.txt", "gst 27abcde1234f1z5.", doc("Other Documents"),
         "Local AI classified this as Other Documents, GSTIN 27ABCDE1234F1Z5 and extracted searchable text for "
         "review.",
         "", "Stored", "27ABCDE1234F1Z5"},
        {"white space only", "w.txt", " \n\t" + kNBSP, doc("Other Documents"),
         "Local AI classified this as Other Documents. The file appears scanned/image-based, so key fields should "
         "be reviewed manually.",
         "", "Stored"},
        {"unreadable file", "missing.pdf", "", doc("Other Documents"),
         "Local AI classified this as Other Documents. The file appears scanned/image-based, so key fields should "
         "be reviewed manually.",
         "Scanned PDF / no searchable text", "Stored"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/" + c.file;
        // Rows share names such as k.txt, and the row for the unreadable file needs its path to be
        // empty.
        std::filesystem::remove(path);
        // The std::string makes this a comparison of text; two plain char pointers would compare
        // addresses. The unnamed stream is closed at the end of the statement, so the bytes are on
        // disk before the review reads them.
        if (c.name != std::string("unreadable file")) std::ofstream(path, std::ios::binary) << c.bytes;
        analyzeVaultDocument(c.doc, path);
        // These checks do not stop the loop, so one bad row hides no other and the clock is still
        // reset below.
        EXPECT_EQ(c.doc.aiSummary, c.summary);
        EXPECT_EQ(c.doc.aiFlags, c.flags);
        EXPECT_EQ(c.doc.status, c.status);
        EXPECT_EQ(c.doc.partyGSTIN, c.gstin);
    }
    // Takes the fixed time away again, so that it does not leak into tests run later in the same
    // program.
    setClockForTest(std::nullopt);
}

// The date found is a date: the digits of an FY-numbered invoice number, a
// day no month has or a year of three digits are passed over.
TEST(VaultReview, TheDateFoundIsARealDate) {
    // The first real date in the text wins and is quoted as it was written, with slashes, dots or
    // dashes and a year of two or four digits. Both separators must be the same: 5-6/2024 is
    // passed over for 7/8/2024. The calendar counts too, so 29/02/2023 is skipped and 29-02-2024
    // taken.
    testing::TempDir dir;
    const std::string path = dir.path() + "/bill.txt";
    struct Case {
        const char* text;
        // Empty when the text holds no date the review should accept.
        const char* date;
    } cases[] = {
        {"Invoice DPW/24-25/0917 dated 05/04/2025", "05/04/2025"},
        {"Bill 24-25/0917", ""},
        {"No. 2024/05/06-7 on 6.5.24.", "6.5.24"},
        {"31/04/2024 then 30/04/2024", "30/04/2024"},
        {"29/02/2023 or 29-02-2024", "29-02-2024"},
        {"05/06/024", ""},
        {"5-6/2024 and 7/8/2024", "7/8/2024"},
        {"ref 12.10.2024.", "12.10.2024"},
        {"no date here", ""},
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        // A new document for each text, so nothing found in one row can carry over to the next.
        VaultDocument d;
        d.category = "Other Documents";
        analyzeVaultDocument(d, path);
        // The closing " and" pins the end of the date: a longer or shorter match would not fit
        // between the two phrases.
        const std::string want = *c.date ? std::string(", date found ") + c.date + " and" : std::string(" and");
        EXPECT_NE(d.aiSummary.find(want), std::string::npos) << c.text << ": " << d.aiSummary;
        // " and" also stands in a summary that names a date, so the check above cannot prove that
        // none was found; this one does.
        if (!*c.date) {
            EXPECT_EQ(d.aiSummary.find("date found"), std::string::npos) << c.text;
        }
    }
}

TEST(VaultReview, ExtractedTextIsCollapsedAndCut) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/t.txt";
    // No-break and ideographic spaces split words as ASCII ones do.
    std::ofstream(path, std::ios::binary) << "  one" + kNBSP + kNBSP + "two\xe3\x80\x80three\r\n\tfour  ";
    VaultDocument d;
    // The same document goes through all three reviews of this test, so each run must replace the
    // extracted text and not add to it.
    analyzeVaultDocument(d, path);
    // Any run of white space, the CRLF with its tab included, becomes one space, and both ends are
    // trimmed.
    EXPECT_EQ(d.extractedText, "one two three four");

    // 49,999 ASCII bytes, then two-byte letters: the cut never splits one.
    std::string text(49999, 'a');
    // The text is 50,199 bytes long. The limit of 50,000 falls between the two bytes of the first
    // é, so the whole letter is dropped and 49,999 bytes remain.
    for (int i = 0; i < 100; ++i) text += "\xc3\xa9";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    analyzeVaultDocument(d, path);
    EXPECT_EQ(d.extractedText, std::string(49999, 'a'));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(60000, 'b');
    analyzeVaultDocument(d, path);
    // With one-byte letters the cut lands exactly on the limit.
    EXPECT_EQ(d.extractedText.size(), 50000u);
}

class VaultAnalyzeRoute : public testing::VaultAPI {};

// Follows one document through the route: refused while it has no file, reviewed after an upload,
// then reviewed again while the vault cannot be saved.
TEST_F(VaultAnalyzeRoute, RunsOnTheStoredFile) {
    // The first document saved gets id 1, which the addresses below rely on.
    saveOK("document", R"({"title":"Bill","category":"GST Purchase Bills","periodMonth":"2024-05"})");
    Reply none = call("POST", "/api/vault/analyze/1");
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(error(none), "Attach a file first");
    EXPECT_EQ(call("POST", "/api/vault/analyze/9").status, 404);
    // An id that is not a number is answered as an unknown document, not as a malformed request.
    EXPECT_EQ(error(call("POST", "/api/vault/analyze/x")), "Document not found");
    EXPECT_EQ(call("POST", "/api/vault/analyze/1", "", "HR").status, 403);
    EXPECT_EQ(call("GET", "/api/vault/analyze/1").status, 405);

    // The upload attaches the file to document 1, which is what lets the same request succeed
    // afterwards.
    Reply up = server->postForm("/api/vault/upload?id=1", {{"file", "GSTIN 27ABCDE1234F1Z5", "bill.txt", "text/plain"}},
                                tokens.at("Admin"));
    ASSERT_EQ(up.status, 200) << up.body;
    Reply r = call("POST", "/api/vault/analyze/1");
    ASSERT_EQ(r.status, 200) << r.body;
    // The reply repeats the summary and the flags. No FY part appears because the document was
    // saved without a financial year.
    EXPECT_EQ(unordered(r.json()), unordered(R"({"ok":true,"summary":"Local AI classified this as GST Purchase Bills, period 2024-05, GSTIN 27ABCDE1234F1Z5 and extracted searchable text for review.","flags":""})"));
    // Read back from the vault file, so the review must have been saved and not just returned. The
    // GSTIN is filled in because none had been entered.
    const Json d = vaultFile()["documents"][0];
    EXPECT_EQ(d["partyGSTIN"], "27ABCDE1234F1Z5");
    EXPECT_EQ(d["extractedText"], "GSTIN 27ABCDE1234F1Z5");

    // A directory where the temporary file should go makes the save fail, and the route must
    // report that although the review itself can run.
    std::filesystem::create_directory(vaultPath() + ".tmp");
    Reply failed = call("POST", "/api/vault/analyze/1");
    std::filesystem::remove(vaultPath() + ".tmp");
    EXPECT_EQ(failed.status, 500);
}

}  // namespace
}  // namespace qmk
