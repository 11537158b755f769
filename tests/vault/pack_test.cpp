// The pack import: real files in a ZIP, names that try to climb out, names
// without the UTF-8 flag, manifests good and bad, duplicates and limits.
#include <filesystem>
#include <set>

#include "tests/readers/zip_builder.h"
#include "tests/vault/vault_api.h"
#include "vault/pack_read.h"

namespace qmk {
namespace {

using testing::buildPack;
using ZipEntry = testing::PackEntry;
using testing::Reply;
using Json = json::Value;
using testing::unordered;

// Fixtures come from two folders, the readers' and the vault's own, each named by a macro the
// build defines.
std::string readerFixture(const std::string& name) {
    return testing::readFile(std::filesystem::path(QMK_READER_FIXTURES) / name);
}
std::string vaultFixture(const std::string& name) {
    return testing::readFile(std::filesystem::path(QMK_VAULT_FIXTURES) / name);
}

class VaultPackImport : public testing::VaultAPI {
protected:
    // The file name matters beyond the upload: without a usable manifest the pack is named after
    // it, so "Office Pack.zip" gives "Office Pack".
    Reply importPack(const std::string& zip, const std::string& fileName = "Office Pack.zip",
                     const std::string& role = "Super Admin") {
        return server->postForm("/api/vault/import-pack", {{"file", zip, fileName, "application/zip"}},
                                tokens.at(role));
    }
    Json documents() { return unordered(vaultFile()["documents"]); }
    // Gives the first record with that original name, or a null value, which tests compare with
    // Json() to show that an entry made no record.
    Json byOriginal(const std::string& name) {
        for (const Json& d : documents())
            if (d["originalName"] == name) return d;
        return Json();
    }
    void preferences(const std::string& body) { saveOK("preferences", body); }
    // Every stored file is named by a record, and every record's file is there.
    void expectFilesMatchRecords() {
        // A set, because several records may name one file. Comparing whole sets fails on a stored
        // file without a record as well as on a record without its file.
        std::set<std::string> named;
        for (const Json& d : documents()) named.insert(d["attachment"].get<std::string>());
        const auto files = storedFiles();
        EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), named);
    }
};

TEST(VaultPackKey, CleansAsPathsAreCleaned) {
    // Backslashes turn into slashes, then "." and ".." are resolved. In "a/../../x.pdf" the first
    // ".." cancels "a" and the second has nothing left to cancel, so "../x.pdf" remains. Below a
    // root a ".." simply vanishes, and an empty name becomes ".".
    const std::pair<const char*, const char*> cases[] = {
        {"a/b/c.pdf", "a/b/c.pdf"},     {"a\\b\\c.pdf", "a/b/c.pdf"},   {"./a//b/./c.pdf", "a/b/c.pdf"},
        {"a/../b.pdf", "b.pdf"},        {"a/b/../../c.pdf", "c.pdf"},   {"../x.pdf", "../x.pdf"},
        {"a/../../x.pdf", "../x.pdf"},  {"..\\..\\x.pdf", "../../x.pdf"}, {"/etc/x.pdf", "/etc/x.pdf"},
        {"/../x.pdf", "/x.pdf"},        {"\\x.pdf", "/x.pdf"},          {"dir/", "dir"},
        {"", "."},                      {"vault/12", "vault/12"},
    };
    // The input is printed on a failure, since the wanted value alone does not tell which row
    // broke.
    for (const auto& [in, want] : cases) EXPECT_EQ(vaultPackKey(in), want) << in;
    EXPECT_TRUE(packKeyLeaves("../x.pdf"));
    EXPECT_TRUE(packKeyLeaves("/x.pdf"));
    // Two leading dots alone do not climb; they have to be a whole path component.
    EXPECT_FALSE(packKeyLeaves("..x.pdf"));
    EXPECT_FALSE(packKeyLeaves("a/../x.pdf"));  // as written; cleaning comes first
}

// The archive's inflate budget: what passes it is its refusal, and so is
// every entry after it; past the count every entry is an error.
TEST(VaultPackBudget, StopsStoringOnceSpent) {
    const std::string zip = buildPack({{"a.txt", std::string(600, 'a')},
                                       {"b.txt", std::string(600, 'b')},
                                       {"c.txt", "c"}});
    // 1000 bytes for the whole archive: the first entry's 600 fit, the second's 600 do not.
    auto inflate = zipread::InflateBudget::fixed(1000);
    // The archive is given the budget's address and the bytes of zip, so both have to outlive it.
    auto archive = zipread::Archive::openMemory(zip, &inflate);  // reads the bytes where they are
    ASSERT_TRUE(archive);
    // Ten entries are far more than the three read here, so in this half only the inflate budget
    // can stop a read.
    PackBudget budget{10};
    std::string out;
    // Returning true asks for more data, so the sink never ends a read itself. What it gathered is
    // measured below.
    auto sink = [&](const char* d, std::size_t n) {
        out.append(d, n);
        return true;
    };
    // Each entry may hold up to 1 MiB, well above 600 bytes, so the limit per entry plays no part.
    EXPECT_TRUE(streamPackEntry(*archive, 0, 1u << 20, budget, sink));
    EXPECT_EQ(inflate.left(), 400u);
    // 400 bytes are left and the entry needs 600, so it fails part of the way through.
    auto passed = streamPackEntry(*archive, 1, 1u << 20, budget, sink);
    ASSERT_FALSE(passed);
    EXPECT_EQ(passed.error().message, inflate.refusal());
    EXPECT_TRUE(inflate.passed());
    // One byte would have been a tiny entry, yet it is refused: once passed, the budget stays
    // passed.
    EXPECT_FALSE(streamPackEntry(*archive, 2, 1u << 20, budget, sink));
    // Data may reach the sink before the refusal, but at most one byte beyond the 1000. Callers
    // must therefore be ready to throw away a partly written entry.
    EXPECT_LE(out.size(), 1001u);

    auto plenty = zipread::Archive::openMemory(zip);
    // The second half uses an archive opened without an inflate budget, so only the count of two
    // is at work.
    PackBudget count{2};
    // The same entry is read each time: the count goes by reads and not by different entries.
    EXPECT_TRUE(streamPackEntry(*plenty, 2, 1u << 20, count, sink));
    EXPECT_TRUE(streamPackEntry(*plenty, 2, 1u << 20, count, sink));
    auto third = streamPackEntry(*plenty, 2, 1u << 20, count, sink);
    ASSERT_FALSE(third);
    // The message names the limit for real packs, not the 2 set here.
    EXPECT_EQ(third.error().message, "the pack holds more than 50000 files");
}

// A pack of a few KiB whose entries all name one stream of 20 MiB: past
// what it may unpack to (the floor, 32 MiB) it is refused whole, with no
// batch, no document and no stored file kept, in the file or in memory.
TEST_F(VaultPackImport, APackPastItsInflateBudgetIsRefusedUnkept) {
    // With 50 MB allowed for a file, the 20 MiB entries pass the limit for one file, and only the
    // total can refuse the pack.
    preferences(R"({"maxImportFileMB":50,"autoAnalyzeOnImport":false,"enableLocalAI":false})");
    const std::vector<std::string> names{"a/one.pdf", "b/two.pdf", "c/three.pdf"};
    // Blank lines, then three different small files: the first entry is
    // stored before the budget runs out.
    const std::string bomb = testing::overlappingZip({{"first.txt", "kept until refused"}}, names, 20u << 20, ' ');
    // Both the vault data and the list of files are noted first, because the refusal comes after
    // first.txt was already stored and has to undo that.
    const std::string before = vaultBytes();
    const std::vector<std::string> files = dataFiles();
    Reply r = importPack(bomb);
    EXPECT_EQ(r.status, 400);
    // The small text and one stream of 20 MiB fit into 32 MiB; the second stream would bring it to
    // 40, so the pack is refused there.
    EXPECT_EQ(error(r), "The uploaded file unpacks to more than 32 MiB, the limit for a file of its size");
    EXPECT_EQ(vaultBytes(), before);
    EXPECT_EQ(dataFiles(), files);
    // Saving a preference writes the server's state out again. Anything of the refused import
    // still held in memory would reach the file now and show in the checks below.
    saveOK("preferences", R"({"maxImportFileMB":50})");
    EXPECT_TRUE(documents().empty());
    EXPECT_TRUE(vaultFile()["imports"].empty());
    // Not even an id was used up: the counter for documents does not exist yet.
    EXPECT_FALSE(vaultFile()["seq"].contains("document"));
}

// A folder pack of real files without a manifest, with every kind of entry
// a real archive can hold.
TEST_F(VaultPackImport, RealFilesByClassification) {
    // The 10 MB set here is what huge.txt, one byte over 10 MiB, runs into.
    preferences(R"({"maxImportFileMB":10,"autoAnalyzeOnImport":false,"enableLocalAI":true})");
    const std::string statement = readerFixture("statement.pdf");
    // The entries cover folders, backslashes, a CP437 name (byte 0x82 is "é"), climbing and rooted
    // paths, a type that is not taken, and files that systems and office programs leave behind.
    const std::string zip = buildPack({
        {"GST/Bills/", "", ZipEntry::Folder},
        {"GST/Bills/Purchase 001.pdf", statement},
        {"Archive/copy of purchase.pdf", statement},  // the same bytes again
        {"Stock/Register.xlsx", readerFixture("workbook.xlsx")},
        {"Office/letter.docx", readerFixture("letter.docx")},
        {"Scans/page.jpg", vaultFixture("scan.jpg")},
        {"Scans/blank.pdf", vaultFixture("image-only.pdf")},
        {"Notes\\2024\\memo.txt", "memo text"},
        {"Caf\x82 bill.txt", "caf\xe9", ZipEntry::CP437Name},
        {"../outside.pdf", "climbing out"},
        {"/etc/absolute.pdf", "rooted"},
        {"tool.exe", "MZ"},
        {"huge.txt", std::string((10u << 20) + 1, 'x')},
        // What a Mac adds to the ZIPs it makes.
        {"__MACOSX/GST/Bills/._Purchase 001.pdf", "\x00\x05\x16\x07"},
        {"Scans/._page.jpg", "\x00\x05\x16\x07"},
        // Lock files of documents open in Word, Excel and LibreOffice when
        // the folder was zipped on Windows (LibreOffice's has no document's
        // extension and is no candidate anyway).
        {"Office/~$letter.docx", std::string("\x0cUser Name") + std::string(40, '\0')},
        {"~$Register.xlsx", "\x0cUser Name"},
        {"Office/.~lock.letter.docx#", "User,PC,C:/Users,18.12.2026 10:00,file:///C:/Users;"},
    });
    Reply r = importPack(zip);
    ASSERT_EQ(r.status, 200) << r.body;
    // The total of 11 is 7 imported, 1 duplicate and 3 errors. Skipped is counted apart from it:
    // the two "._" files and the two "~$" files, which carry a document's extension. The folder,
    // tool.exe and the ".~lock" file appear in no number.
    EXPECT_EQ(unordered(r.json()), unordered(R"({"ok":true,"packName":"Office Pack","total":11,"imported":7,
                                       "duplicates":1,"errors":3,"skipped":4,"errorList":[
        {"entry":"../outside.pdf","reason":"the name leads outside the pack"},
        {"entry":"/etc/absolute.pdf","reason":"the name leads outside the pack"},
        {"entry":"huge.txt","reason":"file exceeds 10 MB limit"}]})"));

    // Nothing but the entry's path describes this file, so its category, folder, title and source
    // are worked out from the path and the pack's name.
    const Json bill = byOriginal("Purchase 001.pdf");
    EXPECT_EQ(bill["category"], "GST Purchase Bills");
    EXPECT_EQ(bill["folderPath"], "GST/Bills");
    EXPECT_EQ(bill["source"], "ZIP Import: Office Pack");
    EXPECT_EQ(bill["title"], "Purchase 001");
    EXPECT_EQ(bill["pages"], 3);
    EXPECT_EQ(bill["importedAt"], stamp);
    EXPECT_EQ(bill["extractedText"], "");  // reviews were off
    // The stored name starts with the record's own digest, which ties the record to its file.
    EXPECT_EQ(bill["attachment"].get<std::string>().substr(0, 16), bill["sha256"].get<std::string>().substr(0, 16));
    // The same bytes under another name count as a duplicate and make no second record.
    EXPECT_EQ(byOriginal("copy of purchase.pdf"), Json());
    // The entry's backslashes were read as folders; the next line shows that an entry at the top
    // of the pack gets "." as its folder.
    EXPECT_EQ(byOriginal("memo.txt")["folderPath"], "Notes/2024");
    EXPECT_EQ(byOriginal("Café bill.txt")["folderPath"], ".");
    EXPECT_EQ(byOriginal("Register.xlsx")["category"], "Registers & Data");
    EXPECT_EQ(byOriginal("outside.pdf"), Json());
    EXPECT_EQ(byOriginal("absolute.pdf"), Json());
    // The duplicate's copy under its own name is gone again.
    expectFilesMatchRecords();
    // Files are checked for leftovers as well, since a temporary name would point to a write that
    // was not finished or cleaned up.
    for (const auto& f : storedFiles()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;

    // Batches are kept newest first, so the latest import is at index 0.
    const Json batch = vaultFile()["imports"][0];
    // The batch repeats the numbers of the reply, but holds no skipped count and no list of
    // errors.
    EXPECT_EQ(unordered(batch), unordered(R"({"id":1,"fileName":"Office Pack.zip","packName":"Office Pack",
        "totalFiles":11,"imported":7,"duplicates":1,"errors":3,"importedBy":"Super Admin person",
        "importedAt":")" + stamp + R"(","notes":""})"));
    // The upload's copy does not outlive the request.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("vault_pack_"), std::string::npos) << e.path();

    // The same pack again: all duplicates, nothing new on disk, one more batch in front.
    Reply again = importPack(zip, "again.zip");
    ASSERT_EQ(again.status, 200) << again.body;
    // Eight duplicates are the seven files imported before and the copy that was already one. The
    // three errors come up again, as nothing was kept of those entries.
    EXPECT_EQ(unordered(again.json()), unordered(R"({"ok":true,"packName":"again","total":11,"imported":0,
                                           "duplicates":8,"errors":3,"skipped":4,"errorList":[
        {"entry":"../outside.pdf","reason":"the name leads outside the pack"},
        {"entry":"/etc/absolute.pdf","reason":"the name leads outside the pack"},
        {"entry":"huge.txt","reason":"file exceeds 10 MB limit"}]})"));
    EXPECT_EQ(vaultFile()["imports"][0]["fileName"], "again.zip");
    EXPECT_EQ(vaultFile()["imports"][1]["fileName"], "Office Pack.zip");
    expectFilesMatchRecords();
}

TEST_F(VaultPackImport, ManifestsGoodForeignAndBroken) {
    preferences(R"({"autoAnalyzeOnImport":false})");
    // Five small files with different contents, so none is a duplicate of another and a full
    // import counts 5.
    const std::vector<ZipEntry> files = {
        {"a/one.txt", "one"}, {"a/two.txt", "two"}, {"b/three.txt", "three"},
        {"b/four.txt", "four"}, {"five.txt", "five"},
    };
    // Builds the same five files with the given manifest added; the second argument puts the
    // manifest elsewhere in the pack.
    auto pack = [&](const std::string& manifest, const std::string& at = "manifest.json") {
        std::vector<ZipEntry> entries = files;
        entries.push_back({at, manifest});
        return buildPack(entries);
    };
    // An accepted manifest sets the pack's name, even an empty one, and imports just the files it
    // lists, or all five if it lists none. With a foreign format, a mistyped field or broken JSON
    // the whole manifest is set aside: all five files are taken and the name comes from Drop.zip.
    // The first case also shows that keys match in any case and that listed paths are cleaned
    // before matching.
    struct Case {
        const char* name;
        std::string zip;
        const char* packName;
        int total;
    } cases[] = {
        {"two listed",
         pack(R"({"format":"QMK_DOCUMENT_VAULT_PACK","packName":"Listed","documents":[
                  {"path":"a\\one.txt","title":"First"},{"PATH":"./b/three.txt","Category":"Misc"}]})"),
         "Listed", 2},
        {"none listed", pack(R"({"format":"QMK_DOCUMENT_VAULT_PACK","packName":"All","documents":[]})"), "All", 5},
        {"empty pack name", pack(R"({"format":"QMK_DOCUMENT_VAULT_PACK"})"), "", 5},
        {"foreign format", pack(R"({"format":"SOMETHING_ELSE","packName":"X","documents":[{"path":"five.txt"}]})"),
         "Drop", 5},
        {"mistyped amount",
         pack(R"({"format":"QMK_DOCUMENT_VAULT_PACK","packName":"X","documents":[{"path":"five.txt","amount":"12"}]})"),
         "Drop", 5},
        {"not JSON", pack("{format"), "Drop", 5},
        {"in a folder, any case",
         pack(R"({"format":"QMK_DOCUMENT_VAULT_PACK","packName":"Deep","documents":[{"path":"five.txt"}]})",
              "meta/MANIFEST.JSON"),
         "Deep", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Records and files of the case before are cleared; otherwise the same contents would
        // count as duplicates and imported would fall below total.
        seed([](VaultStore& s) { s.documents.clear(); });
        std::filesystem::remove_all(filesDir());
        // The folder itself is put back, since remove_all deletes it along with its files.
        std::filesystem::create_directory(filesDir());
        Reply r = importPack(c.zip, "Drop.zip");
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json()["packName"], c.packName);
        EXPECT_EQ(r.json()["total"], c.total);
        EXPECT_EQ(r.json()["imported"], c.total);
    }
    // The listed fields were taken, and the defaults fill the rest.
    seed([](VaultStore& s) { s.documents.clear(); });
    std::filesystem::remove_all(filesDir());
    std::filesystem::create_directory(filesDir());
    // Imported under the default "Office Pack.zip", so the source checked below shows that the
    // manifest's name goes before the file's.
    ASSERT_EQ(importPack(cases[0].zip).status, 200);
    const Json first = byOriginal("one.txt");
    EXPECT_EQ(first["title"], "First");
    // The manifest gave this entry a title and nothing else; category, confidentiality and status
    // are defaults.
    EXPECT_EQ(first["category"], "Other Documents");
    EXPECT_EQ(first["confidentiality"], "Internal");
    EXPECT_EQ(first["status"], "Stored");
    EXPECT_EQ(byOriginal("three.txt")["category"], "Misc");
    // Without a title in the manifest, the file name without its extension is used.
    EXPECT_EQ(byOriginal("three.txt")["title"], "three");
    EXPECT_EQ(byOriginal("three.txt")["source"], "ZIP Import: Listed");
}

TEST_F(VaultPackImport, ManifestStatusFollowsExpiryWhenReviewsAreOff) {
    preferences(R"({"autoAnalyzeOnImport":false})");
    const std::string zip = buildPack({
        {"manifest.json", R"({"format":"QMK_DOCUMENT_VAULT_PACK","documents":[
            {"path":"licence.pdf","title":"Trade licence","expiryDate":"2025-06-25"}]})"},
        {"licence.pdf", readerFixture("statement.pdf")},
    });
    ASSERT_EQ(importPack(zip).status, 200);
    // The manifest names no status and no review runs, so this one can only come from setting the
    // expiry date against the test's clock.
    EXPECT_EQ(byOriginal("licence.pdf")["status"], "Expiring Soon");
}

// With the default preferences each file is reviewed, and the review's
// status replaces the classification's.
TEST_F(VaultPackImport, ReviewsOnImportByDefault) {
    const std::string zip = buildPack({
        {"EPFO/ECR Challan Mar 2024.pdf", vaultFixture("gst-bill.pdf")},
        {"Scans/blank.pdf", vaultFixture("image-only.pdf")},
    });
    ASSERT_EQ(importPack(zip).status, 200);
    const Json challan = byOriginal("ECR Challan Mar 2024.pdf");
    // The folder and file name decide the category, although the content is a GST bill; the review
    // below adds what it found in the text.
    EXPECT_EQ(challan["category"], "EPFO Challans");
    EXPECT_EQ(challan["status"], "Stored");
    EXPECT_NE(challan["extractedText"].get<std::string>().find("27ABCDE1234F1Z5"), std::string::npos);
    EXPECT_EQ(challan["partyGSTIN"], "27ABCDE1234F1Z5");
    // The image-only file has no text to search, so the review leaves a flag instead of failing
    // the import.
    EXPECT_EQ(byOriginal("blank.pdf")["aiFlags"], "Scanned PDF / no searchable text");
    // The automation ran under the import's lock.
    EXPECT_EQ(vaultFile()["lastCheck"], stamp);
}

TEST_F(VaultPackImport, DamagedAndEncryptedEntriesAreErrors) {
    preferences(R"({"autoAnalyzeOnImport":false})");
    // The damaged entry is stored without compression, so its text stands in the archive as
    // written and can be found there by damaged().
    std::string zip = buildPack({
        {"good.txt", "good"},
        {"bad.txt", "DAMAGED-ENTRY-BYTES", ZipEntry::Stored},
        {"locked.txt", "locked", ZipEntry::Encrypted},
    });
    zip = testing::damaged(zip, "DAMAGED-ENTRY-BYTES");
    Reply r = importPack(zip);
    ASSERT_EQ(r.status, 200) << r.body;
    // One bad entry does not end the import: the good file is kept and the other two are reported.
    EXPECT_EQ(r.json()["imported"], 1);
    EXPECT_EQ(r.json()["errors"], 2);
    // Each says in a sentence what is wrong with which file.
    EXPECT_EQ(unordered(r.json()["errorList"]), unordered(R"([
        {"entry":"bad.txt","reason":"The ZIP file is damaged: bad.txt cannot be read to its end"},
        {"entry":"locked.txt","reason":"The ZIP file's locked.txt cannot be opened: it is damaged, locked with a password or packed in a way this program does not read"}])"));
    // Part of bad.txt may have been read before the damage showed, so this makes sure that no
    // piece of it stays on disk.
    expectFilesMatchRecords();
}

TEST_F(VaultPackImport, RefusedUploads) {
    struct Case {
        const char* name;
        // The second case keeps just the first 100 bytes. A ZIP has its directory at the end, so
        // the cut archive cannot be opened at all.
        std::string zip;
        int status;
        const char* error;
    } cases[] = {
        {"not a zip", "plain text", 400, "ZIP file is invalid"},
        {"cut archive", buildPack({{"a.txt", std::string(5000, 'a')}}).substr(0, 100), 400, "ZIP file is invalid"},
    };
    for (const Case& c : cases) {
        Reply r = importPack(c.zip);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(error(r), c.error) << c.name;
    }
    // A proper form whose part has the wrong name; the request after it is no form at all, and
    // each has its own message.
    Reply noFile = server->postForm("/api/vault/import-pack", {{"other", "x", "x.zip", "application/zip"}},
                                    tokens.at("Admin"));
    EXPECT_EQ(noFile.status, 400);
    EXPECT_EQ(error(noFile), "Select document ZIP");
    Reply notForm = call("POST", "/api/vault/import-pack", "{}");
    EXPECT_EQ(notForm.status, 400);
    EXPECT_EQ(error(notForm), "Invalid or too large ZIP file");
    EXPECT_EQ(importPack(buildPack({{"a.txt", "a"}}), "p.zip", "HR").status, 403);
    // None of the refusals leaves a batch behind, so the list of imports shows only packs that
    // were really read.
    EXPECT_TRUE(vaultFile()["imports"].empty());
}

TEST_F(VaultPackImport, FailedSaveAnswers500) {
    const std::string zip = buildPack({{"a.txt", "a"}});
    // A directory stands where the save wants to write its temporary file, so the save fails after
    // the pack has been read.
    std::filesystem::create_directory(vaultPath() + ".tmp");
    Reply r = importPack(zip);
    // Removed before the checks, so the obstacle touches this one import and nothing after it.
    std::filesystem::remove(vaultPath() + ".tmp");
    EXPECT_EQ(r.status, 500);
    // The reply carries the cause: the path that could not be written.
    EXPECT_NE(error(r).find(".tmp"), std::string::npos) << r.body;
    // Asked of the running server and not of the file, to show that the failed import was taken
    // back in memory too. An absent list counts as empty.
    EXPECT_TRUE(state().json()["imports"].is_null() || state().json()["imports"].empty());
}

}  // namespace
}  // namespace qmk
