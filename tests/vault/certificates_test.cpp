// Certificates into the tracker from the vault and from restore/merge packs.
#include <re2/re2.h>

#include <filesystem>

#include "tests/readers/zip_builder.h"
#include "tests/vault/vault_api.h"
#include "vault/certificates.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;
using testing::buildPack;
using ZipEntry = testing::PackEntry;
using testing::Reply;
using Json = json::Value;
using testing::unordered;

// Rows are tried in order and case is ignored: "fire noc" meets a Government keyword before the
// NOC row is reached, while "Building NOC" has no such keyword and falls to Legal. "Legal
// Metrology" is Government although it holds the word Legal. Text that matches no row, the empty
// string included, gives Other.
TEST(CertificateTrackerType, FirstMatchingRowWins) {
    const std::pair<const char*, const char*> cases[] = {
        {"GST Registration", "Government"}, {"fire noc", "Government"},  // GOVERNMENT row before NOC
        {"Legal Metrology", "Government"},  {"Trademark", "Legal"},
        {"Pollution NOC", "Government"},    {"Building NOC", "Legal"},
        {"CRISIL rating", "Compliance"},    {"LEI", "Compliance"},
        {"Power connection", "Compliance"}, {"ISO 9001", "Other"},
        {"", "Other"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(certificateTrackerType(text), want) << text;
}

// Adds to VaultAPI a view of the two places an import writes to, the certificates in the server's
// store and the attachments folder on disk, so that a test can check one against the other.
class CertificateImport : public testing::VaultAPI {
protected:
    // Reads the store anew at each call, so a test that sends several requests calls this again
    // instead of keeping an earlier result.
    Json certificates() { return server->store()["certificates"]; }
    std::string attachments() const { return dir.path() + "/attachments"; }
    // A folder that does not exist yet counts as empty, because directory_iterator would throw on
    // it. The names are sorted since the order of a directory listing is unspecified and tests
    // compare the whole vector.
    std::vector<std::string> attachmentFiles() const {
        std::vector<std::string> names;
        if (!fs::exists(attachments())) return names;
        for (const auto& e : fs::directory_iterator(attachments())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The pack travels as the form field "file", the name the endpoint looks for. The role must be
    // a key of tokens, as at() throws on an unknown one.
    Reply importPack(const std::string& zip, const std::string& role = "Super Admin") {
        return server->postForm("/api/certificates/import-pack", {{"file", zip, "certs.zip", "application/zip"}},
                                tokens.at(role));
    }
};

// The counts overlap: a document whose file cannot be copied is still imported, without an
// attachment, and is counted under both imported and errors. So the seeded four certificate
// documents give 2 imported, 1 duplicate and 2 errors against a total of 4.
TEST_F(CertificateImport, SyncFromTheVault) {
    // With no certificate documents the request still succeeds, and the reply carries a message in
    // place of the total.
    Reply none = call("POST", "/api/certificates/sync-vault");
    ASSERT_EQ(none.status, 200);
    EXPECT_EQ(unordered(none.json()), unordered(R"({"ok":true,"imported":0,"duplicates":0,"errors":0,
                                          "message":"No certificate documents found in Document Vault"})"));

    // The stored copy takes its readable part from originalName, "Fire NOC.PDF", and not from this
    // name on disk, as the pattern checked further down shows.
    testing::writeFile(filesDir() + "/0123456789abcdef_fire.pdf", "%PDF fire");
    seed([](VaultStore& s) {
        // Ids follow the number of documents already held, so they run from 1 without gaps. An
        // original name is given only together with an attachment.
        auto add = [&](std::string category, std::string title, std::string number, std::string sub,
                       std::string attachment, std::string notes, std::string summary, std::string expiry) {
            VaultDocument d;
            d.id = static_cast<std::int64_t>(s.documents.size()) + 1;
            d.category = std::move(category);
            d.title = std::move(title);
            d.documentNo = std::move(number);
            d.subcategory = std::move(sub);
            d.attachment = std::move(attachment);
            d.originalName = d.attachment.empty() ? "" : "Fire NOC.PDF";
            d.notes = std::move(notes);
            d.aiSummary = std::move(summary);
            d.expiryDate = std::move(expiry);
            s.documents.push_back(d);
        };
        // Blanks around the category and its letter case must not keep a document out of the sync.
        add(" certificates & LICENCES ", "Fire NOC", "F-1", "Fire NOC", "0123456789abcdef_fire.pdf", " check ",
            "Reviewed.", "2025-07-01");
        // No file of this name is written, so the copy fails. The record must come in all the
        // same, with an empty attachment.
        add("Certificates & Licences", "Trade Licence", "T-9", "Trade", "missing_file.pdf", "", "", "");
        // A title of blanks is no name: this row becomes an error and no certificate.
        add("Certificates & Licences", "  ", "", "", "", "", "", "");
        // Differs from the certificate seeded below only in case, so it must count as a duplicate.
        add("Certificates & Licences", "Old", "O-1", "", "", "", "", "");
        add("Other Documents", "Not a certificate", "", "", "", "", "", "");
    });
    // Seeded before the sync, so it holds index 0 and the two imported certificates follow at 1
    // and 2.
    seedCertificate("old", "o-1");
    Reply r = call("POST", "/api/certificates/sync-vault", "", "Admin");
    ASSERT_EQ(r.status, 200) << r.body;
    // One failed copy and one record without a name.
    EXPECT_EQ(unordered(r.json()), unordered(R"({"ok":true,"imported":2,"duplicates":1,"errors":2,"total":4})"));
    const Json c = certificates();
    ASSERT_EQ(c.size(), 3u);
    const Json fire = c[1];
    EXPECT_EQ(fire["name"], "Fire NOC");
    EXPECT_EQ(fire["number"], "F-1");
    EXPECT_EQ(fire["type"], "Government");
    EXPECT_EQ(fire["status"], "Expiring Soon");
    // The notes are built in order from the trimmed notes of the document, its summary behind a
    // label, and the line on the import, joined by line breaks. An empty part leaves no blank
    // line, as the trade licence below shows.
    EXPECT_EQ(fire["notes"], "check\nVault summary: Reviewed.\nImported into Certificate & Renewal Tracker from "
                             "Document Vault.");
    EXPECT_TRUE(fire["renewals"].is_array() && fire["renewals"].empty());
    EXPECT_EQ(fire["createdAt"], stamp);
    const std::string stored = fire["attachment"];
    // The name is cert_, 16 lower-case hex digits and the original name, whose extension is turned
    // to lower case: .PDF becomes .pdf.
    EXPECT_TRUE(RE2::FullMatch(stored, R"(cert_[0-9a-f]{16}_Fire NOC\.pdf)")) << stored;
    EXPECT_EQ(testing::readFile(attachments() + "/" + stored), "%PDF fire");
    const Json trade = c[2];
    EXPECT_EQ(trade["attachment"], "");
    EXPECT_EQ(trade["type"], "Other");
    // With no expiry date the status says so, and the notes gain a sentence that asks for the
    // date.
    EXPECT_EQ(trade["status"], "Expiry Not Set");
    EXPECT_EQ(trade["notes"], "Imported into Certificate & Renewal Tracker from Document Vault. Expiry date was not "
                              "available in the source record; open Edit and enter it after verification.");
    // The entry of the import is expected at the front of the activity list. One entry covers the
    // whole run and gives the number imported.
    const Json log = server->store()["activity"][0];
    EXPECT_EQ(log["action"], "Imported");
    EXPECT_EQ(log["module"], "Certificates");
    EXPECT_EQ(log["details"], "2 certificate record(s) from Document Vault");
    EXPECT_EQ(log["user"], "Admin person");

    // Again: all duplicates, no second log entry, the copy kept once.
    const std::size_t logs = server->store()["activity"].size();
    // The duplicates are now Fire NOC, Trade Licence and Old. Trade Licence is recognised although
    // its first import had no file.
    Reply again = call("POST", "/api/certificates/sync-vault");
    EXPECT_EQ(again.json()["imported"], 0);
    EXPECT_EQ(again.json()["duplicates"], 3);
    EXPECT_EQ(server->store()["activity"].size(), logs);
    EXPECT_EQ(attachmentFiles(), std::vector<std::string>{stored});
}

// One certificate kept in both places: a renewal made on either side shows
// on the other, and the sync brings two dates that drifted apart to the later.
TEST_F(CertificateImport, RenewalReachesTheOtherSide) {
    // The id stays 1, so a second save edits the same document and does not add another.
    auto vaultDoc = [&](const std::string& expiry) {
        return R"({"id":1,"title":"Factory Licence Ambad Plant","documentNo":"FL/07","category":"Certificates & Licences","expiryDate":")" +
               expiry + R"("})";
    };
    saveOK("document", vaultDoc("2025-06-10"));
    // The identity ignores case and punctuation.
    seedCertificate("factory licence ambad plant", "FL07", "2025-06-10");
    // Both views are lambdas so that each check reads the state after the latest request.
    auto tracker = [&] { return certificates()[0]; };
    auto vaultSide = [&] { return vaultFile()["documents"][0]; };

    // Renewed in the vault.
    saveOK("document", vaultDoc("2026-06-10"));
    // Saving the document must do more than move the date in the tracker: the status is worked out
    // again and a renewal with the old and the new date is added, as if it had been renewed there.
    EXPECT_EQ(tracker()["expiryDate"], "2026-06-10");
    EXPECT_EQ(tracker()["status"], "Active");
    ASSERT_EQ(tracker()["renewals"].size(), 1u);
    EXPECT_EQ(tracker()["renewals"][0]["oldExpiry"], "2025-06-10");
    EXPECT_EQ(tracker()["renewals"][0]["newExpiry"], "2026-06-10");

    // Renewed in the tracker.
    const std::string id = std::to_string(tracker()["id"].get<std::int64_t>());
    Reply renew = call("POST", "/api/renew/" + id, R"({"newExpiry":"2027-06-10","renewedOn":"2025-06-15"})");
    ASSERT_EQ(renew.status, 200) << renew.body;
    // The other direction: the renewal endpoint changes the certificate, adds its second renewal
    // and carries date and status to the vault document.
    EXPECT_EQ(vaultSide()["expiryDate"], "2027-06-10");
    EXPECT_EQ(vaultSide()["status"], "Active");
    EXPECT_EQ(tracker()["renewals"].size(), 2u);

    // Dates that drifted apart before: the sync takes the later one, and
    // counts the certificate as one already held.
    seed([](VaultStore& s) { s.documents.items[0].expiryDate = "2028-01-31"; });
    // The vault now holds 2028-01-31 and the tracker 2027-06-10, so the tracker must move. No
    // second certificate may appear.
    Reply sync = call("POST", "/api/certificates/sync-vault");
    ASSERT_EQ(sync.status, 200) << sync.body;
    EXPECT_EQ(sync.json()["duplicates"], 1);
    EXPECT_EQ(tracker()["expiryDate"], "2028-01-31");
    EXPECT_EQ(certificates().size(), 1u);
}

// The vault follows the certificate that was edited, not the last one kept.
TEST_F(CertificateImport, AnEditedCertificateBeforeTheLastReachesTheVault) {
    saveOK("document", R"({"id":1,"title":"Factory Licence","documentNo":"FL/07","category":"Certificates & Licences","expiryDate":"2025-06-10"})");
    seedCertificate("Factory Licence", "FL/07", "2025-06-10");
    // This second certificate makes the edited one not the last in the list. A save that passed on
    // the last item would look for TL/01 in the vault and leave FL/07 at its old date.
    seedCertificate("Trade Licence", "TL/01", "2025-09-30");
    const std::string id = std::to_string(certificates()[0]["id"].get<std::int64_t>());
    Reply edit = call("POST", "/api/save/certificates",
                      R"({"id":)" + id + R"(,"name":"Factory Licence","number":"FL/07","expiryDate":"2026-06-10"})");
    ASSERT_EQ(edit.status, 200) << edit.body;
    EXPECT_EQ(vaultFile()["documents"][0]["expiryDate"], "2026-06-10");
    EXPECT_EQ(certificates()[1]["expiryDate"], "2025-09-30");
}

TEST_F(CertificateImport, RolesAndMethod) {
    EXPECT_EQ(call("GET", "/api/certificates/sync-vault").status, 405);
    Reply hr = call("POST", "/api/certificates/sync-vault", "", "Management");
    EXPECT_EQ(hr.status, 403);
    EXPECT_EQ(error(hr), "Your role does not allow this action");
    // This pack has no manifest and would get a 400 from a permitted role, so the 403 shows that
    // the role is checked before the content.
    EXPECT_EQ(importPack(buildPack({{"a.txt", "a"}}), "Management").status, 403);
}

// Each entry takes a different path through the import: a backslash in the path, a file the pack
// lacks, a folder, a damaged file, a repeat in other case, and an entry with no name. The empty
// type of the first gives Other, although its name alone would give Government.
const char* kManifest = R"({"format":"QMK_CERTIFICATE_TRACKER_PACK","packName":"Head Office","certificates":[
    {"path":"files\\fire.pdf","name":" Fire NOC ","number":"F-1","type":"","expiryDate":"2024-01-01",
     "responsible":" Ravi ","notes":"renewed"},
    {"path":"files/none.pdf","name":"No File","number":"N-1"},
    {"path":"files/","name":"Folder","number":"D-1"},
    {"path":"files/bad.pdf","name":"Damaged","number":"B-1"},
    {"path":"files/fire.pdf","name":"fire noc","number":"f-1"},
    {"path":"","name":"","number":""}]})";

TEST_F(CertificateImport, PackWithFilesAndDuplicates) {
    // The entry to be damaged is stored without compression, so its bytes stand in the archive as
    // written and damaged() can find them by their text.
    std::string zip = buildPack({
        {"files/", "", ZipEntry::Folder},
        {"files/fire.pdf", "%PDF fire certificate"},
        {"files/bad.pdf", "DAMAGED-CERT-BYTES", ZipEntry::Stored},
        {"manifest.json", kManifest},
    });
    zip = testing::damaged(zip, "DAMAGED-CERT-BYTES");
    Reply r = importPack(zip);
    ASSERT_EQ(r.status, 200) << r.body;
    // Six entries give 4 imported, 1 duplicate and 2 errors, because Damaged counts as imported
    // and as an error. The nameless entry is counted in errors but has no line in errorList.
    EXPECT_EQ(unordered(r.json()), unordered(R"({"ok":true,"packName":"Head Office","total":6,"imported":4,
                                       "duplicates":1,"errors":2,"skipped":0,"errorList":[
        {"entry":"files/bad.pdf","reason":"The ZIP file is damaged: files/bad.pdf cannot be read to its end"}]})"));
    const Json c = certificates();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0]["name"], "Fire NOC");
    EXPECT_EQ(c[0]["type"], "Other");
    EXPECT_EQ(c[0]["status"], "Expired");
    EXPECT_EQ(c[0]["responsible"], "Ravi");
    EXPECT_EQ(c[0]["notes"], "renewed\nImported into Certificate & Renewal Tracker from Head Office.");
    EXPECT_TRUE(RE2::FullMatch(c[0]["attachment"].get<std::string>(), R"(cert_[0-9a-f]{16}_fire\.pdf)"));
    EXPECT_EQ(c[1]["attachment"], "");  // no such entry: no file, no error
    EXPECT_EQ(c[2]["attachment"], "");  // a folder
    EXPECT_EQ(c[3]["name"], "Damaged");
    EXPECT_EQ(c[3]["attachment"], "");
    // Only fire.pdf is kept. The duplicate names the same file and must not leave a second copy.
    EXPECT_EQ(attachmentFiles().size(), 1u);
    // Looks in the data folder itself, beside attachments, for working files the import should
    // have removed.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("cert_"), std::string::npos) << e.path();
    EXPECT_EQ(server->store()["activity"][0]["details"], "4 certificate record(s) from Head Office");
}

// A pack of a few KiB whose certificates all name one stream of 20 MiB:
// past what it may unpack to (the floor, 32 MiB) it is refused whole, with
// no copy left and the store as it was.
TEST_F(CertificateImport, APackPastItsInflateBudgetIsRefusedUnkept) {
    const std::string manifest = R"({"format":"QMK_CERTIFICATE_TRACKER_PACK","packName":"P","certificates":[
        {"path":"a.pdf","name":"A","number":"1"},{"path":"b.pdf","name":"B","number":"2"},
        {"path":"c.pdf","name":"C","number":"3"}]})";
    // The three entries would unpack to 60 MiB. One fits the 32 MiB, a second makes 40, so the
    // limit can be passed after a file was already written, and that copy has to go too.
    const std::string bomb = testing::overlappingZip({{"manifest.json", manifest}}, {"a.pdf", "b.pdf", "c.pdf"},
                                                     20u << 20, 'x');
    // Store and file list are taken before the upload and compared afterwards, which also catches
    // a partial write that the certificate list would not show.
    const std::string before = server->storeBytes();
    const std::vector<std::string> files = dataFiles();
    Reply r = importPack(bomb);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error(r), "The uploaded file unpacks to more than 32 MiB, the limit for a file of its size");
    EXPECT_EQ(server->storeBytes(), before);
    EXPECT_EQ(dataFiles(), files);
    EXPECT_TRUE(attachmentFiles().empty());
}

// A manifest is known by its base name, in any letter case and in any folder. Later ones are laid
// over earlier ones key by key, and one with a value of the wrong type is dropped whole:
// "certificates":5 also loses its packName. The merged result must have the right format and a
// list that is not empty.
TEST_F(CertificateImport, ManifestsMergeInArchiveOrder) {
    const std::string list = R"("certificates":[{"path":"a.pdf","name":"A","number":"1"}])";
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        int status;
        const char* packName;
    } cases[] = {
        {"a later manifest overrides only its keys",
         {{"manifest.json", R"({"format":"QMK_CERTIFICATE_TRACKER_PACK","packName":"First",)" + list + "}"},
          {"sub/MANIFEST.json", R"({"packName":"Second"})"}},
         200, "Second"},
        {"a broken later manifest changes nothing",
         {{"manifest.json", R"({"format":"QMK_CERTIFICATE_TRACKER_PACK","packName":"First",)" + list + "}"},
          {"b/manifest.json", R"({"packName":"Second","certificates":5})"}},
         200, "First"},
        {"the list replaced whole by an empty one",
         {{"manifest.json", R"({"format":"QMK_CERTIFICATE_TRACKER_PACK",)" + list + "}"},
          {"b/manifest.json", R"({"certificates":[]})"}},
         400, ""},
        {"foreign format", {{"manifest.json", R"({"format":"QMK_DOCUMENT_VAULT_PACK",)" + list + "}"}}, 400, ""},
        {"no manifest", {{"a.pdf", "x"}}, 400, ""},
    };
    // The cases share one server, so certificate A is already held when the second case sends it
    // again. That is why status and packName are compared and not the counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = importPack(buildPack(c.entries));
        ASSERT_EQ(r.status, c.status) << r.body;
        if (c.status == 200)
            EXPECT_EQ(r.json()["packName"], c.packName);
        else
            EXPECT_EQ(error(r), "This is not a valid Quillmark Certificate Restore/Merge Pack");
    }
}

TEST_F(CertificateImport, RefusedUploads) {
    EXPECT_EQ(error(importPack("not a zip")), "ZIP file is invalid");
    // A proper form whose file sits under the wrong field name is told to select a pack, unlike
    // the next request, whose body is no form at all.
    Reply noFile = server->postForm("/api/certificates/import-pack", {{"pack", "x", "x.zip", "application/zip"}},
                                    tokens.at("Admin"));
    EXPECT_EQ(noFile.status, 400);
    EXPECT_EQ(error(noFile), "Select Certificate Restore/Merge Pack ZIP");
    Reply notForm = call("POST", "/api/certificates/import-pack", "{}");
    EXPECT_EQ(notForm.status, 400);
    EXPECT_EQ(error(notForm), "Invalid or too large ZIP file");
    // One byte past 512 MiB. The size has a message of its own, distinct from the one for an
    // unreadable form.
    Reply tooLarge = server->postLongFile("/api/certificates/import-pack", tokens.at("Admin"), {}, "big.zip", "PK",
                                          (512u << 20) + 1);
    EXPECT_EQ(tooLarge.status, 400);
    EXPECT_EQ(error(tooLarge), "certificate pack exceeds size limit");
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("cert_pack_"), std::string::npos) << e.path();
}

// Calls the copy directly, without a server. The received name loses its folders, ":" and "?"
// become "_", and an empty stem is replaced by "certificate", with the extension kept if there is
// one.
TEST(CertificateCopy, HashedNamesAndLimits) {
    testing::TempDir dir;
    const std::string src = dir.path() + "/src.bin";
    testing::writeFile(src, "bytes");
    struct Case {
        const char* received;
        const char* pattern;
    } cases[] = {
        {"Fire NOC.PDF", R"(cert_[0-9a-f]{16}_Fire NOC\.pdf)"},
        {".pdf", R"(cert_[0-9a-f]{16}_certificate\.pdf)"},
        {"", R"(cert_[0-9a-f]{16}_certificate)"},
        {"dir/a:b?.txt", R"(cert_[0-9a-f]{16}_a_b_\.txt)"},
    };
    for (const Case& c : cases) {
        // The target folder and its parent do not exist at the first call, so the copy has to
        // create both.
        auto stored = copyFileWithHash(src, dir.path() + "/deep/attachments", c.received);
        ASSERT_TRUE(stored) << stored.error().message;
        EXPECT_TRUE(RE2::FullMatch(*stored, c.pattern)) << *stored;
    }
    // A missing source is reported through the result and leaves nothing behind, which the search
    // for .tmp names below checks as well.
    EXPECT_FALSE(copyFileWithHash(dir.path() + "/missing", dir.path() + "/deep/attachments", "x.pdf"));
    for (const auto& e : fs::directory_iterator(dir.path() + "/deep/attachments"))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace qmk
