// The vault's state, save and delete routes against the real server:
// replies, what lands in the store file, and refusals that change nothing.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>

#include "tests/support/every_field.h"
#include "tests/vault/vault_api.h"

namespace qmk {
namespace {

using testing::Reply;
using testing::unordered;
using testing::VaultAPI;
using Json = json::Value;

using VaultRoutes = VaultAPI;

// Gives 0 when stat fails. DeletesByKind takes 0 to mean that there is no inode number to compare,
// and skips its rename check instead of failing.
ino_t fileInode(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Each row breaks one or more rules, and the reply names the first one broken. GET on save/folders
// as Management has a wrong method, a role that may not write and an unknown kind, and gets 405.
// POST there as Store / Dispatch gets 403, and POST as Accounts, which may write, gets the 404.
// The delete path document/7/x goes the same way: 403 for HR, then 400 for Accounts.
TEST_F(VaultRoutes, MethodRoleAndPathAreCheckedInThatOrder) {
    const std::string before = vaultBytes();
    struct Case {
        const char* method;
        const char* path;
        const char* role;
        int status;
        const char* message;
    } cases[] = {
        {"POST", "/api/vault/state", "Super Admin", 405, "Method not allowed"},
        {"GET", "/api/vault/save/rule", "Super Admin", 405, "Method not allowed"},
        {"GET", "/api/vault/save/folders", "Management", 405, "Method not allowed"},
        {"POST", "/api/vault/delete/rule/1", "Admin", 405, "Method not allowed"},
        {"GET", "/api/vault/upload?id=1", "Admin", 405, "Method not allowed"},
        {"POST", "/api/vault/file/1", "Admin", 405, "Method not allowed"},
        {"POST", "/api/vault/save/rule", "HR", 403, "Your role does not allow this action"},
        {"POST", "/api/vault/save/folders", "Store / Dispatch", 403, "Your role does not allow this action"},
        {"POST", "/api/vault/save/preferences", "Management", 403, "Your role does not allow this action"},
        {"POST", "/api/vault/save/document", "admin", 403, "Your role does not allow this action"},
        {"DELETE", "/api/vault/delete/document/7/x", "HR", 403, "Your role does not allow this action"},
        {"POST", "/api/vault/upload", "Management", 403, "Your role does not allow this action"},
        {"DELETE", "/api/vault/delete/document/7/x", "Accounts", 400, "Invalid request"},
        {"DELETE", "/api/vault/delete/rule", "Admin", 400, "Invalid request"},
        {"DELETE", "/api/vault/delete/", "Admin", 400, "Invalid request"},
        {"DELETE", "/api/vault/delete/folders/1", "Admin", 404, "Unknown module"},
        {"DELETE", "/api/vault/delete/document/abc", "Admin", 404, "Document not found"},
        {"DELETE", "/api/vault/delete/document/", "Admin", 404, "Document not found"},
        {"POST", "/api/vault/save/folders", "Accounts", 404, "Unknown vault module"},
        {"POST", "/api/vault/save/", "Admin", 404, "Unknown vault module"},
        {"POST", "/api/vault/save/Rule", "Admin", 404, "Unknown vault module"},
        {"POST", "/api/vault/save/rule/1", "Admin", 404, "Unknown vault module"},
    };
    // Roles and kinds are compared letter for letter: "admin" is refused where "Admin" passes, and
    // save/Rule is unknown. Delete tells a path with no id part (delete/rule, 400) from one whose
    // id is empty or no number (document/ and document/abc, 404).
    for (const auto& c : cases) {
        // A broken body never gets past the checks before it.
        Reply r = call(c.method, c.path, "{broken", c.role);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " as " << c.role;
        EXPECT_EQ(error(r), c.message) << c.method << " " << c.path << " as " << c.role;
    }
    // Compared once after the loop, as none of the rows may have added or removed anything.
    EXPECT_EQ(vaultBytes(), before);
    // These two pass no token and get 401, not the 403 of a role. The body {} lacks a name and a
    // category, so the 401 also shows that the login comes before the body.
    EXPECT_EQ(server->get("/api/vault/state").status, 401);
    EXPECT_EQ(server->post("/api/vault/save/rule", "{}").status, 401);
}

// Reading is wider than writing. A role outside Super Admin, Admin and Accounts still gets the
// state, unless it is HR or Store / Dispatch, which are refused both.
TEST_F(VaultRoutes, TheRolesOfTheVaultPagesReadOnlyThreeWrite) {
    for (const char* role : testing::kRoles) {
        const bool reader = std::string(role) != "HR" && std::string(role) != "Store / Dispatch";
        EXPECT_EQ(state(role).status, reader ? 200 : 403) << role;
        const std::string name = std::string("Rule of ") + role;
        Reply r = save("rule", R"({"name":")" + name + R"(","category":"X"})", role);
        const bool writer = std::string(role) == "Super Admin" || std::string(role) == "Admin" ||
                            std::string(role) == "Accounts";
        EXPECT_EQ(r.status, writer ? 200 : 403) << role << " " << r.body;
    }
    // The 4 rules of a first start plus one from each of the 3 writers. A refused save that stored
    // its rule all the same would push the count past 7.
    EXPECT_EQ(vaultFile()["rules"].size(), 7u);
}

TEST_F(VaultRoutes, MalformedBodiesAre400AndLeaveTheFile) {
    const std::string before = vaultBytes();
    struct Case {
        const char* kind;
        std::string body;
        std::string message;  // empty: the decoder's own text
    } cases[] = {
        {"rule", "", ""},
        {"rule", "{\"name\":", ""},
        {"rule", "[]", ""},
        {"rule", R"({"name":"A","category":"B","dueDay":"5"})", ""},
        {"rule", R"({"name":"A","category":"B","enabled":1})", ""},
        {"rule", R"({"name":"A","category":"B","colour":"red"})", "json: unknown field \"colour\""},
        {"document", R"({"title":"A","category":"B","amount":"12"})", ""},
        {"document", R"({"title":"A","category":"B","pages":1.5})", ""},
        {"document", R"({"title":"A","category":"B","amount":1e999})", ""},
        {"document", R"({"title":"A","category":"B","path":"x"})", "json: unknown field \"path\""},
        {"preferences", R"({"maxImportFileMB":"100"})", ""},
        {"preferences", R"({"configured":null,"enableScanner":"yes"})", ""},
        {"rule", R"({"name":" ","category":"B"})", "Rule name and category are required"},
        {"rule", R"({"name":"A","category":"\u00a0"})", "Rule name and category are required"},
        {"document", R"({"title":"\u00a0\u3000","category":"B"})", "Category and title are required"},
        {"document", R"({"title":"A","category":"\t"})", "Category and title are required"},
    };
    for (const auto& c : cases) {
        Reply r = save(c.kind, c.body);
        EXPECT_EQ(r.status, 400) << c.kind << " " << c.body << " -> " << r.body;
        // Where message is empty the decoder's wording is left open, so that a change in it does
        // not break the test. The check after this one still demands some error text.
        if (!c.message.empty()) {
            EXPECT_EQ(error(r), c.message) << c.kind << " " << c.body;
        }
        EXPECT_NE(error(r), "<no error>") << c.kind << " " << c.body;
        // ASSERT and not EXPECT: once a refused body had changed the file, the later comparisons
        // with before would fail too and hide which body did it.
        ASSERT_EQ(vaultBytes(), before) << c.kind << " " << c.body;
    }
    // A body over 2 MiB is refused as well, maybe before its end.
    Reply big = server->postReadingReply(
        "/api/vault/save/rule", R"({"name":"A","category":"B","notes":")" + std::string((2u << 20) + 10, 'n') + "\"}",
        tokens.at("Super Admin"));
    // The notes alone are 2,097,152 + 10 bytes, past 2 MiB before the rest of the object is
    // counted. Name and category are valid, so the size is what gets the 400.
    EXPECT_EQ(big.status, 400) << big.body;
    EXPECT_EQ(vaultBytes(), before);
}

// One rule for text and one for amounts over every field of every kind,
// the scan's document too: refused with the field's name, the file as it was.
TEST_F(VaultRoutes, TextWithNULAndNumbersPastAnyFigureAreRefusedInEveryField) {
    // Ties a route to a body and to the fields of the record type behind it. The scan route is
    // tried with the fields of VaultDocument, as the document route is, though its own body holds
    // just a title.
    struct Kind {
        std::string path;
        std::string body;  // saves as it is
        testing::RecordFields fields;
    } kinds[] = {
        {"/api/vault/save/rule", R"({"name":"Rent","category":"Rent"})", testing::fieldsOf<VaultRule>()},
        {"/api/vault/save/document", R"({"title":"Lease","category":"Legal"})", testing::fieldsOf<VaultDocument>()},
        {"/api/vault/save/preferences", R"({})", testing::fieldsOf<VaultPreferences>()},
        {"/api/vault/scan", R"({"title":"Scan"})", testing::fieldsOf<VaultDocument>()},
    };
    const std::string before = vaultBytes();
    // Adds up what the helper reports for the four kinds. Without the check against 60 after the
    // loop, empty field lists would let the test pass with nothing tried.
    int tried = 0;
    for (const auto& k : kinds) {
        // The helper gets the good body and the field list, and calls back with a body to send.
        // The lambda posts it and hands back status and error text, which the helper judges.
        tried += testing::expectEveryFieldRefused(k.path, k.body, k.fields, [&](const std::string& body) {
            Reply r = call("POST", k.path, body, "Super Admin");
            return std::pair{r.status, error(r)};
        });
        // Checked after each kind, so a write is pinned to its route and the test stops before the
        // next one.
        ASSERT_EQ(vaultBytes(), before) << k.path;
    }
    EXPECT_GT(tried, 60);
    // The counter-check: bodies like those above save when no field is spoiled, so the refusals
    // came from the field and not from the rest. The amount of 10,000,000,000,000 shows that the
    // limit on numbers lies no lower than that.
    saveOK("rule", kinds[0].body);
    saveOK("document", R"({"title":"Lease","category":"Legal","amount":10000000000000})");
    saveOK("preferences", kinds[2].body);
}

// New ids come from the rule counter, which stands at 4 after a first start, so these saves take
// 5, 6 and 7. The id 999 matches no rule; the save then adds one under the next number and neither
// fails nor keeps 999.
TEST_F(VaultRoutes, RuleSaveDefaultsAndReplacesWhole) {
    saveOK("rule", R"({"name":"  Rent ","category":" Rent","dueDay":0,"reminderDays":3,"enabled":true})");
    saveOK("rule", R"({"name":"Water","category":"Water Bills","dueDay":45,"frequency":"Quarterly"})");
    saveOK("rule", R"({"id":999,"name":"Lease","category":"Lease","dueDay":31})");
    Json rules = vaultFile()["rules"];
    ASSERT_EQ(rules.size(), 7u);
    EXPECT_EQ(rules[4]["id"], 5);
    EXPECT_EQ(rules[4]["name"], "  Rent ");  // stored as sent
    EXPECT_EQ(rules[4]["category"], " Rent");
    // A due day of 0 becomes 15. In the next two rules 45 is cut to 31, and 31 stays. A frequency
    // left out becomes Monthly, while the Quarterly that was sent is kept.
    EXPECT_EQ(rules[4]["dueDay"], 15);
    EXPECT_EQ(rules[4]["frequency"], "Monthly");
    EXPECT_EQ(rules[4]["reminderDays"], 3);
    EXPECT_EQ(rules[4]["createdAt"], stamp);
    EXPECT_EQ(rules[5]["dueDay"], 31);
    EXPECT_EQ(rules[5]["frequency"], "Quarterly");
    EXPECT_EQ(rules[6]["id"], 7);
    EXPECT_EQ(rules[6]["dueDay"], 31);
    EXPECT_EQ(vaultFile()["seq"]["rule"], 7);

    // An edit replaces the rule whole: a switch left out is off; only the
    // creation time survives.
    setClockForTest(testing::kVaultNow + std::chrono::hours(1));
    // Rule 1 began enabled, with 5 reminder days and a note. The body leaves these out, so they
    // fall to false, 0 and empty. The clock was moved on an hour first; otherwise updatedAt would
    // equal createdAt, and a save that failed to set it would go unseen.
    saveOK("rule", R"({"id":1,"name":"Power","category":"Electricity Bills","dueDay":10,"createdAt":"forged"})");
    const Json r = vaultFile()["rules"][0];
    EXPECT_EQ(r["name"], "Power");
    EXPECT_EQ(r["enabled"], false);
    EXPECT_EQ(r["reminderDays"], 0);
    EXPECT_EQ(r["notes"], "");
    EXPECT_EQ(r["createdAt"], stamp);
    EXPECT_EQ(r["updatedAt"], formatISO(testing::kVaultNow + std::chrono::hours(1)));
    // Still 7: an id that exists is edited in its place, here index 0, and adds no rule.
    EXPECT_EQ(vaultFile()["rules"].size(), 7u);
}

// The preferences are saved first because a new document sent without a confidentiality takes the
// default in force at that moment. The attachment, its original name, hash and page count and both
// times are not taken from the body, while extractedText and folderPath are.
TEST_F(VaultRoutes, NewDocumentsTakeDefaultsAndNoFileFacts) {
    saveOK("preferences", R"({"defaultConfidentiality":"Confidential"})");
    saveOK("document", R"({"title":" Audit 2023-24 ","category":"Balance Sheets","attachment":"0123456789abcdef_other.pdf",
        "originalName":"other.pdf","sha256":"ffff","pages":9,"extractedText":"text","folderPath":"a/b",
        "importedAt":"forged","updatedAt":"forged"})");
    // Licence keeps the Pending Review it was sent, although it has an expiry date. Licence 2
    // sends no status, and with the clock at 15 June 2025 its date of 1 June has passed, so it
    // becomes Expired.
    saveOK("document", R"({"title":"Licence","category":"Certificates & Licences","expiryDate":"2025-07-01",
        "status":"Pending Review","confidentiality":"Public","source":"Windows Scanner"})");
    saveOK("document", R"({"title":"Licence 2","category":"Certificates & Licences","expiryDate":"2025-06-01"})");
    const Json docs = vaultFile()["documents"];
    ASSERT_EQ(docs.size(), 3u);
    const Json& a = docs[0];
    // A stored document has 29 fields in a fixed order, from id to updatedAt. The parsed file
    // keeps the written order, or these checks would fail: sorted by name, aiFlags would stand
    // before id.
    EXPECT_EQ(a.size(), 29u);
    EXPECT_EQ(a.begin().key(), "id");
    EXPECT_EQ((--a.end()).key(), "updatedAt");
    EXPECT_EQ(a["id"], 1);
    EXPECT_EQ(a["title"], " Audit 2023-24 ");
    EXPECT_EQ(a["status"], "Archived");
    EXPECT_EQ(a["confidentiality"], "Confidential");
    EXPECT_EQ(a["source"], "Manual Entry");
    EXPECT_EQ(a["attachment"], "");
    EXPECT_EQ(a["originalName"], "");
    EXPECT_EQ(a["sha256"], "");
    EXPECT_EQ(a["pages"], 0);
    EXPECT_EQ(a["extractedText"], "text");
    EXPECT_EQ(a["folderPath"], "a/b");
    EXPECT_EQ(a["importedAt"], stamp);
    EXPECT_EQ(a["updatedAt"], stamp);
    EXPECT_EQ(docs[1]["status"], "Pending Review");
    EXPECT_EQ(docs[1]["confidentiality"], "Public");
    EXPECT_EQ(docs[1]["source"], "Windows Scanner");
    EXPECT_EQ(docs[2]["status"], "Expired");
    // Documents have a counter of their own, which starts from nothing although the rules' counter
    // already stands at 4.
    EXPECT_EQ(vaultFile()["seq"]["document"], 3);
}

TEST_F(VaultRoutes, DocumentUpdateKeepsTheFileAndReadText) {
    // The document goes into the store directly, because the save route would drop its attachment,
    // hash and page count, as the test of new documents shows. Its id is taken from the counter,
    // so the counter and the list agree.
    seed([&](VaultStore& s) {
        VaultDocument d;
        d.id = ++s.seq["document"];
        d.title = "Factory Licence";
        d.category = "Certificates & Licences";
        d.attachment = "0123456789abcdef_Factory Licence.pdf";
        d.originalName = "Factory Licence.PDF";
        d.sha256 = std::string(64, 'a');
        d.pages = 2;
        d.extractedText = "licence text";
        d.aiSummary = "old summary";
        d.aiFlags = "flag one";
        d.source = "ZIP Import: Pack";
        d.folderPath = "Certificates";
        d.importedAt = "2024-01-01T00:00:00Z";
        d.updatedAt = "2024-01-01T00:00:00Z";
        s.documents.push_back(d);
    });
    // The body tries to overwrite each group of fields. The file's facts and importedAt stay
    // whatever is sent. An empty extractedText or aiFlags keeps the stored text, while the filled
    // aiSummary replaces the old one. For source and folderPath an empty text counts as a value
    // and clears them.
    saveOK("document", R"({"id":1,"title":"Factory Licence 2025","category":"Certificates & Licences",
        "attachment":"forged.pdf","originalName":"x","sha256":"","pages":0,"importedAt":"forged",
        "extractedText":"","aiSummary":"new summary","aiFlags":"","source":"","folderPath":""})");
    const Json d = vaultFile()["documents"][0];
    EXPECT_EQ(d["title"], "Factory Licence 2025");
    EXPECT_EQ(d["attachment"], "0123456789abcdef_Factory Licence.pdf");
    EXPECT_EQ(d["originalName"], "Factory Licence.PDF");
    EXPECT_EQ(d["sha256"], std::string(64, 'a'));
    EXPECT_EQ(d["pages"], 2);
    EXPECT_EQ(d["importedAt"], "2024-01-01T00:00:00Z");
    EXPECT_EQ(d["extractedText"], "licence text");
    EXPECT_EQ(d["aiSummary"], "new summary");
    EXPECT_EQ(d["aiFlags"], "flag one");
    EXPECT_EQ(d["source"], "");
    EXPECT_EQ(d["folderPath"], "");
    // Neither the seed nor the body sets a status; the save works out Active for this licence
    // without an expiry date.
    EXPECT_EQ(d["status"], "Active");
    EXPECT_EQ(d["updatedAt"], stamp);
    EXPECT_EQ(vaultFile()["documents"].size(), 1u);
}

// The wanted objects spell out the rules. configured ends true even when false is sent, a switch
// left out is off, and a missing confidentiality is Internal. A size of 5 is too small and becomes
// 100, while 10 and 600 stay. Alert days of 0 and -4 become 30, while 1 stays.
TEST_F(VaultRoutes, PreferencesAreReplacedWholeWithTheirFloors) {
    struct Case {
        const char* body;
        const char* want;
    } cases[] = {
        {R"({"maxImportFileMB":5,"certificateAlertDays":0,"enableScanner":true})",
         R"({"configured":true,"enableDocumentVault":false,"enableCompliance":false,"enableScanner":true,
             "enableLocalAI":false,"autoAnalyzeOnImport":false,"dailyAutomation":false,
             "defaultConfidentiality":"Internal","certificateAlertDays":30,"maxImportFileMB":100})"},
        {R"({"configured":false,"maxImportFileMB":600,"certificateAlertDays":1,"defaultConfidentiality":"Restricted",
             "dailyAutomation":true})",
         R"({"configured":true,"enableDocumentVault":false,"enableCompliance":false,"enableScanner":false,
             "enableLocalAI":false,"autoAnalyzeOnImport":false,"dailyAutomation":true,
             "defaultConfidentiality":"Restricted","certificateAlertDays":1,"maxImportFileMB":600})"},
        {R"({"maxImportFileMB":10,"certificateAlertDays":-4})",
         R"({"configured":true,"enableDocumentVault":false,"enableCompliance":false,"enableScanner":false,
             "enableLocalAI":false,"autoAnalyzeOnImport":false,"dailyAutomation":false,
             "defaultConfidentiality":"Internal","certificateAlertDays":30,"maxImportFileMB":10})"},
    };
    // The cases run on one store, each over the result of the last. The second turns
    // dailyAutomation on and the third leaves it out, so a save that merged instead of replacing
    // would still show it on.
    for (const auto& c : cases) {
        saveOK("preferences", c.body);
        EXPECT_EQ(unordered(vaultFile()["preferences"]), unordered(c.want)) << c.body;
    }
}

TEST_F(VaultRoutes, DeletesByKind) {
    for (const char* title : {"One", "Two", "Three"})
        saveOK("document", std::string(R"({"title":")") + title + R"(","category":"Other Documents"})");
    // A rule delete saves even when no rule had the id.
    const std::string before = vaultBytes();
    // The inode is what tells a repeated write from a skipped one, since the bytes come out the
    // same either way.
    const auto inode = fileInode(vaultPath());
    Reply none = call("DELETE", "/api/vault/delete/rule/999");
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, "{\"ok\":true}\n");
    EXPECT_EQ(vaultBytes(), before);
    // Written again: a new file renamed over the old (where files have inode numbers).
    if (inode != 0) { EXPECT_NE(fileInode(vaultPath()), inode); }
    // This time a rule does go. The others keep their ids and their order, so rule 3 moves up to
    // index 1.
    EXPECT_EQ(call("DELETE", "/api/vault/delete/rule/2").status, 200);
    EXPECT_EQ(vaultFile()["rules"].size(), 3u);
    EXPECT_EQ(vaultFile()["rules"][1]["id"], 3);

    // The rows depend on their order. An encoded space before the number or a letter after it
    // makes it no id, so document 2 survives the first two. Then +2 reads as 2 and deletes it, and
    // the plain 2 that follows finds nothing. Deleting 3 leaves document 1 alone.
    struct Case {
        const char* path;
        int status;
    } cases[] = {
        {"/api/vault/delete/document/%202", 404},
        {"/api/vault/delete/document/2x", 404},
        {"/api/vault/delete/document/+2", 200},
        {"/api/vault/delete/document/2", 404},
        {"/api/vault/delete/document/0", 404},
        {"/api/vault/delete/document/3", 200},
    };
    for (const auto& c : cases) {
        // Taken anew for each row, since the deletes that succeed change the file between the
        // refusals.
        const std::string was = vaultBytes();
        Reply r = call("DELETE", c.path);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        // Unlike the rule delete above, a document delete without a match is an error.
        if (c.status == 404) {
            EXPECT_EQ(error(r), "Document not found");
            EXPECT_EQ(vaultBytes(), was) << c.path;
        }
    }
    const Json docs = vaultFile()["documents"];
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["title"], "One");
}

// The documents are stored as b, c, a and expected as c, b, a, so neither the stored order nor its
// reverse would pass. The offset puts c at 18:30 UTC on 28 February, which is still the newest.
TEST_F(VaultRoutes, StateSortsACopyNewestFirst) {
    struct Stamp {
        const char* title;
        const char* updatedAt;
    } stamps[] = {{"b", "2025-01-02T00:00:00Z"}, {"c", "2025-03-01T00:00:00+05:30"}, {"a", "2024-12-31T23:59:59Z"}};
    seed([&](VaultStore& s) {
        for (const Stamp& st : stamps) {
            VaultDocument d;
            d.id = ++s.seq["document"];
            d.title = st.title;
            d.category = "Other Documents";
            d.updatedAt = st.updatedAt;
            s.documents.push_back(d);
        }
        VaultImportBatch b;
        b.id = 1;
        b.packName = "Pack";
        s.imports.push_back(b);
        s.lastCheck = "2025-06-01T09:00:00+05:30";
    });
    const Json s = state().json();
    std::vector<std::string> keys;
    for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
    // The reply has its keys in alphabetical order, unlike the store file, which opens with
    // version and documents. The file's version and seq are left out, and scanner and stats, which
    // the file does not hold, are added.
    EXPECT_EQ(keys, (std::vector<std::string>{"alerts", "documents", "imports", "lastCheck", "preferences", "rules",
                                              "scanner", "stats"}));
#ifdef _WIN32
    EXPECT_EQ(s["scanner"], "Windows");
#else
    EXPECT_EQ(s["scanner"], "scanimage");
#endif
    ASSERT_EQ(s["documents"].size(), 3u);
    EXPECT_EQ(s["documents"][0]["title"], "c");
    EXPECT_EQ(s["documents"][1]["title"], "b");
    EXPECT_EQ(s["documents"][2]["title"], "a");
    // No alert was added, so the list is null and not an empty array; imports got one batch and is
    // an array.
    EXPECT_TRUE(s["alerts"].is_null());
    EXPECT_EQ(s["imports"][0]["packName"], "Pack");
    EXPECT_EQ(s["rules"].size(), 4u);
    EXPECT_EQ(s["lastCheck"], "2025-06-01T09:00:00+05:30");
    EXPECT_EQ(s["stats"]["total"], 3);
    // The stored order is untouched.
    EXPECT_EQ(vaultFile()["documents"][0]["title"], "b");
}

// A save that cannot be written is a 500 with the reason, and the store in
// memory goes back to what the file holds.
TEST_F(VaultRoutes, FailedSaveAnswers500AndForgetsTheChange) {
    // Saved while writing still works, so that the failed delete has a document to aim at and the
    // file has something to go back to.
    saveOK("document", R"({"title":"Kept","category":"Other Documents"})");
    const std::string before = vaultBytes();
    std::filesystem::create_directory(vaultPath() + ".tmp");  // the temporary file cannot be made
    struct Case {
        const char* method;
        const char* path;
        const char* body;
    } cases[] = {
        {"POST", "/api/vault/save/document", R"({"title":"Lost","category":"Other Documents"})"},
        {"POST", "/api/vault/save/rule", R"({"name":"Lost","category":"X"})"},
        {"POST", "/api/vault/save/preferences", R"({"maxImportFileMB":300})"},
        {"DELETE", "/api/vault/delete/document/1", ""},
        {"DELETE", "/api/vault/delete/rule/1", ""},
    };
    // The failing requests run one after another on the same server, so a change that one of them
    // left in memory would still be there when the state is read at the end.
    for (const auto& c : cases) {
        Reply r = call(c.method, c.path, c.body);
        EXPECT_EQ(r.status, 500) << c.path;
        EXPECT_NE(error(r).find(".tmp"), std::string::npos) << error(r);
    }
    // The way has to be clear again for the save at the end, which must succeed.
    std::filesystem::remove(vaultPath() + ".tmp");
    EXPECT_EQ(vaultBytes(), before);
    // The state shows what the server holds, so a change that was not taken back would appear
    // here: Lost as a second document or a fifth rule, a limit of 300, or Kept and rule 1 gone.
    const Json s = state().json();
    ASSERT_EQ(s["documents"].size(), 1u);
    EXPECT_EQ(s["documents"][0]["title"], "Kept");
    EXPECT_EQ(s["rules"].size(), 4u);
    EXPECT_EQ(s["preferences"]["maxImportFileMB"], 100);
    saveOK("rule", R"({"name":"Next","category":"X"})");
    // The counters go back as well. The failed rule save would have taken 5; had the counter kept
    // that step, this rule would be 6.
    EXPECT_EQ(vaultFile()["rules"][4]["id"], 5);
}

}  // namespace
}  // namespace qmk
