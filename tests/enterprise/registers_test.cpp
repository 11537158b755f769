// The document and letter registers through the real server: uploads with
// real files, versions and their downloads, the status rule at a fixed
// clock, metadata edits, the letter numbering and letter files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "enterprise/documents.h"
#include "enterprise/letters.h"
#include "platform/tools.h"
#include "tests/enterprise/enterprise_api.h"

namespace qmk {
namespace {

using testing::EnterpriseAPI;
using testing::enterpriseFixture;
using testing::readFile;
using testing::Reply;
using Json = json::Value;

std::string fixture(const std::string& name) { return readFile(enterpriseFixture(name)); }

// The clock stands at 2025-06-15 12:00 UTC.
TEST(DocumentStatus, CountsWholeDaysToTheExpiryDate) {
    // The clock is pinned for the whole process and handed back with nullopt at the end of the
    // test. The loop uses EXPECT rather than ASSERT, so a failed case does not return early and
    // leave the clock pinned for later tests.
    setClockForTest(testing::kEnterpriseNow);
    struct Case {
        // The counts in the table fit the time from noon to the midnight that opens the expiry
        // date, cut toward zero. 2025-07-15 is 29.5 days ahead and counts 29, 2025-06-15 is half a
        // day back and counts 0, and 2025-06-14 is 1.5 days back and counts -1.
        const char* expiry;
        const char* ocr;
        // The date speaks first: Expired and Expiring Soon stand whatever the OCR result was.
        // Where the date gives Active, an ocrStatus of "Manual Review Required" turns the overall
        // status into "Review Required".
        const char* status;
        // Depends on the date alone. An empty date, an impossible one such as 2024-02-30 and one
        // written as 15/06/2025 give Active, as if the document did not expire.
        const char* expiryStatus;
    } cases[] = {
        {"2025-06-15", "OCR/Text Extracted", "Expiring Soon", "Expiring Soon"},  // count 0
        {"2025-06-14", "OCR/Text Extracted", "Expired", "Expired"},              // count -1
        {"2025-07-15", "OCR/Text Extracted", "Expiring Soon", "Expiring Soon"},  // count 29
        // Thirty whole days ahead is "Active", as on the certificate tracker.
        {"2025-07-16", "OCR/Text Extracted", "Active", "Active"},  // count 30
        {"2025-07-17", "OCR/Text Extracted", "Active", "Active"},  // count 31
        {"", "OCR/Text Extracted", "Active", "Active"},
        {"2024-02-30", "OCR/Text Extracted", "Active", "Active"},  // no such day
        {"15/06/2025", "OCR/Text Extracted", "Active", "Active"},
        {"", "Manual Review Required", "Review Required", "Active"},
        {"2025-06-10", "Manual Review Required", "Expired", "Expired"},
        {"2025-06-20", "Manual Review Required", "Expiring Soon", "Expiring Soon"},
        {"2024-02-30", "Manual Review Required", "Review Required", "Active"},
    };
    for (const auto& c : cases) {
        EnterpriseDocument d;
        d.expiryDate = c.expiry;
        d.ocrStatus = c.ocr;
        // No case expects this value, so a field that updateDocumentStatus left untouched would
        // show up as "stale" in the failure.
        d.status = d.expiryStatus = "stale";
        updateDocumentStatus(d);
        EXPECT_EQ(d.status, c.status) << c.expiry << " " << c.ocr;
        EXPECT_EQ(d.expiryStatus, c.expiryStatus) << c.expiry << " " << c.ocr;
    }
    setClockForTest(std::nullopt);
}

// The next number is one more than the highest run of final digits among the letters of the same
// direction, but not below the configured start. It is then joined as prefix/year/digits. With a
// start of 100 and a stored OUT/2025/00950 the answer is OUT/2025/00951; with X-7 stored, 8 is
// below the start and OUT/2025/00100 comes out.
TEST(LetterNumbering, FollowsEveryLetterOfTheDirection) {
    setClockForTest(testing::kEnterpriseNow);
    auto store = [](LetterNumbering n, std::vector<std::pair<std::string, std::string>> letters) {
        EnterpriseStore s;
        s.numbering = std::move(n);
        std::int64_t id = 0;
        for (auto& [direction, number] : letters) {
            EnterpriseLetter l;
            l.id = ++id;
            l.direction = direction;
            l.letterNumber = number;
            s.letters.push_back(l);
        }
        return s;
    };
    const LetterNumbering defaults = defaultEnterpriseStore().numbering;
    LetterNumbering from100 = defaults;
    from100.outwardStart = 100;
    LetterNumbering short3 = defaults;
    // A minimum width, not a limit: 1233 is followed by 1234 with its four digits intact.
    short3.numberLength = 3;
    LetterNumbering noYear = defaults;
    // With no year stored, the year of the pinned clock goes into the number, here 2025.
    noYear.financialYear = "";
    LetterNumbering fy = defaults;
    fy.financialYear = "2024-25";
    fy.numberLength = 2;  // counts as 5
    // Its prefix is empty too, and the slash after it is still written, which gives /2025/00001.
    LetterNumbering empty;  // a hand-made store: start 0 counts as 1
    struct Case {
        const char* name;
        EnterpriseStore s;
        const char* direction;
        const char* want;
    } cases[] = {
        {"first outward", store(defaults, {}), "Outward", "OUT/2025/00001"},
        {"first inward", store(defaults, {}), "Inward", "IN/2025/00001"},
        {"start 100", store(from100, {}), "Outward", "OUT/2025/00100"},
        {"hand-typed 950 above the start", store(from100, {{"Outward", "OUT/2025/00950"}}), "Outward",
         "OUT/2025/00951"},
        {"a lower number leaves the start", store(from100, {{"Outward", "X-7"}}), "Outward", "OUT/2025/00100"},
        {"lower-case direction counts", store(defaults, {{"inward", "IN/2025/00004"}}), "Inward", "IN/2025/00005"},
        {"and takes the inward prefix", store(defaults, {{"Inward", "IN/2025/00004"}}), "INWARD", "IN/2025/00005"},
        {"other direction apart", store(defaults, {{"Inward", "IN/2025/00009"}}), "Outward", "OUT/2025/00001"},
        {"any prefix and year", store(defaults, {{"Outward", "OLD/1999/41"}, {"Outward", "OUT/2025/00002"}}),
         "Outward", "OUT/2025/00042"},
        {"no final digits", store(defaults, {{"Outward", "OUT/2025/12A"}}), "Outward", "OUT/2025/00001"},
        {"length 3 grows", store(short3, {{"Outward", "OUT/2025/1233"}}), "Outward", "OUT/2025/1234"},
        {"empty year is this year", store(noYear, {}), "Outward", "OUT/2025/00001"},
        {"year as stored", store(fy, {}), "Outward", "OUT/2024-25/00001"},
        {"empty numbering", store(empty, {}), "Outward", "/2025/00001"},
        {"past 64 bits", store(defaults, {{"Outward", "N/99999999999999999999"}}), "Outward",
         "OUT/2025/100000000000000000000"},
        {"past 64 bits, zero padded", store(defaults, {{"Outward", "N/000123456789012345678901"}}), "Outward",
         "OUT/2025/123456789012345678902"},
        {"the larger of two long runs", store(defaults, {{"Outward", "9223372036854775808"}, {"Outward", "10"}}),
         "Outward", "OUT/2025/9223372036854775809"},
    };
    // The long cases need arithmetic that goes beyond 64 bits. 9223372036854775808 is already one
    // more than a signed 64-bit integer can hold, and twenty nines must carry into a twenty-first
    // digit. The leading zeros of a long run are dropped and do not widen the result.
    for (const auto& c : cases) EXPECT_EQ(nextLetterNumberLocked(c.s, c.direction), c.want) << c.name;
    setClockForTest(std::nullopt);
}

// Adds to the server fixture what the tests below share: a company code, short forms for the two
// document uploads, and a way to read a document back from the store file. Reading the file rather
// than the reply shows what was really kept.
class Registers : public EnterpriseAPI {
protected:
    void SetUp() override {
        EnterpriseAPI::SetUp();
        App& app = server->app();
        // app.data belongs to the running server, so the change and its save happen under one hold
        // of app.mu; saveLocked is called with the lock already taken.
        std::unique_lock lock(app.mu);
        // Uploaded documents carry this code back as companyId. The ASSERT on the save matters
        // here, since gtest skips the test body after a fatal failure in SetUp.
        app.data.company.code = "ACME";
        ASSERT_TRUE(app.saveLocked());
    }
    Reply uploadDocument(const std::string& name, const std::string& bytes,
                         std::map<std::string, std::string> fields = {}, const std::string& role = "Super Admin") {
        return upload("/api/enterprise/document/upload", name, bytes, fields, role);
    }
    // Sends a new version of an existing document under upload's default role. The reason travels
    // as a form field even when it is empty, and is then stored as an empty string.
    Reply replace(std::int64_t id, const std::string& name, const std::string& bytes, const std::string& reason) {
        return upload("/api/enterprise/document/replace/" + std::to_string(id), name, bytes,
                      {{"changeReason", reason}});
    }
    std::string documentFolder() const { return server->dataDir() + "/enterprise_documents"; }
    Json storedDocument(std::int64_t id) {
        // Kept in a named variable because the loop walks a reference into it. In a range-for
        // written over storeFile()["documents"] directly, the temporary would be destroyed before
        // the first step under the rules before C++23.
        const Json file = storeFile();
        for (const Json& d : file["documents"])
            if (d["id"] == id) return d;
        // An id that is not stored gives a null value, so a lost record shows up in the caller's
        // comparisons.
        return Json();
    }
};

// Takes one document through four files (PDF, DOCX, PNG, PDF again) and then downloads them by
// version. The second document in between shows that version numbers count within a document while
// version ids count across them.
TEST_F(Registers, DocumentVersionsAndTheirDownloads) {
    const std::string pdf = fixture("lease.pdf"), docx = fixture("bill.docx"), png = fixture("scan-page.png");
    Reply first = uploadDocument("Lease Deed 2024.pdf", pdf,
                                 {{"title", ""}, {"categoryId", "6"}, {"category", " Agreements "},
                                  {"expiryDate", "2026-03-31"}, {"tags", "lease"}},
                                 "HR");
    ASSERT_EQ(first.status, 200) << first.body;
    Json d = first.json();
    const std::int64_t id = d["id"];
    // An empty title is replaced by the file name without its extension; later versions under
    // other names leave it alone.
    EXPECT_EQ(d["title"], "Lease Deed 2024");
    EXPECT_EQ(d["fileType"], "pdf");
    EXPECT_EQ(d["companyId"], "ACME");
    EXPECT_EQ(d["categoryId"], 6);
    EXPECT_EQ(d["category"], " Agreements ");
    EXPECT_EQ(d["uploadSource"], "Upload PDF");
    EXPECT_EQ(d["ocrStatus"], "OCR/Text Extracted");
    EXPECT_EQ(d["ocrConfidence"], 70);  // a page of some 240 characters of real text
    EXPECT_EQ(d["status"], "Active");
    EXPECT_EQ(d["createdBy"], d["versions"][0]["uploadedBy"]);
    ASSERT_EQ(d["versions"].size(), 1u);
    EXPECT_EQ(d["versions"][0]["version"], 1);
    EXPECT_EQ(d["versions"][0]["changeReason"], "Initial upload");
    EXPECT_EQ(d["versions"][0]["sha256"], sha256Hex(pdf));
    EXPECT_EQ(d["versions"][0]["id"], 1);

    // Another document takes the next version id from the shared counter.
    Reply other = uploadDocument("notes.docx", docx);
    ASSERT_EQ(other.status, 200) << other.body;
    EXPECT_EQ(other.json()["title"], "notes");
    EXPECT_EQ(other.json()["versions"][0]["id"], 2);

    Reply second = replace(id, "deed-signed.docx", docx, "Signed copy");
    ASSERT_EQ(second.status, 200) << second.body;
    Reply third = replace(id, "deed-scan.png", png, "");
    ASSERT_EQ(third.status, 200) << third.body;
    Reply fourth = replace(id, "Lease Deed 2024 final.pdf", pdf, "Final");
    ASSERT_EQ(fourth.status, 200) << fourth.body;
    d = fourth.json();
    ASSERT_EQ(d["versions"].size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d["versions"][i]["version"], i + 1);
    // Ids 1 and 2 went to the first versions of the two documents, so this document's version 2
    // has id 3.
    EXPECT_EQ(d["versions"][1]["id"], 3);
    EXPECT_EQ(d["versions"][1]["changeReason"], "Signed copy");
    EXPECT_EQ(d["versions"][2]["changeReason"], "");
    EXPECT_EQ(d["versions"][2]["fileType"], "png");
    // The document describes the newest file; what it was born with stays.
    EXPECT_EQ(d["attachment"], d["versions"][3]["attachment"]);
    EXPECT_EQ(d["originalName"], "Lease Deed 2024 final.pdf");
    EXPECT_EQ(d["title"], "Lease Deed 2024");
    EXPECT_EQ(d["uploadSource"], "Upload PDF");
    EXPECT_EQ(storedDocument(id), d);
    // The newest upload went in front; a new version keeps the place.
    EXPECT_EQ(storeFile()["documents"][1]["id"], id);

    struct Case {
        std::string path;
        const std::string* bytes;
        std::string name;
    } cases[] = {
        {"/" + std::to_string(id) + "/2", &docx, "deed-signed.docx"},
        {"/" + std::to_string(id) + "/3", &png, "deed-scan.png"},
        {"/" + std::to_string(id) + "/1", &pdf, "Lease Deed 2024.pdf"},
        {"/" + std::to_string(id) + "/9", &pdf, "Lease Deed 2024 final.pdf"},
        {"/" + std::to_string(id) + "/x", &pdf, "Lease Deed 2024 final.pdf"},
        {"/" + std::to_string(id), &pdf, "Lease Deed 2024 final.pdf"},
    };
    // A version that is not there falls back to the newest file: of four versions, /9, /x and no
    // version at all answer with the file of version 4. The header is searched for the quoted
    // name, which is the name that version was uploaded under.
    for (const auto& c : cases) {
        Reply r = server->get("/api/enterprise/document/file" + c.path, tokens["Management"]);
        ASSERT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.body, *c.bytes) << c.path;
        EXPECT_NE(r.header("Content-Disposition").find(quoteGo(c.name)), std::string::npos)
            << c.path << ": " << r.header("Content-Disposition");
    }
    // The document id has no such fallback: unknown, zero, non-numeric or missing, it answers 404
    // with a plain text body.
    for (std::string path : {"/999", "/0", "/abc", ""}) {
        Reply r = server->get("/api/enterprise/document/file" + path, tokens["Management"]);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body, "404 page not found\n") << path;
    }
}

// No text is read from this picture, so its OCR confidence is 0 and it asks for review. The same
// picture with a past expiry date reads Expired, because the date outranks the review.
TEST_F(Registers, ImagesWithoutTextNeedReview) {
    // 2025-06-10 is five days past at the fixed clock.
    Reply undated = uploadDocument("blank.png", fixture("scan-rgb.png"), {{"title", "Blank"}});
    ASSERT_EQ(undated.status, 200) << undated.body;
    EXPECT_EQ(undated.json()["ocrStatus"], "Manual Review Required");
    EXPECT_EQ(undated.json()["ocrConfidence"], 0);
    EXPECT_EQ(undated.json()["expiryStatus"], "Active");
    EXPECT_EQ(undated.json()["status"], "Review Required");
    Reply expired = uploadDocument("blank.png", fixture("scan-rgb.png"), {{"expiryDate", "2025-06-10"}});
    ASSERT_EQ(expired.status, 200) << expired.body;
    EXPECT_EQ(expired.json()["expiryStatus"], "Expired");
    EXPECT_EQ(expired.json()["status"], "Expired");
    EXPECT_EQ(expired.json()["title"], "blank");
}

TEST_F(Registers, RefusedDocumentUploadsChangeNothing) {
    Reply first = uploadDocument("deed.pdf", fixture("lease.pdf"));
    ASSERT_EQ(first.status, 200);
    const std::int64_t id = first.json()["id"];
    const std::string before = storeBytes();
    // Counted after one successful upload, because directory_iterator throws on a folder that does
    // not exist. The empty braces make a default iterator, which marks the end.
    const auto filesBefore = std::distance(std::filesystem::directory_iterator(documentFolder()), {});
    // The cases show the order of the checks: role, then file type, then the document's existence.
    // The role and type refusals leave no file behind; the one request that passes both, for id
    // 999, has its file written before the lookup fails, which is where the extra one in the
    // folder comes from.
    struct Case {
        const char* name;
        std::string path;
        std::string fileName;
        const char* role;
        int status;
        const char* message;
    } cases[] = {
        {"upload by Management", "/api/enterprise/document/upload", "a.pdf", "Management", 403, "Your role does not allow this action"},
        {"upload of an executable", "/api/enterprise/document/upload", "a.exe", "HR", 400,
         "unsupported file type: .exe"},
        {"replace by Store", "/api/enterprise/document/replace/" + std::to_string(id), "a.pdf", "Store / Dispatch",
         403, "Your role does not allow this action"},
        // Refused before the document is looked up: an unknown id says the same.
        {"replace with an executable", "/api/enterprise/document/replace/" + std::to_string(id), "a.exe", "Admin",
         400, "unsupported file type: .exe"},
        {"replace of an unknown id with an executable", "/api/enterprise/document/replace/999", "a.exe", "Admin", 400,
         "unsupported file type: .exe"},
        {"replace of an unknown id", "/api/enterprise/document/replace/999", "a.pdf", "Admin", 404,
         "Document not found"},
    };
    for (const auto& c : cases) {
        Reply r = upload(c.path, c.fileName, "%PDF-1.4 x", {}, c.role);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(error(r), c.message) << c.name;
    }
    EXPECT_EQ(storeBytes(), before);
    // Only the unknown id's file stays, unreferenced.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(documentFolder()), {}), filesBefore + 1);
    EXPECT_EQ(server->get("/api/enterprise/document/upload", tokens["Admin"]).status, 405);
    Reply notAForm = server->post("/api/enterprise/document/replace/1", "{}", tokens["Admin"]);
    EXPECT_EQ(notAForm.status, 400);
    EXPECT_EQ(error(notAForm), "Invalid upload");
}

TEST_F(Registers, MetadataEditKeepsFilesAndVersions) {
    Reply first = uploadDocument("deed.pdf", fixture("lease.pdf"), {{"expiryDate", "2030-01-01"}});
    ASSERT_EQ(first.status, 200);
    Json sent = first.json();
    const std::int64_t id = sent["id"];
    // From here the edit blanks or forges fields that a metadata edit has no say in: file name,
    // size, text, versions and creator. The stored values must win, while title and expiry date
    // are taken as sent.
    sent["attachment"] = "";
    sent["originalName"] = "";
    sent["fileSize"] = 0;
    sent["extractedText"] = "";
    sent["versions"] = nullptr;
    sent["createdBy"] = "Someone Else";
    sent["title"] = "Lease (renewed)";
    sent["expiryDate"] = "2025-06-20";
    sent["status"] = "Active";
    ok("document", sent.dump(), "Accounts");
    Json d = storedDocument(id);
    EXPECT_EQ(d["title"], "Lease (renewed)");
    EXPECT_EQ(d["attachment"], first.json()["attachment"]);
    EXPECT_EQ(d["originalName"], "deed.pdf");
    EXPECT_EQ(d["fileSize"], first.json()["fileSize"]);
    EXPECT_EQ(d["extractedText"], first.json()["extractedText"]);
    EXPECT_EQ(d["versions"], first.json()["versions"]);
    EXPECT_EQ(d["createdBy"], first.json()["createdBy"]);
    EXPECT_EQ(d["status"], "Expiring Soon");  // worked out, not as sent
    // The log is kept newest first, so index 0 is the entry of the save just made.
    EXPECT_EQ(storeFile()["auditEvents"][0]["action"], "Edit");
    EXPECT_EQ(storeFile()["auditEvents"][0]["module"], "Document Master");

    const std::string before = storeBytes();
    struct Case {
        std::string body;
        int status;
        const char* message;
    } cases[] = {
        {R"({"id":0,"title":"x"})", 400, "Existing document ID and title are required"},
        {R"({"id":)" + std::to_string(id) + R"(,"title":" \u00a0"})", 400,
         "Existing document ID and title are required"},
        {R"({"id":999,"title":"x"})", 404, "Document not found"},
    };
    for (const auto& c : cases) {
        Reply r = save("document", c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(error(r), c.message) << c.body;
    }
    EXPECT_EQ(storeBytes(), before);
    ASSERT_EQ(remove("document/" + std::to_string(id), "HR").status, 200);
    EXPECT_TRUE(storeFile()["documents"].empty());
    // Its file stays on disk.
    EXPECT_TRUE(std::filesystem::exists(documentFolder() + "/" + first.json()["attachment"].get<std::string>()));
}

// An edit that names another file (another record's, or a store of the data
// folder) keeps the record's own: files change only through the upload, as
// a purchase invoice's do. A new letter gets no file from its save either.
TEST_F(Registers, EditsNeverRepointTheStoredFile) {
    Reply doc = uploadDocument("deed.pdf", fixture("lease.pdf"));
    ASSERT_EQ(doc.status, 200) << doc.body;
    // The letter has to exist before a file can be uploaded to it; as the first one saved it has
    // id 1, which the upload path names.
    ok("letter", R"({"subject":"Rates"})");
    Reply letterFile = upload("/api/enterprise/letter/upload/1", "notice.pdf", fixture("lease.pdf"), {}, "Accounts");
    ASSERT_EQ(letterFile.status, 200) << letterFile.body;
    const Json storedDoc = storedDocument(doc.json()["id"]);
    const Json storedLetter = storeFile()["letters"][0];
    // One name climbs out of the document folder to a store file, the other is a plain name inside
    // it. Both must be ignored, so a check for path separators alone would not be enough.
    for (const char* name : {"../quillmark_enterprise_data.json", "other.pdf"}) {
        Json d = storedDoc;
        d["attachment"] = name;
        d["originalName"] = "forged.pdf";
        d["fileSize"] = 1;
        // A changed title shows that the edit was really saved. Without it, an edit that was
        // dropped whole would pass the attachment checks too.
        d["title"] = std::string("Edited with ") + name;
        ok("document", d.dump());
        Json kept = storedDocument(storedDoc["id"]);
        EXPECT_EQ(kept["title"], d["title"]);
        EXPECT_EQ(kept["attachment"], storedDoc["attachment"]) << name;
        EXPECT_EQ(kept["originalName"], "deed.pdf") << name;
        EXPECT_EQ(kept["fileSize"], storedDoc["fileSize"]) << name;

        Json l = storedLetter;
        l["attachment"] = name;
        l["originalName"] = "forged.pdf";
        ok("letter", l.dump());
        Json keptLetter = storeFile()["letters"][0];
        EXPECT_EQ(keptLetter["attachment"], storedLetter["attachment"]) << name;
        EXPECT_EQ(keptLetter["originalName"], "notice.pdf") << name;
    }
    EXPECT_EQ(server->get("/api/enterprise/letter/file/1", tokens["Admin"]).body, fixture("lease.pdf"));
    // Takes id 2 and goes to the front of the list. Its attachment is stored empty, so a download
    // answers 404 rather than the named file.
    ok("letter", R"({"subject":"New","attachment":"../quillmark_data.json","originalName":"x.pdf"})");
    EXPECT_EQ(storeFile()["letters"][0]["attachment"], "");
    EXPECT_EQ(server->get("/api/enterprise/letter/file/2", tokens["Admin"]).status, 404);
}

// With no tesseract to be found, an image is kept as it came, unread, and
// each upload's reply says why; the reason belongs to that reply and is
// never stored. Files that need no OCR get no warning.
TEST_F(Registers, AnImageUploadWithoutOCRIsKeptAndSaysWhy) {
    // Letter 1 and the text document are made first because two of the cases below add an image to
    // them.
    ok("letter", R"({"subject":"Rates"})");
    const Json first = uploadDocument("notice.txt", "a notice of rates").json();
    ASSERT_FALSE(first.contains("warning")) << first;
    // An empty folder becomes the whole PATH, so no program can be found through it. It is
    // declared before the PATH setting that names it and is therefore destroyed after it.
    testing::TempDir noPrograms;
    testing::ScopedEnv path(std::map<std::string, std::string>{{"PATH", noPrograms.path()}});
    const std::string photo = fixture("bill-photo.jpg");
    struct Case {
        const char* name;
        std::function<Reply()> send;
        // Letters keep the text read from a file in ocrText, documents and bills in extractedText.
        const char* textField;
    } cases[] = {
        {"purchase bill", [&] { return uploadBill("bill.JPG", photo); }, "extractedText"},
        {"document", [&] { return uploadDocument("licence.jpeg", photo); }, "extractedText"},
        {"document version", [&] { return replace(first["id"].get<std::int64_t>(), "notice.jpg", photo, "scanned copy"); }, "extractedText"},
        {"letter", [&] { return upload("/api/enterprise/letter/upload/1", "letter.jpg", photo, {}); }, "ocrText"},
    };
    for (const auto& c : cases) {
        Reply r = c.send();
        ASSERT_EQ(r.status, 200) << c.name << " " << r.body;
        const Json reply = r.json();
        EXPECT_EQ(reply["warning"], platform::ocrMissingForUser()) << c.name;
        EXPECT_EQ(reply[c.textField], "") << c.name;
        EXPECT_EQ(reply["ocrConfidence"], 0) << c.name;
        EXPECT_NE(reply["attachment"], "") << c.name;
    }
    EXPECT_EQ(storeBytes().find("warning"), std::string::npos);
    EXPECT_EQ(storeFile()["purchaseInvoices"].size(), 1u);
    // The text document and the licence; the replacement image became a version of the first, not
    // a third document.
    EXPECT_EQ(storeFile()["documents"].size(), 2u);
    EXPECT_FALSE(uploadBill("bill.txt", "nothing to read").json().contains("warning"));
}

// Follows four letters from numbering to files, an edit and a deletion. The third brings its own
// number, which is kept, and the fourth continues from it although the third's direction was
// written in lower case: 41 leads to IN/2025/00042.
TEST_F(Registers, LettersAreNumberedSavedAndGetFiles) {
    ok("letter", R"({"subject":"Rates"})", "HR");
    ok("letter", R"({"direction":"Inward","subject":"Notice","senderName":"GST Office"})");
    ok("letter", R"({"direction":"inward","letterNumber":"IN/2025/00041"})");
    ok("letter", R"({"direction":"Inward"})");
    Json letters = storeFile()["letters"];
    ASSERT_EQ(letters.size(), 4u);
    // Highest id first.
    EXPECT_EQ(letters[0]["id"], 4);
    EXPECT_EQ(letters[0]["letterNumber"], "IN/2025/00042");
    EXPECT_EQ(letters[1]["direction"], "inward");
    EXPECT_EQ(letters[2]["letterNumber"], "IN/2025/00001");
    EXPECT_EQ(letters[3]["direction"], "Outward");
    EXPECT_EQ(letters[3]["letterNumber"], "OUT/2025/00001");
    EXPECT_EQ(letters[3]["status"], "Open");
    // Saves log the letter's direction in the module name. With the newest entry first, index 0 is
    // the fourth letter and index 3 the first.
    EXPECT_EQ(storeFile()["auditEvents"][0]["module"], "Inward Letter");
    EXPECT_EQ(storeFile()["auditEvents"][3]["module"], "Outward Letter");

    // A file twice: the second is the letter's, both stay in the folder.
    const std::string folder = server->dataDir() + "/enterprise_letters";
    Reply one = upload("/api/enterprise/letter/upload/2", "notice.pdf", fixture("lease.pdf"), {}, "Accounts");
    ASSERT_EQ(one.status, 200) << one.body;
    Reply two = upload("/api/enterprise/letter/upload/2", "notice-2.docx", fixture("bill.docx"), {}, "Accounts");
    ASSERT_EQ(two.status, 200) << two.body;
    EXPECT_EQ(two.json()["originalName"], "notice-2.docx");
    EXPECT_GT(two.json()["ocrConfidence"].get<int>(), 0);
    EXPECT_FALSE(two.json()["ocrText"].get<std::string>().empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
    EXPECT_EQ(storeFile()["auditEvents"][0]["action"], "Upload/Scan");
    EXPECT_EQ(storeFile()["auditEvents"][0]["module"], "Letter Register");
    Reply file = server->get("/api/enterprise/letter/file/2", tokens["Management"]);
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.body, fixture("bill.docx"));

    // An edit keeps its number, creator and file.
    Json edited = two.json();
    edited["attachment"] = "";
    edited["ocrText"] = "";
    edited["createdBy"] = "forged";
    edited["subject"] = "Notice (answered)";
    ok("letter", edited.dump());
    // Letters stand highest id first, so of ids 4, 3, 2, 1 index 2 is letter 2.
    Json l = storeFile()["letters"][2];
    EXPECT_EQ(l["letterNumber"], "IN/2025/00001");
    EXPECT_EQ(l["attachment"], two.json()["attachment"]);
    EXPECT_EQ(l["ocrText"], two.json()["ocrText"]);
    EXPECT_EQ(l["createdBy"], two.json()["createdBy"]);

    Reply missing = upload("/api/enterprise/letter/upload/99", "a.pdf", "%PDF", {});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(error(missing), "Letter not found");
    Reply refused = upload("/api/enterprise/letter/upload/2", "a.html", "<p>", {});
    EXPECT_EQ(error(refused), "unsupported file type: .html");
    EXPECT_EQ(server->get("/api/enterprise/letter/upload/2", tokens["Admin"]).status, 405);
    EXPECT_EQ(server->get("/api/enterprise/letter/file/1", tokens["Admin"]).status, 404);
    EXPECT_EQ(server->get("/api/enterprise/letter/file/99", tokens["Admin"]).body, "404 page not found\n");
    ASSERT_EQ(remove("letter/2", "HR").status, 200);
    EXPECT_EQ(storeFile()["letters"].size(), 3u);
}

}  // namespace
}  // namespace qmk
