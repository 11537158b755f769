// POST /api/party-verify/<id>: the manual match, the verdicts and the Final
// Submit, against the real server.
#include <gtest/gtest.h>

#include <filesystem>

#include "party/party.h"
#include "tests/party/party_fixture.h"

namespace qmk {
namespace {

namespace fs = std::filesystem;
using testing::Reply;
using Json = json::Value;

// Every test here starts from one party with unverified bank data, and entry() builds a re-entry
// that matches it. A test then names only the fields it wants to differ.
class PartyVerify : public testing::PartyAPI {
protected:
    void SetUp() override {
        // The override replaces the base version, so the base set-up has to be called explicitly,
        // before anything is seeded.
        PartyAPI::SetUp();
        Party p = gangaWithBank(1);
        // Capitals and a full stop differ on purpose from the "state bank of india" in entry(), so
        // the plain entry matches only if the comparison ignores both.
        p.bankName = "STATE BANK OF INDIA.";
        p.importedAccountHolderName = "GANGA TRADERS";
        // The re-entry is compared with the imported copy, so the altered bank name has to be put
        // there as well as in the working field.
        p.importedBankName = p.bankName;
        seedParties({p});
    }

    // A re-entry: the matching one with some fields replaced.
    static std::string entry(std::map<std::string, std::string> over = {}, bool finalSubmit = false,
                             bool confirmed = false) {
        // The defaults equal the stored details only after cleaning, because they have stray
        // spaces, other capitals and separators. Each test that expects a match therefore tests
        // the cleaning too.
        std::map<std::string, std::string> f = {
            {"manualAccountHolderName", " ganga traders "}, {"manualAccountNumber", "1234 5678 9012"},
            {"manualIfsc", "sbin 0001234"},                  {"manualBankName", "state bank of india"},
            {"manualBranchName", "DANAPUR"},                 {"manualMobile", "98765-43210"},
            {"manualLocation", " Patna "},                   {"notes", " cancelled cheque "}};
        // Replaces a default or adds a key. A misspelt name would be sent as an additional field,
        // and the route refuses unknown fields with 400.
        for (auto& [k, v] : over) f[k] = v;
        Json body = Json::object();
        for (auto& [k, v] : f) body[k] = v;
        // The two flags are set apart from the map because they must be JSON booleans, and the map
        // holds strings only.
        body["finalSubmit"] = finalSubmit;
        body["confirmed"] = confirmed;
        return body.dump();
    }
};

// Several rows break two rules at once, which shows the order of the checks. A GET by Management
// gives 405, so the method comes before the role; HR with the id "abc" gives 403, so the role
// comes before the id.
TEST_F(PartyVerify, RefusalsComeInOrderAndChangeNothing) {
    const std::string v = "/api/party-verify/";
    // An id has to be a positive number from end to end: "1abc" is refused and not read as 1,
    // although party 1 exists.
    expectRefusals({
        {"GET", v + "1", "Management", 405, "Method not allowed"},
        {"POST", v + "abc", "HR", 403, "Your role does not allow this action", entry()},
        {"POST", v + "1", "Management", 403, "Your role does not allow this action", entry()},
        {"POST", v + "1", "Store / Dispatch", 403, "Your role does not allow this action", entry()},
        {"POST", v + "0", "Accounts", 400, "Invalid verification request", entry()},
        {"POST", v + "abc", "Accounts", 400, "Invalid verification request", entry()},
        {"POST", v + "1abc", "Accounts", 400, "Invalid verification request", entry()},
        {"POST", v + "-1", "Accounts", 400, "Invalid verification request", entry()},
        {"POST", v, "Accounts", 400, "Invalid verification request", entry()},
        {"POST", v + "1", "Accounts", 400, "Invalid verification request", R"({"manualIfsc":"x","colour":"red"})"},
        {"POST", v + "1", "Accounts", 400, "Invalid verification request", "{"},
        {"POST", v + "99", "Accounts", 404, "Party not found", entry()},
    });
}

// One party through a sequence of re-entries; each step's verdict, texts and
// flags, in order.
TEST_F(PartyVerify, VerdictSequence) {
    // In a step that is refused, result holds the expected error text and the two null texts are
    // not read. The steps share one party, so moving one changes what the next starts from.
    struct Step {
        const char* what;
        std::string body;
        int status;
        bool mandatoryMatched;
        bool paymentAllowed;
        const char* verification;
        const char* result;
        const char* partyStatus;
    } steps[] = {
        {"mandatory and optional mismatches",
         entry({{"manualAccountNumber", "999"}, {"manualIfsc", "SBIN0009999"}, {"manualBankName", "Punjab Bank"}}), 200,
         false, false, "Mismatch - Payment Blocked", "Mismatch in: Account number, IFSC code. Review also: Bank name",
         "On Hold"},
        {"a Final Submit over a mismatch is stored as the mismatch",
         entry({{"manualAccountHolderName", ""}}, true, true), 200, false, false, "Mismatch - Payment Blocked",
         "Mismatch in: Account holder name", "On Hold"},
        {"mandatory fields match, the mobile does not",
         entry({{"manualMobile", "9000000000"}}), 200, true, false, "Matched - Final Submit Pending",
         "Mandatory bank fields matched. Final Submit is still required before payment. Optional review: Mobile number",
         "On Hold"},
        {"a Final Submit without the confirmation is refused", entry({}, true, false), 400, false, false, nullptr,
         "Confirm independent bank verification before Final Submit", nullptr},
        {"the confirmed Final Submit allows payment", entry({}, true, true), 200, true, true,
         "Verified - Final Submitted", "Imported bank details and independently entered manual bank details matched.",
         "Active"},
        {"comparing again without Final Submit blocks payment", entry({{"manualBranchName", "Khagaul"}}), 200, true,
         false, "Matched - Final Submit Pending",
         "Mandatory bank fields matched. Final Submit is still required before payment. Optional review: Branch name",
         "On Hold"},
    };
    for (const auto& s : steps) {
        // Read again for each step, because the accepted steps before it have changed the store.
        const std::string before = server->storeBytes();
        Reply r = verify("1", s.body);
        // An ASSERT, since a step with the wrong status leaves the party in a state the later
        // steps do not expect.
        ASSERT_EQ(r.status, s.status) << s.what << ": " << r.body;
        if (s.status != 200) {
            EXPECT_EQ(error(r), s.result) << s.what;
            // Nothing is stored, not even the re-entry.
            EXPECT_EQ(server->storeBytes(), before) << s.what;
            // Leaves before the checks below, which would otherwise read the null verification and
            // partyStatus of a refused step.
            continue;
        }
        Json reply = r.json();
        std::vector<std::string> keys;
        for (auto it = reply.begin(); it != reply.end(); ++it) keys.push_back(it.key());
        // The comparison is exact, so a key added to the reply fails here as well as a missing
        // one.
        EXPECT_EQ(keys, (std::vector<std::string>{"mandatoryMatched", "ok", "party", "paymentAllowed"})) << s.what;
        EXPECT_EQ(reply["mandatoryMatched"], s.mandatoryMatched) << s.what;
        EXPECT_EQ(reply["paymentAllowed"], s.paymentAllowed) << s.what;
        Json p = party(0);
        // The reply carries the party just as it was stored, so a client can show the new verdict
        // without loading the state again.
        EXPECT_EQ(reply["party"], p) << s.what;
        EXPECT_EQ(p["verification"], s.verification) << s.what;
        EXPECT_EQ(p["verificationResult"], s.result) << s.what;
        EXPECT_EQ(p["status"], s.partyStatus) << s.what;
        EXPECT_EQ(p["paymentAllowed"], s.paymentAllowed) << s.what;
        // finalSubmitted follows the outcome and not the request: the second step asks for a Final
        // Submit over a mismatch and the flag stays false.
        EXPECT_EQ(p["finalSubmitted"], s.paymentAllowed) << s.what;
        // The last step comes after a successful Final Submit and expects an empty verifier, so a
        // new comparison also removes the name and time of the earlier one.
        EXPECT_EQ(p["verifiedBy"], s.paymentAllowed ? "Accounts person" : "") << s.what;
        EXPECT_EQ(p["verifiedAt"], s.paymentAllowed ? stamp : "") << s.what;
        EXPECT_EQ(p["updatedAt"], stamp) << s.what;
        // This variable hides the entry() helper until the end of the loop body, so no re-entry
        // can be built below it.
        Json entry = list("activity")[0];
        EXPECT_EQ(entry["action"], "Bank verification") << s.what;
        EXPECT_EQ(entry["module"], "Party Master") << s.what;
        EXPECT_EQ(entry["details"], std::string("PTY00001 - Ganga Traders - ") + s.verification) << s.what;
    }
    // The re-entry is stored as its comparison reads it.
    Json p = party(0);
    // Outer spaces are removed but the letters stay as typed, although the comparison ignores
    // case. The IFSC, in contrast, is stored in capitals.
    EXPECT_EQ(p["manualAccountHolderName"], "ganga traders");
    EXPECT_EQ(p["manualAccountNumber"], "123456789012");
    EXPECT_EQ(p["manualIfsc"], "SBIN0001234");
    EXPECT_EQ(p["manualMobile"], "9876543210");
    EXPECT_EQ(p["manualLocation"], "Patna");
    EXPECT_EQ(p["verificationNotes"], "cancelled cheque");
    // The snapshot is never touched by a verification.
    EXPECT_EQ(p["importedAccountHolderName"], "GANGA TRADERS");
}

// Whoever enters or last changes a party's bank details cannot release
// payment to them: the Final Submit needs a second person, and the record
// names both.
TEST_F(PartyVerify, TheFinalSubmitNeedsASecondPerson) {
    const std::string refusal =
        "You entered or last changed these bank details, so a second person must verify them and make the Final Submit.";
    // The body claims that somebody else entered the details. If that were believed, a clerk could
    // release payment on their own entry.
    Reply created = save(R"({"name":"Kosi Carriers","accountHolderName":"Ganga Traders","accountNumber":"555566667777",)"
                         R"("ifsc":"SBIN0001234","bankName":"State Bank of India","branchName":"Danapur",)"
                         R"("mobile":"9876543210","bankEnteredBy":"Someone Else","bankEnteredByUser":"other"})",
                         "Accounts");
    ASSERT_EQ(created.status, 200) << created.body;
    // SetUp has already stored party 1, so the new one is at position 1 in the list and has id 2
    // in the verify calls.
    auto party2 = [&] { return server->store()["parties"][1]; };
    EXPECT_EQ(party2()["bankEnteredBy"], "Accounts person");  // the body cannot name another
    struct Step {
        const char* what;
        const char* role;
        int status;
        bool paymentAllowed;
    } steps[] = {
        {"the clerk who entered them", "Accounts", 403, false},
        {"a second person", "Admin", 200, true},
    };
    // The clerk goes first, while the party is still unverified, so the refusal is seen before the
    // second person changes the record.
    for (const Step& st : steps) {
        const std::string before = server->storeBytes();
        // The remaining defaults match the party just created, and the submit is confirmed. The
        // two attempts send the same body, so who is signed in decides the result.
        Reply r = verify("2", entry({{"manualAccountNumber", "5555 6666 7777"}}, true, true), st.role);
        EXPECT_EQ(r.status, st.status) << st.what << ": " << r.body;
        if (st.status != 200) {
            EXPECT_EQ(error(r), refusal) << st.what;
            EXPECT_EQ(server->storeBytes(), before) << st.what;
        }
        EXPECT_EQ(party2()["paymentAllowed"], st.paymentAllowed) << st.what;
    }
    EXPECT_EQ(party2()["verifiedBy"], "Admin person");
    // The text names both people because the record knows who entered the details. The seeded
    // party in the sequence test has nobody recorded and gets the first sentence only.
    EXPECT_EQ(party2()["verificationResult"],
              "Imported bank details and independently entered manual bank details matched. Bank details entered by "
              "Accounts person; verified by Admin person.");

    // The admin changes the account: now the admin is the one who may not release it.
    Json changed = party2();
    changed["accountNumber"] = "999988887777";
    // The whole stored record is sent back with one value changed, and its old payment permission
    // goes with it. The check below shows that this does not carry the permission over to the new
    // account.
    ASSERT_EQ(save(changed.dump(), "Admin").status, 200);
    EXPECT_EQ(party2()["bankEnteredBy"], "Admin person");
    EXPECT_EQ(party2()["paymentAllowed"], false);
    const std::string again = entry({{"manualAccountNumber", "999988887777"}}, true, true);
    // The roles are now the other way round: the admin is refused and the clerk succeeds. The rule
    // follows the person who last changed the details, not the rank of the role.
    EXPECT_EQ(verify("2", again, "Admin").status, 403);
    EXPECT_EQ(verify("2", again, "Accounts").status, 200);
    EXPECT_EQ(party2()["paymentAllowed"], true);
    // An edit that leaves the bank data alone keeps who entered them.
    Json renamed = party2();
    renamed["notes"] = "rates agreed";
    ASSERT_EQ(save(renamed.dump(), "Accounts").status, 200);
    // Accounts made the last save but changed only the notes. Recording that person would wrongly
    // bar them from verifying details they did not enter.
    EXPECT_EQ(party2()["bankEnteredBy"], "Admin person");
}

TEST_F(PartyVerify, ABlacklistedPartyKeepsItsStatusThroughEveryVerdict) {
    // The odd capitals show that a blacklisted status is recognised without regard to case and
    // that its spelling is kept as stored.
    seed([](Store& s) { s.parties[0].status = "BlackListed"; });
    // The entry matches and is confirmed, so the blacklist is what is left to refuse it.
    const Reply refused = verify("1", entry({}, true, true));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["error"], "A blacklisted party cannot be cleared for payment");
    // A mismatch comes first and a match second. The order matters, because the checks after the
    // loop read the verdict of the matching entry.
    for (const std::string& body : {entry({{"manualIfsc", "X"}}), entry()}) {
        ASSERT_EQ(verify("1", body).status, 200);
        EXPECT_EQ(party(0)["status"], "BlackListed");
    }
    // Matched, but never cleared for payment: a Final Submit is refused.
    EXPECT_EQ(party(0)["verification"], "Matched - Final Submit Pending");
    EXPECT_EQ(party(0)["paymentAllowed"], false);
}

// A save that fails leaves no payment permission behind in memory.
TEST_F(PartyVerify, AFailedSaveDoesNotAllowPayment) {
    const std::string tmp = server->storePath() + ".tmp";
    // A directory at the temporary path makes the save fail, because the program cannot write its
    // file there. It is removed further down so that a later save can succeed.
    fs::create_directory(tmp);
    Reply r = verify("1", entry({}, true, true));
    EXPECT_EQ(r.status, 500);
    // Asks the running server instead of reading the file. The failed save did not reach the file,
    // so only memory can show whether the permission was taken back.
    Reply state = server->get("/api/state", tokens.at("Accounts"));
    ASSERT_EQ(state.status, 200);
    Json p = state.json()["parties"][0];
    EXPECT_EQ(p["paymentAllowed"], false);
    EXPECT_EQ(p["verification"], "Manual Check Pending");
    fs::remove(tmp);
    // The next save writes what memory holds: still blocked.
    ASSERT_EQ(save(R"({"name":"Someone else"})").status, 200);
    // Another party's save writes the whole store. A permission left in memory by the failed
    // request would have reached the file here, without any successful verification.
    EXPECT_EQ(party(0)["paymentAllowed"], false);
}

}  // namespace
}  // namespace qmk
