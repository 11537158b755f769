// Purchase bills through the real server: the upload with its refusals and
// limit, the stored name, inference and duplicates; the download with its
// headers; the reconciliation route.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/file_send.h"
#include "core/http.h"
#include "core/sha256.h"
#include "enterprise/purchase.h"
#include "enterprise/reconcile.h"
#include "tests/enterprise/enterprise_api.h"

namespace qmk {
namespace {

using testing::EnterpriseAPI;
using testing::enterpriseFixture;
using testing::Reply;
using Json = json::Value;

// Sends requests to a running server through the EnterpriseAPI fixture and compares the replies
// with what ends up in the bill folder, the purchase records and the audit events. The fixture's
// clock is fixed, so stored names and time stamps can be worked out beforehand. Records and audit
// events are listed newest first and ids count up from 1, so the positions and ids a test expects
// depend on the order of its own requests. Two tests leave the server out: one calls
// sameBytesDuplicateOfLocked on a store built by hand, the other calls handleEnterpriseReconcile
// with no audit store.
const std::string kGSTIN = "27AAPFU0939F1ZV";

// The stored name's time part for the fixed clock, in local time.
std::string storedPrefix() {
    const LocalTime l = toLocal(testing::kEnterpriseNow);
    char buf[32];
    // The zero padding gives every part a fixed width: 8 digits, a blank line's worth of "_", 6
    // digits and ".000_", 20 characters that fit buf with its end mark. 9 o'clock on 1 January
    // 2025 gives "20250101_090000.000_".
    std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d.000_", l.year, l.month, l.day, l.hour, l.minute,
                  l.second);
    return buf;
}

// The cases also pin the order of the checks: bill.exe without a registration is told to select
// one, so the registration is judged before the file type. The store's bytes are taken first and
// compared at the end, which shows that a refusal adds neither a purchase record nor an audit
// event.
TEST_F(EnterpriseAPI, UploadRefusalsLeaveNoFileBehind) {
    const std::string before = storeBytes();
    struct Case {
        const char* name;
        std::string fileName;
        std::map<std::string, std::string> fields;
        const char* role;
        int status;
        const char* message;
    } cases[] = {
        {"Management", "bill.pdf", {{"gstUnitId", "1"}}, "Management", 403, "Your role does not allow this action"},
        {"Store / Dispatch", "bill.pdf", {{"gstUnitId", "1"}}, "Store / Dispatch", 403, "Your role does not allow this action"},
        {"no registration", "bill.pdf", {}, "HR", 400, "Select GST registration first"},
        {"registration 0", "bill.pdf", {{"gstUnitId", "0"}}, "HR", 400, "Select GST registration first"},
        {"registration not a number", "bill.pdf", {{"gstUnitId", "1a"}}, "HR", 400, "Select GST registration first"},
        {"registration with a blank", "bill.pdf", {{"gstUnitId", " 1"}}, "HR", 400, "Select GST registration first"},
        {"the registration comes first", "bill.exe", {}, "HR", 400, "Select GST registration first"},
        {"an executable", "bill.exe", {{"gstUnitId", "1"}}, "Accounts", 400, "unsupported file type: .exe"},
        {"the last extension counts", "x.pdf.exe", {{"gstUnitId", "1"}}, "Accounts", 400, "unsupported file type: .exe"},
        {"in any case", "C:\\bills\\x.PDF.EXE", {{"gstUnitId", "1"}}, "Accounts", 400, "unsupported file type: .exe"},
        {"no extension", "README", {{"gstUnitId", "1"}}, "Accounts", 400, "unsupported file type: "},
        {"a folder's dot only", "bills.d/README", {{"gstUnitId", "1"}}, "Accounts", 400, "unsupported file type: "},
    };
    // The content begins like a PDF in each case, so the refusal comes from the role, the
    // registration or the file name and not from the bytes.
    for (const auto& c : cases) {
        Reply r = upload("/api/enterprise/purchase/upload", c.fileName, "%PDF-1.4 bytes", c.fields, c.role);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(error(r), c.message) << c.name;
    }
    // This form is built by hand because it must carry a registration and no file part. The body
    // is compared whole, down to the line break that ends the JSON.
    auto noFile = server->client().Post("/api/enterprise/purchase/upload",
                                        {{"Authorization", "Bearer " + tokens["Admin"]}},
                                        httplib::MultipartFormDataItems{{"gstUnitId", "1", "", ""}});
    ASSERT_TRUE(noFile);
    EXPECT_EQ(noFile->status, 400);
    EXPECT_EQ(noFile->body, "{\"error\":\"Select a file\"}\n");
    // A JSON body is no multipart form, so the request fails before any field or file can be
    // looked for.
    Reply notAForm = server->post("/api/enterprise/purchase/upload", "{}", tokens["Admin"]);
    EXPECT_EQ(notAForm.status, 400);
    EXPECT_EQ(error(notAForm), "Invalid upload");
    EXPECT_EQ(server->get("/api/enterprise/purchase/upload", tokens["Admin"]).status, 405);

    // Checked once after all the requests: a file left behind by any one of them would show up
    // here.
    EXPECT_EQ(billFiles(), std::vector<std::string>{});
    EXPECT_EQ(storeBytes(), before);
}

TEST_F(EnterpriseAPI, AnUploadedBillIsStoredReadAndFlaggedAsADuplicateOfTheSameBill) {
    const std::string bytes = testing::readFile(enterpriseFixture("bill.pdf"));
    // The name comes with a Windows folder and a capital extension. The folder is dropped and
    // "Bill.PDF" is kept as the original name, while the stored name gets the extension in lower
    // case.
    Reply r = uploadBill("C:\\Scans\\Bill.PDF", bytes, "1", "HR");
    ASSERT_EQ(r.status, 200) << r.body;
    Json bill = r.json();
    // The stored name is the upload time, the first 12 hex digits of the content's SHA-256 and the
    // extension. Nothing of the user's own file name but the extension goes into a path on disk.
    const std::string stored = storedPrefix() + sha256Hex(bytes).substr(0, 12) + ".pdf";
    EXPECT_EQ(bill["attachment"], stored);
    EXPECT_EQ(bill["originalName"], "Bill.PDF");
    EXPECT_EQ(bill["id"], 1);
    EXPECT_EQ(bill["gstUnitId"], 1);
    EXPECT_EQ(bill["source"], "PDF Upload");
    EXPECT_EQ(bill["supplierGSTIN"], kGSTIN);
    EXPECT_EQ(bill["invoiceNumber"], "SGT/2024/0042");
    EXPECT_EQ(bill["invoiceDate"], "2024-03-05");
    EXPECT_EQ(bill["purchaseDate"], "2024-03-05");
    // The book month is the year and month of the invoice date: 2024-03-05 gives 2024-03. The
    // purchase date takes the same day, since the upload names no other.
    EXPECT_EQ(bill["bookMonth"], "2024-03");
    // The bill prints 1,18,000.00 with Indian digit grouping, so the reader must drop every comma
    // and not expect groups of three.
    EXPECT_EQ(bill["grandTotal"], 118000);
    EXPECT_EQ(bill["supplierName"], "Shree Ganesh Traders");
    EXPECT_EQ(bill["totalTax"], 18000);  // the amounts after "CGST @ 9%" and "SGST @ 9%"
    EXPECT_EQ(bill["ocrConfidence"], 100);
    EXPECT_EQ(bill["reviewStatus"], "Review Extracted Data");
    EXPECT_EQ(bill["reconciliation"], "Not Reconciled");
    // 0 stands for no duplicate, which works because ids start at 1.
    EXPECT_EQ(bill["duplicateOf"], 0);
    EXPECT_EQ(bill["createdBy"], "HR person");
    EXPECT_EQ(bill["createdAt"], stamp);
    EXPECT_NE(bill["extractedText"].get<std::string>().find("Grand Total: Rs. 1,18,000.00"), std::string::npos);

    const std::string path = billFolder() + "/" + stored;
    EXPECT_EQ(testing::readFile(path), bytes);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mode is compared just on platforms that keep Unix file modes: 0600 lets the owner read
    // and write and shuts out everyone else.
    if (platform::kFileModes) { EXPECT_EQ(st.st_mode & 0777, 0600u); }
    // The reply and the stored record must be equal field by field, so a client can use the reply
    // without loading the bill again.
    EXPECT_EQ(storeFile()["purchaseInvoices"][0], bill);
    Json e = storeFile()["auditEvents"][0];
    EXPECT_EQ(e["action"], "Upload & Read");
    EXPECT_EQ(e["module"], "Purchase Invoice");
    EXPECT_EQ(e["recordId"], 1);
    EXPECT_EQ(e["oldValue"], "");
    // The audit event holds the new record as JSON text inside a string, so the test searches that
    // text instead of reading a field.
    EXPECT_NE(e["newValue"].get<std::string>().find("\"source\":\"PDF Upload\""), std::string::npos);

    // The same bill under registration 1 points back to id 1, while under registration 2 it counts
    // as new: duplicates are looked for within one registration.
    Json again = uploadBill("bill.pdf", bytes, "1").json();
    EXPECT_EQ(again["reviewStatus"], "Possible Duplicate");
    EXPECT_EQ(again["duplicateOf"], 1);
    Json otherUnit = uploadBill("bill.pdf", bytes, "2").json();
    EXPECT_EQ(otherUnit["duplicateOf"], 0);
    EXPECT_EQ(otherUnit["reviewStatus"], "Review Extracted Data");
    // A bill read without GSTIN or number is a duplicate only of the same
    // bytes uploaded for its registration.
    Json blank1 = uploadBill("a.txt", "nothing to read here").json();
    Json blank2 = uploadBill("b.txt", "nothing to read there").json();
    Json blank3 = uploadBill("c.txt", "nothing to read here").json();
    Json blank4 = uploadBill("c.txt", "nothing to read here", "2").json();
    EXPECT_EQ(blank1["duplicateOf"], 0);
    EXPECT_EQ(blank2["duplicateOf"], 0);
    EXPECT_EQ(blank2["ocrConfidence"], 0);
    EXPECT_EQ(blank2["reviewStatus"], "Manual Review Required");
    EXPECT_EQ(blank3["duplicateOf"], blank1["id"]);
    EXPECT_EQ(blank3["reviewStatus"], "Possible Duplicate");
    EXPECT_EQ(blank4["duplicateOf"], 0);
    Json list = storeFile()["purchaseInvoices"];
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[0]["id"], 7) << "uploads go in front";
    EXPECT_EQ(list[6]["id"], 1);

    // A photographed bill goes through tesseract.
    Json photo = uploadBill("bill-photo.JPG", testing::readFile(enterpriseFixture("bill-photo.jpg")), "3").json();
    EXPECT_TRUE(photo["attachment"].get<std::string>().ends_with(".jpg")) << photo;
    EXPECT_EQ(photo["supplierGSTIN"], kGSTIN);
    EXPECT_EQ(photo["grandTotal"], 118000);
    EXPECT_FALSE(photo.contains("warning")) << photo["warning"];
}

// Two stationers' "Bill No. 101", each printing the company's GSTIN in its
// buyer's block and its own only in a letterhead picture: neither is the
// other's duplicate, and the company's GSTIN is no supplier's.
TEST_F(EnterpriseAPI, TheCompanysOwnGSTINIsNeverTakenForTheSuppliers) {
    // The upload learns the company's own GSTIN from the registrations in the audit store, so
    // registration 1 must be there before the first bill is sent.
    seedAudit([](AuditStore& a) {
        GSTUnit u;
        u.id = 1;
        u.gstin = "27AAACQ1234F1Z5";
        a.gstUnits.push_back(u);
    });
    Json first = uploadBill("a.txt", "Kaveri Stationers Bill No. 101 Date: 05/04/2025 Bill To: Quill Office Works "
                                     "GSTIN: 27AAACQ1234F1Z5 Grand Total 590.00")
                     .json();
    Json second = uploadBill("b.txt", "Ganga Paper Mart Bill No. 101 Date: 07/04/2025 Bill To: Quill Office Works "
                                      "GSTIN: 27AAACQ1234F1Z5 Grand Total 1,180.00")
                      .json();
    // Taken as the supplier's, the buyer's GSTIN would give both bills the same GSTIN and the same
    // number 101, and the second would be flagged as a copy of the first. It is left empty
    // instead, and the name still comes from the start of the text.
    EXPECT_EQ(first["supplierGSTIN"], "");
    EXPECT_EQ(first["supplierName"], "Kaveri Stationers");
    EXPECT_EQ(second["supplierGSTIN"], "");
    EXPECT_EQ(second["invoiceNumber"], "101");
    EXPECT_EQ(second["duplicateOf"], 0);
    EXPECT_NE(second["reviewStatus"], "Possible Duplicate");
}

// Stored at another time, the same bytes carry another name: the hash in
// the name finds the file, its whole hash decides.
TEST(SameBytes, FoundByTheHashInTheStoredName) {
    testing::TempDir dir;
    const std::string folder = dir.path();
    const std::string bytes = "a scanned bill", other = "another bill";
    // Twelve hex digits are what a stored name keeps of the hash, so two files can share them in
    // principle. That is why a name that fits is a candidate and no proof.
    const std::string prefix = sha256Hex(bytes).substr(0, 12);
    testing::writeFile(folder + "/20250101_090000.000_" + prefix + ".pdf", bytes);
    // A file whose name claims the hash but whose bytes differ.
    testing::writeFile(folder + "/20250101_080000.000_" + prefix + ".txt", other.substr(0, bytes.size()) + "xx");
    EnterpriseStore s;
    auto bill = [](std::int64_t id, std::int64_t unit, std::string attachment) {
        EnterprisePurchaseInvoice p;
        p.id = id, p.gstUnitId = unit, p.attachment = std::move(attachment);
        return p;
    };
    // For registration 1 the search must pass over bill 3, whose file has other bytes, and bill 2,
    // which belongs to registration 2, before it reaches bill 1.
    s.purchaseInvoices = {bill(3, 1, "20250101_080000.000_" + prefix + ".txt"),
                          bill(2, 2, "20250101_090000.000_" + prefix + ".pdf"),
                          bill(1, 1, "20250101_090000.000_" + prefix + ".pdf")};
    StoredEnterpriseFile file;
    file.sha256 = sha256Hex(bytes);
    file.size = bytes.size();
    EXPECT_EQ(sameBytesDuplicateOfLocked(s, 1, folder, file), 1);
    EXPECT_EQ(sameBytesDuplicateOfLocked(s, 3, folder, file), 0);
    // The size stays at 14 and just the hash changes. No stored name carries the first digits of
    // this hash, so nothing is found.
    file.sha256 = sha256Hex(other);
    EXPECT_EQ(sameBytesDuplicateOfLocked(s, 1, folder, file), 0);
}

// Bills as LibreOffice and a scanner make them: the text a person sees is
// read, never the fonts' or the picture's bytes.
TEST_F(EnterpriseAPI, ALibreOfficeBillIsReadAndAScannedOneGoesToReview) {
    Json bill = uploadBill("bill.pdf", testing::readFile(enterpriseFixture("../readers/writer-bill.pdf")), "1").json();
    EXPECT_EQ(bill["supplierGSTIN"], "24AAECN4321K1Z8");
    EXPECT_EQ(bill["invoiceNumber"], "NST/2025-26/0117");
    EXPECT_EQ(bill["invoiceDate"], "2025-06-14");
    EXPECT_EQ(bill["taxableAmount"], 100000);
    EXPECT_EQ(bill["totalTax"], 18000);
    EXPECT_EQ(bill["grandTotal"], 118000);
    EXPECT_EQ(bill["reviewStatus"], "Review Extracted Data");
    // A short text is the sign that the page's words alone were read: font data taken for text
    // would push it far beyond 1000 characters.
    EXPECT_LT(bill["extractedText"].get<std::string>().size(), 1000u) << bill["extractedText"];

    // The scan is accepted and stored although no text comes out of it. Empty text gives
    // confidence 0, and that sends the bill to manual review.
    Json scan = uploadBill("scan.pdf", testing::readFile(enterpriseFixture("../readers/scan.pdf")), "1").json();
    EXPECT_EQ(scan["extractedText"], "");
    EXPECT_EQ(scan["ocrConfidence"], 0);
    EXPECT_EQ(scan["reviewStatus"], "Manual Review Required");
}

// The limit holds exactly: 100 MiB is stored, a byte more is refused, and
// the registration sent after a bill that is too large is never read.
TEST_F(EnterpriseAPI, UploadLimitIsExactly100MiB) {
    // 100 * 1024 * 1024 = 104857600 bytes. The limit applies to the file alone; the form around it
    // makes the request somewhat larger, and the exact case must still pass.
    constexpr std::size_t kLimit = 104857600;
    // Sends a form with a file of the given size, writing it piece by piece so that the test need
    // not hold 100 MiB in memory. unitFirst puts the registration before or after the file. The
    // file is all "z", so the boundary can't occur inside it, and .docx is a type the upload
    // accepts.
    auto send = [&](std::size_t size, bool unitFirst) {
        const std::string boundary = "qmk-boundary-7d1f";
        const std::string unitPart =
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"gstUnitId\"\r\n\r\n1\r\n";
        const std::string head = (unitFirst ? unitPart : "") + "--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.docx\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n";
        const std::string tail = "\r\n" + (unitFirst ? "" : unitPart) + "--" + boundary + "--\r\n";
        const std::string chunk(1 << 20, 'z');
        // This becomes the Content-Length, so it must equal exactly what the provider below
        // writes: with a larger figure the server would wait for bytes that don't come.
        const std::size_t total = head.size() + size + tail.size();
        auto r = server->client().Post(
            "/api/enterprise/purchase/upload", {{"Authorization", "Bearer " + tokens["Admin"]}}, total,
            [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // httplib calls the provider again with the offset reached so far until the total
                // is sent. The offset decides whether head, file or tail comes next, and each call
                // writes from one of them, at most 1 MiB of the file.
                if (offset < head.size()) return sink.write(head.data() + offset, head.size() - offset);
                const std::size_t inFile = offset - head.size();
                if (inFile < size) return sink.write(chunk.data(), std::min(chunk.size(), size - inFile));
                const std::size_t inTail = inFile - size;
                return sink.write(tail.data() + inTail, tail.size() - inTail);
            },
            "multipart/form-data; boundary=" + boundary);
        // Without an answer from the server the result is empty and must not be dereferenced; an
        // empty Reply then fails the status check.
        return r ? Reply{r->status, r->body, {r->headers.begin(), r->headers.end()}} : Reply{};
    };
    Reply exact = send(kLimit, false);
    ASSERT_EQ(exact.status, 200) << exact.body;
    const std::string stored = exact.json()["attachment"].get<std::string>();
    EXPECT_EQ(std::filesystem::file_size(billFolder() + "/" + stored), kLimit);
    // With the registration last, the reply must still name the size. "Select GST registration
    // first" would mean that the missing field was judged before the limit.
    for (bool unitFirst : {true, false}) {
        Reply over = send(kLimit + 1, unitFirst);
        EXPECT_EQ(over.status, 400) << over.body;
        EXPECT_EQ(error(over), "file exceeds limit");
    }
    // The two refused uploads leave no partial file and no record; the bill of exactly the limit
    // is all there is.
    EXPECT_EQ(billFiles(), std::vector<std::string>{stored});
    EXPECT_EQ(storeFile()["purchaseInvoices"].size(), 1u);
}

TEST_F(EnterpriseAPI, ABillIsSentInlineUnderItsOwnName) {
    const std::string bytes = testing::readFile(enterpriseFixture("bill.pdf"));
    ASSERT_EQ(uploadBill("Bill.PDF", bytes).status, 200);
    // This record gets id 2 and has no file; the 404 cases below use it.
    ok("purchase", R"({"gstUnitId":1,"invoiceNumber":"NO-FILE"})");

    Reply r = server->get("/api/enterprise/purchase/file/1", tokens["Accounts"]);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, bytes);
    EXPECT_EQ(r.header("Content-Type"), "application/pdf");
    EXPECT_EQ(r.header("Content-Disposition"), "inline; filename=\"Bill.PDF\"");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.header("Content-Security-Policy"), "sandbox");
    // An empty value means the header is not sent.
    EXPECT_EQ(r.header("Last-Modified"), "");
    // A range names its first and last byte, both included, so 0-3 asks for four bytes and is
    // answered with 206.
    Reply part = server->request("GET", "/api/enterprise/purchase/file/1", "", tokens["Accounts"], "",
                                 {{"Range", "bytes=0-3"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "%PDF");
    EXPECT_EQ(server->request("POST", "/api/enterprise/purchase/file/1", "", tokens["Accounts"]).status, 200)
        << "any method";

    // Quotes and backslashes are escaped and control characters left out,
    // so no line break reaches the header; the exact name beyond ASCII goes
    // in the RFC 5987 form.
    seed([](EnterpriseStore& s) {
        for (auto& p : s.purchaseInvoices)
            if (p.id == 1) p.originalName = "a\"b\\c\r\nSet-Cookie: x\x01 \xc3\xa9t\xc3\xa9.pdf";
    });
    Reply named = server->get("/api/enterprise/purchase/file/1", tokens["Accounts"]);
    EXPECT_EQ(named.status, 200);
    // In the plain form the quote and the backslash each gain a backslash, CR, LF and \x01
    // disappear, and each two-byte "é" turns into a single "_". "Set-Cookie: x" stays as harmless
    // text within the name, which the check for a Set-Cookie header below confirms.
    EXPECT_EQ(named.header("Content-Disposition"),
              "inline; filename=\"a\\\"b\\\\cSet-Cookie: x _t_.pdf\"; "
              "filename*=UTF-8''a\"b\\cSet-Cookie: x \xc3\xa9t\xc3\xa9.pdf");  // as the test client decodes it
    EXPECT_EQ(named.header("Set-Cookie"), "");

    // An id without a bill, a bill without a file: the plain-text 404; a
    // file gone from disk is told as such.
    const std::string stored = storeFile()["purchaseInvoices"][1]["attachment"].get<std::string>();
    ASSERT_FALSE(stored.empty());
    std::filesystem::remove(billFolder() + "/" + stored);
    for (const char* id : {"99", "abc", "", "2"}) {
        Reply missing = server->get(std::string("/api/enterprise/purchase/file/") + id, tokens["Accounts"]);
        EXPECT_EQ(missing.status, 404) << id;
        EXPECT_EQ(missing.body, "404 page not found\n") << id;
    }
    // Bill 1 still has its record, so the answer is a JSON error that the client can show, unlike
    // the plain text for an id that leads to no file.
    Reply gone = server->get("/api/enterprise/purchase/file/1", tokens["Accounts"]);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.json()["error"], kStoredFileMissing);
}

// ---- reconciliation ----

TEST_F(EnterpriseAPI, ReconciliationRunsOverEveryInvoiceAgainstTheAuditLines) {
    EXPECT_EQ(server->get("/api/enterprise/reconcile", tokens["Admin"]).status, 405);
    Reply denied = server->post("/api/enterprise/reconcile", "", tokens["Management"]);
    EXPECT_EQ(denied.status, 403);
    EXPECT_EQ(error(denied), "Your role does not allow this action");

    // A run over no invoices succeeds with zero counts and still writes an audit event.
    Reply none = server->post("/api/enterprise/reconcile", "", tokens["HR"]);
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, "{\"issues\":0,\"matched\":0}\n");
    Json e = storeFile()["auditEvents"][0];
    EXPECT_EQ(e["action"], "Run");
    EXPECT_EQ(e["module"], "GST Reconciliation");
    EXPECT_EQ(e["newValue"], "{\"issues\":0,\"matched\":0}");

    seedAudit([](AuditStore& a) {
        // The ids come from the store's own sequence, so the lines get 1 to 5 in the order they
        // are added. The expected results below refer to them by these ids.
        auto add = [&](std::int64_t unit, const char* gstin, const char* no, double total, const char* month) {
            GSTR2BEntry l;
            l.id = ++a.seq["gstr2b"];
            l.gstUnitId = unit;
            l.vendorGSTIN = gstin;
            l.invoiceNo = no;
            l.totalValue = total;
            l.returnMonth = month;
            a.gstr2bEntries.push_back(l);
        };
        add(1, "27AAPFU0939F1ZV", "INV-1", 101.50, "2024-04");
        add(1, "27AAPFU0939F1ZV", "INV-2", 102.01, "2024-04");
        add(1, "27AAPFU0939F1ZV", "INV-3", 100, "2024-05");
        add(1, "29AABCK1234L1Z5", "INV-4", 100, "2024-04");
        add(2, "27AAPFU0939F1ZV", "INV-5", 100, "2024-04");
    });
    // All five invoices have the total 100, the book month 2024-04 and the supplier's GSTIN in
    // lower case. They differ in the number alone, so each result comes from the line with that
    // number.
    for (const char* no : {"INV-1", "INV-2", "INV-3", "INV-4", "INV-5"})
        ok("purchase", std::string(R"({"gstUnitId":1,"supplierGSTIN":"27aapfu0939f1zv","grandTotal":100,)") +
                           R"("bookMonth":"2024-04","invoiceNumber":")" + no + "\"}");
    Reply run = server->post("/api/enterprise/reconcile", "", tokens["Accounts"]);
    EXPECT_EQ(run.status, 200);
    // INV-1 and INV-3 count as matched, since a later month is no issue. INV-2 is 2.01 apart,
    // INV-4 has another supplier's GSTIN, and the line for INV-5 belongs to registration 2: three
    // issues.
    EXPECT_EQ(run.body, "{\"issues\":3,\"matched\":2}\n");
    std::map<std::string, Json> byNumber;
    // Kept in a variable so that the records outlive the loop that runs over them.
    const Json file = storeFile();
    for (const auto& p : file["purchaseInvoices"]) byNumber[p["invoiceNumber"].get<std::string>()] = p;
    struct Want {
        const char* number;
        const char* reconciliation;
        std::int64_t line;
        const char* month;
        double difference;
    } wants[] = {
        {"INV-1", "Matched", 1, "2024-04", 1.5},
        {"INV-2", "Amount Mismatch", 2, "2024-04", std::abs(100 - 102.01)},
        {"INV-3", "Matched in Later Month", 3, "2024-05", 0},
        {"INV-4", "Partially Matched", 4, "2024-04", 0},
        {"INV-5", "Not Found in GSTR-2B", 0, "", 0},
    };
    for (const auto& w : wants) {
        const Json& p = byNumber[w.number];
        EXPECT_EQ(p["reconciliation"], w.reconciliation) << w.number;
        EXPECT_EQ(p["matched2BId"], w.line) << w.number;
        EXPECT_EQ(p["matched2BMonth"], w.month) << w.number;
        EXPECT_DOUBLE_EQ(p["difference"].get<double>(), w.difference) << w.number;
        EXPECT_EQ(p["updatedAt"], stamp) << w.number;
    }
    EXPECT_EQ(state()["stats"]["gstIssues"], 3);
    EXPECT_EQ(storeFile()["auditEvents"][0]["newValue"], "{\"issues\":3,\"matched\":2}");
    // The GSTR-2B lines are only read.
    std::shared_lock lock(audit().mu);
    EXPECT_EQ(audit().data.gstr2bEntries[0].matchedPurchaseId, 0);
}

// The handler is called directly because the fixture's server has an audit store. The Accounts
// role may run the reconciliation, so the error comes from the null store and not from the role
// check.
TEST(EnterpriseReconcile, WithoutTheAuditStoreTheRunSaysSo) {
    testing::TempDir dir;
    auto m = openEnterpriseDB(dir.path());
    ASSERT_TRUE(m);
    httplib::Request raw;
    raw.method = "POST";
    http::Request req(raw, nullptr);
    http::Response res;
    User u;
    u.role = "Accounts";
    handleEnterpriseReconcile(**m, nullptr, req, res, u);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, "{\"error\":\"GST audit database unavailable\"}\n");
}

}  // namespace
}  // namespace qmk
