// POST /api/audit/import/<kind> against the real server: every fixture by
// its kind, what lands in the store file, the batch and the kept copy,
// re-imports, and every refusal, each leaving the store file as it was and
// no copy behind.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "audit/import_file.h"
#include "audit/importers.h"
#include "audit/store.h"
#include "core/clock.h"
#include "core/temp_files.h"
#include "tests/audit/audit_fixture.h"
#include "tests/readers/zip_builder.h"

namespace qmk {
namespace {

using testing::Reply;
using Json = json::Value;
namespace fs = std::filesystem;

// Takes a name relative to the audit fixtures, a subfolder included, as in "layouts/bank_sbi.csv".
// The tests also use the returned bytes as the expected content of the kept copy.
std::string auditFixture(const std::string& name) { return testing::readFile(fs::path(QMK_AUDIT_FIXTURES) / name); }

// One form post to the import route. The cases fill it by position (name, bytes, unit, month,
// account, role), so a field added in the middle would silently shift their values.
struct Upload {
    std::string fileName;
    std::string bytes;
    // Kept as text so that a case can send what a browser could, such as "x", " 1" or "0". The
    // default is the unit that SetUp seeds.
    std::string unit = "1";
    std::string month;
    std::string account;
    // Key into the fixture's tokens; upload() sends the request as this role. The default may
    // import every kind the tests use, so a case names a role only when the role itself matters.
    std::string role = "Super Admin";
};

class AuditImportAPI : public testing::AuditAPI {
protected:
    // The base class has to be set up first, since seed() works on what it prepares. Then one GST
    // unit and one bank account are stored, which the default unit "1" and the account "1" in the
    // tests refer to. Both draw their numbers through nextID, so the sequences agree with the
    // records.
    void SetUp() override {
        AuditAPI::SetUp();
        seed([](AuditManager& a) {
            GSTUnit u;
            u.id = a.nextID("gstUnit");
            u.code = "GST01";
            u.legalName = "Sharma Traders Private Limited";
            u.gstin = "27AAACS1234K1Z5";
            u.active = true;
            a.data.gstUnits.push_back(u);
            BankAccount b;
            b.id = a.nextID("bankAccount");
            // Written as a plain 1 and so dependent on the unit above having drawn the first
            // number of its sequence.
            b.gstUnitId = 1;
            b.bankName = "State Bank of India";
            b.accountNo = "00112233445566";
            b.active = true;
            a.data.bankAccounts.push_back(b);
        });
    }

    // An empty file name leaves the file part out and an empty account leaves out accountId, which
    // is how the tests ask for the replies to missing fields. The unit and the month are sent even
    // when blank. An unknown role makes tokens.at throw instead of sending a request without a
    // token.
    Reply upload(const std::string& kind, const Upload& u) {
        testing::Form items;
        if (!u.fileName.empty()) items.push_back({"file", u.bytes, u.fileName, "application/octet-stream"});
        items.push_back({"gstUnitId", u.unit, "", ""});
        if (!u.account.empty()) items.push_back({"accountId", u.account, "", ""});
        items.push_back({"month", u.month, "", ""});
        return server->postForm("/api/audit/import/" + kind, items, tokens.at(u.role));
    }
    // Imports and expects success; the reply.
    Json imported(const std::string& kind, const Upload& u) {
        Reply r = upload(kind, u);
        // Not fatal, so the reply is still parsed and returned after a failure, and the checks
        // that follow add their own messages. The body is printed because it holds the reason for
        // a refusal.
        EXPECT_EQ(r.status, 200) << kind << " " << u.fileName << ": " << r.body;
        return r.json();
    }
    std::string folder() const { return server->dataDir() + "/attachments"; }
    // Names of the files in the attachments folder, in whatever order the directory gives them.
    // Tests therefore compare a single name or a count, not a sequence of several.
    std::vector<std::string> kept() const {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code passed in, a folder that is not there gives an empty list instead of
        // an exception.
        for (const auto& e : fs::directory_iterator(folder(), ec)) names.push_back(e.path().filename().string());
        return names;
    }
    // The store file's records of a list, in stored order.
    std::vector<Json> records(const std::string& key) const {
        std::vector<Json> out;
        const Json list = list_(key);
        // A list that has not been stored yet comes back as null, not as an empty array. Turning
        // it into an empty vector lets a test count the records before the first import.
        if (list.is_array())
            for (const Json& r : list) out.push_back(r);
        return out;
    }
    // Returns the raw value, so a test can tell a list that is missing, which is null, from one
    // that is empty.
    Json list_(const std::string& key) const { return auditFile()[key]; }
};

// Every case sends one upload and then compares four things: status, message, the bytes of the
// store file and the attachments folder. Since no case may change anything, one picture of the
// file taken before the loop serves them all.
TEST_F(AuditImportAPI, RefusalsChangeNothing) {
    // Has the columns that identify a bill, so it is recognised as a register, but no amounts.
    // Cases that use it with a wrong name, kind or selection are refused for that reason and not
    // for their header.
    const std::string csv = "GSTIN,Invoice No\n27AAACS1234K1Z5,A-1\n";
    // Names no column that any of the kinds asks for. Where a case also lacks its selection, the
    // expected message shows which of the two checks comes first.
    const std::string noHeader = "Name,Amount\nAsha,100\n";
    const std::string register_ = auditFixture("purchase_register.xlsx");
    const std::string overlong = "Supplier GSTIN,Invoice No,Party Name\n27AAACS1234K1Z5,A-1,Fine\n27AAACS1234K1Z6,A-2," +
                                 std::string((64u << 10) + 1, 'x') + "\n";
    // The two notes are 40000 bytes each and pass the limit of 65536 for one cell, but the text of
    // the whole line, which is kept with the bank line, comes to more than 80000.
    const std::string wideLine = "Txn Date,Description,Debit,Note A,Note B\n01/04/2024,Fee,1.00," +
                                 std::string(40000, 'a') + "," + std::string(40000, 'b') + "\n";
    // Each amount can be held in a double, whose greatest value is about 1.8e308, but the two
    // together make 2e308 and overflow. Checking the cells alone would let an infinite total
    // through.
    const std::string huge = "Supplier GSTIN,Invoice No,Taxable Value,IGST\n27AAACS1234K1Z5,A-1,1e308,1e308\n";
    // One cell of 3 MiB: the reading stops in it, a MiB in.
    const std::string hugeCell = "Txn Date,Description,Debit\n01/04/2024,\"" + std::string(3u << 20, 'd') + "\",1.00\n";
    // Archives of a few KiB past what an upload of their size may unpack to
    // (the floor, 32 MiB): 60 entries over one stream of 1 MiB of blank
    // lines, and workbooks whose 60 sheets name one part.
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back("stmt" + std::to_string(i) + ".csv");
    // All the entries share one compressed stream, so the archive stays small while its contents
    // add up to 60 MiB, above the 32 MiB that a file of this size may unpack to. Each entry alone
    // is just 1 MiB, so the sum has to be watched and not the single entry.
    const std::string entriesBomb = testing::overlappingZip({}, names, 1 << 20, '\n');
    const std::string sheetsBomb = testing::sheetsOverOnePart(60, 1 << 20);
    // The same workbook one level deeper: what its sheets unpack to must count against the upload
    // although it is opened from inside an archive.
    const std::string bookInZip = testing::buildZip({{"b2b.xlsx", sheetsBomb}});
    const std::string unpacked = "The uploaded file unpacks to more than 32 MiB, the limit for a file of its size";
    // A 26AS text download with one transaction line, its fifth.
    auto form26AS = [](const std::string& line) {
        return "^PART-I - Details of Tax Deducted at Source^\n"
               "Sr. No.^Name of Deductor^TAN of Deductor^^^^^Total Amount Paid / Credited(Rs.)^Total Tax Deducted(Rs.)^"
               "Total TDS Deposited(Rs.)\n"
               "1^RAVI ENTERPRISES PVT LTD^MUMR12345C^^^^^50000.00^1000.00^1000.00\n"
               "^Sr. No.^Section^Transaction Date^Status of Booking^Date of Booking^Remarks^Amount Paid / "
               "Credited(Rs.)^Tax Deducted(Rs.)^TDS Deposited(Rs.)\n" +
               line + "\n";
    };
    struct Case {
        const char* kind;
        Upload upload;
        int status;
        std::string message;
    } cases[] = {
        {"purchases", {"register.csv", csv, "1", "2026-04", "", "HR"}, 403, "Your role does not allow this action"},
        {"purchases", {"register.csv", csv, "1", "2026-04", "", "Management"}, 403, "Your role does not allow this action"},
        {"purchases", {"", "", "1", "2026-04"}, 400, "Select import file"},
        {"bank", {"statement.xls", csv, "1", "2024-04", "1"}, 400, "Supported files: CSV, XLSX, ZIP, PDF"},
        {"gstr2b", {"b2b.xls", csv, "1", "2026-04"}, 400, "Supported files: CSV, XLSX, ZIP"},
        {"purchases", {"register.pdf", auditFixture("bank_statement.pdf"), "1", "2026-04"}, 400,
         "PDF import is supported only for bank, TDS challan and Form 26AS records"},
        {"purchases", {"register.xlsx", csv, "1", "2026-04"}, 400, "Invalid XLSX file"},
        {"purchases", {"register.zip", csv, "1", "2026-04"}, 400, "Invalid ZIP file"},
        {"foo", {"register.csv", csv, "1", "2026-04"}, 400, "Unknown import type"},
        {"", {"register.csv", csv, "1", "2026-04"}, 400, "Unknown import type"},
        {"Purchases", {"register.csv", csv, "1", "2026-04"}, 400, "Unknown import type"},
        // The selection is asked for before the header.
        {"manual-purchases", {"register.csv", noHeader, "0", "2026-04"}, 400, "Select GST company and bill month"},
        {"manual-purchases", {"register.csv", csv, "1", ""}, 400, "Select GST company and bill month"},
        {"manual-purchases", {"register.csv", noHeader, "1", "2026-04"}, 400,
         "Manual bill Excel headers not recognized. Use Supplier GSTIN, Invoice No, Invoice Date and amount columns"},
        {"purchases", {"register.csv", csv, "x", "2026-04"}, 400, "Select GST company and book month"},
        {"purchases", {"register.csv", noHeader, "1", "2026-04"}, 400,
         "Purchase Excel headers not recognized. Download and use the template"},
        {"gstr2b", {"b2b.csv", csv, " 1", "2026-04"}, 400, "Select GST company and GSTR-2B month"},
        {"gstr2b", {"b2b.csv", noHeader, "1", "2026-04"}, 400, "GSTR-2B Excel headers not recognized"},
        {"tds-deductions", {"tds.csv", noHeader, "1", ""}, 400, "Select GST company and month"},
        {"tds-deductions", {"tds.csv", noHeader, "1", "2025-04"}, 400, "TDS deduction headers not recognized"},
        {"tds-deductions", {"tds.xlsx", auditFixture("tds_workbook.xlsx"), "0", "2025-04"}, 400, "Select GST company"},
        {"tds-deductions", {"tds.xlsx", register_, "1", "2025-04"}, 400,
         "No TDS deduction rows were recognized. Use the standard template or Manual Entry"},
        // Its first row is taken, its second (dated 5.4.2025) has no month:
        // the run takes back what it took.
        {"tds-deductions", {"tds.xlsx", auditFixture("tds_nomonth.xlsx"), "1", ""}, 400,
         "Month could not be detected from TDS workbook; select month and import again"},
        {"tds-deposits", {"deposits.csv", noHeader, "0", "2025-05"}, 400, "Select GST company and month"},
        {"tds-deposits", {"deposits.csv", noHeader, "1", "2025-05"}, 400, "TDS deposit headers not recognized"},
        {"tds-deposits", {"challan.pdf", testing::readFile(fs::path(QMK_READER_FIXTURES) / "letter.pdf"), "1", "2025-05"},
         400,
         "This TDS challan PDF uses scanned/encoded text. Add the challan with Manual Entry and attach the PDF, or "
         "import the TDS deposit template"},
        {"tds-receivables", {"26as.csv", noHeader, "0"}, 400, "Select GST company"},
        {"tds-receivables", {"26as.csv", noHeader, "1"}, 400, "26AS/TDS headers not recognized"},
        {"tds-receivables", {"26AS.txt", form26AS("^1^194C^31-Jum-2025^F^31-Jul-2025^-^50000.00^1000.00^1000.00"), "1"},
         400,
         "Row 5: \"31-Jum-2025\" under Transaction Date is not a date; download Form 26AS again and import it as it "
         "comes"},
        {"tds-receivables", {"26AS.txt", form26AS("^1^194C^30-Jun-2025^F^31-Jul-2025^-^50000.00^1,0O0.00^1000.00"), "1"},
         400,
         "Row 5: the Tax Deducted cell \"1,0O0.00\" holds no amount; correct it or leave it empty, and import again"},
        {"tds-receivables", {"26AS.pdf", auditFixture("bank_statement.pdf"), "1"}, 400,
         "This PDF is no Form 26AS the text reader can follow (no Part I table of deductors and transactions). "
         "Download Form 26AS as Text from the portal and import that"},
        // No month chosen and no dated line to take one from.
        {"bank", {"statement.csv", "Txn Date,Description,Debit,Credit,Balance\n,Opening Balance,,,100\n", "1", "", "1"},
         400, "Select bank account and month"},
        {"bank", {"statement.csv", auditFixture("bank.csv"), "1", "2024-04", "0"}, 400, "Select bank account and month"},
        {"bank", {"statement.csv", noHeader, "1", "2024-04", "1"}, 400, "Bank statement headers not recognized"},
        {"bank", {"statement.pdf", "%PDF-1.4\n", "1", "2024-04", "1"}, 400,
         "PDF text could not be read. Use a text-based bank PDF or export CSV/Excel"},
        {"purchases", {"register.csv", overlong, "1", "2026-04"}, 400, "Row 3: a cell is longer than 64 KiB"},
        {"purchases", {"register.csv", huge, "1", "2026-04"}, 400, "Row 2: amounts must be valid numbers"},
        // Each cell fits, the line kept with the bank line does not.
        {"bank", {"statement.csv", wideLine, "1", "2024-04", "1"}, 400, "Row 2: its text is longer than 64 KiB"},
        {"bank", {"statement.csv", hugeCell, "1", "2024-04", "1"}, 400, "Row 2: a cell is longer than 1 MiB"},
        {"bank", {"statement.zip", entriesBomb, "1", "2024-04", "1"}, 400, unpacked},
        {"purchases", {"register.xlsx", sheetsBomb, "1", "2026-04"}, 400, unpacked},
        {"gstr2b", {"b2b.zip", bookInZip, "1", "2026-04"}, 400, unpacked},
        {"tds-deductions", {"tds.xlsx", sheetsBomb, "1", "2025-04"}, 400, unpacked},
    };
    // Taken after SetUp has stored its unit and account, so an unchanged file still holds those
    // two and nothing more.
    const std::string before = auditBytes();
    for (const auto& c : cases) {
        Reply r = upload(c.kind, c.upload);
        EXPECT_EQ(r.status, c.status) << c.kind << " " << c.upload.fileName;
        EXPECT_EQ(error(r), c.message) << c.kind << " " << c.upload.fileName;
        EXPECT_EQ(auditBytes(), before) << c.kind << " " << c.upload.fileName;
        EXPECT_TRUE(kept().empty()) << c.kind << " " << c.upload.fileName;
    }

    auto c = server->client();
    // A role that may import, so that the 405 and the 400 below come from the method and the body
    // and not from a missing right.
    const httplib::Headers auth = {{"Authorization", "Bearer " + tokens.at("Admin")}};
    auto wrongMethod = c.Get("/api/audit/import/purchases", auth);
    ASSERT_TRUE(wrongMethod);
    EXPECT_EQ(wrongMethod->status, 405);
    EXPECT_EQ(wrongMethod->body, "{\"error\":\"Method not allowed\"}\n");
    auto notAForm = c.Post("/api/audit/import/purchases", auth, "{}", "application/json");
    ASSERT_TRUE(notAForm);
    EXPECT_EQ(notAForm->status, 400);
    EXPECT_EQ(notAForm->body, "{\"error\":\"Invalid import file\"}\n");
    // Sent without a token, and refused for that before the body is judged: the same body with a
    // token got 400 just above.
    EXPECT_EQ(server->post("/api/audit/import/purchases", "{}").status, 401);

    // Nothing that was drawn or taken on the way is written by the next save.
    ok("gst-units", R"({"legalName":"Second Unit","gstin":"29AAACS1234K1Z5"})");
    // Saving the new unit writes the store as it stands in memory. A row that a refused import had
    // left there would now reach the file, as could happen after tds_nomonth.xlsx, whose first row
    // is taken before the second fails. Null means that the lists were not even created.
    EXPECT_TRUE(list_("tdsDeductions").is_null());
    EXPECT_TRUE(list_("purchaseBills").is_null());
    EXPECT_TRUE(list_("imports").is_null());
}

// Everything else about this upload is in order, from the role and the selection to the first
// lines of the register, so its size is the one ground for refusal.
TEST_F(AuditImportAPI, FileOverTheLimitIsRefusedWhole) {
    const std::string before = auditBytes();
    // The size is 180 MiB and one byte, the smallest that must be refused. The content given here
    // starts the file, and the rest is made up to that size.
    Reply r = server->postLongFile("/api/audit/import/purchases", tokens.at("Accounts"),
                                   {{"gstUnitId", "1"}, {"month", "2026-04"}}, "big.csv",
                                   "GSTIN,Invoice No\n27AAACS1234K1Z5,A-1\n", (180u << 20) + 1);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.body, "{\"error\":\"Import file is larger than the 180 MiB limit\"}\n");
    EXPECT_EQ(auditBytes(), before);
    EXPECT_TRUE(kept().empty());
}

// The file part is read from a file of the data folder and the form's other
// file parts are dropped as they come: none of it stays, whatever the reply.
TEST_F(AuditImportAPI, TheUploadLeavesNoTemporaryFile) {
    // Searches the whole data folder with its subfolders and recognises temporary files with
    // isTemporaryFileName, so the test follows the program's own naming instead of repeating a
    // pattern.
    auto temporary = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(server->dataDir()))
            if (isTemporaryFileName(e.path().filename().string())) names.push_back(e.path().string());
        return names;
    };
    // One upload that is imported and one that is refused, because the temporary file has to go on
    // both ways out.
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    } cases[] = {
        {"a register", auditFixture("manual_bills.csv"), 200},
        {"no register", "not a register\n", 400},
    };
    for (const auto& c : cases) {
        // A file part that the import does not use comes first, at 256 KiB, and the selection
        // fields come after the file. The server therefore has to pass over the one and keep the
        // other while it still waits for the fields.
        testing::Form items = {
            {"other", std::string(256u << 10, 'x'), "other.csv", "text/csv"},
            {"file", c.bytes, "register.csv", "text/csv"},
            {"gstUnitId", "1", "", ""},
            {"month", "2026-04", "", ""},
        };
        Reply r = server->postForm("/api/audit/import/manual-purchases", items, tokens.at("Accounts"));
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(temporary(), std::vector<std::string>()) << c.name;
    }
}

// Breaks the two writes of an import one after the other, first the kept copy and then the store
// file. Each must end in a 500 with the store file unchanged, and a last import without the
// obstacles shows that nothing stuck.
TEST_F(AuditImportAPI, ACopyOrStoreThatCannotBeWrittenImportsNothing) {
    const Upload bills{"register.csv", auditFixture("manual_bills.csv"), "1", "2026-04"};
    const std::string before = auditBytes();
    // With a plain file in the folder's place no copy can be created below it. This works for any
    // user, which taking away write permission would not do for root.
    fs::remove_all(folder());
    testing::writeFile(folder(), "a file where the folder was");
    Reply r = upload("manual-purchases", bills);
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(error(r).find("attachments/"), std::string::npos) << r.body;
    EXPECT_EQ(auditBytes(), before);

    fs::remove(folder());
    fs::create_directory(folder());
    // A directory under the name of the store's temporary file keeps that file from being written.
    // The copy in the attachments folder is a separate file, so the check for an empty folder is
    // needed besides the one on the store.
    fs::create_directory(auditPath() + ".tmp");
    r = upload("manual-purchases", bills);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(auditBytes(), before);
    EXPECT_TRUE(kept().empty());
    // The obstacle has to go before the last import, which would otherwise fail for the same
    // reason.
    fs::remove(auditPath() + ".tmp");
    // The store in memory went back with the file.
    EXPECT_TRUE(state()["manualBills"].is_null());
    // Three rows as in a first import: the failed attempts have left no records that these could
    // run into.
    EXPECT_EQ(imported("manual-purchases", bills)["rows"], 3);
}

TEST_F(AuditImportAPI, GSTR2BFromThePortalWorkbook) {
    // The month is left empty here and comes from "042026" in the file's name.
    Json reply = imported("gstr2b", {"B2B_042026.xlsx", auditFixture("gstr2b_portal.xlsx"), "1", ""});
    // The whole reply is compared, so a member added to it or dropped from it fails the test as
    // well.
    EXPECT_EQ(reply, *json::parse(R"({"month":"2026-04","note":"GSTR-2B workbook","ok":true,"rows":5})"));
    auto lines = records("gstr2bEntries");
    ASSERT_EQ(lines.size(), 5u);
    // The B2BA sheet's amendment, after the invoices.
    EXPECT_EQ(lines[4]["invoiceNo"], "RE/2026/0011");
    EXPECT_EQ(lines[4]["invoiceDate"], "2026-03-28");
    EXPECT_EQ(lines[4]["taxableValue"], 1000);
    EXPECT_EQ(lines[4]["cgst"], 90);
    EXPECT_EQ(lines[4]["totalValue"], 1180);
    const Json& first = lines[0];
    // The first record in full. The invoice value agrees with its parts: 10000 + 900 + 900 =
    // 11800.
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["gstUnitId"], 1);
    EXPECT_EQ(first["returnMonth"], "2026-04");
    EXPECT_EQ(first["vendorGSTIN"], "27AABCR5678M1Z2");
    EXPECT_EQ(first["vendorName"], "RAVI ENTERPRISES");
    EXPECT_EQ(first["invoiceNo"], "RE/2026/0042");
    EXPECT_EQ(first["invoiceDate"], "2026-04-05");
    EXPECT_EQ(first["taxableValue"], 10000);
    EXPECT_EQ(first["cgst"], 900);
    EXPECT_EQ(first["sgst"], 900);
    EXPECT_EQ(first["totalValue"], 11800);
    EXPECT_EQ(first["sourceBatchId"], 1);
    // No invoice value: the parts, without a round-off.
    EXPECT_EQ(lines[2]["invoiceNo"], "KS-00123");
    EXPECT_EQ(lines[2]["totalValue"], 23600);

    // Every import leaves one batch record, and the lines point back to it through sourceBatchId.
    // It holds both the name the user's file had and the name under which the copy was stored.
    auto batches = records("imports");
    ASSERT_EQ(batches.size(), 1u);
    const Json& b = batches[0];
    EXPECT_EQ(b["id"], 1);
    EXPECT_EQ(b["kind"], "gstr2b");
    EXPECT_EQ(b["gstUnitId"], 1);
    // 0 stands for "no account", as this kind does not ask for one.
    EXPECT_EQ(b["accountId"], 0);
    EXPECT_EQ(b["month"], "2026-04");
    EXPECT_EQ(b["fileName"], "B2B_042026.xlsx");
    EXPECT_EQ(b["rows"], 5);
    EXPECT_EQ(b["importedBy"], "Super Admin person");
    EXPECT_EQ(b["importedAt"], stamp);
    EXPECT_EQ(b["notes"], "GSTR-2B workbook");
    const std::string stored = b["storedFile"];
    // The stored name is a run of digits, an underscore and the name of the upload. Two uploads of
    // the same file can thus lie side by side, and the test does not depend on the digits.
    EXPECT_TRUE(std::regex_match(stored, std::regex("[0-9]+_B2B_042026\\.xlsx"))) << stored;
    EXPECT_EQ(kept(), std::vector<std::string>{stored});
    // The copy is the upload byte for byte, not a file written again from the rows that were read.
    EXPECT_EQ(testing::readFile(folder() + "/" + stored), auditFixture("gstr2b_portal.xlsx"));
    struct stat st{};
    ASSERT_EQ(::stat((folder() + "/" + stored).c_str(), &st), 0);
    // Readable and writable by the owner alone. The check is made only where the platform has such
    // file modes.
    if (platform::kFileModes) { EXPECT_EQ(st.st_mode & 0777, 0600u); }

    // The unit's supplier master learns the suppliers.
    auto suppliers = records("suppliers");
    // Five lines but three suppliers: a supplier with several invoices is stored once.
    ASSERT_EQ(suppliers.size(), 3u);
    EXPECT_EQ(suppliers[0]["gstin"], "27AABCR5678M1Z2");
    EXPECT_EQ(suppliers[0]["lastUsedMonth"], "2026-04");

    // The same statement inside a ZIP, next to a folder, an entry stated at
    // 85 MB and a readme: the same lines, updated in place.
    reply = imported("gstr2b", {"statements.zip", auditFixture("gstr2b_bundle.zip"), "1", "2026-04"});
    EXPECT_EQ(reply["note"], "ZIP file statements/B2B_042026.xlsx \u2014 Excel sheet: B2B");
    // Four and not five: from an archive a single sheet, B2B, is read, as the note says, so the
    // amendment of sheet B2BA is not among the lines. The month then holds what this second file
    // holds.
    EXPECT_EQ(reply["rows"], 4);
    lines = records("gstr2bEntries");
    ASSERT_EQ(lines.size(), 4u);
    // The line keeps the number of the first import and takes the batch of the second, so links to
    // it by id stay good.
    EXPECT_EQ(lines[0]["id"], 1);
    EXPECT_EQ(lines[0]["sourceBatchId"], 2);
    EXPECT_EQ(auditFile()["seq"]["gstr2b"], 9);  // the workbook drew five
    batches = records("imports");
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0]["id"], 2);  // newest first
    // The copy of the earlier upload stays although its lines now belong to the newer batch.
    EXPECT_EQ(kept().size(), 2u);
}

TEST_F(AuditImportAPI, PurchaseRegisterUnderTitleRows) {
    // A chosen month wins over the one in the file's name.
    const Upload reg{"Purchases MAR 2026.xlsx", auditFixture("purchase_register.xlsx"), "1", " 2026-04 "};
    Json reply = imported("purchases", reg);
    // The month was sent with a blank on either side and comes back without them, and "MAR 2026"
    // in the file's name has no say once a month is chosen.
    EXPECT_EQ(reply["month"], "2026-04");
    EXPECT_EQ(reply["note"], "Excel sheet: Purchase Register");
    // Five bills counted, the first one twice: the later line updates it.
    EXPECT_EQ(reply["rows"], 5);
    auto bills = records("purchaseBills");
    ASSERT_EQ(bills.size(), 4u);
    // The number is that of the first line, while the spelling of the invoice and the voucher are
    // those of the later line for the same bill: an update replaces the contents and keeps the id.
    EXPECT_EQ(bills[0]["id"], 1);
    EXPECT_EQ(bills[0]["invoiceNo"], "re-2026-0042");
    EXPECT_EQ(bills[0]["voucherNo"], "PUR-005");
    EXPECT_EQ(bills[0]["invoiceDate"], "2026-04-05");
    EXPECT_EQ(bills[0]["bookMonth"], "2026-04");
    // Purchase bills from a register get no creation time, unlike the manual bills, which are
    // stamped on import.
    EXPECT_EQ(bills[0]["createdAt"], "");
    EXPECT_EQ(bills[0]["entrySource"], "");
    EXPECT_EQ(bills[1]["vendorGSTIN"], "27AABCR5678M1Z2");
    EXPECT_EQ(bills[2]["invoiceNo"], "KS-00123");
    EXPECT_EQ(bills[2]["totalValue"], 23600.4);  // the parts with the round-off
    EXPECT_EQ(bills[3]["invoiceNo"], "LH-77");
    EXPECT_EQ(bills[3]["vendorGSTIN"], "");
    // Five numbers drawn for four stored bills. The line that updated an earlier one used up a
    // number too, so the ids of a list may have gaps.
    EXPECT_EQ(auditFile()["seq"]["purchaseBill"], 5);

    // What a later pack and the user added to a bill stays through a
    // re-import; the same invoice in another month is another bill.
    seed([](AuditManager& a) {
        // The second bill, with id 2. The fields set here are ones the register does not carry, so
        // a re-import that wrote its own blanks over them would show up.
        PurchaseBill& b = a.data.purchaseBills[1];
        b.attachment = "123_voucher.pdf";
        b.analysisStatus = "Matched";
        b.analysisPortalInvoice = "RE/2026/0057";
        b.sourcePage = 4;
        b.notes = "checked";
        b.entrySource = "GST Pack";
        b.createdAt = "2026-05-01T10:00:00Z";
    });
    reply = imported("purchases", reg);
    EXPECT_EQ(reply["rows"], 5);
    bills = records("purchaseBills");
    // Still four bills: all five lines have found a bill of the first import.
    ASSERT_EQ(bills.size(), 4u);
    EXPECT_EQ(bills[1]["id"], 2);
    EXPECT_EQ(bills[1]["attachment"], "123_voucher.pdf");
    EXPECT_EQ(bills[1]["analysisStatus"], "Matched");
    EXPECT_EQ(bills[1]["analysisPortalInvoice"], "RE/2026/0057");
    EXPECT_EQ(bills[1]["sourcePage"], 4);
    EXPECT_EQ(bills[1]["notes"], "checked");
    EXPECT_EQ(bills[1]["entrySource"], "GST Pack");
    EXPECT_EQ(bills[1]["createdAt"], "2026-05-01T10:00:00Z");
    // The batch has moved on to the second import, which proves that the record was written again
    // and the fields above were carried over, not merely left untouched.
    EXPECT_EQ(bills[1]["sourceBatchId"], 2);
    // Five more numbers, again one for each line read.
    EXPECT_EQ(auditFile()["seq"]["purchaseBill"], 10);

    // The same file for May adds four bills to the four of April, 8 in all. The book month is part
    // of what makes a bill the same.
    imported("purchases", {"register.xlsx", auditFixture("purchase_register.xlsx"), "1", "2026-05"});
    EXPECT_EQ(records("purchaseBills").size(), 8u);
}

// An import ends with the matching, as every audit write does.
TEST_F(AuditImportAPI, ImportsAreReconciled) {
    // Bills go in before the portal's lines, so when the second import ends both lists are there
    // and the matching that it starts can pair them.
    imported("purchases", {"register.xlsx", auditFixture("purchase_register.xlsx"), "1", "2026-04"});
    imported("gstr2b", {"B2B_042026.xlsx", auditFixture("gstr2b_portal.xlsx"), "1", "2026-04"});
    auto bills = records("purchaseBills");
    auto lines = records("gstr2bEntries");
    ASSERT_EQ(bills.size(), 4u);
    ASSERT_EQ(lines.size(), 5u);  // the B2BA sheet's amendment last
    // The register writes the invoice as "re-2026-0042" and the portal as "RE/2026/0042". They are
    // paired all the same, so case and separators do not count.
    EXPECT_EQ(bills[0]["matchStatus"], "Matched");
    // The bill holds the id of the portal's line, and both sides have the status: one without the
    // other would leave the two lists in disagreement.
    EXPECT_EQ(bills[0]["matched2BId"], lines[0]["id"]);
    EXPECT_EQ(lines[0]["matchStatus"], "Matched");
    EXPECT_EQ(lines[3]["matchStatus"], "Not in Tally Purchase Register");  // no bill of Mehta Packaging
    // This is bill LH-77, which has no supplier GSTIN. The portal cannot list it, so it gets a
    // status of its own instead of counting as missing.
    EXPECT_EQ(bills[3]["matchStatus"], "No GST / Not Applicable");

    imported("tds-deductions", {"tds_deductions.csv", auditFixture("tds_deductions.csv"), "1", "2025-04"});
    // No challan has been imported in this test, so there is nothing the deduction could match.
    EXPECT_EQ(records("tdsDeductions")[0]["depositStatus"], "Unmatched");
}

TEST_F(AuditImportAPI, PlaceholderNumbersAreNoDuplicates) {
    // Two bills of one supplier and month without a number: neither is put
    // over the other, and a real number still finds its bill again.
    const std::string csv = "Supplier GSTIN,Invoice No,Taxable Value,IGST\n"
                            "27AABCR5678M1Z2,,1000,180\n27AABCR5678M1Z2,000,2000,360\n27AABCR5678M1Z2,R-7,500,90\n";
    // A blank invoice number and "000" both count as no number. The three lines have the same
    // supplier and month, so two of them would fall together if such values were compared.
    EXPECT_EQ(imported("purchases", {"register.csv", csv, "1", "2026-04"})["rows"], 3);
    auto bills = records("purchaseBills");
    ASSERT_EQ(bills.size(), 3u);
    EXPECT_EQ(bills[0]["taxableValue"], 1000);
    EXPECT_EQ(bills[1]["taxableValue"], 2000);
    imported("purchases", {"register.csv", csv, "1", "2026-04"});
    // The second run finds R-7 again and updates it, but adds the two lines without a number once
    // more: 3 + 2 = 5.
    EXPECT_EQ(records("purchaseBills").size(), 5u);
}

// Manual bills are stamped with the time of their creation and of their last change, and they
// carry fields filled in by hand. The test imports one file twice and checks which of these an
// import may touch.
TEST_F(AuditImportAPI, ManualBillRegisterFromCSV) {
    Json reply = imported("manual-purchases", {"manual_bills.csv", auditFixture("manual_bills.csv"), "1", "2026-04"});
    EXPECT_EQ(reply, *json::parse(R"({"month":"2026-04","note":"CSV import","ok":true,"rows":3})"));
    auto bills = records("manualBills");
    ASSERT_EQ(bills.size(), 3u);
    EXPECT_EQ(bills[0]["vendorGSTIN"], "27AABCR5678M1Z2");  // the byte order mark is no part of it
    EXPECT_EQ(bills[0]["receivedDate"], "2026-04-07");
    EXPECT_EQ(bills[0]["receivedBy"], "Meena");
    EXPECT_EQ(bills[0]["createdAt"], stamp);
    EXPECT_EQ(bills[0]["updatedAt"], stamp);
    // The second row has the same supplier as the first but another invoice number, so it is a
    // bill of its own.
    EXPECT_EQ(bills[1]["vendorGSTIN"], "27AABCR5678M1Z2");
    EXPECT_EQ(bills[1]["invoiceNo"], "re-2026-0057");
    EXPECT_EQ(bills[1]["totalValue"], 5900.2);
    EXPECT_EQ(bills[2]["invoiceNo"], "KS-00123");  // the row without a GSTIN is passed over
    // Three numbers for three bills: a row passed over for its missing GSTIN draws none here. Flat
    // TDS files differ in this, as a passed-over row there does use up a number.
    EXPECT_EQ(auditFile()["seq"]["manualBill"], 3);

    seed([](AuditManager& a) {
        a.data.manualBills[0].attachment = "55_bill.pdf";
        a.data.manualBills[0].notes = "original with accounts";
    });
    // Moves the clock forward an hour before the same file is imported again. Without that, a
    // creation time wrongly renewed would equal the first one and go unnoticed.
    setClockForTest(testing::kAuditNow + std::chrono::hours(1));
    imported("manual-purchases", {"manual_bills.csv", auditFixture("manual_bills.csv"), "1", "2026-04"});
    bills = records("manualBills");
    ASSERT_EQ(bills.size(), 3u);
    EXPECT_EQ(bills[0]["attachment"], "55_bill.pdf");
    EXPECT_EQ(bills[0]["notes"], "original with accounts");
    // Creation stays at the first import's time, and the next check wants the time of change to be
    // an hour later.
    EXPECT_EQ(bills[0]["createdAt"], stamp);
    EXPECT_EQ(bills[0]["updatedAt"], formatISO(testing::kAuditNow + std::chrono::hours(1)));
}

// Takes the one-table forms of deductions and deposits and a challan as PDF. Each is followed by a
// repeat or a second source, to show which records are found again and what they keep.
TEST_F(AuditImportAPI, FlatTDSFiles) {
    Json reply = imported("tds-deductions", {"tds_deductions.csv", auditFixture("tds_deductions.csv"), "1", "2025-04"});
    EXPECT_EQ(reply["rows"], 3);
    auto deductions = records("tdsDeductions");
    ASSERT_EQ(deductions.size(), 3u);
    EXPECT_EQ(deductions[0]["pan"], "AABCR5678M");
    EXPECT_EQ(deductions[0]["billDate"], "2025-04-08");
    EXPECT_EQ(deductions[0]["voucherNo"], "JV-11");
    EXPECT_EQ(deductions[1]["tdsAmount"], 600);  // from the base and the rate
    // A row without deductee and PAN draws its number and is passed over.
    EXPECT_EQ(deductions[2]["id"], 4);
    // The row of Verma Properties has no PAN and no tax amount and is still taken: one of deductee
    // and PAN is enough, and an amount that is not there is stored as 0.
    EXPECT_EQ(deductions[2]["deducteeName"], "Verma Properties");
    EXPECT_EQ(deductions[2]["tdsAmount"], 0);
    EXPECT_EQ(deductions[2]["month"], "2025-04");
    EXPECT_EQ(deductions[2]["section"], "194I");

    // A note typed in by a user. The CSV has no say over it, so it must still be there after the
    // next import.
    seed([](AuditManager& a) { a.data.tdsDeductions[0].notes = "Paid late"; });
    imported("tds-deductions", {"tds_deductions.csv", auditFixture("tds_deductions.csv"), "1", "2025-04"});
    deductions = records("tdsDeductions");
    ASSERT_EQ(deductions.size(), 3u);
    EXPECT_EQ(deductions[0]["notes"], "Paid late");

    reply = imported("tds-deposits", {"tds_deposits.csv", auditFixture("tds_deposits.csv"), "1", "2025-05"});
    EXPECT_EQ(reply["rows"], 2);
    auto deposits = records("tdsDeposits");
    ASSERT_EQ(deposits.size(), 2u);
    // Challan numbers and BSR codes are texts. Read as numbers, "00123" and "0510308" would lose
    // their leading zeros and no longer agree with the printed receipt.
    EXPECT_EQ(deposits[0]["challanNo"], "00123");
    EXPECT_EQ(deposits[0]["bsrCode"], "0510308");
    EXPECT_EQ(deposits[0]["depositDate"], "2025-05-07");
    EXPECT_EQ(deposits[0]["amount"], 1100);
    EXPECT_EQ(deposits[0]["receiptNo"], "RCPT-1");
    EXPECT_EQ(deposits[1]["amount"], 6000);  // no TDS column value: the base

    reply = imported("tds-deposits", {"challan.pdf", auditFixture("tds_challan.pdf"), "1", "2025-05"});
    EXPECT_EQ(reply["note"], "TDS challan PDF parsed; verify section and month");
    EXPECT_EQ(reply["rows"], 1);
    deposits = records("tdsDeposits");
    // The PDF's challan joins the two from the CSV, since its number differs from theirs.
    ASSERT_EQ(deposits.size(), 3u);
    EXPECT_EQ(deposits[2]["section"], "194C");
    EXPECT_EQ(deposits[2]["challanNo"], "25050700012345SBIN");
    EXPECT_EQ(deposits[2]["receiptNo"], "25050700012345SBIN");
    EXPECT_EQ(deposits[2]["depositDate"], "2025-05-07");
    EXPECT_EQ(deposits[2]["amount"], 25000);
    // Attached by hand after the import. The same PDF read again must find this deposit by its
    // contents and leave the receipt with it.
    seed([](AuditManager& a) { a.data.tdsDeposits[2].receiptAttachment = "77_receipt.pdf"; });
    imported("tds-deposits", {"challan.pdf", auditFixture("tds_challan.pdf"), "1", "2025-05"});
    deposits = records("tdsDeposits");
    ASSERT_EQ(deposits.size(), 3u);
    EXPECT_EQ(deposits[2]["receiptAttachment"], "77_receipt.pdf");
}

// A workbook whose tables stand below one another under titles and on several sheets. Section and
// month of a row come from the nearest title above it or from the sheet, so the rows have to be
// read in order.
TEST_F(AuditImportAPI, SectionedTDSWorkbook) {
    Json reply = imported("tds-deductions", {"TDS register.xlsx", auditFixture("tds_workbook.xlsx"), "1", ""});
    // The month of the batch is empty because the file covers several; every deduction has its
    // own. The seven rows come from two different sheets.
    EXPECT_EQ(reply, *json::parse(R"({"month":"","note":"Multi-sheet TDS workbook","ok":true,"rows":7})"));
    struct Want {
        const char* name;
        const char* month;
        const char* section;
        // The rate is in percent, whichever way the sheet writes it. For Mehta Packaging a cell of
        // 0.02 is expected as 2.
        double rate, tds;
        const char* sheet;
    } want[] = {
        // Before any title: the sheet's month; the section from its column.
        {"Ravi Enterprises", "2025-04", "194C", 1, 500, "TDS APR 2025"},
        {"Gupta Transport", "2025-04", "194C", 2, 600, "TDS APR 2025"},
        // Under "DETAILS OF TDS U/S 194C FOR MAY 2025": 0.02 is 2 %, 1 is 1 %.
        {"Mehta Packaging", "2025-05", "194C", 2, 2000, "TDS APR 2025"},
        {"Ravi Enterprises", "2025-05", "194C", 1, 400, "TDS APR 2025"},
        {"Kumar Steels", "2025-05", "194C", 2, 500, "TDS APR 2025"},
        // A title without a month keeps the last one.
        {"Verma Properties", "2025-05", "194I", 10, 6000, "TDS APR 2025"},
        {"Anil Sharma", "2025-06", "192", 5, 4500, "TDS JUN 2025"},
    };
    auto deductions = records("tdsDeductions");
    // Fatal, because the loop reads deductions[i] for every expected row. The order counts too:
    // sheet by sheet, and from top to bottom within a sheet.
    ASSERT_EQ(deductions.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const Json& d = deductions[i];
        EXPECT_EQ(d["deducteeName"], want[i].name) << i;
        EXPECT_EQ(d["month"], want[i].month) << i;
        EXPECT_EQ(d["section"], want[i].section) << i;
        EXPECT_EQ(d["rate"], want[i].rate) << i;
        EXPECT_EQ(d["tdsAmount"], want[i].tds) << i;
        // The name of the source sheet goes into the notes, which lets a reader of the record
        // trace it back to the workbook.
        EXPECT_EQ(d["notes"], std::string("Imported from ") + want[i].sheet) << i;
        EXPECT_EQ(d["sourceBatchId"], 1) << i;
    }
    EXPECT_EQ(deductions[1]["pan"], "ABCPG1234K");
    EXPECT_EQ(deductions[0]["billDate"], "2025-04-08");

    // Again: the same records, numbers drawn for every row taken.
    imported("tds-deductions", {"TDS register.xlsx", auditFixture("tds_workbook.xlsx"), "1", "2025-09"});
    // September was sent as the month this time, yet the rows are found again under their own
    // months and none is added. The month chosen in the form gives way to the titles and the
    // sheet.
    EXPECT_EQ(records("tdsDeductions").size(), 7u);
    EXPECT_EQ(auditFile()["seq"]["tdsDeduction"], 14);
}

// A bill number in the file makes a record "Mapped", and one without waits for a user. The second
// half makes that mapping by hand and reads the same file again, which must not undo it.
TEST_F(AuditImportAPI, Form26ASKeepsMappingsMadeByHand) {
    Json reply = imported("tds-receivables", {"tds_26as.csv", auditFixture("tds_26as.csv"), "1", ""});
    EXPECT_EQ(reply["rows"], 2);
    EXPECT_EQ(reply["month"], "");
    auto rs = records("tdsReceivables");
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0]["tan"], "MUMA12345B");
    EXPECT_EQ(rs[0]["transactionDate"], "2025-05-15");
    EXPECT_EQ(rs[0]["baseAmount"], 200000);
    EXPECT_EQ(rs[0]["relatedBillNo"], "INV/2025/101");
    EXPECT_EQ(rs[0]["mappingStatus"], "Mapped");
    // The Indian financial year runs from April to March, so 15 May 2025 lies in 2025-26 and in
    // its first quarter.
    EXPECT_EQ(rs[0]["financialYear"], "2025-26");
    EXPECT_EQ(rs[0]["quarter"], "Q1");
    EXPECT_EQ(rs[0]["source"], "26AS / TDS Data");
    EXPECT_EQ(rs[1]["mappingStatus"], "Bill Mapping Pending");

    // The pending one mapped to its bill by hand, then the same file again.
    Json mapped = rs[1];
    // `mapped` is a copy of the stored record with its id, so posting it changes that record
    // instead of adding another.
    mapped["relatedBillNo"] = "INV/2025/140";
    mapped["relatedBillDate"] = "2025-05-20";
    ok("tds-receivables", mapped.dump());
    imported("tds-receivables", {"tds_26as.csv", auditFixture("tds_26as.csv"), "1", ""});
    rs = records("tdsReceivables");
    ASSERT_EQ(rs.size(), 2u);
    // The file still has no bill for this line. Its blank must not replace what the user entered,
    // and the status follows the number that was kept.
    EXPECT_EQ(rs[1]["relatedBillNo"], "INV/2025/140");
    EXPECT_EQ(rs[1]["relatedBillDate"], "2025-05-20");
    EXPECT_EQ(rs[1]["mappingStatus"], "Mapped");
    // Now of the second batch: the import did write this record and kept the mapping while doing
    // so.
    EXPECT_EQ(rs[1]["sourceBatchId"], 2);
}

// Goes through the stages of a bank line: stored as pending, verified by hand, then met again by
// the same statement, by another file of the same month and by a statement of another account.
TEST_F(AuditImportAPI, BankStatementsKeepTheVerificationWork) {
    // The unit is sent empty. A statement belongs to a bank account, and for this kind the account
    // and the month are what the import asks for.
    Json reply = imported("bank", {"statement.xlsx", auditFixture("bank_statement.xlsx"), "", "2024-04", "1"});
    EXPECT_EQ(reply["rows"], 5);
    auto lines = records("bankTransactions");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0]["bankAccountId"], 1);
    EXPECT_EQ(lines[0]["txnDate"], "2024-04-01");
    EXPECT_EQ(lines[0]["description"], "OPENING BALANCE");
    EXPECT_EQ(lines[0]["balance"], 157800.5);
    // All the cells of the row joined with " | ", the empty ones included, so a value's place
    // still tells its column. Debit, credit and reference are blank in this line, hence the three
    // gaps.
    EXPECT_EQ(lines[0]["rawLine"], "01 Apr 2024 | 01 Apr 2024 | OPENING BALANCE |  |  |  | 157800.5");
    EXPECT_EQ(lines[3]["valueDate"], "2024-04-13");
    EXPECT_EQ(lines[3]["reference"], "004512");
    EXPECT_EQ(lines[3]["debit"], 8450.75);
    EXPECT_EQ(lines[3]["verificationStatus"], "Pending");
    EXPECT_EQ(auditFile()["imports"][0]["accountId"], 1);

    // Copies the stored line, fills in what a verifier would, and posts it back under its own id.
    Json verified = lines[3];
    verified["partyName"] = "Kumar Traders";
    verified["ledgerName"] = "Sundry Creditors";
    verified["voucherNo"] = "PV-88";
    verified["verificationStatus"] = "Verified";
    verified["issue"] = "none";
    verified["remarks"] = "cheque cleared";
    ok("bank-transactions", verified.dump());
    imported("bank", {"statement.xlsx", auditFixture("bank_statement.xlsx"), "", "2024-04", "1"});
    lines = records("bankTransactions");
    ASSERT_EQ(lines.size(), 5u);
    // Compared with the values that were posted, "Pending" having been replaced: a repeated import
    // may renew what the bank printed but not the user's work on it.
    for (const char* key : {"partyName", "ledgerName", "voucherNo", "verificationStatus", "issue", "remarks"})
        EXPECT_EQ(lines[3][key], verified[key]) << key;
    EXPECT_EQ(lines[3]["sourceBatchId"], 2);

    // Two lines of one date and the same amounts, told apart by reference.
    reply = imported("bank", {"bank.csv", auditFixture("bank.csv"), "", "2024-04", "1"});
    EXPECT_EQ(reply["rows"], 4);
    lines = records("bankTransactions");
    // Five lines from before and four new ones. This file describes the month in its own words, so
    // none of its lines is taken for one of the workbook's.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[6]["reference"], "004512");
    EXPECT_EQ(lines[7]["reference"], "004513");
    EXPECT_EQ(lines[8]["description"], "BANK CHARGES");
    EXPECT_EQ(lines[8]["debit"], 59);
    imported("bank", {"bank.csv", auditFixture("bank.csv"), "", "2024-04", "1"});
    // Every line has found itself again, also the two that differ by nothing but their reference.
    EXPECT_EQ(records("bankTransactions").size(), 9u);

    // The PDF of another account: its lines are no duplicates of these.
    reply = imported("bank", {"statement.pdf", auditFixture("bank_statement.pdf"), "", "2024-04", "2"});
    EXPECT_EQ(reply["note"], "Text PDF parsed; verify rows before finalizing");
    EXPECT_EQ(reply["rows"], 6);  // the period line is no transaction
    lines = records("bankTransactions");
    // 9 + 6 = 15: the account is part of what makes a line the same, so a transaction known from
    // account 1 is stored again for account 2.
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[9]["description"], "OPENING BALANCE");
    EXPECT_EQ(lines[10]["bankAccountId"], 2);
    EXPECT_EQ(lines[10]["description"], "NEFT-ACME LTD");
    EXPECT_EQ(lines[10]["txnDate"], "2024-04-05");
    EXPECT_EQ(lines[10]["debit"], 12500);
    EXPECT_EQ(lines[10]["balance"], 145300.5);
    // For a PDF the raw line consists of the six columns made from the page's text, with the
    // amounts as printed. The number stored beside it is the parsed one, 12500.
    EXPECT_EQ(lines[10]["rawLine"], "05/04/2024 | NEFT-ACME LTD |  | 12,500.00 |  | 1,45,300.50");
}

// Amounts to the paisa, texts exactly.
void expectRecord(const Json& got, const std::vector<std::pair<std::string, Json>>& want, const std::string& what) {
    // Checks just the fields a case lists, so an expectation can be as short as one field.
    for (const auto& [key, value] : want) {
        if (value.is_number()) {
            // Needed before get<double>(): a field that is missing or holds text fails here with
            // its name. The return is from this helper alone, so the caller goes on to its next
            // record.
            ASSERT_TRUE(got[key].is_number()) << what << " " << key << ": " << got[key];
            // Both sides are turned into whole paise, so 14000.10 is compared as 1400010. Sums of
            // decimal fractions are seldom exact in a double, and a plain comparison could fail on
            // a difference in the last bit.
            EXPECT_EQ(std::llround(got[key].get<double>() * 100), std::llround(value.get<double>() * 100))
                << what << " " << key;
        } else {
            EXPECT_EQ(got[key], value) << what << " " << key;
        }
    }
}

// Files as the portal, an accounting package and banks write them, each
// made in LibreOffice.
TEST_F(AuditImportAPI, LayoutsAsOfficesReceiveThem) {
    using Fields = std::vector<std::pair<std::string, Json>>;
    struct Case {
        const char* kind;
        Upload upload;
        const char* list;
        // The expected lines in the file's order. The number of them is checked against both the
        // reply's count and the growth of the list, so a title or a total read as a line fails the
        // case.
        std::vector<Fields> records;
    } cases[] = {
        {"gstr2b", {"B2B_042025.xlsx", auditFixture("gstr2b_cess.xlsx"), "1", "2025-04"}, "gstr2bEntries",
         {{{"vendorGSTIN", "27AABCT1111A1Z1"}, {"vendorName", "TOBACCO AGENCIES"}, {"invoiceNo", "TA/25-26/101"},
           {"invoiceDate", "2025-04-05"}, {"taxableValue", 100000.25}, {"igst", 0}, {"cgst", 14000.10},
           {"sgst", 14000.10}, {"cess", 22000.05}, {"totalValue", 150000.50}},
          {{"invoiceNo", "AD-778"}, {"invoiceDate", "2025-04-12"}, {"taxableValue", 1200}, {"igst", 336},
           {"cgst", 0}, {"sgst", 0}, {"cess", 470.34}, {"totalValue", 2006.34}}}},
        {"purchases", {"Purchase Register.xlsx", auditFixture("tally_purchase_register.xlsx"), "1", "2025-04"},
         "purchaseBills",
         {{{"vendorName", "Ravi Enterprises"}, {"vendorGSTIN", "27AABCR5678M1Z2"}, {"invoiceNo", "RE/101"},
           {"invoiceDate", "2025-04-03"}, {"taxableValue", 10000}, {"cgst", 900}, {"sgst", 900},
           {"totalValue", 11800}},
          {{"vendorName", "Kumar Steels Pvt Ltd"}, {"vendorGSTIN", "29AAFCK9012P1Z8"}, {"invoiceNo", "KS-0099"},
           {"invoiceDate", "2025-04-09"}, {"taxableValue", 20000.55}, {"igst", 3600.10}, {"totalValue", 23600.65}}}},
        {"bank", {"statement.csv", auditFixture("bank_hdfc.csv"), "", "2025-04", "1"}, "bankTransactions",
         {{{"txnDate", "2025-04-01"}, {"valueDate", "2025-04-01"}, {"description", "NEFT-ACME LTD"},
           {"reference", "N091250012345"}, {"debit", 12500.50}, {"credit", 0}, {"balance", 145300.25}},
          {{"txnDate", "2025-04-02"}, {"debit", 0}, {"credit", 2000.05}, {"balance", 147300.30}},
          {{"txnDate", "2025-04-05"}, {"reference", "000451"}, {"debit", 8450.75}, {"credit", 0},
           {"balance", 138849.55}}}},
        {"bank", {"statement.xlsx", auditFixture("bank_day_month_name.xlsx"), "", "2025-05", "1"}, "bankTransactions",
         {{{"txnDate", "2025-05-01"}, {"description", "Opening Balance"}, {"debit", 0}, {"credit", 0},
           {"balance", 50000}},
          {{"txnDate", "2025-05-02"}, {"valueDate", "2025-05-02"}, {"reference", "IMPS5123"}, {"debit", 15000.40},
           {"credit", 0}, {"balance", 34999.60}},
          {{"txnDate", "2025-05-15"}, {"debit", 0}, {"credit", 2360}, {"balance", 37359.60}}}},
        {"tds-deductions", {"tds.xlsx", auditFixture("tds_194j.xlsx"), "1", ""}, "tdsDeductions",
         {{{"month", "2025-05"}, {"section", "194J"}, {"deducteeName", "Dr. Anil Mehta"}, {"pan", "ABCPM1234K"},
           {"billNo", "PF/12"}, {"billDate", "2025-05-06"}, {"baseAmount", 50000}, {"rate", 10},
           {"tdsAmount", 5000}},
          {{"section", "194J"}, {"pan", "AAAFL5678Q"}, {"baseAmount", 12345.67}, {"tdsAmount", 1234.57}}}},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.kind) + " " + c.upload.fileName;
        // The two bank cases add to the same list. Counting before the import lets the loop below
        // look at the new records alone.
        const std::size_t before = records(c.list).size();
        Json reply = imported(c.kind, c.upload);
        EXPECT_EQ(reply["rows"], c.records.size()) << what;
        auto got = records(c.list);
        ASSERT_EQ(got.size(), before + c.records.size()) << what;
        for (std::size_t i = 0; i < c.records.size(); ++i)
            expectRecord(got[before + i], c.records[i], what + " record " + std::to_string(i));
    }

    // The 194J deductions meet a 194J challan of their month.
    imported("tds-deposits", {"challans.csv", "Section,Challan No,Date of Deposit,TDS Amount\n194J,00077,07/06/2025,6234.57\n",
                              "1", "2025-05"});
    // The deductions of 5000 and 1234.57 add up to 6234.57, the amount of the one challan. Neither
    // equals it alone, so both can be matched only when the section and the month are taken
    // together.
    for (const Json& d : records("tdsDeductions")) EXPECT_EQ(d["depositStatus"], "Matched") << d;
}

TEST_F(AuditImportAPI, ABankLineWithoutAnAmountIsARowError) {
    const char* header = "Date,Narration,Withdrawal Amt.,Deposit Amt.,Closing Balance\n";
    // Long enough to be read in parts; `bad` lines (counted from 0) have no
    // readable amount.
    auto longStatement = [&](std::set<int> bad) {
        // Line i of the statement is row i + 2 of the file, because the header is row 1. A bad
        // line at 12000 must thus be reported as row 12002, and the last one, 19999, as row 20001.
        std::string csv = header;
        for (int i = 0; i < 20000; ++i)
            csv += "01/04/25,LINE " + std::to_string(i) + "," + (bad.contains(i) ? "abc" : "10.00") + ",,100\n";
        return csv;
    };
    struct Case {
        const char* what;
        std::string csv;
        // In the first case the withdrawal "Rs 5" can be read and the deposit "abc" cannot; the
        // line is refused all the same. In the long statement the bad lines are 12000, 17000 and
        // 19999, and the first of them is the one to be named.
        const char* error;  // "" when the import succeeds
    } cases[] = {
        {"unreadable amounts", std::string(header) + "01/04/25,FEE,12.50,,100\n02/04/25,NEFT,Rs 5,abc,95\n",
         "Row 3: the Deposit Amt. cell \"abc\" holds no amount; correct it or leave it empty, and import again"},
        {"nothing at all", std::string(header) + "01/04/25,FEE,,,\n",
         "Row 2: no withdrawal or deposit amount on this line; fill it in or delete the line, and import again"},
        {"amount columns the header does not know", "Txn Date,Description,Value\n01/04/2025,FEE,12.50\n",
         "Row 2: no withdrawal or deposit amount on this line; fill it in or delete the line, and import again"},
        // The row named is the line a user counts, empty lines and all.
        {"an empty line above", std::string(header) + "\n01/04/25,FEE,,,\n",
         "Row 3: no withdrawal or deposit amount on this line; fill it in or delete the line, and import again"},
        {"a date that is none", std::string(header) + "32/04/25,FEE,1.00,,\n",
         "Row 2: \"32/04/25\" under \"Date\" is not a date; write it as 15/04/2025 or 15-Apr-2025, and import again"},
        {"a balance line and a zero", std::string(header) + "01/04/25,Opening Balance,,,100\n01/04/25,REVERSAL,0.00,,100\n",
         ""},
        // The first in the file, whichever part of it is read first.
        {"a long statement", longStatement({17000, 12000, 19999}),
         "Row 12002: the Withdrawal Amt. cell \"abc\" holds no amount; correct it or leave it empty, and import again"},
        {"a long statement, its last line", longStatement({19999}),
         "Row 20001: the Withdrawal Amt. cell \"abc\" holds no amount; correct it or leave it empty, and import again"},
    };
    for (const auto& c : cases) {
        // Taken anew for each case, since the ones that succeed add their lines to the store.
        const std::string before = auditBytes();
        Reply r = upload("bank", {"statement.csv", c.csv, "", "2025-04", "1"});
        // An empty text marks success. The two lines of that case show what is allowed: a balance
        // without an amount, and an amount written as 0.00, which is not the same as an empty
        // cell.
        if (*c.error) {
            EXPECT_EQ(r.status, 400) << c.what;
            EXPECT_EQ(r.json()["error"], c.error) << c.what;
            EXPECT_EQ(auditBytes(), before) << c.what;
        } else {
            EXPECT_EQ(r.status, 200) << c.what << ": " << r.body;
        }
    }
    // A workbook leaves its empty lines out; the row named is still the
    // sheet's, as it is the CSV's line.
    for (const char* file : {"bank_mistyped.csv", "bank_mistyped.xlsx"}) {
        const std::string before = auditBytes();
        Reply r = upload("bank", {file, auditFixture(std::string("layouts/") + file), "", "2025-04", "1"});
        EXPECT_EQ(r.status, 400) << file;
        // The cell has two letters O where zeros belong. It is quoted as it stands, which lets the
        // user find the slip, and it is not read as some other number.
        EXPECT_EQ(error(r), "Row 7: the Amount cell \"12,4OO.50\" holds no amount; correct it or leave it empty, and "
                            "import again")
            << file;
        EXPECT_EQ(auditBytes(), before) << file;
    }

    // Taken whole, the lines are stored in the file's order.
    Json reply = imported("bank", {"long.csv", longStatement({}), "", "2025-05", "1"});
    // The batch goes under May although the lines are dated in April: the chosen month is the one
    // stored. That also sets these lines apart from those the cases above left in the same
    // account.
    EXPECT_EQ(reply["rows"], 20000);
    std::vector<std::string> lines;
    const Json stored = auditFile();
    // Reads from one copy of the store file, as asking for it again for each of the 20000 lines
    // would parse the whole file every time.
    for (const Json& t : stored["bankTransactions"])
        if (t["month"] == "2025-05") lines.push_back(t["description"]);
    ASSERT_EQ(lines.size(), 20000u);
    // Samples from the start, the middle and the end, with neighbours such as 4999 and 5000, to
    // catch parts put together in the wrong order or a line lost between two parts.
    for (int i : {0, 1, 4999, 5000, 9999, 10000, 19999}) EXPECT_EQ(lines[static_cast<std::size_t>(i)], "LINE " + std::to_string(i));

    // Lines of it again in small letters, one of them twice, long enough to
    // be keyed in parts: each is found, in whichever part of the file or of
    // the store it lies.
    std::string again = header;
    // Two lines from elsewhere in the statement are put in front, so the order of this file
    // differs from that of the store.
    for (int i : {3, 12000}) again += "01/04/25,line " + std::to_string(i) + ",10.00,,100\n";
    for (int i = 8000; i < 20000; ++i) again += "01/04/25,line " + std::to_string(i) + ",10.00,,100\n";
    reply = imported("bank", {"again.csv", again, "", "2025-05", "1"});
    EXPECT_EQ(reply["rows"], 12002);
    const Json after = auditFile();
    std::size_t count = 0;
    // The comparison counts as 1 or 0, so this adds up the lines of May.
    for (const Json& t : after["bankTransactions"]) count += t["month"] == "2025-05";
    // Still 20000: small letters make no new line, and the one that came twice was put over the
    // same record both times.
    EXPECT_EQ(count, 20000u);
}

// Without a chosen month the name of the file decides, even against the line's own date: the
// statement's one line is of April 2024 while the second file goes under March 2025. The rest of
// the test looks at the name under which the copy is kept.
TEST_F(AuditImportAPI, MonthFromTheFileNameAndTheKeptName) {
    const std::string csv = "Txn Date,Description,Debit\n01/04/2024,Fee,10.00\n";
    struct Case {
        const char* name;
        const char* month;
    } cases[] = {
        {"Bank Statement APR 24.csv", "2024-04"},
        {"stmt_15-3-2025.csv", "2025-03"},
        {"C:\\Users\\Office\\Downloads\\stmt 2025-05-01 to 31-05-2025.csv", "2025-05"},
    };
    for (const auto& c : cases) {
        // Month and unit are both left empty, so a month in the reply can come from nowhere but
        // the file.
        Json reply = imported("bank", {c.name, csv, "", "", "1"});
        EXPECT_EQ(reply["month"], c.month) << c.name;
    }
    // Some browsers send the path along with the name. Only what follows the last backslash is
    // stored, and imports[0] is this upload because the newest batch stands first.
    EXPECT_EQ(auditFile()["imports"][0]["fileName"], "stmt 2025-05-01 to 31-05-2025.csv");

    // A colon may not stand in a file name on every system. The record keeps the name as it was
    // sent, and the copy on disk gets an underscore in its place.
    imported("bank", {"inv:2024.csv", csv, "", "2024-04", "1"});
    const Json b = auditFile()["imports"][0];
    EXPECT_EQ(b["fileName"], "inv:2024.csv");
    const std::string stored = b["storedFile"];
    EXPECT_TRUE(std::regex_match(stored, std::regex("[0-9]+_inv_2024\\.csv"))) << stored;
    // The changed name still leads to the right bytes, so the kept copy can be found from the
    // batch record.
    EXPECT_EQ(testing::readFile(folder() + "/" + stored), csv);
}

}  // namespace
}  // namespace qmk

namespace qmk {
namespace {

// The rows are read before the write lock and applied under it: a file read
// while another import of the same rows went in finds those rows when it is
// applied, and puts itself over them rather than adding them twice.
TEST(AuditImporters, DuplicatesAreLookedUpWhenTheRowsAreApplied) {
    // Works on an AuditManager directly, without a server, because the order of the steps is the
    // point: both files are prepared first and then applied one after the other.
    testing::TempDir dir;
    AuditManager audit(dir.path());
    const std::string csv =
        "Invoice Date,Party Name,Supplier GSTIN,Invoice No,Taxable Value,CGST,SGST,Total Amount\n"
        "2025-06-02,Sharma Traders,27AAAPL1234C1ZV,INV-1,1000,90,90,1180\n"
        "2025-06-03,Verma Steel,27AABCV5678D1ZX,INV-2,2000,180,180,2360\n";
    auto rows = parseImportFile("register.csv", csv, "purchases");
    ASSERT_TRUE(rows) << rows.error();
    // Both are prepared while the store is empty. Had the search for duplicates been done here,
    // each would have decided to add its two bills and the store would end with four.
    auto first = preparePurchases(rows->rows, 1, "2025-06");
    auto second = preparePurchases(rows->rows, 1, "2025-06");
    ASSERT_TRUE(first && second);
    // The prepared functions change the store's data, so the caller holds its mutex through both
    // calls.
    std::unique_lock lock(audit.mu);
    // Applied in the reverse order of preparing. The batch numbers, 2 and then 1, make it visible
    // whose values were written last.
    EXPECT_EQ((*second)(audit, 2), 2);
    EXPECT_EQ((*first)(audit, 1), 2);
    ASSERT_EQ(audit.data.purchaseBills.size(), 2u);
    // The one applied last has put itself over both bills, so what counts is the order of applying
    // and not that of preparing.
    for (const PurchaseBill& b : audit.data.purchaseBills) EXPECT_EQ(b.sourceBatchId, 1);
    EXPECT_EQ(audit.data.suppliers.size(), 2u);
}

}  // namespace
}  // namespace qmk

namespace qmk {
namespace {

using Fields = std::vector<std::pair<std::string, Json>>;

// Builds one expected line for expectRecord. An empty value date or reference is an expectation
// too: the field must be stored blank when the statement does not print it. The month is fixed
// because all the layouts are imported for April 2025.
Fields bankLine(const char* date, const char* value, const char* text, const char* ref, double debit, double credit,
                double balance) {
    return {{"txnDate", date}, {"valueDate", value}, {"description", text}, {"reference", ref},
            {"debit", debit},  {"credit", credit},   {"balance", balance},  {"month", "2025-04"}};
}

// Statements as five banks' net banking, a spreadsheet's PDF, the GST
// portal (workbook and JSON), an accounting package and an office's TDS
// sheet lay them out, with their titles, account lines, summaries, notes and
// totals: every line is stored to the paisa, nothing else is.
TEST_F(AuditImportAPI, StatementLayoutsAreReadLineByLine) {
    auto layout = [](const std::string& name) { return auditFixture("layouts/" + name); };
    // The balances carry on from line to line: 87500 + 25000 = 112500, and 112500 - 2000 = 110500.
    // An amount put on the wrong side would not fit them.
    const std::vector<Fields> sbi = {
        bankLine("2025-04-01", "2025-04-01", "TO TRANSFER-NEFT ACME LTD", "NEFT123", 12500, 0, 87500),
        bankLine("2025-04-05", "2025-04-05", "BY TRANSFER-RAVI ENTERPRISES", "UTR9981", 0, 25000, 112500),
        bankLine("2025-04-09", "2025-04-09", "ATM WDL MICR 400002", "", 2000, 0, 110500)};
    // "CREDIT CARD PAYMENT ONLINE" is a withdrawal and "CROMA" begins with CR; the columns of the
    // table say which side an amount is on, not the words.
    const std::vector<Fields> hdfc = {
        bankLine("2025-04-01", "2025-04-01", "POS 4587XXXX CROMA RETAIL", "0000509112", 3499, 0, 96501),
        bankLine("2025-04-03", "2025-04-03", "CREDIT CARD PAYMENT ONLINE", "0000509113", 10000, 0, 86501),
        bankLine("2025-04-07", "2025-04-07", "NEFT CR-KS TRADERS", "N097250012", 0, 45250.50, 131751.50)};
    const std::vector<Fields> icici = {
        bankLine("2025-04-02", "2025-04-02", "UPI/509212345678/PAYMENT/MEHTA PACK", "", 1250, 0, 48750),
        bankLine("2025-04-10", "2025-04-10", "CHQ DEP MICR CLG", "004512", 0, 15000, 63750),
        bankLine("2025-04-15", "2025-04-15", "BIL/ONL/ELECTRICITY", "", 2310.40, 0, 61439.60)};
    // This layout prints no value date, so the field must stay empty and not be filled from the
    // transaction date.
    const std::vector<Fields> axis = {
        bankLine("2025-04-04", "", "NEFT/AXIS/RAVI ENTERPRISES", "", 0, 18000, 68000),
        bankLine("2025-04-08", "", "CHQ PAID-VENDOR PAYMENT", "000123", 6000, 0, 62000),
        bankLine("2025-04-20", "", "GST PAYMENT CBDT", "", 1800, 0, 60200)};
    // The text of the last line holds two dates of its own, 01-01-2025 and 31-03-2025. The
    // transaction date must still be 28 April, from the date column.
    const std::vector<Fields> kotak = {
        bankLine("2025-04-01", "2025-04-01", "IMPS-509100112233-PATEL SUPPLIES", "509100112233", 4200, 0, 35800),
        bankLine("2025-04-11", "2025-04-11", "NEFT CR SBIN KS TRADERS", "SBIN525101", 0, 12000, 47800),
        bankLine("2025-04-28", "2025-04-28", "INT.PD:01-01-2025 TO 31-03-2025", "", 0, 125, 47925)};
    // One Amount column with its Dr/Cr, balances printed "Cr.", and the
    // opening and closing balances on undated lines of their own, which are
    // no transactions.
    const std::vector<Fields> pnb = {
        bankLine("2025-04-02", "", "NEFT-HDFC-RAVI ENTERPRISES", "", 0, 25000, 75000),
        bankLine("2025-04-09", "", "CHQ PAID 451234 KUMAR STEELS", "451234", 12499.50, 0, 62500.50),
        bankLine("2025-04-30", "", "SMS CHARGES", "", 17.70, 0, 62482.80)};
    // A withdrawal's text may hold "MICR", "CROMA" or "CREDIT CARD", and
    // every balance is printed "Cr": the balance's movement tells the side.
    const std::vector<Fields> pdf = {
        bankLine("2025-04-02", "", "ATM WDL MICR 400002", "", 2000, 0, 48000),
        bankLine("2025-04-04", "", "POS CROMA RETAIL", "", 3499, 0, 44501),
        bankLine("2025-04-06", "", "CREDIT CARD BILL PAY", "", 10000, 0, 34501),
        bankLine("2025-04-08", "", "NEFT CR RAVI ENTERPRISES", "", 0, 25000, 59501)};
    // groff's table and Writer's print of an HTML table: the opening
    // balance above the lines or as a dated line of its own, "CR" inside a
    // withdrawal's text.
    const std::vector<Fields> groff = {
        bankLine("2025-04-02", "", "ATM WDL MICR 400002", "", 2000, 0, 48000),
        bankLine("2025-04-04", "", "POS 4587XXXX CROMA RETAIL", "", 3499, 0, 44501),
        bankLine("2025-04-06", "", "CREDIT CARD PAYMENT HDFC", "", 10000, 0, 34501),
        bankLine("2025-04-08", "", "NEFT CR-RAVI ENTERPRISES", "", 0, 25000, 59501),
        bankLine("2025-04-10", "", "CHQ DEP MICR CLG 004512", "", 0, 1250.50, 60751.50),
        bankLine("2025-04-12", "", "SMS CHARGES", "", 17.70, 0, 60733.80)};
    // Here the opening balance is a dated line and is stored, with 0 on both sides. The next
    // balance follows from it: 100000 - 3499 = 96501. "CR DR" in the last line's text decides
    // nothing: the balance falls by 1180, so it is a debit.
    const std::vector<Fields> writer = {
        bankLine("2025-04-01", "", "OPENING BALANCE", "", 0, 0, 100000),
        bankLine("2025-04-03", "", "POS 4587XXXX CROMA RETAIL", "", 3499, 0, 96501),
        bankLine("2025-04-05", "", "CREDIT CARD PAYMENT ONLINE", "", 10000, 0, 86501),
        bankLine("2025-04-07", "", "NEFT CR-KS TRADERS MICR 400240002", "", 0, 45250.50, 131751.50),
        bankLine("2025-04-09", "", "UPI-MEHTA PACKAGING-CR DR", "", 1180, 0, 130571.50)};
    struct Case {
        const char* file;
        // A pointer, so that the CSV and the workbook of one statement are held to the very same
        // list.
        const std::vector<Fields>* lines;
    } cases[] = {
        {"bank_sbi.csv", &sbi},     {"bank_sbi.xlsx", &sbi},     {"bank_hdfc_summary.csv", &hdfc},
        {"bank_hdfc_summary.xlsx", &hdfc}, {"bank_icici.csv", &icici}, {"bank_icici.xlsx", &icici},
        {"bank_axis.csv", &axis},   {"bank_axis.xlsx", &axis},   {"bank_kotak.csv", &kotak},
        {"bank_kotak.xlsx", &kotak}, {"bank_pnb.csv", &pnb},     {"bank_pnb.xlsx", &pnb},
        {"statement.pdf", &pdf},    {"statement_groff.pdf", &groff}, {"statement_writer.pdf", &writer},
    };
    // Without a chosen month each line is of its own date's month.
    Json own = imported("bank", {"statement.csv", auditFixture("bank.csv"), "", "", "99"});
    // The first seven characters of a date such as "2024-04-01" are its month. The lines went into
    // account 99, which keeps them apart from the accounts counted up below.
    for (const Json& t : records("bankTransactions"))
        EXPECT_EQ(t["month"], std::string(t["txnDate"]).substr(0, 7)) << t;
    EXPECT_GT(own["rows"].get<int>(), 0);
    int account = 0;
    for (const auto& c : cases) {
        // Each file into an account of its own.
        ++account;
        // The account is the running number of the file. Without an account of its own, the
        // workbook of a statement would find the lines of its CSV and update them, and a line it
        // failed to read would go unnoticed.
        Json reply = imported("bank", {c.file, layout(c.file), "", "2025-04", std::to_string(account)});
        EXPECT_EQ(reply["rows"], static_cast<int>(c.lines->size())) << c.file;
        std::vector<Json> got;
        for (const Json& t : records("bankTransactions"))
            if (t["bankAccountId"] == account) got.push_back(t);
        // Equal sizes in both directions: a title, a summary or a total taken for a transaction
        // makes the list too long, a skipped line makes it too short.
        ASSERT_EQ(got.size(), c.lines->size()) << c.file;
        // The newest batch stands first, so this is the number of the import just made.
        const Json batch = auditFile()["imports"][0]["id"];
        for (std::size_t i = 0; i < got.size(); ++i) {
            const std::string what = std::string(c.file) + " line " + std::to_string(i + 1);
            expectRecord(got[i], (*c.lines)[i], what);
            // What the file does not carry is left for the verification.
            expectRecord(got[i], {{"partyName", ""}, {"ledgerName", ""}, {"voucherNo", ""},
                                  {"verificationStatus", "Pending"}, {"sourceBatchId", batch}},
                         what);
        }
    }

    // The portal's workbook: B2B with an invoice of two rates (one row a
    // rate), an amendment, a credit note; its ISD part named as not kept.
    Json reply = imported("gstr2b", {"GSTR2B.xlsx", layout("gstr2b_all_parts.xlsx"), "1", "2025-04"});
    EXPECT_EQ(reply["note"], "GSTR-2B workbook; not kept: ISD (add them by hand if they carry ITC)");
    // Builds one expected portal line. Cess is expected to be 0 in all of them and is therefore
    // not an argument.
    auto line = [](const char* gstin, const char* invoice, const char* date, double taxable, double igst, double cgst,
                   double sgst, double total) -> Fields {
        return {{"vendorGSTIN", gstin}, {"invoiceNo", invoice}, {"invoiceDate", date}, {"taxableValue", taxable},
                {"igst", igst},         {"cgst", cgst},         {"sgst", sgst},        {"cess", 0},
                {"totalValue", total}};
    };
    // The second line is the invoice with two rates, stored once with its sums: 15000 + 1025 +
    // 1025 = 17050. A credit note is stored with negative amounts, -1000 - 90 - 90 = -1180, so
    // that adding up the month takes it off.
    const std::vector<Fields> april = {
        line("27AABCR5678M1Z2", "RE/25/101", "2025-04-05", 10000, 0, 900, 900, 11800),
        line("27AAGCK4321L1Z9", "KS/0456", "2025-04-12", 15000, 0, 1025, 1025, 17050),
        line("29AAHCM1111Q1Z3", "MP-77", "2025-04-20", 5000, 900, 0, 0, 5900),
        line("29AAHCM1111Q1Z3", "MP-70A", "2025-03-28", 2000, 360, 0, 0, 2360),
        line("27AABCR5678M1Z2", "CN/25/004", "2025-04-18", -1000, 0, -90, -90, -1180),
    };
    // Selects by the return month and not by the invoice date: MP-70A is dated in March and
    // belongs to April's return.
    auto monthLines = [&](const char* month) {
        std::vector<Json> out;
        for (const Json& l : records("gstr2bEntries"))
            if (l["returnMonth"] == month) out.push_back(l);
        return out;
    };
    // A fatal check inside a lambda leaves the lambda alone, so later months are still tested
    // after one has failed.
    auto expectLines = [&](const char* month, const std::vector<Fields>& want, const std::string& what) {
        auto got = monthLines(month);
        ASSERT_EQ(got.size(), want.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i) expectRecord(got[i], want[i], what + " line " + std::to_string(i + 1));
    };
    expectLines("2025-04", april, "GSTR-2B workbook");

    // Its JSON download of May: the month from the file, a line a document
    // with its rates summed, the amendment replacing April's MP-77.
    reply = imported("gstr2b", {"returns_052025.json", layout("gstr2b_052025.json"), "1", ""});
    EXPECT_EQ(reply["month"], "2025-05");
    EXPECT_EQ(reply["note"], "GSTR-2B JSON for 2025-05; not kept: ISD, IMPG (add them by hand if they carry ITC)");
    expectLines("2025-05", {line("27AABCR5678M1Z2", "RE/25/140", "2025-05-10", 5500, 0, 462.5, 462.5, 6450),
                            line("29AAHCM1111Q1Z3", "MP-77", "2025-04-20", 5500, 990, 0, 0, 6490),
                            line("27AAGCK4321L1Z9", "KS-CN-9", "2025-05-15", -500, 0, -45, -45, -590)},
                "GSTR-2B JSON");
    std::vector<Fields> aprilNow = april;
    // Index 2 is MP-77, which the amendment has taken over to May. The other four lines of April
    // must come through the May import unchanged.
    aprilNow.erase(aprilNow.begin() + 2);
    expectLines("2025-04", aprilNow, "April after May's amendment");

    // A corrected April: the month holds what its latest file holds.
    const std::string corrected =
        "GSTIN of supplier,Trade/Legal name,Invoice number,Invoice Date,Invoice Value,Taxable Value,Integrated Tax,"
        "Central Tax,State/UT Tax\n"
        "27AABCR5678M1Z2,RAVI ENTERPRISES,RE/25/101,05-04-2025,11800,10000,0,900,900\n"
        "27AAGCK4321L1Z9,KS TRADERS,KS/0456,12-04-2025,17050,15000,0,1025,1025\n";
    // The file holds two invoices where the month had four lines. MP-70A and the credit note are
    // not in it and have to go, while the lines of May are not concerned.
    imported("gstr2b", {"B2B_April_corrected.csv", corrected, "1", "2025-04"});
    expectLines("2025-04", {april[0], april[1]}, "corrected April");

    // The template's bills of April, then the accounting package's columnar
    // register of the same bills: ledger-named tax columns, the supplier's
    // invoice date over the voucher's, "05-Apr-25" dates. Nothing right
    // changes, and the matches stand.
    const std::string templateBills =
        "Supplier GSTIN,Supplier Name,Invoice No,Invoice Date,Taxable Value,IGST,CGST,SGST,Invoice Value\n"
        "27AABCR5678M1Z2,RAVI ENTERPRISES,RE/25/101,05/04/2025,10000,0,900,900,11800\n"
        "27AAGCK4321L1Z9,KS TRADERS,KS/0456,12/04/2025,15000,0,1025,1025,17050\n";
    imported("purchases", {"template.csv", templateBills, "1", "2025-04"});
    auto bills = records("purchaseBills");
    ASSERT_EQ(bills.size(), 2u);
    // The corrected portal lines of April are already stored, so the bills find their partners at
    // the end of this import.
    EXPECT_EQ(bills[0]["matchStatus"], "Matched");
    EXPECT_EQ(bills[1]["matchStatus"], "Matched");
    // What the first bill must look like from here on. It is used again after each of the next
    // imports, the match status included, so a later file that damages the bill or its match is
    // caught.
    const Fields ravi = {{"invoiceNo", "RE/25/101"}, {"invoiceDate", "2025-04-05"}, {"taxableValue", 10000}, {"igst", 0},
                         {"cgst", 900}, {"sgst", 900}, {"totalValue", 11800}, {"matchStatus", "Matched"}};
    const Fields ks = {{"invoiceNo", "KS/0456"}, {"invoiceDate", "2025-04-12"}, {"taxableValue", 15000}, {"igst", 0},
                       {"cgst", 1025}, {"sgst", 1025}, {"totalValue", 17050}, {"matchStatus", "Matched"}};
    for (const char* file : {"register_columnar.xlsx", "register_columnar.csv"}) {
        imported("purchases", {file, layout(file), "1", "2025-04"});
        bills = records("purchaseBills");
        // The register has one more bill, MP-77, which the first of the two files adds. The second
        // file must find all three again.
        ASSERT_EQ(bills.size(), 3u) << file;
        expectRecord(bills[0], ravi, file);
        expectRecord(bills[1], ks, file);
        // The template had no voucher number, so the register may fill it in, even as the date and
        // the amounts stay as they were.
        expectRecord(bills[0], {{"voucherNo", "12"}}, file);
        expectRecord(bills[2], {{"invoiceNo", "MP-77"}, {"invoiceDate", "2025-04-20"}, {"taxableValue", 5000},
                                {"igst", 900}, {"totalValue", 5900}, {"voucherNo", "14"}},
                     file);
    }
    // A layout whose amounts the import cannot tell is refused by name, and
    // stored amounts stay.
    const std::string before = auditBytes();
    // The row names a bill that is stored with 10000 and twice 900, and carries zeros under
    // "Value" and "Tax". The refusal lists the columns it did find and the names it understands,
    // so the user can rename them.
    Reply r = upload("purchases", {"export.csv",
                                   "Date,Particulars,Supplier Invoice No.,GSTIN/UIN,Value,Tax\n"
                                   "06-Apr-25,RAVI ENTERPRISES,RE/25/101,27AABCR5678M1Z2,0,0\n",
                                   "1", "2025-04"});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error(r),
              "No amount column was recognised among the columns \"Date\", \"Particulars\", \"Supplier Invoice No.\", "
              "\"GSTIN/UIN\", \"Value\", \"Tax\". Name them Taxable Value, IGST, CGST, SGST and Invoice Value (or by "
              "ledger and rate, as \"Purchase @18%\" and \"Input CGST @9%\"), and import again");
    EXPECT_EQ(auditBytes(), before);
    // A row of the known layout whose amounts are all empty leaves them.
    imported("purchases", {"names.csv",
                           "Supplier GSTIN,Supplier Name,Invoice No,Invoice Date,Taxable Value,IGST,CGST,SGST\n"
                           "27AABCR5678M1Z2,Ravi Enterprises,RE/25/101,,,,,\n",
                           "1", "2025-04"});
    // The invoice date was empty in that file as well, and it is among the fields compared here:
    // blanks do not wipe out what is stored, and the match stays.
    expectRecord(records("purchaseBills")[0], ravi, "a row without amounts");

    // The office's TDS sheet: four tables under their titles, totals below
    // them, rates as fractions and 194Q's 0.1 %.
    reply = imported("tds-deductions", {"TDS April.xlsx", layout("tds_four_sections.xlsx"), "1", ""});
    // Builds one expected deduction. The month is fixed, since none was sent and all the rows have
    // to find April 2025 in the file.
    auto deduction = [](const char* name, const char* pan, const char* bill, const char* date, const char* section,
                        double base, double rate, double tds) -> Fields {
        return {{"deducteeName", name}, {"pan", pan},   {"billNo", bill},   {"billDate", date}, {"section", section},
                {"baseAmount", base},   {"rate", rate}, {"tdsAmount", tds}, {"month", "2025-04"}};
    };
    // Rates are in percent and agree with the amounts: 50000 at 2 is 1000, and 6000000 at 0.1 is
    // 6000. Taken for a fraction, 0.1 would become 10 percent and ask for 600000.
    const std::vector<Fields> deductions = {
        deduction("PATEL SUPPLIES", "AAAPP1234C", "PS/11", "2025-04-05", "194C", 50000, 2, 1000),
        deduction("OM TRANSPORT", "AABPO5678D", "OT/7", "2025-04-09", "194C", 20000, 1, 200),
        deduction("GUPTA ESTATES", "AAGPG4321E", "RENT-APR", "2025-04-01", "194I", 60000, 10, 6000),
        deduction("CA RAO AND CO", "AAFFR1111F", "INV-88", "2025-04-15", "194J", 30000, 10, 3000),
        deduction("STEEL MART LLP", "AAKFS2222G", "SM/501", "2025-04-25", "194Q", 6000000, 0.1, 6000),
    };
    auto got = records("tdsDeductions");
    // Five rows out of four tables. A total below a table that was read as a deduction would make
    // it more.
    ASSERT_EQ(got.size(), deductions.size());
    for (std::size_t i = 0; i < got.size(); ++i) expectRecord(got[i], deductions[i], "TDS " + std::to_string(i + 1));

    // A challan receipt printed to PDF: its section from "Nature of
    // Payment : 94C", never from the digits of its CIN.
    imported("tds-deposits", {"challan_281.pdf", layout("challan_281.pdf"), "1", "2025-05"});
    auto deposits = records("tdsDeposits");
    ASSERT_EQ(deposits.size(), 1u);
    // The number begins with the BSR code 0510308, followed by the date as 07052025 and then
    // 00123. It is kept whole as the challan number, and none of its digits may be taken for a
    // section.
    expectRecord(deposits[0], {{"section", "194C"}, {"challanNo", "05103080705202500123"}, {"bsrCode", "0510308"},
                               {"depositDate", "2025-05-07"}, {"amount", 1200}, {"month", "2025-05"}},
                 "challan");

    // Form 26AS from the income-tax portal: its text download, the same
    // saved as CSV, its PDF. Part I's transactions under their deductors;
    // the 15G/15H and TCS parts are not kept. Each form read again finds the
    // lines the others stored.
    auto credit = [](const char* name, const char* tan, const char* section, const char* date, const char* quarter,
                     double paid, double tds) -> Fields {
        return {{"deductorName", name}, {"tan", tan},        {"section", section},   {"transactionDate", date},
                {"baseAmount", paid},   {"tdsAmount", tds},  {"financialYear", "2025-26"}, {"quarter", quarter},
                {"mappingStatus", "Bill Mapping Pending"}};
    };
    // The quarters count from April: 30 June is still in Q1 and 10 September is in Q2. The first
    // deductor has two lines and its name and TAN stand above them in the form, so both must be
    // handed down to each line.
    const std::vector<Fields> credits = {
        credit("RAVI ENTERPRISES PVT LTD", "MUMR12345C", "194C", "2025-04-15", "Q1", 50000, 1000),
        credit("RAVI ENTERPRISES PVT LTD", "MUMR12345C", "194C", "2025-05-20", "Q1", 12345.67, 246.91),
        credit("KS TRADERS", "PNEK54321D", "194J", "2025-06-30", "Q1", 30000, 3000),
        credit("KS TRADERS", "PNEK54321D", "194H", "2025-09-10", "Q2", 8000, 160),
    };
    // 0 means that no batch is known yet. The first file sets it from what was stored, as its
    // number depends on how many imports came before.
    int batch = 0;
    for (const char* file : {"form26as.txt", "form26as.csv", "form26as.pdf"}) {
        reply = imported("tds-receivables", {file, layout(file), "1"});
        EXPECT_EQ(reply["rows"], 4) << file;
        auto stored = records("tdsReceivables");
        // Four after every file: the second and the third form find the lines of the first and do
        // not add their own.
        ASSERT_EQ(stored.size(), credits.size()) << file;
        if (batch == 0) batch = stored[0]["sourceBatchId"];
        for (std::size_t i = 0; i < stored.size(); ++i) {
            expectRecord(stored[i], credits[i], std::string(file) + " line " + std::to_string(i + 1));
            // Each file takes over all four lines, so their batch goes up by one with every turn
            // of the loop. A line that the reader missed would still have the old number, which
            // the count alone would not show.
            EXPECT_EQ(stored[i]["sourceBatchId"], batch) << file;
        }
        ++batch;
    }
}

}  // namespace
}  // namespace qmk
