// POST /api/attachment and GET /api/attachment/<name> against the real
// server, with real PDF, PNG and HTML files: what is stored under which name,
// what is refused and leaves nothing behind, and how files are sent back.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/file_names.h"
#include "records/attachments.h"
#include "tests/records/api_fixture.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::Reply;
using Json = json::Value;

const std::string kFixtures = QMK_READER_FIXTURES;

// Fixture with one record for each of the three modules that take files, plus an employee, whose
// module takes none. The helpers upload and download over HTTP. The tests then compare the replies
// with the store, through list(), and with the attachments folder, through files() and readFile().
class AttachmentAPI : public testing::RecordsAPI {
protected:
    void SetUp() override {
        // The base must go first, because seed() locks and saves the app of a server that has to
        // be there already.
        RecordsAPI::SetUp();
        pdf = readFile(kFixtures + "/letter.pdf");
        png = readFile(kFixtures + "/ocr.png");
        // readFile() gives an empty string for a file it cannot open. Without these two checks a
        // missing fixture would turn the later byte comparisons into comparisons of nothing with
        // nothing. A fatal failure in SetUp also keeps the test body from running.
        ASSERT_FALSE(pdf.empty());
        ASSERT_FALSE(png.empty());
        // The lambda takes a Store, so seed() passes it app.data and then saves. The ids run from
        // 1 to 4 across the four lists without repeating, so an id looked up in the wrong list
        // cannot match by chance.
        seed([](Store& s) {
            Document d;
            d.id = 1;
            d.subject = "Lease";
            s.documents.push_back(d);
            Certificate c;
            c.id = 2;
            c.name = "GST";
            s.certificates.push_back(c);
            EmployeeExit x;
            x.id = 3;
            // Uploads address the exit by its own id, 3. The different employeeId would expose a
            // lookup by the wrong field.
            x.employeeId = 9;
            s.employeeExits.push_back(x);
            Employee e;
            e.id = 4;
            e.name = "Asha";
            s.employees.push_back(e);
        });
    }

    // `query` carries its own question mark and is appended as it stands, so a case can leave out
    // a parameter or send a malformed one.
    Reply upload(const std::string& query, const testing::Form& items,
                 const std::string& role = "Super Admin") {
        return postForm("/api/attachment" + query, items, role);
    }
    Reply uploadFile(const std::string& module, const std::string& id, const std::string& bytes,
                     const std::string& name, const std::string& role = "Super Admin") {
        // The declared content type is the same for all files. A type seen on download therefore
        // cannot be an echo of what the client claimed at upload.
        return upload("?module=" + module + "&id=" + id, {{"file", bytes, name, "application/octet-stream"}}, role);
    }
    // Uploads and expects success; the stored name.
    std::string stored(const std::string& module, const std::string& id, const std::string& bytes,
                       const std::string& name) {
        // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value.
        // When a refusal has no "filename", the result is an empty string, so callers check for
        // that before building a path from it.
        Reply r = uploadFile(module, id, bytes, name);
        EXPECT_EQ(r.status, 200) << module << " " << id << " " << name << ": " << r.body;
        return r.json().value("filename", std::string());
    }
    // `rest` goes into the URL unescaped, which lets tests send backslashes, dots and percent
    // escapes of their own. The reader is Admin while uploads default to Super Admin, so a file
    // need not be fetched by the role that stored it.
    Reply download(const std::string& rest, testing::Headers headers = {}) {
        return server->request("GET", "/api/attachment/" + rest, "", tokens.at("Admin"), "", std::move(headers));
    }
    std::string folder() const { return server->dataDir() + "/attachments"; }
    // Directory iteration has no fixed order, so the names are sorted to make lists comparable.
    // Folders and links are listed too, and the iterator throws if the folder does not exist.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // "<nanoseconds of the test clock>_" and the rest.
    static std::string named(const std::string& rest) {
        // The cast fixes the unit, since the clock's own tick differs between platforms. The test
        // time of 1749988800 seconds becomes 1749988800000000000, so "x.pdf" gives
        // "1749988800000000000_x.pdf". This matches only the first upload of a given name in a
        // test, as a repeated one gets another number.
        return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  testing::kTestNow.time_since_epoch())
                                  .count()) +
               "_" + rest;
    }

    std::string pdf, png;
};

// ---- upload ----

TEST_F(AttachmentAPI, RefusalsStoreAndLinkNothing) {
    // Taken before the first request and compared byte for byte at the end, so a stray activity
    // entry or a changed counter would show as well as a changed link.
    const std::string before = server->storeBytes();
    auto c = server->client();
    const httplib::Headers auth{{"Authorization", "Bearer " + tokens.at("Accounts")}};
    auto get = c.Get("/api/attachment?module=documents&id=1", auth);
    // An httplib result holds no response when the connection fails, so it has to be tested before
    // it is dereferenced.
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    EXPECT_EQ(get->body, "{\"error\":\"Method not allowed\"}\n");

    // The bytes are a good PDF, but the body is not a multipart form. That is answered differently
    // from a form that lacks the file part, which gets "Select a file" below.
    auto notForm = c.Post("/api/attachment?module=documents&id=1", auth, pdf, "application/pdf");
    ASSERT_TRUE(notForm);
    EXPECT_EQ(notForm->status, 400);
    EXPECT_EQ(notForm->body, "{\"error\":\"Invalid file\"}\n");

    // Apart from what a case is about, its request is valid, so the status points at one cause. A
    // missing module is refused by role, with 403. "Documents" as Admin gets past the role check
    // and ends in 404, which shows that module names are matched by case. "1abc" must not be read
    // as id 1.
    struct Case {
        std::string query;
        testing::Form items;
        const char* role;
        int status;
        const char* message;
    } cases[] = {
        {"?module=documents&id=1", {{"file", pdf, "a.pdf", ""}}, "HR", 403, "Your role does not allow this action"},
        {"?module=employee-exits&id=3", {{"file", pdf, "a.pdf", ""}}, "Store / Dispatch", 403,
         "Your role does not allow this action"},
        {"?id=1", {{"file", pdf, "a.pdf", ""}}, "Accounts", 403, "Your role does not allow this action"},
        // A part named "file" without a file name is a text field, not a file.
        {"?module=documents&id=1", {{"file", "just text", "", ""}}, "Accounts", 400, "Select a file"},
        {"?module=documents&id=1", {{"upload", pdf, "a.pdf", ""}}, "Accounts", 400, "Select a file"},
        // A module the role may write but that has no files, and records that are not there.
        {"?module=employees&id=4", {{"file", pdf, "a.pdf", ""}}, "HR", 404, "Record not found"},
        {"?module=certificates&id=5", {{"file", pdf, "a.pdf", ""}}, "Accounts", 404, "Record not found"},
        {"?module=documents&id=1abc", {{"file", pdf, "a.pdf", ""}}, "Accounts", 404, "Record not found"},
        {"?module=documents", {{"file", pdf, "a.pdf", ""}}, "Accounts", 404, "Record not found"},
        {"?module=Documents&id=1", {{"file", pdf, "a.pdf", ""}}, "Admin", 404, "Record not found"},
    };
    for (const auto& k : cases) {
        Reply r = upload(k.query, k.items, k.role);
        EXPECT_EQ(r.status, k.status) << k.query << " as " << k.role;
        EXPECT_EQ(error(r), k.message) << k.query << " as " << k.role;
        // Checked inside the loop so that a leftover file is reported with the request that left
        // it.
        EXPECT_TRUE(files().empty()) << k.query << " as " << k.role;
    }
    auto anonymous = c.Post("/api/attachment?module=documents&id=1", httplib::MultipartFormDataItems{
                                                                         {"file", pdf, "a.pdf", ""}});
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 401);
    EXPECT_EQ(server->storeBytes(), before);
    EXPECT_TRUE(files().empty());
}

TEST_F(AttachmentAPI, EachModuleLinksItsFieldAndLogsTheClientName) {
    // One module goes by different names in different places: "employee-exits" in the query is
    // "employeeExits" in the store and "Employee-Exits" in the log, and its link field is
    // resignationAttachment rather than attachment.
    struct Case {
        const char* module;
        const char* id;
        const char* list;
        const char* field;
        const char* logged;
        const std::string* bytes;
        const char* name;
    } cases[] = {
        {"documents", "1", "documents", "attachment", "Documents", &pdf, "lease deed.pdf"},
        {"certificates", "2", "certificates", "attachment", "Certificates", &png, "C:\\scans\\GST cert.png"},
        {"employee-exits", "3", "employeeExits", "resignationAttachment", "Employee-Exits", &pdf, "resignation.PDF"},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        const std::string name = stored(c.module, c.id, *c.bytes, c.name);
        ASSERT_FALSE(name.empty()) << c.module;
        // Index 0 is the record seeded in SetUp, the one the upload addressed.
        EXPECT_EQ(list(c.list)[0][c.field], name) << c.module;
        EXPECT_EQ(readFile(folder() + "/" + name), *c.bytes) << c.module;
        // Readable by the owner only, like the store file.
        if (platform::kFileModes) {
            // The mask keeps the group and other bits, so the owner's own bits are not judged.
            EXPECT_EQ(fs::status(folder() + "/" + name).permissions() & (fs::perms::group_all | fs::perms::others_all),
                      fs::perms::none);
        }
        // The newest entry comes first in the log. Its details hold the client's name whole, such
        // as "C:\scans\GST cert.png", although the stored name keeps just the last element.
        Json entry = list("activity")[0];
        EXPECT_EQ(entry["action"], "Uploaded");
        EXPECT_EQ(entry["module"], c.logged);
        EXPECT_EQ(entry["details"], c.name);
        EXPECT_EQ(entry["user"], "Super Admin person");
        // The count starts at zero and rises by one per upload, so a second entry for the same
        // upload would fail here.
        EXPECT_EQ(list("activity").size(), ++n);
    }
    EXPECT_EQ(files().size(), std::size(cases));
}

TEST_F(AttachmentAPI, StoredNameIsTheLastPathElementMadeSafe) {
    struct Case {
        std::string client;
        std::string stored;  // after "<nanoseconds>_"
    } cases[] = {
        {"..\\..\\x.pdf", "x.pdf"},
        {"C:\\scans\\GST cert.pdf", "GST cert.pdf"},
        {"a/b/c.png", "c.png"},
        {"../../quillmark_data.json", "quillmark_data.json"},
        {"bill:march.pdf", "bill_march.pdf"},
        {"प्रमाणपत्र.pdf", "प्रमाणपत्र.pdf"},
        {"bad\xff.pdf", "bad\xEF\xBF\xBD.pdf"},  // stored as the record will hold it
        // Kept on Linux; what Windows refuses turns to "_" there, as in the vault.
        {"a?b|c*.pdf", platform::kAnyNameCharacter ? "a?b|c*.pdf" : "a_b_c_.pdf"},
        {"say \"hi\" <now>.pdf", platform::kAnyNameCharacter ? "say \"hi\" <now>.pdf" : "say _hi_ _now_.pdf"},
        {"ends in a dot.", platform::kAnyNameCharacter ? "ends in a dot." : "ends in a dot_"},
    };
    for (const auto& c : cases) {
        Reply r = uploadFile("documents", "1", pdf, c.client);
        ASSERT_EQ(r.status, 200) << c.client << ": " << r.body;
        const std::string name = r.json()["filename"];
        // The clock does not move, yet the exact name can be expected because no two cases end in
        // the same stored name. A new case that repeats one would be given a later number and
        // fail.
        EXPECT_EQ(name, named(c.stored)) << c.client;
        EXPECT_EQ(list("documents")[0]["attachment"], name);
        EXPECT_TRUE(fs::is_regular_file(platform::fsPath(folder() + "/" + name))) << name;
    }
    // Nothing lands outside the folder.
    EXPECT_FALSE(fs::exists(server->dataDir() + "/x.pdf"));
    EXPECT_EQ(files().size(), std::size(cases));
}

// A client name longer than a file name may be is cut at a character
// boundary, keeping its extension, and the upload still succeeds.
TEST_F(AttachmentAPI, OverLongNameIsCutAtACharacterBoundary) {
    std::string longName;
    while (longName.size() < 400) longName += "दस्तावेज़ ";
    // Devanagari characters take three bytes each in UTF-8, so a cut at a plain byte count would
    // probably split one. The extension is added last, where simple truncation would lose it.
    longName += ".pdf";
    const std::string name = stored("documents", "1", pdf, longName);
    ASSERT_FALSE(name.empty());
    // The limit is in bytes and covers the prefix too: 19 digits and an underscore leave 235 bytes
    // for the client's part.
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(validUTF8(name));
    EXPECT_TRUE(name.ends_with(".pdf")) << name;
    EXPECT_EQ(readFile(folder() + "/" + name), pdf);
    Reply back = download(name);
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(back.header("Content-Type"), "application/pdf");
}

TEST_F(AttachmentAPI, SizeLimitIsTwentyFiveMebibytesInclusive) {
    std::string whole(kAttachmentMaxBytes, 'a');
    // As many bytes are put in as are taken out, so the length stays exactly at the limit while
    // the content starts as a PDF.
    whole.replace(0, pdf.size(), pdf);
    const std::string name = stored("documents", "1", whole, "scan.pdf");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(fs::file_size(folder() + "/" + name), 26214400u);
    // An empty file is still a file, because its part carries a file name. It is stored and comes
    // back as 200 with length 0, not as "Select a file".
    const std::string empty = stored("documents", "1", "", "empty.txt");
    Reply nothing = download(empty);
    EXPECT_EQ(nothing.status, 200);
    EXPECT_EQ(nothing.body, "");
    EXPECT_EQ(nothing.header("Content-Length"), "0");

    const std::string before = server->storeBytes();
    // Refused at the limit: the reply is read while the rest of the body goes.
    Reply over = server->postLongFile("/api/attachment?module=documents&id=1", tokens.at("Super Admin"), {}, "bigger.pdf",
                                      pdf, kAttachmentMaxBytes + 1);
    EXPECT_EQ(over.status, 400);
    EXPECT_EQ(error(over), "File is larger than the 25 MiB limit");
    EXPECT_EQ(server->storeBytes(), before);
    // Both names share the same time prefix, so sorting puts "empty.txt" before "scan.pdf". The
    // refused upload adds no third file, not even a partial one.
    EXPECT_EQ(files(), (std::vector<std::string>{empty, name}));
}

TEST_F(AttachmentAPI, NewUploadReplacesTheLinkAndKeepsTheEarlierFile) {
    // The clock stands still in tests, so the second upload meets the first
    // one's name: it takes the next nanosecond instead of overwriting it.
    const std::string first = stored("documents", "1", png, "page.png");
    // The same client name with different bytes, so the reads below can tell which upload each
    // file holds.
    const std::string second = stored("documents", "1", pdf, "page.png");
    EXPECT_EQ(first, named("page.png"));
    ASSERT_NE(first, second);
    EXPECT_EQ(readFile(folder() + "/" + second), pdf);
    EXPECT_EQ(list("documents")[0]["attachment"], second);
    EXPECT_EQ(readFile(folder() + "/" + first), png);
    // Only the file a record names is sent; the one it no longer names is
    // kept but answered as missing.
    EXPECT_EQ(download(second).body, pdf);
    EXPECT_EQ(download(first).status, 404);
}

// ---- download ----

TEST_F(AttachmentAPI, DownloadTakesOnlyTheLastPathElementOfARegularFile) {
    const std::string name = stored("documents", "1", pdf, "letter.pdf");
    fs::create_directory(folder() + "/inner");
    testing::writeFile(folder() + "/inner/hidden.pdf", "not served");
    // A link inside the folder that points at the store file. Following it would hand out all the
    // records, so it has to answer 404.
    fs::create_symlink(server->storePath(), folder() + "/store.pdf");
    // Whatever precedes the last slash or backslash is dropped, so "sub/dir/" before a good name
    // still finds the file. For the same reason "inner/hidden.pdf" is looked up as "hidden.pdf"
    // directly in the folder, where there is none.
    struct Case {
        std::string rest;
        int status;
    } cases[] = {
        {name, 200},
        {"sub/dir/" + name, 200},
        {"..\\" + name, 200},
        {"", 404},
        {".", 404},
        {"..", 404},
        {"sub/..", 404},
        {"inner", 404},
        {"inner/hidden.pdf", 404},
        {"store.pdf", 404},
        {"..%2F..%2Fquillmark_data.json", 404},
        {"missing.pdf", 404},
    };
    for (const auto& c : cases) {
        Reply r = download(c.rest);
        EXPECT_EQ(r.status, c.status) << c.rest;
        if (c.status == 404) {
            // The same plain reply for each refused path, so it does not reveal whether a folder,
            // a link or nothing at all was there.
            EXPECT_EQ(r.body, "404 page not found\n") << c.rest;
            EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << c.rest;
        } else {
            EXPECT_EQ(r.body, pdf) << c.rest;
        }
    }
    // The name is one that was just served with 200, so the missing or unknown token alone
    // explains the 401.
    EXPECT_EQ(server->request("GET", "/api/attachment/" + name).status, 401);
    EXPECT_EQ(server->request("GET", "/api/attachment/" + name, "", "expired").status, 401);
}

// Nothing a user uploaded can run in the interface's origin: types come from
// the fixed table, everything else is a download.
TEST_F(AttachmentAPI, FilesAreServedInertly) {
    const std::string html = readFile(kFixtures + "/letter.html");
    // Several cases pair a name with bytes of another kind, such as PNG bytes in "photo.jpeg", to
    // show that the type follows the extension and not the content. Upper case counts the same,
    // and a name without an extension becomes a download even though its bytes are an image.
    struct Case {
        std::string client;
        const std::string* bytes;
        const char* type;
        bool download;
    } cases[] = {
        {"letter.pdf", &pdf, "application/pdf", false},
        {"SCAN.PNG", &png, "image/png", false},
        {"photo.jpeg", &png, "image/jpeg", false},
        {"notes.txt", &html, "text/plain; charset=utf-8", false},
        {"letter.docx", &pdf, "application/vnd.openxmlformats-officedocument.wordprocessingml.document", false},
        {"sheet.xls", &pdf, "application/vnd.ms-excel", false},
        {"letter.html", &html, "application/octet-stream", true},
        {"drawing.svg", &html, "application/octet-stream", true},
        {"png-bytes", &png, "application/octet-stream", true},
    };
    for (const auto& c : cases) {
        const std::string name = stored("documents", "1", *c.bytes, c.client);
        // Each file is fetched before the next upload, which moves the record's link and would
        // make this one answer 404.
        Reply r = download(name);
        ASSERT_EQ(r.status, 200) << c.client;
        EXPECT_EQ(r.body, *c.bytes) << c.client;
        EXPECT_EQ(r.header("Content-Type"), c.type) << c.client;
        // nosniff stops a browser from guessing a riskier type out of the bytes, and the sandbox
        // policy denies scripts and the site's origin to a file opened directly.
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << c.client;
        EXPECT_EQ(r.header("Content-Security-Policy"), "sandbox") << c.client;
        EXPECT_EQ(r.header("Content-Disposition"),
                  std::string(c.download ? "attachment" : "inline") + "; filename=\"" + name + "\"")
            << c.client;
    }
    // A name beyond ASCII keeps its exact form for the browser's save dialog
    // (this client turns the header's percent escapes back into bytes).
    const std::string hindi = stored("documents", "1", html, "पत्र.html");
    const std::string disposition = download(hindi).header("Content-Disposition");
    // Cuts the header at the semicolon after the plain filename, leaving out the filename* form.
    // The fallback has one underscore per character, not per byte: the Hindi word is four code
    // points in twelve bytes and becomes "____".
    const std::string fallback = disposition.substr(0, disposition.find(';', disposition.find("filename=")));
    EXPECT_EQ(fallback, "attachment; filename=\"" + named("____.html") + "\"");
    EXPECT_TRUE(disposition.ends_with("; filename*=UTF-8''" + hindi)) << disposition;
}

TEST_F(AttachmentAPI, DownloadAnswersRangesAndConditions) {
    const std::string name = stored("documents", "1", pdf, "letter.pdf");
    Reply whole = download(name);
    ASSERT_EQ(whole.status, 200);
    const std::string modified = whole.header("Last-Modified");
    ASSERT_TRUE(modified.ends_with(" GMT")) << modified;
    EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
    const std::string size = std::to_string(pdf.size());

    // Both ends of a range are inclusive, so 0-99 is 100 bytes.
    Reply head = download(name, {{"Range", "bytes=0-99"}});
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.body, pdf.substr(0, 100));
    EXPECT_EQ(head.header("Content-Range"), "bytes 0-99/" + size);

    Reply tail = download(name, {{"Range", "bytes=-10"}});
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, pdf.substr(pdf.size() - 10));

    // An end beyond the file is pulled back to its last byte, size minus one. The fixture has to
    // stay longer than 21000 bytes for this case to work.
    Reply rest = download(name, {{"Range", "bytes=21000-99999999"}});
    EXPECT_EQ(rest.status, 206);
    EXPECT_EQ(rest.body, pdf.substr(21000));
    EXPECT_EQ(rest.header("Content-Range"), "bytes 21000-" + std::to_string(pdf.size() - 1) + "/" + size);

    // Positions count from zero, so a start equal to the size is already one past the last byte.
    // The 416 reply still tells the client the real size.
    Reply past = download(name, {{"Range", "bytes=" + size + "-"}});
    EXPECT_EQ(past.status, 416);
    EXPECT_EQ(past.header("Content-Range"), "bytes */" + size);

    // Two ranges: the whole file rather than a multipart reply.
    Reply two = download(name, {{"Range", "bytes=0-1,5-6"}});
    EXPECT_EQ(two.status, 200);
    EXPECT_EQ(two.body, pdf);

    // The server's own date is sent back unchanged. HTTP dates carry whole seconds, so an equal
    // second has to count as not modified.
    Reply same = download(name, {{"If-Modified-Since", modified}});
    EXPECT_EQ(same.status, 304);
    EXPECT_EQ(same.body, "");
    Reply older = download(name, {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}});
    EXPECT_EQ(older.status, 200);
    EXPECT_EQ(older.body, pdf);
    // A date that cannot be parsed is ignored, and the file is sent as if no condition had been
    // given.
    Reply garbled = download(name, {{"If-Modified-Since", "yesterday"}});
    EXPECT_EQ(garbled.status, 200);

    // A range asked of a version that has changed since gets the whole file.
    Reply changed = download(name, {{"Range", "bytes=0-9"}, {"If-Range", "Mon, 01 Jan 2001 00:00:00 GMT"}});
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, pdf);
    Reply unchanged = download(name, {{"Range", "bytes=0-9"}, {"If-Range", modified}});
    EXPECT_EQ(unchanged.status, 206);
    EXPECT_EQ(unchanged.body, pdf.substr(0, 10));
}

// Ranges are the file sender's alone: a JSON reply is never cut by one.
TEST_F(AttachmentAPI, RangeHeaderLeavesOtherRepliesWhole) {
    Reply state = server->request("GET", "/api/state", "", tokens.at("Admin"), "", {{"Range", "bytes=0-9"}});
    EXPECT_EQ(state.status, 200);
    // Ten bytes cut from the front of the state would not parse as JSON, so a successful parse
    // shows that the reply came whole.
    EXPECT_TRUE(json::parse(state.body).has_value()) << state.body.substr(0, 40);
    EXPECT_EQ(state.header("Content-Range"), "");
}

}  // namespace
}  // namespace qmk
