// POST /api/save/parties against the real server, and the parties kind of
// the main store's delete, attachment and export routes.
#include <gtest/gtest.h>

#include <filesystem>

#include "party/party.h"
#include "party/handlers.h"
#include "tests/party/party_fixture.h"
#include "tests/support/every_field.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;
using testing::Reply;
using Json = json::Value;

// PartySave adds nothing to the shared fixture; it only gives these tests a group name. In the
// tests, party(n) takes a position in the stored list and not an id: party(0) holds id 12 in one
// test and id 7 in another.
class PartySave : public testing::PartyAPI {};

// Comparing the whole store file before and after a refusal catches more than a wrongly stored
// party: a used-up sequence number or an activity entry left behind would show as well.
TEST_F(PartySave, RefusalsChangeNothing) {
    Party ganga = stored(1, "Ganga Traders", "123456", "9876543210");
    // The separators sit in different places on the two sides, "1234 56" here against "12-34 56"
    // in the case below. The duplicate is found only if both are reduced to 123456 before they are
    // compared.
    ganga.accountNumber = "1234 56";  // as an older save may have left it
    seedParties({ganga});
    // An empty message means that only the status is pinned. The broken JSON case uses it, so the
    // parser may word its error freely.
    struct Case {
        const char* what;
        std::string body;
        const char* role;
        int status;
        std::string message;
    } cases[] = {
        {"no name", R"({"mobile":"1"})", "Accounts", 400, "Party name is required"},
        {"a name of no-break spaces", "{\"name\":\"\xC2\xA0\xC2\xA0\"}", "Accounts", 400, "Party name is required"},
        {"an unknown key", R"({"name":"A","colour":"red"})", "Accounts", 400, "json: unknown field \"colour\""},
        {"not JSON", "{name", "Accounts", 400, ""},
        {"the account of another party", R"({"name":"New","accountNumber":"12-34 56"})", "Accounts", 400,
         "account number already exists for Ganga Traders"},
        {"same mobile and name in another case", R"({"name":" ganga TRADERS ","mobile":"98765-43210"})",
         "Accounts", 400, "possible duplicate party: Ganga Traders with the same mobile number"},
        {"a role without rights", R"({"name":"A"})", "HR", 403, "Your role does not allow this action"},
        {"management", R"({"name":"A"})", "Management", 403, "Your role does not allow this action"},
    };
    // Read after seeding and shared by the cases, since none of them may change the file. A case
    // that does write makes the later ones fail too, so look at the first failure.
    const std::string before = server->storeBytes();
    for (const auto& c : cases) {
        Reply r = save(c.body, c.role);
        EXPECT_EQ(r.status, c.status) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(error(r), c.message) << c.what;
        }
        EXPECT_EQ(server->storeBytes(), before) << c.what;
    }
    // Same mobile under another name is no duplicate.
    EXPECT_EQ(save(R"({"name":"Yamuna Traders","mobile":"9876543210"})").status, 200);
}

// A NUL in any text and a figure past any office's, in a party and in a
// verification entry, are refused by the field's name and keep nothing.
TEST_F(PartySave, TextWithNULAndNumbersPastAnyFigureAreRefusedInEveryField) {
    // The verification entries below are posted to id 1, so that party has to exist. It also gives
    // the byte comparison a bank record that a wrongly accepted body could alter.
    seedParties({stored(1, "Ganga Traders", "123456", "9876543210")});
    const std::string before = server->storeBytes();
    // The helper starts from a body that is acceptable as it stands, so a refusal can be put down
    // to the field it has spoiled. It returns how many it tried, and the two runs are added up.
    int tried = testing::expectEveryFieldRefused("party", R"({"name":"Yamuna Traders"})", testing::fieldsOf<Party>(),
                                                 [&](const std::string& body) {
                                                     Reply r = save(body);
                                                     // Status and error text come back as a pair, which
                                                     // lets one helper serve two routes that are called
                                                     // in different ways.
                                                     return std::pair{r.status, error(r)};
                                                 });
    tried += testing::expectEveryFieldRefused(
        "verification", R"({"manualAccountNumber":"123456"})", testing::fieldsOf<PartyVerificationRequest>(),
        [&](const std::string& body) {
            Reply r = verify("1", body);
            return std::pair{r.status, error(r)};
        });
    // Guards against a run that proves nothing: if the field lists came back empty, no body would
    // be sent and the other checks would still pass.
    EXPECT_GT(tried, 20);
    EXPECT_EQ(server->storeBytes(), before);
    // The unspoiled body is accepted at the end, which shows that the refusals were not caused by
    // the name or by the seeded party.
    EXPECT_EQ(save(R"({"name":"Yamuna Traders"})").status, 200);
}

// The duplicate search goes party by party and applies both tests to one before moving to the
// next. In the first case Ganga matches by name and mobile at position 0, so it is reported even
// though Other, at position 1, holds account 555. Swapping the two swaps the answer.
TEST_F(PartySave, TheFirstStoredPartyInListOrderDecides) {
    struct Case {
        // This member shares its name with the stored() helper, but only inside Case. The
        // initialisers below are outside that scope and still call the helper.
        std::vector<Party> stored;
        std::string message;
    } cases[] = {
        {{stored(1, "Ganga", "", "9000000001"), stored(2, "Other", "555")},
         "possible duplicate party: Ganga with the same mobile number"},
        {{stored(1, "Other", "555"), stored(2, "Ganga", "", "9000000001")}, "account number already exists for Other"},
        // One party that trips both: the account test comes first.
        {{stored(1, "Ganga", "555", "9000000001")}, "account number already exists for Ganga"},
    };
    for (const auto& c : cases) {
        seed([&](Store& s) {
            // Without the clear, parties from the case before would stand first in the list and
            // decide the answer.
            s.parties.clear();
            for (const Party& p : c.stored) s.parties.push_back(p);
        });
        // One body serves the three cases, so the different messages come from the stored list
        // alone. "GANGA" against "Ganga" also needs the name test to ignore case.
        Reply r = save(R"({"name":"GANGA","accountNumber":"555","mobile":"9000000001"})");
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(error(r), c.message);
    }
}

// The body mixes three kinds of field: text that is cleaned before storing, choices that are taken
// as sent, and values the server sets itself and must not accept from a client. The assertions
// sort out which is which.
TEST_F(PartySave, CreateStartsBlockedWithItsSnapshot) {
    // The sequence holds the last number given out, so 11 makes the next party 12 and its code
    // PTY00012. This callback takes the App because the test needs the sequence, while others take
    // the Store.
    seed([](App& app) { app.data.seq["party"] = 11; });
    // No party has id 99, so the request becomes a create and the sent id is dropped. The verdict,
    // the payment flags, the verifier, the proof and the creation time are sent too, to show that
    // they are not believed.
    Reply r = save(R"({"id":99,"code":"   ","name":"  Ganga Traders ","partyType":"","mobile":"98765 43210",
        "alternateMobile":"(0612) 22","accountNumber":"1234-5678 9012","ifsc":" sbin 0001234","pan":" abcde1234f ",
        "gstin":"10abcde1234f1z5","accountHolderName":" Ganga ","status":"Active","verification":"Verified",
        "verificationResult":"fine","paymentAllowed":true,"finalSubmitted":true,"verifiedBy":"me",
        "importedAccountNumber":"1","manualIfsc":"X","bankProof":"cheque.pdf","createdAt":"2000-01-01",
        "importSource":"CSV Import","sourceRegisterId":3,"sourcePage":4,"sourceReference":"March register"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "{\"ok\":true}\n");
    Json p = party(0);
    std::vector<std::string> keys;
    // Iteration follows the order of the stored text and is not sorted: "id" comes out first,
    // where sorting would put "accountHolderName". That is what lets the checks below pin the
    // file's field order.
    for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
    // The older file format has 53 keys. The two that say who entered the bank data, bankEnteredBy
    // and bankEnteredByUser, bring it to 55.
    EXPECT_EQ(keys.size(), 55u);  // with who entered the bank data, which a party without any leaves out
    EXPECT_EQ(keys.front(), "id");
    EXPECT_EQ(p["bankEnteredBy"], "Accounts person");
    // Index 23 counts from zero, so this is the 24th key, right after "gstin". A field added ahead
    // of it moves it and fails here.
    EXPECT_EQ(keys[23], "verification");
    EXPECT_EQ(keys.back(), "updatedAt");
    EXPECT_EQ(p["id"], 12);
    // A code of spaces counts as missing on a create, so one is built from the new id.
    EXPECT_EQ(p["code"], "PTY00012");
    EXPECT_EQ(p["name"], "Ganga Traders");
    EXPECT_EQ(p["partyType"], "Vendor / Supplier");
    EXPECT_EQ(p["mobile"], "9876543210");
    // Phone numbers keep their digits only: "(0612) 22" becomes 061222, with the leading zero
    // still there because the value is text.
    EXPECT_EQ(p["alternateMobile"], "061222");
    EXPECT_EQ(p["accountNumber"], "123456789012");
    EXPECT_EQ(p["ifsc"], "SBIN0001234");
    EXPECT_EQ(p["pan"], "ABCDE1234F");
    EXPECT_EQ(p["gstin"], "10ABCDE1234F1Z5");
    // The working holder name keeps its outer spaces while the imported copy on the next line is
    // trimmed. The two are therefore not equal byte for byte even on a fresh party.
    EXPECT_EQ(p["accountHolderName"], " Ganga ");
    EXPECT_EQ(p["importedAccountHolderName"], "Ganga");
    // The snapshot is taken from the cleaned working number. The "1" sent as importedAccountNumber
    // has no effect.
    EXPECT_EQ(p["importedAccountNumber"], "123456789012");
    EXPECT_EQ(p["importedIfsc"], "SBIN0001234");
    EXPECT_EQ(p["importedMobile"], "9876543210");
    EXPECT_EQ(p["importSource"], "CSV Import");
    EXPECT_EQ(p["manualIfsc"], "");
    EXPECT_EQ(p["verification"], "Manual Check Pending");
    EXPECT_EQ(p["verificationResult"], "Manual bank verification is required before payment.");
    EXPECT_EQ(p["verifiedBy"], "");
    EXPECT_EQ(p["paymentAllowed"], false);
    EXPECT_EQ(p["finalSubmitted"], false);
    // The sent "Active" is overruled: a new party stays on hold until its bank details are
    // verified.
    EXPECT_EQ(p["status"], "On Hold");
    // A file name in the body does not link a proof. The attachment upload, tested further down,
    // does that.
    EXPECT_EQ(p["bankProof"], "");
    EXPECT_EQ(p["sourceRegisterId"], 3);
    EXPECT_EQ(p["sourcePage"], 4);
    EXPECT_EQ(p["createdAt"], stamp);
    EXPECT_EQ(p["updatedAt"], stamp);
    // The activity list has its newest entry first, so index 0 is the save just made.
    Json entry = list("activity")[0];
    EXPECT_EQ(entry["action"], "Created");
    EXPECT_EQ(entry["module"], "Party Master");
    EXPECT_EQ(entry["details"], "PTY00012 - Ganga Traders");
    EXPECT_EQ(entry["user"], "Accounts person");
    EXPECT_EQ(server->store()["seq"]["party"], 12);

    // A blank label is "Manual entry"; a type of spaces is kept; a code as sent.
    ASSERT_EQ(save(R"({"name":"Yamuna","importSource":"  ","partyType":" ","code":"Y-1"})").status, 200);
    Json y = party(1);
    // A label of spaces is replaced by the default, while a party type of spaces is kept. The type
    // gets its default only when it is really empty, as in the first save.
    EXPECT_EQ(y["importSource"], "Manual entry");
    EXPECT_EQ(y["partyType"], " ");
    EXPECT_EQ(y["code"], "Y-1");
    EXPECT_EQ(y["id"], 13);
    // Codes pad to five digits at least.
    seed([](App& app) { app.data.seq["party"] = 123455; });
    ASSERT_EQ(save(R"({"name":"Big"})").status, 200);
    // Five digits are a minimum width and not a limit: after 123455 comes 123456, which is written
    // in full.
    EXPECT_EQ(party(2)["code"], "PTY123456");
}

// One stored party, verified and paid; each case updates it with a body.
TEST_F(PartySave, UpdateKeepsTheVerdictUnlessTheComparedBankDataChange) {
    // The starting point is a party with a complete verdict, so any part of it that a save clears
    // will show. A case either keeps the whole verdict or loses the whole of it.
    Party verified = gangaWithBank(7);
    verified.manualAccountNumber = "123456789012";
    verified.verification = "Verified - Final Submitted";
    verified.verificationResult = "matched";
    verified.verifiedBy = "Asha";
    verified.paymentAllowed = verified.finalSubmitted = true;
    verified.status = "Active";
    verified.bankProof = "1_cheque.pdf";
    verified.sourceRegisterId = 2;
    // The stored bank details in another dress: capitals, a trailing full stop, spaces and a
    // hyphen. The text has no braces, so a case can append its own fields. It leaves out code and
    // sourceRegisterId on purpose, which the checks at the end of the loop rely on.
    const std::string same = R"("id":7,"name":"Ganga Traders","accountHolderName":"GANGA TRADERS.",)"
                             R"("accountNumber":"1234 5678 9012","ifsc":"sbin 0001234","bankName":"state bank of india",)"
                             R"("branchName":"Danapur","mobile":"98765-43210")";
    struct Case {
        const char* what;
        std::string body;
        const char* status;
        // Selects the expected value in most checks of the loop. When false, the verdict, the
        // verifier, the manual re-entry and the import label must all have been reset together.
        bool keepsVerdict;
        std::string blacklist = "";  // stored status instead of "Active"
    } cases[] = {
        {"only case and separators", "{" + same + R"(,"status":"Active"})", "Active", true},
        {"fields never compared",
         "{" + same + R"(,"status":"Inactive","alternateMobile":"1","location":"x","upiId":"u","pan":"p","gstin":"g"})",
         "Inactive", true},
        {"an empty status keeps the stored one", "{" + same + "}", "Active", true},
        {"a changed branch blocks payment",
         R"({"id":7,"name":"Ganga Traders","accountNumber":"123456789012","ifsc":"SBIN0001234","accountHolderName":"Ganga Traders","bankName":"State Bank of India","branchName":"Khagaul","mobile":"9876543210","status":"Active"})",
         "On Hold", false},
        {"changed bank data and an empty status", R"({"id":7,"name":"Ganga Traders","accountNumber":"99"})",
         "On Hold", false},
        {"a stored blacklist survives an empty status and new bank data",
         R"({"id":7,"name":"Ganga Traders","accountNumber":"99"})", "Blacklisted", false, "Blacklisted"},
        {"a sent status other than blacklisted goes on hold",
         R"({"id":7,"name":"Ganga Traders","accountNumber":"99","status":"Active"})", "On Hold", false,
         "Blacklisted"},
        {"blacklisted in small letters is kept through the reset",
         R"({"id":7,"name":"Ganga Traders","accountNumber":"99","status":"blacklisted"})", "blacklisted", false},
    };
    for (const auto& c : cases) {
        // The list is rebuilt for each case, because a case that resets the verdict would leave
        // the next one nothing to keep.
        seed([&](Store& s) {
            s.parties.clear();
            Party p = verified;
            if (!c.blacklist.empty()) p.status = c.blacklist;
            s.parties.push_back(p);
            // A second party with an unrelated account makes it visible whether an update keeps
            // its place in the list or moves to the end.
            s.parties.push_back(stored(8, "Other", "555"));
        });
        Reply r = save(c.body);
        ASSERT_EQ(r.status, 200) << c.what << ": " << r.body;
        Json p = party(0);
        EXPECT_EQ(p["id"], 7) << c.what;
        EXPECT_EQ(p["status"], c.status) << c.what;
        EXPECT_EQ(p["paymentAllowed"], c.keepsVerdict) << c.what;
        EXPECT_EQ(p["finalSubmitted"], c.keepsVerdict) << c.what;
        EXPECT_EQ(p["verification"], c.keepsVerdict ? "Verified - Final Submitted" : "Manual Check Pending") << c.what;
        EXPECT_EQ(p["importSource"], c.keepsVerdict ? "CSV Import" : "Manual edit / updated bank data") << c.what;
        EXPECT_EQ(p["verifiedBy"], c.keepsVerdict ? "Asha" : "") << c.what;
        EXPECT_EQ(p["manualAccountNumber"], c.keepsVerdict ? "123456789012" : "") << c.what;
        if (!c.keepsVerdict) {
            // After a change the snapshot is taken again from the new bank data, so account 99
            // gives an imported number of 99. The manual re-entry is emptied at the same time, so
            // an old match cannot vouch for the new details.
            EXPECT_EQ(p["importedAccountNumber"], p["accountNumber"]) << c.what;
        }
        // What no body can change.
        EXPECT_EQ(p["bankProof"], "1_cheque.pdf") << c.what;
        EXPECT_EQ(p["createdAt"], "2025-01-01T10:00:00Z") << c.what;
        EXPECT_EQ(p["updatedAt"], stamp) << c.what;
        // Taken from the body: a blank code stays blank, the register link is what was sent.
        EXPECT_EQ(p["code"], "") << c.what;
        // The stored link was 2 and the body leaves it out, so it becomes 0. A client that wants
        // to keep the link has to send it back with the update.
        EXPECT_EQ(p["sourceRegisterId"], 0) << c.what;
        EXPECT_EQ(list("activity")[0]["details"], " - Ganga Traders") << c.what;
        EXPECT_EQ(list("activity")[0]["action"], "Updated") << c.what;
        EXPECT_EQ(party(1)["id"], 8) << c.what;  // order kept
    }
    // Sent verdict fields and a proof of its own change nothing either.
    seed([&](Store& s) {
        s.parties.clear();
        s.parties.push_back(verified);
    });
    ASSERT_EQ(save("{" + same + R"(,"paymentAllowed":false,"verification":"x","bankProof":"other.pdf","importSource":"y"})").status, 200);
    EXPECT_EQ(party(0)["paymentAllowed"], true);
    EXPECT_EQ(party(0)["verification"], "Verified - Final Submitted");
    EXPECT_EQ(party(0)["bankProof"], "1_cheque.pdf");
    EXPECT_EQ(party(0)["importSource"], "CSV Import");
    // Blacklisting a verified party takes its payment permission back.
    ASSERT_EQ(save("{" + same + R"(,"status":"Blacklisted"})").status, 200);
    // The bank data are unchanged here, so the status alone withdraws the permission, and the
    // verdict text differs from the one that changed bank data give.
    EXPECT_EQ(party(0)["status"], "Blacklisted");
    EXPECT_EQ(party(0)["paymentAllowed"], false);
    EXPECT_EQ(party(0)["finalSubmitted"], false);
    EXPECT_EQ(party(0)["verification"], "Blacklisted - Payment Blocked");
}

TEST_F(PartySave, DeleteAttachAndExportKnowParties) {
    // The comma in the name makes the export quote that field.
    Party p = stored(5, "Ganga, Traders", "123456789012", "9876543210");
    // The two imported values test the export's choice from both sides. A number of blanks falls
    // back to the working 123456789012, while a filled IFSC wins, so the word "ignored" must not
    // turn up in the row.
    p.importedAccountNumber = "  ";
    p.importedIfsc = "SBIN0001234";
    p.ifsc = "ignored";
    p.paymentAllowed = true;
    seedParties({p});

    // The bank proof upload links the file to the party.
    Reply up = postForm("/api/attachment?module=parties&id=5",
                        {{"file", "%PDF-1.4 cheque", "cheque.pdf", "application/pdf"}}, "Accounts");
    ASSERT_EQ(up.status, 200) << up.body;
    // The upload puts a prefix before the original name, so only the ending is fixed. The full
    // name is kept for the check on disk after the delete.
    const std::string proof = party(0)["bankProof"];
    EXPECT_TRUE(proof.ends_with("_cheque.pdf")) << proof;
    EXPECT_EQ(list("activity")[0]["module"], "Parties");

    Reply csv = server->get("/api/export/parties", tokens.at("Accounts"));
    ASSERT_EQ(csv.status, 200);
    // The file name contains the day, so this comparison depends on the test server's clock
    // standing still.
    EXPECT_EQ(csv.header("Content-Disposition"), "attachment; filename=\"parties_20250615.csv\"");
    // One string per column in the order of the header. The party name is written already quoted,
    // because the loop below joins the strings without escaping them.
    const std::vector<std::string> row = {
        "PTY00005", "Vendor / Supplier", "\"Ganga, Traders\"", "", "9876543210", "", "", "", "", "", "", "", "", "",
        // The imported holder, number (blanks: the working one), IFSC, bank and branch.
        "", "123456789012", "SBIN0001234", "", "",
        "", "", "", "", "",  // manual re-entry
        "Manual Check Pending", "", "true", "false", "", "", "On Hold", "", ""};
    std::string expected;
    // An empty result marks the first field, which gets no comma. This works because the first
    // field, the party code, is not empty; otherwise the second field would lose its comma as
    // well.
    for (const std::string& f : row) expected += (expected.empty() ? "" : ",") + f;
    // The file opens with the UTF-8 byte order mark, which spreadsheet programs use to recognise
    // the encoding. The comparison covers the whole body, so an extra row or a missing final
    // newline fails too.
    EXPECT_EQ(csv.body,
              "\xEF\xBB\xBF"
              "Party Code,Party Type,Party Name,Contact Person,Mobile,Alternate Mobile,Email,Location,Village,"
              "Post Office,Police Station,District,State,PIN,Imported Account Holder,Imported Account Number,"
              "Imported IFSC,Imported Bank,Imported Branch,Manual Account Holder,Manual Account Number,Manual IFSC,"
              "Manual Bank,Manual Branch,Verification,Verification Result,Payment Allowed,Final Submitted,"
              "Verified By,Verified At,Status,Source Reference,Notes\n" +
                  expected + "\n");
    EXPECT_EQ(row.size(), 33u);

    // These refusals run before the permitted delete, while the party still exists, so a 403
    // cannot be confused with a missing record.
    for (const char* role : {"HR", "Management", "Store / Dispatch"})
        EXPECT_EQ(server->request("DELETE", "/api/delete/parties/5", "", tokens.at(role)).status, 403) << role;
    Reply gone = server->request("DELETE", "/api/delete/parties/5", "", tokens.at("Accounts"));
    ASSERT_EQ(gone.status, 200) << gone.body;
    EXPECT_TRUE(parties().empty());
    EXPECT_EQ(list("activity")[0]["details"], "Record #5");
    // The proof file stays where it was.
    EXPECT_TRUE(fs::exists(server->dataDir() + "/attachments/" + proof));
    // Deleting the same id again finds nothing, so the route reports 404 instead of quietly
    // succeeding.
    EXPECT_EQ(server->request("DELETE", "/api/delete/parties/5", "", tokens.at("Accounts")).status, 404);
}

}  // namespace
}  // namespace qmk
