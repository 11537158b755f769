// Stored files: the upload with its limit, names, duplicates and shared
// files, the delete of files no document names, and the inert download.
#include <httplib.h>

#include <filesystem>
#include <thread>

#include "core/file_send.h"
#include "core/sha256.h"
#include "tests/vault/vault_api.h"

namespace qmk {
namespace {

using testing::Reply;
using testing::VaultAPI;
using Json = json::Value;
namespace fs = std::filesystem;

// The folder comes from the QMK_VAULT_FIXTURES macro, so the build has to define it. Files are
// read at run time, byte for byte.
std::string fixture(const std::string& name) {
    return testing::readFile((fs::path(QMK_VAULT_FIXTURES) / name).string());
}

// Each test starts with three saved documents that have no file yet. Tests reach them by the ids
// 1, 2 and 3, and in seed() as documents[0], [1] and [2], so changing the order or number of
// titles in SetUp shifts what the tests below point at.
class VaultFiles : public VaultAPI {
protected:
    void SetUp() override {
        VaultAPI::SetUp();
        for (const char* title : {"Factory Licence", "Fire NOC", "Lease"})
            saveOK("document", std::string(R"({"title":")") + title + R"(","category":"Certificates & Licences"})");
    }

    // The query is appended as given, so a case can send a malformed id or none at all. The role
    // has to be a key of tokens, since at() throws for an unknown one.
    Reply upload(const std::string& query, const httplib::MultipartFormDataItems& items,
                 const std::string& role = "Super Admin") {
        // Every call takes its own client, which lets the threads of the concurrent test call this
        // at the same time.
        auto c = server->client();
        auto r = c.Post("/api/vault/upload" + query, {{"Authorization", "Bearer " + tokens.at(role)}}, items);
        // An httplib result holds nothing when no response arrived, and must not be dereferenced
        // then. An empty Reply goes back and the caller's checks report it.
        if (!r) return Reply{};
        return Reply{r->status, r->body, {r->headers.begin(), r->headers.end()}};
    }
    // The part is declared application/octet-stream whatever the name, so a more exact type seen
    // on download cannot come from the upload's own header.
    Reply uploadFile(std::int64_t id, const std::string& name, const std::string& bytes) {
        return upload("?id=" + std::to_string(id), {{"file", bytes, name, "application/octet-stream"}});
    }
    // Returns the stored name the server answered with, for comparing with storedFiles(). It uses
    // EXPECT because gtest's ASSERT macros only work in functions returning void, so a failed
    // upload does not stop the test here.
    std::string uploadOK(std::int64_t id, const std::string& name, const std::string& bytes) {
        Reply r = uploadFile(id, name, bytes);
        EXPECT_EQ(r.status, 200) << name << " -> " << r.body;
        return r.json().value("filename", std::string());
    }
    // Reads the saved vault file anew on each call, so a test sees what reached the disk. An
    // unknown id gives a null value.
    Json document(std::int64_t id) {
        // The parsed file is held in a local because the loop walks a reference into it; looping
        // over a member of the temporary would leave that reference dangling.
        const Json file = vaultFile();
        for (const Json& d : file["documents"])
            if (d["id"] == id) return d;
        return Json();
    }
    Reply download(std::int64_t id, testing::Headers headers = {}, const std::string& role = "Management") {
        return server->request("GET", "/api/vault/file/" + std::to_string(id), "", tokens.at(role), "", headers);
    }
    // Stored names begin with the first 16 hex digits of the content's SHA-256, that is its first
    // 8 bytes.
    static std::string prefix(const std::string& bytes) { return sha256Hex(bytes).substr(0, 16); }
    // Expected names start with digests, so their order cannot be told from the test's text.
    // Sorting them matches the order in which storedFiles() has to list them.
    static std::vector<std::string> sorted(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(VaultFiles, UploadAttachesTheFileWithItsFacts) {
    const std::string pdf = fixture("two-pages.pdf");
    // The clock moves five minutes on from the set-up, so updatedAt must take the new time while
    // importedAt keeps the old stamp.
    setClockForTest(testing::kVaultNow + std::chrono::minutes(5));
    // The name arrives with a Windows path. The folders are dropped from both names; the original
    // keeps ".PDF" while the stored one gets ".pdf".
    Reply r = uploadFile(1, "C:\\scans\\Factory Licence.PDF", pdf);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string stored = prefix(pdf) + "_Factory Licence.pdf";
    // Compared as raw text, so the key order and the closing newline are part of what is checked.
    EXPECT_EQ(r.body, "{\"filename\":\"" + stored + "\",\"ok\":true}\n");
    const Json d = document(1);
    EXPECT_EQ(d["attachment"], stored);
    EXPECT_EQ(d["originalName"], "Factory Licence.PDF");
    EXPECT_EQ(d["sha256"], sha256Hex(pdf));
    EXPECT_EQ(d["pages"], 2);
    EXPECT_EQ(d["updatedAt"], formatISO(testing::kVaultNow + std::chrono::minutes(5)));
    EXPECT_EQ(d["importedAt"], stamp);
    EXPECT_EQ(storedFiles(), std::vector<std::string>{stored});
    EXPECT_EQ(testing::readFile(filesDir() + "/" + stored), pdf);

    // Any extension is taken; only a PDF has pages.
    const std::string text = "plain notes";
    EXPECT_EQ(uploadOK(2, "notes.TXT", text), prefix(text) + "_notes.txt");
    EXPECT_EQ(document(2)["pages"], 0);
}

TEST_F(VaultFiles, StoredNames) {
    struct Case {
        const char* received;
        // What the record keeps: the last path component, split at either slash, with its case and
        // odd characters untouched.
        const char* original;
        const char* stored;  // after the 16 digest digits and "_"
    } cases[] = {
        {"bad:name?.PDF", "bad:name?.PDF", "bad_name_.pdf"},
        {".pdf", ".pdf", "document.pdf"},
        {"a/b/c.png", "c.png", "c.png"},
        {"..\\..\\x.pdf", "x.pdf", "x.pdf"},
        {"README", "README", "README"},
        {"Tab\there.Jpeg", "Tab\there.Jpeg", "Tab_here.jpeg"},
    };
    // The counter gives each upload its own bytes, "content 1", "content 2" and so on, so each
    // case has a new digest and a new stored file.
    int n = 0;
    for (const auto& c : cases) {
        const std::string bytes = "content " + std::to_string(++n);
        EXPECT_EQ(uploadOK(3, c.received, bytes), prefix(bytes) + "_" + c.stored) << c.received;
        EXPECT_EQ(document(3)["originalName"], c.original) << c.received;
    }
    // Each upload replaced the one before: only the last file is left.
    EXPECT_EQ(storedFiles().size(), 1u);
}

TEST_F(VaultFiles, RefusalsLeaveNothingBehind) {
    // The saved vault is compared byte for byte later, so even a harmless rewrite with another
    // time in it would fail the test.
    const std::string before = vaultBytes();
    struct Case {
        // The id must be a plain positive number: a leading space (%20), trailing letters and 0
        // are all answered like a missing id.
        std::string query;
        httplib::MultipartFormDataItems items;
        std::string role;
        int status;
        std::string message;
    } cases[] = {
        {"", {{"file", "x", "a.pdf", ""}}, "Admin", 400, "Save document details first"},
        {"?id=abc", {{"file", "x", "a.pdf", ""}}, "Admin", 400, "Save document details first"},
        {"?id=%201", {{"file", "x", "a.pdf", ""}}, "Admin", 400, "Save document details first"},
        {"?id=1x", {{"file", "x", "a.pdf", ""}}, "Admin", 400, "Save document details first"},
        {"?id=0", {{"file", "x", "a.pdf", ""}}, "Accounts", 400, "Save document details first"},
        {"?id=1", {{"file", "x", "a.pdf", ""}}, "HR", 403, "Your role does not allow this action"},
        {"?id=1", {{"other", "x", "a.pdf", ""}}, "Admin", 400, "Select a file"},
        {"?id=1", {{"file", "not a file part", "", ""}}, "Admin", 400, "Select a file"},
    };
    // The messages also fix which check speaks: HR is turned away with 403 although the id and the
    // file in its request are good.
    for (const auto& c : cases) {
        Reply r = upload(c.query, c.items, c.role);
        EXPECT_EQ(r.status, c.status) << c.query << " " << r.body;
        EXPECT_EQ(error(r), c.message) << c.query;
    }
    // A good id with a body that is not multipart gets the message about the file.
    Reply plain = server->request("POST", "/api/vault/upload?id=1", "{}", tokens.at("Admin"));
    EXPECT_EQ(plain.status, 400);
    EXPECT_EQ(error(plain), "Invalid or too large file");
    // Here both the id and the body are wrong, and the id is the one reported, so it is checked
    // before the body is parsed.
    Reply noBodyCheck = server->request("POST", "/api/vault/upload?id=x", "{}", tokens.at("Admin"));
    EXPECT_EQ(error(noBodyCheck), "Save document details first");
    EXPECT_EQ(vaultBytes(), before);
    EXPECT_TRUE(storedFiles().empty());

    // A document that is not there: the file is stored all the same.
    Reply missing = uploadFile(99, "orphan.pdf", "orphan");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(error(missing), "Document not found");
    // The record is looked up after the file is written, so the orphan stays in the folder while
    // the vault data does not change.
    EXPECT_EQ(storedFiles(), std::vector<std::string>{prefix("orphan") + "_orphan.pdf"});
    EXPECT_EQ(vaultBytes(), before);
}

TEST_F(VaultFiles, LimitIsThePreferenceInMebibytes) {
    seed([](VaultStore& s) { s.preferences.maxImportFileMB = 1; });
    // Exactly 1 MiB, 1048576 bytes, is still accepted; the same bytes plus one, 1048577, are
    // refused below.
    const std::string exact(1u << 20, 'e');
    EXPECT_EQ(uploadOK(1, "exact.pdf", exact), prefix(exact) + "_exact.pdf");
    // Taken after the accepted upload, so the comparison covers the refused one alone.
    const std::string before = vaultBytes();
    Reply over = uploadFile(2, "over.pdf", exact + "o");
    EXPECT_EQ(over.status, 400) << over.body;
    EXPECT_EQ(error(over), "file exceeds 1 MB limit");
    EXPECT_EQ(vaultBytes(), before);
    EXPECT_EQ(storedFiles(), std::vector<std::string>{prefix(exact) + "_exact.pdf"});

    // A preference too large to multiply out is no reason to refuse a file.
    seed([](VaultStore& s) { s.preferences.maxImportFileMB = std::numeric_limits<std::int64_t>::max(); });
    // A byte limit is the preference times 2^20, which overflows a signed 64-bit number from 2^43
    // MB upwards. Such a value has to act as a very high limit, not wrap round to a small or
    // negative one.
    EXPECT_EQ(uploadFile(2, "small.pdf", "small").status, 200);
    // Zero is a real limit and does not mean "unlimited": a single byte is already too much.
    seed([](VaultStore& s) { s.preferences.maxImportFileMB = 0; });
    EXPECT_EQ(error(uploadFile(2, "any.pdf", "x")), "file exceeds 0 MB limit");
}

TEST_F(VaultFiles, SameContentAndNameIsStoredOnce) {
    const std::string pdf = fixture("two-pages.pdf");
    const std::string name = uploadOK(1, "Licence.pdf", pdf);
    // The replaced name and the new name are the same here, so the clean-up after a replacement
    // must not delete the file that was just attached.
    EXPECT_EQ(uploadOK(1, "Licence.pdf", pdf), name);
    EXPECT_EQ(document(1)["attachment"], name);
    EXPECT_EQ(uploadOK(2, "Licence.pdf", pdf), name);
    EXPECT_EQ(storedFiles(), std::vector<std::string>{name});
    // Other content under the same name, or the same content under another
    // name, is another file.
    const std::string renamed = uploadOK(3, "Licence copy.pdf", pdf);
    // Both names start with the same digest digits and differ only after the "_", so two files
    // hold the same bytes.
    EXPECT_NE(renamed, name);
    EXPECT_EQ(storedFiles().size(), 2u);
}

TEST_F(VaultFiles, AFileGoesOnlyWhenNoDocumentNamesIt) {
    const std::string shared = uploadOK(1, "Shared.pdf", "shared bytes");
    EXPECT_EQ(uploadOK(2, "Shared.pdf", "shared bytes"), shared);
    const std::string own = uploadOK(3, "Own.pdf", "own bytes");

    // Replacing document 1's file keeps the one document 2 still names.
    const std::string next = uploadOK(1, "Next.pdf", "next bytes");
    // Three files for three documents: 1 names Next.pdf, 2 still names Shared.pdf and 3 names
    // Own.pdf.
    EXPECT_EQ(storedFiles(), sorted({next, own, shared}));
    // Deleting document 3 removes its own file; deleting 2 then removes the
    // shared one, which nobody names any longer.
    ASSERT_EQ(call("DELETE", "/api/vault/delete/document/3").status, 200);
    EXPECT_EQ(storedFiles(), sorted({next, shared}));
    ASSERT_EQ(call("DELETE", "/api/vault/delete/document/2").status, 200);
    EXPECT_EQ(storedFiles(), std::vector<std::string>{next});
    // Replacing a file with another one removes the earlier one.
    const std::string last = uploadOK(1, "Last.pdf", "last bytes");
    // Only document 1 is left by now, so nothing else names Next.pdf and the replacement removes
    // it.
    EXPECT_EQ(storedFiles(), std::vector<std::string>{last});
}

TEST_F(VaultFiles, OnlyRegularFilesInsideTheFolderAreRemoved) {
    // A folder apart from the vault's data, so a delete that followed the link would be seen to
    // reach outside.
    testing::TempDir outside;
    const std::string victim = outside.path() + "/keep.txt";
    testing::writeFile(victim, "keep");
    fs::create_directory(filesDir() + "/sub");
    // The link itself sits inside the files folder under an ordinary name; only its target is
    // elsewhere. Checking the name alone would not catch it.
    fs::create_symlink(victim, filesDir() + "/link.pdf");
    // These names are written straight into the store, because an upload would have reduced them
    // to a plain file name with a digest in front.
    seed([](VaultStore& s) {
        s.documents[0].attachment = "link.pdf";
        s.documents[1].attachment = "../../" + std::string("sub");
        s.documents[2].attachment = "..";
    });
    // Each delete still answers 200: a file that may not be removed does not keep its record from
    // going.
    for (int id = 1; id <= 3; ++id) ASSERT_EQ(call("DELETE", "/api/vault/delete/document/" + std::to_string(id)).status, 200);
    EXPECT_EQ(testing::readFile(victim), "keep");
    // is_symlink looks at the link and not at its target, so this shows that the link was left
    // alone too.
    EXPECT_TRUE(fs::is_symlink(filesDir() + "/link.pdf"));
    EXPECT_TRUE(fs::is_directory(filesDir() + "/sub"));
    EXPECT_TRUE(fs::exists(dir.path() + "/quillmark_vault_data.json"));
}

TEST_F(VaultFiles, TwoUploadsOfOneFileAtOnceEndWithOneFile) {
    // Half a MiB for each upload gives the four requests time to overlap.
    const std::string bytes(512u << 10, 'c');
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<int> statuses(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { statuses[i] = uploadFile(1 + i % 3, "Same.pdf", bytes).status; });
    // All threads are joined before the statuses are read. The uploads went to documents 1, 2, 3
    // and 1 again, so the shared name is written and replaced at once.
    for (auto& t : threads) t.join();
    for (int s : statuses) EXPECT_EQ(s, 200);
    // An exact list: one file for all three documents, and no temporary file left beside it.
    EXPECT_EQ(storedFiles(), std::vector<std::string>{prefix(bytes) + "_Same.pdf"});
}

TEST_F(VaultFiles, DownloadIsInertWithRangesAndConditions) {
    const std::string pdf = fixture("two-pages.pdf");
    uploadOK(1, "Factory Licence.PDF", pdf);
    Reply r = download(1);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, pdf);
    EXPECT_EQ(r.header("Content-Type"), "application/pdf");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    // The sandbox policy makes a browser show the file without running scripts and apart from the
    // site's own origin, which matters because it is sent inline.
    EXPECT_EQ(r.header("Content-Security-Policy"), "sandbox");
    EXPECT_EQ(r.header("Content-Disposition"), "inline; filename=\"Factory Licence.PDF\"");
    const std::string lastModified = r.header("Last-Modified");
    EXPECT_TRUE(lastModified.ends_with(" GMT")) << lastModified;

    // Byte ranges include both ends, so 0-9 is ten bytes, and Content-Range gives the full size
    // after the slash.
    Reply part = download(1, {{"Range", "bytes=0-9"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, pdf.substr(0, 10));
    EXPECT_EQ(part.header("Content-Range"), "bytes 0-9/" + std::to_string(pdf.size()));

    // Sending back the file's own time gives 304. An older date gives the whole file, and a date
    // that cannot be parsed is ignored rather than refused.
    EXPECT_EQ(download(1, {{"If-Modified-Since", lastModified}}).status, 304);
    EXPECT_EQ(download(1, {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}).status, 200);
    EXPECT_EQ(download(1, {{"If-Modified-Since", "yesterday"}}).status, 200);
    // No token is sent here, so a stored file cannot be fetched by its address alone.
    EXPECT_EQ(server->get("/api/vault/file/1").status, 401);
}

TEST_F(VaultFiles, TypesComeFromTheNameNeverTheBytes) {
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {
        {"page.html", "application/octet-stream"},
        {"image.svg", "application/octet-stream"},
        {"photo.JPG", "image/jpeg"},
        {"scan.png", "image/png"},
        {"sheet.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"old.xls", "application/vnd.ms-excel"},
        {"letter.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"letter.doc", "application/msword"},
        {"list.csv", "text/csv; charset=utf-8"},
        {"notes.txt", "text/plain; charset=utf-8"},
        {"plain", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        // The same HTML goes up under every name, so any difference in Content-Type can only come
        // from the extension. HTML, SVG and names without an extension fall back to octet-stream.
        uploadOK(1, c.name, "<html><script>alert(1)</script></html>");
        Reply r = download(1);
        EXPECT_EQ(r.status, 200) << c.name;
        EXPECT_EQ(r.header("Content-Type"), c.type) << c.name;
        EXPECT_EQ(r.header("Content-Security-Policy"), "sandbox") << c.name;
        EXPECT_EQ(r.header("Content-Disposition"), std::string("inline; filename=\"") + c.name + "\"") << c.name;
    }
}

TEST_F(VaultFiles, DownloadNamesAreCleanedAndQuoted) {
    uploadOK(1, "x.pdf", "bytes");
    struct Case {
        const char* originalName;
        // Replacement works by character and not by byte: the two bytes of "é" give one "_". The
        // filename* form appears only when the name holds characters outside ASCII, and an empty
        // name comes out as ".". The split literals end the \xa0 escape, which would otherwise
        // take in the "b" of "break".
        const char* disposition;
    } cases[] = {
        {"we\"ird:na|me.pdf", "inline; filename=\"we_ird_na_me.pdf\""},
        {"R\xc3\xa9sum\xc3\xa9.pdf", "inline; filename=\"R_sum_.pdf\"; filename*=UTF-8''R\xc3\xa9sum\xc3\xa9.pdf"},
        {"no\xc2\xa0" "break.pdf", "inline; filename=\"no_break.pdf\"; filename*=UTF-8''no\xc2\xa0" "break.pdf"},
        {"line\nbreak.pdf", "inline; filename=\"line_break.pdf\""},
        {"", "inline; filename=\".\""},
    };
    for (const auto& c : cases) {
        // Only the record's originalName changes; the file uploaded as x.pdf stays attached, so
        // the header has to be built from the record.
        seed([&](VaultStore& s) { s.documents[0].originalName = c.originalName; });
        Reply r = download(1);
        EXPECT_EQ(r.status, 200) << c.originalName;
        EXPECT_EQ(r.header("Content-Disposition"), c.disposition) << c.originalName;
    }
}

TEST_F(VaultFiles, MissingRecordIsThePlainNotFoundAndAMissingFileSaysSo) {
    uploadOK(1, "x.pdf", "bytes");
    fs::create_directory(filesDir() + "/dir.pdf");
    // The target is a real, readable file, so a 404 for the link or for the climbing path means it
    // was refused and not merely absent.
    testing::writeFile(dir.path() + "/secret.pdf", "secret");
    fs::create_symlink(dir.path() + "/secret.pdf", filesDir() + "/link.pdf");
    seed([](VaultStore& s) {
        s.documents[1].attachment = "gone.pdf";
        s.documents[2].attachment = "..";
        // One record is reused: push_back stores a copy, so changing the id and attachment
        // afterwards leaves the earlier ones alone.
        VaultDocument d;
        d.id = 4;
        d.attachment = "dir.pdf";
        s.documents.push_back(d);
        d.id = 5;
        d.attachment = "link.pdf";
        s.documents.push_back(d);
        d.id = 6;
        d.attachment = "../secret.pdf";
        s.documents.push_back(d);
        d.id = 7;
        d.attachment = "";
        s.documents.push_back(d);
    });
    // No such document, or one naming no file, is no page; a named file
    // that is not in the folder is told as such.
    for (const char* path : {"/api/vault/file/99", "/api/vault/file/abc", "/api/vault/file/", "/api/vault/file/3",
                             "/api/vault/file/7", "/api/vault/file/1/x"}) {
        Reply r = server->request("GET", path, "", tokens.at("Management"));
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body, "404 page not found\n") << path;
        EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << path;
    }
    // In order: a name with no file, a directory, a symlink and a path that climbs out. All four
    // get the same answer, which does not tell which of them it was.
    for (const char* path : {"/api/vault/file/2", "/api/vault/file/4", "/api/vault/file/5", "/api/vault/file/6"}) {
        Reply r = server->request("GET", path, "", tokens.at("Management"));
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.json()["error"], kStoredFileMissing) << path;
    }
    // Document 1 still downloads, so the refusals above come from their own records and not from a
    // broken folder.
    EXPECT_EQ(download(1).status, 200);
}

}  // namespace
}  // namespace qmk
