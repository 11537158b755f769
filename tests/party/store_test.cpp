// Parties and registers in the main store file: an older file loads and
// saves the same records, and the start-up correction runs at every start
// but not after a restore.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>

#include "records/store.h"
#include "tests/readers/zip_builder.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using Json = json::Value;

// The keys of a party as the store file has always held them.
const char* kPartyKeys[] = {
    "id", "code", "partyType", "name", "contactPerson", "mobile", "alternateMobile", "email", "location", "village",
    "postOffice", "policeStation", "district", "state", "pin", "accountHolderName", "accountNumber", "ifsc",
    "bankName", "branchName", "upiId", "pan", "gstin", "verification", "status", "sourceRegisterId", "sourcePage",
    "sourceReference", "bankProof", "importedAccountHolderName", "importedAccountNumber", "importedIfsc",
    "importedBankName", "importedBranchName", "importedMobile", "importedLocation", "importSource",
    "manualAccountHolderName", "manualAccountNumber", "manualIfsc", "manualBankName", "manualBranchName",
    "manualMobile", "manualLocation", "verificationResult", "verificationNotes", "verifiedBy", "verifiedAt",
    "finalSubmitted", "paymentAllowed", "notes", "createdAt", "updatedAt"};

using Fields = std::map<std::string, std::string>;  // key to its JSON text

// One record of a list at the top level of the store file, indented as the
// file is.
std::string recordText(const std::vector<std::string>& keys, const Fields& values) {
    // The result has to match the program's own output to the byte, so the indentation is part of
    // the format: four spaces for the record's braces and six for its fields.
    std::string out = "    {\n";
    // The loop follows the key list and not the map, because std::map sorts its keys and the file
    // does not.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& k = keys[i];
        std::string v;
        // A key without a given value gets the empty value of its type: 0, false or an empty
        // string. A new numeric or boolean key has to be added to these tests, or it is written as
        // "" and the record no longer has the right types.
        if (auto it = values.find(k); it != values.end())
            v = it->second;
        else if (k == "id" || k == "sourceRegisterId" || k == "sourcePage" || k == "pageCount")
            v = "0";
        else if (k == "finalSubmitted" || k == "paymentAllowed")
            v = "false";
        else
            v = "\"\"";
        // A comma follows every field but the last, since JSON allows none before the closing
        // brace.
        out += "      \"" + k + "\": " + v + (i + 1 < keys.size() ? ",\n" : "\n");
    }
    return out + "    }";
}

// Meant for lists with at least one record. An empty vector would give brackets on two lines,
// which is why the caller with no registers passes "[]" itself.
std::string listText(const std::vector<std::string>& records) {
    std::string out = "[\n";
    for (std::size_t i = 0; i < records.size(); ++i) out += records[i] + (i + 1 < records.size() ? ",\n" : "\n");
    return out + "  ]";
}

const std::vector<std::string> partyKeys(std::begin(kPartyKeys), std::end(kPartyKeys));

// Verified and paid, every field written as the file holds it; nothing
// about it needs correcting.
const Fields kVerified = {
    {"id", "1"},
    {"code", "\"PTY00001\""},
    {"partyType", "\"Contractor\""},
    {"name", "\"Sharma \\u0026 Sons \\u003cCivil\\u003e\""},
    {"contactPerson", "\"Anil\""},
    {"mobile", "\"9876543210\""},
    {"location", "\"Danapur\""},
    {"state", "\"Bihar\""},
    {"accountHolderName", "\"Sharma and Sons\""},
    {"accountNumber", "\"123456789012\""},
    {"ifsc", "\"SBIN0001234\""},
    {"bankName", "\"State Bank of India\""},
    {"branchName", "\"Danapur\""},
    {"verification", "\"Verified - Final Submitted\""},
    {"status", "\"Active\""},
    {"sourceRegisterId", "2"},
    {"sourcePage", "3"},
    {"sourceReference", "\"March register\""},
    {"bankProof", "\"1740000000000000000_cheque.pdf\""},
    {"importedAccountHolderName", "\"Sharma and Sons\""},
    {"importedAccountNumber", "\"123456789012\""},
    {"importedIfsc", "\"SBIN0001234\""},
    {"importedBankName", "\"State Bank of India\""},
    {"importedBranchName", "\"Danapur\""},
    {"importedMobile", "\"9876543210\""},
    {"importedLocation", "\"Danapur\""},
    {"importSource", "\"CSV Import\""},
    {"manualAccountHolderName", "\"SHARMA AND SONS\""},
    {"manualAccountNumber", "\"123456789012\""},
    {"manualIfsc", "\"SBIN0001234\""},
    {"verificationResult", "\"Imported bank details and independently entered manual bank details matched.\""},
    {"verificationNotes", "\"cancelled cheque\""},
    {"verifiedBy", "\"Asha Menon\""},
    {"verifiedAt", "\"2025-03-05T14:07:00+05:30\""},
    {"finalSubmitted", "true"},
    {"paymentAllowed", "true"},
    {"notes", "\"\xE0\xA4\xA8\xE0\xA5\x8B\xE0\xA4\x9F\""},
    {"createdAt", "\"2025-03-01T10:15:00+05:30\""},
    {"updatedAt", "\"2025-03-05T14:07:00+05:30\""},
};

// Saved before the snapshot existed, marked verified without payment.
const Fields kLegacy = {
    {"id", "2"},
    {"code", "\"PTY00002\""},
    {"partyType", "\"Vendor / Supplier\""},
    {"name", "\"Old Vendor\""},
    {"mobile", "\"91234 56780\""},
    {"location", "\"Khagaul\""},
    {"accountHolderName", "\"Old Vendor\""},
    {"accountNumber", "\"5566 7788 99\""},
    {"ifsc", "\"punb 0123400\""},
    {"bankName", "\"PNB\""},
    {"verification", "\"Verified\""},
    {"status", "\"Active\""},
};

// The file's field order for a register. The record below gives no "notes", so recordText writes
// an empty string for it.
const std::vector<std::string> registerKeys = {"id", "title", "originalName", "attachment",
                                               "pageCount", "reviewStatus", "notes", "importedAt"};
const Fields kRegister = {
    {"id", "2"},
    {"title", "\"March register\""},
    {"originalName", "\"march.pdf\""},
    {"attachment", "\"1740000000000000000_march.pdf\""},
    {"pageCount", "12"},
    {"reviewStatus", "\"Manual Review Required\""},
    {"importedAt", "\"2025-03-01T10:15:00+05:30\""},
};

// A set-up store file as the program writes it, with the two lists spliced in.
std::string storeFile(const std::string& parties, const std::string& sources) {
    // The folder lives only as long as this call. Callers get the bytes and write them into a
    // folder of their own.
    TempDir dir;
    App app(dir.path(), dir.path() + "/quillmark_data.json", false);
    // Loading from a folder without a store file counts as success and leaves an empty store to
    // fill in. EXPECT is used here because a function that returns a value cannot use the ASSERT
    // macros.
    EXPECT_TRUE(app.load());
    {
        // The functions ending in Locked are called with this mutex held. The block releases it
        // before the file is read back.
        std::unique_lock lock(app.mu);
        app.data.initialized = true;
        app.data.company.name = "Acme Traders";
        app.data.company.language = "English";
        app.data.settings = defaultAppSettings();
        User u;
        // The first number of a fresh sequence is 1. startOver signs in user 1, so this has to
        // stay the first user created.
        u.id = app.nextIDLocked("user");
        u.fullName = "Asha Menon";
        u.username = "asha";
        u.role = "Super Admin";
        u.active = true;
        app.data.users.push_back(u);
        EXPECT_TRUE(app.saveLocked());
    }
    std::string bytes = readFile(app.dataFile);
    // A list that was never filled is written as null, and that text is replaced by the prepared
    // records. The search includes both quotes and the colon, so a longer key cannot match by
    // accident.
    auto splice = [&bytes](const std::string& key, const std::string& text) {
        const std::string from = "\"" + key + "\": null";
        auto at = bytes.find(from);
        EXPECT_NE(at, std::string::npos) << key;
        // The guard matters because replace() throws when the position is npos. With it, a missing
        // key is reported by name through the EXPECT above.
        if (at != std::string::npos) bytes.replace(at, from.size(), "\"" + key + "\": " + text);
    };
    splice("parties", parties);
    splice("partySources", sources);
    return bytes;
}

// The round trip compares whole files, so a changed key order, number format or escape shows up
// even if the data mean the same. The sample party has no bankEnteredBy, which also proves that
// the key is left out when nobody is recorded.
TEST(PartyStore, AnOlderFileLoadsAndSavesTheSameRecordsByteForByte) {
    const std::string file = storeFile(listText({recordText(partyKeys, kVerified)}),
                                       listText({recordText(registerKeys, kRegister)}));
    TempDir dir;
    writeFile(dir.path() + "/quillmark_data.json", file);
    App app(dir.path(), dir.path() + "/quillmark_data.json", false);
    ASSERT_TRUE(app.load());
    ASSERT_EQ(app.data.parties.size(), 1u);
    EXPECT_EQ(app.data.parties[0].name, "Sharma & Sons <Civil>");
    EXPECT_EQ(app.data.partySources[0].pageCount, 12);
    std::unique_lock lock(app.mu);
    ASSERT_TRUE(app.saveLocked());
    EXPECT_EQ(readFile(app.dataFile), file);
}

// A server over a data folder, with the store's first user signed in.
std::unique_ptr<testing::TestServer> startOver(const std::string& dir, const std::string& token) {
    // The last argument makes the server run on an existing data folder, so the store file found
    // there is loaded at start.
    auto server = std::make_unique<testing::TestServer>(std::vector<std::string>{},
                                                        std::map<std::string, std::string>{}, dir);
    // A server that failed to start is still returned, so the caller can print its start error. No
    // session is added in that case.
    if (!server->ok()) return server;
    App& app = server->app();
    // The store mutex is taken before the session mutex. Code that needs both should keep to one
    // order, because two threads taking them in opposite orders can block each other.
    std::unique_lock lock(app.mu);
    std::unique_lock sessions(app.sessionMu);
    // The session is written straight into memory, without a password, for user 1 and for one
    // hour. It does not come from the file, so it is added anew for the second server.
    app.sessions[token] = Session{1, now() + std::chrono::hours(1)};
    return server;
}

TEST(PartyStore, TheCorrectionRunsAtEveryStartAndNotAfterARestore) {
    // The order fixes the indexes used below: the fully verified party is at 0 and the older
    // record at 1.
    const std::string file = storeFile(
        listText({recordText(partyKeys, kVerified), recordText(partyKeys, kLegacy)}), "[]");
    TempDir dir;
    writeFile(dir.path() + "/quillmark_data.json", file);
    const std::string token = "t";
    // Reads the party through the state route, which shows what the server holds in memory. The
    // file would not do, since the correction is not written to it at start.
    auto legacy = [&](testing::TestServer& s) {
        testing::Reply r = s.get("/api/state", token);
        EXPECT_EQ(r.status, 200);
        return r.json()["parties"][1];
    };
    {
        // The inner block ends the first server before another one opens the same folder.
        auto server = startOver(dir.path(), token);
        ASSERT_TRUE(server->ok()) << server->startError();
        Json p = legacy(*server);
        // The record says "Verified" but has neither payment permission nor a Final Submit, so the
        // old word is not enough and the party is blocked.
        EXPECT_EQ(p["verification"], "Re-verification Required - Payment Blocked");
        EXPECT_EQ(p["verificationResult"], "Complete independent manual bank match and Final Submit before payment.");
        EXPECT_EQ(p["status"], "On Hold");
        // The missing snapshot is filled from the working fields in cleaned form: "5566 7788 99"
        // becomes 5566778899, and the IFSC loses its space and gains capitals.
        EXPECT_EQ(p["importedAccountNumber"], "5566778899");
        EXPECT_EQ(p["importedIfsc"], "PUNB0123400");
        EXPECT_EQ(p["importedMobile"], "9123456780");
        EXPECT_EQ(p["importedBankName"], "PNB");
        EXPECT_EQ(p["importedLocation"], "Khagaul");
        EXPECT_EQ(p["importSource"], "Existing record before v3.3.5.2");
        // The neighbour with a complete verdict must come through the same start unchanged.
        // "final" is special to C++ only in certain places, so it can be a variable name.
        Json final = server->get("/api/state", token).json()["parties"][0];
        EXPECT_EQ(final["status"], "Active");
        EXPECT_EQ(final["paymentAllowed"], true);
        // Corrected in memory only: the file is as it was until a save.
        EXPECT_EQ(server->storeBytes(), file);

        // A restore puts the store back exactly as the archive holds it.
        const std::string archive = testing::buildZip({{"quillmark_data.json", file}});
        // The archive goes up as a multipart form, so this request uses the HTTP client directly
        // and has to add the authorization header itself.
        auto c = server->client();
        auto r = c.Post("/api/restore", {{"Authorization", "Bearer " + token}},
                        httplib::MultipartFormDataItems{{"file", archive, "backup.zip", "application/zip"}});
        // The result is empty when no response arrived, and it has to be tested before the arrow
        // operator reads from it.
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        p = legacy(*server);
        EXPECT_EQ(p["verification"], "Verified");
        EXPECT_EQ(p["status"], "Active");
        // The snapshot is empty again, so the restore replaced the corrected record in memory and
        // did not merge with it.
        EXPECT_EQ(p["importedAccountNumber"], "");
    }
    // The second server finds the restored file, still with the old record in it, so the
    // correction has the same work to do again. The token is reused, but its session is new.
    auto again = startOver(dir.path(), token);
    ASSERT_TRUE(again->ok()) << again->startError();
    Json p = legacy(*again);
    EXPECT_EQ(p["verification"], "Re-verification Required - Payment Blocked");
    EXPECT_EQ(p["status"], "On Hold");
    EXPECT_EQ(p["importedAccountNumber"], "5566778899");
}

}  // namespace
}  // namespace qmk
