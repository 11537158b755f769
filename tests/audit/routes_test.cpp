// The audit routes against the real server: the order of their checks,
// every saver's rules, the state reply and deletes, and that a refused
// request leaves the store file exactly as it was.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "audit/store.h"
#include "core/clock.h"
#include "tests/audit/audit_fixture.h"

namespace qmk {
namespace {

using testing::AuditAPI;
using testing::Reply;
using Json = json::Value;

// Sends saves, deletes and state requests to the real server and compares the replies with the
// store file on disk. Most tests go the same way: seed changes records directly in the manager, ok
// or save posts a body as some role, and list reads a list back from the file. Tests of refusals
// take auditBytes first and expect the same bytes afterwards. Drafts reach the file later than
// other saves, so their tests call writeWaiting or poll before reading. The clock is set by the
// tests, so stamps can be compared exactly, and keysOf gives an object's keys in iteration order.
std::vector<std::string> keysOf(const Json& v) {
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    return keys;
}

// ---- the routes ----

TEST_F(AuditAPI, SaveAnswersMethodRoleKindAndBodyInThatOrder) {
    // Compared once after all cases, so it covers every refusal in the table, whichever check made
    // it.
    const std::string before = auditBytes();
    // Most cases break two rules at once, and the status shows which check ran first. HR posting
    // to an unknown kind gets 403 rather than 404, and Management's broken JSON gets 403 rather
    // than 400. Accounts with an unknown kind and broken JSON gets 404, so the body is read after
    // the kind is known. Kinds are matched with their exact letter case.
    struct Case {
        const char* method;
        const char* kind;
        const char* role;
        const char* body;
        int status;
        const char* message;
    } cases[] = {
        {"GET", "gst-units", "Super Admin", "{}", 405, "Method not allowed"},
        {"PUT", "leaves", "Management", "{}", 405, "Method not allowed"},
        {"POST", "nothing", "HR", "{}", 403, "Your role does not allow this action"},
        {"POST", "gst-units", "HR", "{}", 403, "Your role does not allow this action"},
        {"POST", "preferences", "Management", "{}", 403, "Your role does not allow this action"},
        {"POST", "leaves", "Store / Dispatch", "{}", 403, "Your role does not allow this action"},
        {"POST", "leaves", "Management", "{", 403, "Your role does not allow this action"},
        {"POST", "leaves", "HR", "{}", 400, "Employee and leave dates are required"},
        {"POST", "nothing", "Accounts", "{", 404, "Unknown audit module"},
        {"POST", "Gst-Units", "Admin", "{}", 404, "Unknown audit module"},
        {"POST", "gst-units/1", "Admin", "{}", 404, "Unknown audit module"},
        {"POST", "gstr2b", "Admin", "{}", 404, "Unknown audit module"},
        {"POST", "", "Admin", "{}", 404, "Unknown audit module"},
        {"POST", "gst-units", "Accounts", "{", 400, nullptr},
        {"POST", "gst-units", "Accounts", R"({"legalName":"A","colour":"red"})", 400, "json: unknown field \"colour\""},
        {"POST", "gst-units", "Accounts", "{}", 400, "Legal name and valid GSTIN are required"},
    };
    for (const auto& c : cases) {
        Reply r = server->request(c.method, std::string("/api/audit/save/") + c.kind, c.body, tokens.at(c.role));
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.kind << " as " << c.role;
        // A null message marks a case where the text comes from the JSON parser; there the status
        // alone is compared.
        if (c.message) {
            EXPECT_EQ(error(r), c.message) << c.method << " " << c.kind << " as " << c.role;
        }
    }
    // Without a token the answer is 401, ahead of the saver's own complaint about the empty body.
    EXPECT_EQ(server->post("/api/audit/save/gst-units", "{}").status, 401);
    EXPECT_EQ(auditBytes(), before);
}

TEST_F(AuditAPI, DeleteAnswersMethodPathRoleAndRecordInThatOrder) {
    // Puts a real unit 1 in the store, so the cases naming gst-units/1 are refused for their
    // method, role or path and not because the record is absent.
    ok("gst-units", R"({"legalName":"Sharma Traders","gstin":"27AAACS1234K1Z5"})");
    const std::string before = auditBytes();
    // As with saves, a case often breaks several rules. A path without an id is 400 even for a
    // role that may not delete, and an unknown kind is 403 for HR but 404 for Admin. A trailing
    // slash after the id makes a third, empty segment and is 400, while an empty id after the kind
    // is 404. The ids "1x" and "1.0" must not be read as 1, since that unit exists. Financial
    // years are not deletable here, though a fresh store has five.
    struct Case {
        const char* method;
        const char* rest;
        const char* role;
        int status;
        const char* message;
    } cases[] = {
        {"POST", "gst-units/1", "Super Admin", 405, "Method not allowed"},
        {"GET", "leaves", "Management", 405, "Method not allowed"},
        {"DELETE", "leaves", "Management", 400, "Invalid request"},
        {"DELETE", "", "Admin", 400, "Invalid request"},
        {"DELETE", "gst-units/1/2", "Admin", 400, "Invalid request"},
        {"DELETE", "gst-units/1/", "Admin", 400, "Invalid request"},
        {"DELETE", "leaves/1", "Store / Dispatch", 403, "Your role does not allow this action"},
        {"DELETE", "gst-units/1", "HR", 403, "Your role does not allow this action"},
        {"DELETE", "nothing/1", "HR", 403, "Your role does not allow this action"},
        {"DELETE", "leaves/1", "HR", 404, "Record not found"},
        {"DELETE", "nothing/1", "Admin", 404, "Record not found"},
        {"DELETE", "preferences/1", "Admin", 404, "Record not found"},
        {"DELETE", "financial-years/1", "Admin", 404, "Record not found"},
        {"DELETE", "gst-drafts/1", "Admin", 404, "Record not found"},
        {"DELETE", "purchase-bills/abc", "Admin", 404, "Record not found"},
        {"DELETE", "gst-units/1x", "Admin", 404, "Record not found"},
        {"DELETE", "gst-units/1.0", "Admin", 404, "Record not found"},
        {"DELETE", "gst-units/", "Admin", 404, "Record not found"},
        {"DELETE", "gst-units/0", "Admin", 404, "Record not found"},
        {"DELETE", "gst-units/2", "Admin", 404, "Record not found"},
        {"DELETE", "GST-UNITS/1", "Admin", 404, "Record not found"},
    };
    for (const auto& c : cases) {
        Reply r = server->request(c.method, std::string("/api/audit/delete/") + c.rest, "", tokens.at(c.role));
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.rest << " as " << c.role;
        EXPECT_EQ(error(r), c.message) << c.method << " " << c.rest << " as " << c.role;
    }
    EXPECT_EQ(auditBytes(), before);
    Reply r = remove("gst-units/1", "Accounts");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"ok\":true}\n");
    // A list emptied by a delete is written as an empty array, whereas one never filled is null in
    // a fresh state. Both forms have to be understood by whoever reads the state.
    EXPECT_TRUE(list("gstUnits").is_array() && list("gstUnits").empty());
}

// ---- the state ----

TEST_F(AuditAPI, FreshStateHasEveryListYearsPreferencesAndZeroFigures) {
    // Read as Management, a role the save test shows being refused for leaves and preferences, so
    // reading the state asks for less than saving.
    Json st = state("Management");
    // The key list is compared whole, so adding, dropping or renaming a list in the state fails
    // here.
    EXPECT_EQ(keysOf(st), (std::vector<std::string>{
                              "bankAccounts", "bankTransactions", "contractors", "documentFiles", "financialYears",
                              "gstEntryDrafts", "gstUnits", "gstr2bEntries", "imports", "leaves", "letters",
                              "manualBills", "preferences", "purchaseBills", "stats", "suppliers", "tdsDeductions",
                              "tdsDeposits", "tdsReceivables", "version"}));
    EXPECT_EQ(st["version"], "3.3.8");
    // Lists that have never held a record are null, not empty arrays. Drafts are the exception
    // checked below: they are filtered for the user who asks and come as an array even when there
    // are none.
    for (const char* key : {"bankAccounts", "bankTransactions", "contractors", "documentFiles", "gstUnits",
                            "gstr2bEntries", "imports", "leaves", "letters", "manualBills", "purchaseBills",
                            "suppliers", "tdsDeductions", "tdsDeposits", "tdsReceivables"})
        EXPECT_TRUE(st[key].is_null()) << key;
    EXPECT_TRUE(st["gstEntryDrafts"].is_array() && st["gstEntryDrafts"].empty());
    // The years are there without any save having been made. 2025-26 is third, and later tests
    // rely on five existing years when they expect the next id to be 6.
    ASSERT_EQ(st["financialYears"].size(), 5u);
    EXPECT_EQ(st["financialYears"][2]["name"], "2025-26");
    EXPECT_EQ(st["preferences"], list("preferences"));
    // Comparing the whole object also catches a figure that was added, or one that is missing
    // instead of zero.
    EXPECT_EQ(st["stats"], *json::parse(R"({"bankPending":0,"leavePending":0,"manualBillMissing":0,
        "manualMismatch":0,"matchedLater":0,"missing2B":0,"missingTax":0,"notEnteredInTally":0,"notInBooks":0,
        "tdsDifference":0,"tdsIssues":0})"));

    Reply r = server->post("/api/audit/state", "{}", tokens.at("Admin"));
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(error(r), "Method not allowed");
    EXPECT_EQ(server->get("/api/audit/state").status, 401);
}

TEST_F(AuditAPI, StateShowsTheStoreAsStoredWithFigures) {
    seed([](AuditManager& a) {
        // Ids are drawn through nextID, which keeps the counters in step with the seeded records,
        // so a later save cannot hand out the same number.
        PurchaseBill b;
        b.id = a.nextID("purchaseBill");
        b.gstUnitId = 1;
        b.matchStatus = "Missing in GSTR-2B";
        // Two halves of 9 give the 18 expected as missing tax below.
        b.cgst = b.sgst = 9;
        a.data.purchaseBills.push_back(b);
        TDSDeduction d;
        d.id = a.nextID("tdsDeduction");
        d.gstUnitId = 1;
        d.month = "2025-04";
        d.tdsAmount = 100;
        a.data.tdsDeductions.push_back(d);
    });
    // This deposit is under section 194C and the seeded deduction has no section, so they cannot
    // settle each other although unit and month agree.
    ok("tds-deposits", R"({"gstUnitId":1,"month":"2025-04","amount":250,"section":"194C"})");
    ok("leaves", R"({"employeeId":4,"fromDate":"2025-06-01","toDate":"2025-06-02"})", "HR");
    Json st = state();
    // Compared with the file and not with literals: the state must show the records just as they
    // are stored.
    EXPECT_EQ(st["purchaseBills"], list("purchaseBills"));
    EXPECT_EQ(st["tdsDeposits"], list("tdsDeposits"));
    EXPECT_EQ(st["stats"]["missing2B"], 1);
    EXPECT_EQ(st["stats"]["missingTax"], 18);
    // Different sections: two keys, each with one side missing.
    EXPECT_EQ(st["stats"]["tdsIssues"], 2);
    // The unpaired sides add up as 100 + 250. Netting them would give 150 and hide that neither
    // has a counterpart.
    EXPECT_EQ(st["stats"]["tdsDifference"], 350);
    EXPECT_EQ(st["stats"]["leavePending"], 1);
    // The id counters are kept in the store file, where other tests read them, and must not be
    // sent out with the state.
    EXPECT_FALSE(st.contains("seq"));
}

TEST_F(AuditAPI, DraftsBelongToTheirUser) {
    seedUnit(1);
    // Built to expose changes on the way through: characters that HTML escaping would alter, an
    // amount kept as text, a null, a fraction, and "z" ahead of "a" to show that keys are not
    // sorted.
    const std::string payload = R"({"vendorName":"Sharma <&>","taxableValue":"1,000","z":1,"a":{"n":[1,2.5,null]}})";
    ok("gst-drafts",
       R"({"gstUnitId":1,"financialYear":" 2025-26 ","kind":" Manual ","payload":)" + payload + R"(,"delete":false})",
       "Accounts");
    // The same unit, year and kind as the first draft, but from another user: it must become a
    // second record and not overwrite the first.
    ok("gst-drafts", R"({"gstUnitId":1,"financialYear":"2025-26","kind":"manual","payload":{"other":true}})", "Admin");
    // Sent in capitals and without a payload. The kind is stored in lower case, and the missing
    // payload becomes an empty object.
    ok("gst-drafts", R"({"gstUnitId":1,"financialYear":"2025-26","kind":"TALLY"})", "Accounts");

    // What was answered as saved is in the file, with nothing written later.
    Json drafts = list("gstEntryDrafts");
    ASSERT_EQ(drafts.size(), 3u);
    // Forces out waiting draft writes, so the checks that follow do not depend on when the delayed
    // write runs.
    writeWaiting();
    drafts = list("gstEntryDrafts");
    ASSERT_EQ(drafts.size(), 3u);
    EXPECT_EQ(keysOf(drafts[0]),
              (std::vector<std::string>{"id", "userId", "gstUnitId", "financialYear", "kind", "payload", "savedAt"}));
    // Nothing in the body names a user; the id comes from the token. Here 3 is the Accounts user
    // and 2, below, the Admin.
    EXPECT_EQ(drafts[0]["userId"], 3);
    EXPECT_EQ(drafts[0]["financialYear"], "2025-26");
    EXPECT_EQ(drafts[0]["kind"], "manual");
    EXPECT_EQ(drafts[0]["payload"], *json::parse(payload));  // members in the order sent
    EXPECT_EQ(drafts[0]["savedAt"], stamp);
    EXPECT_EQ(drafts[1]["userId"], 2);
    EXPECT_EQ(drafts[2]["kind"], "tally");
    EXPECT_EQ(drafts[2]["payload"], Json::object());

    // Each role sees its own drafts and no one else's. Accounts gets ids 1 and 3, Admin gets the
    // one between them, and even Super Admin, who has saved none, gets an empty array.
    Json mine = state("Accounts")["gstEntryDrafts"];
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0]["id"], 1);
    EXPECT_EQ(mine[1]["id"], 3);
    Json theirs = state("Admin")["gstEntryDrafts"];
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0]["payload"]["other"], true);
    EXPECT_TRUE(state("Super Admin")["gstEntryDrafts"].is_array());
    EXPECT_TRUE(state("Super Admin")["gstEntryDrafts"].empty());

    // Saving the same unit, year and kind again replaces the payload in place.
    setClockForTest(testing::kAuditNow + std::chrono::minutes(5));
    ok("gst-drafts", R"({"gstUnitId":1,"financialYear":"2025-26","kind":"manual","payload":{"v":2}})", "Accounts");
    writeWaiting();
    drafts = list("gstEntryDrafts");
    // Still three: user, unit, year and kind together identify a draft, and saving it again keeps
    // its id and place. The Admin's draft of the same unit, year and kind is checked to be
    // untouched.
    ASSERT_EQ(drafts.size(), 3u);
    EXPECT_EQ(drafts[0]["payload"], *json::parse(R"({"v":2})"));
    EXPECT_EQ(drafts[0]["savedAt"], formatISO(testing::kAuditNow + std::chrono::minutes(5)));
    EXPECT_EQ(drafts[1]["payload"]["other"], true);

    // A delete takes only the caller's; one with nothing to take is fine.
    ok("gst-drafts", R"({"gstUnitId":1,"financialYear":"2025-26","kind":"manual","delete":true})", "Accounts");
    // Unit 9 does not exist. A save naming an unknown unit is refused in a later test, but a
    // delete with nothing to take is accepted.
    ok("gst-drafts", R"({"gstUnitId":9,"financialYear":"2025-26","kind":"manual","delete":true})", "Accounts");
    writeWaiting();
    drafts = list("gstEntryDrafts");
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[0]["userId"], 2);
    EXPECT_EQ(drafts[1]["id"], 3);
    // The counter stands at 3, the number of drafts created: the replacing save drew no number and
    // the delete gave none back.
    EXPECT_EQ(list("seq")["gstEntryDraft"], 3);

    const std::string before = auditBytes();
    const std::string required = "GST company, financial year and draft type are required";
    // A missing unit, a year of blanks, an unknown kind and an empty kind. The last asks for a
    // delete, which shows that deletes pass the same checks as saves.
    for (const char* body : {R"({"financialYear":"2025-26","kind":"manual"})",
                             R"({"gstUnitId":1,"financialYear":"  ","kind":"manual"})",
                             R"({"gstUnitId":1,"financialYear":"2025-26","kind":"bank"})",
                             R"({"gstUnitId":1,"financialYear":"2025-26","kind":"","delete":true})"}) {
        Reply r = save("gst-drafts", body, "Accounts");
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(error(r), required) << body;
    }
    // The payload has to be an object. A valid JSON array is refused, and the status alone is
    // compared here.
    Reply r = save("gst-drafts", R"({"gstUnitId":1,"financialYear":"2025-26","kind":"manual","payload":[1]})");
    EXPECT_EQ(r.status, 400);
    // A draft cannot be addressed by id; the field is unknown to the reader, so nobody can point a
    // save at another user's record.
    r = save("gst-drafts", R"({"gstUnitId":1,"financialYear":"2025-26","kind":"manual","id":4})");
    EXPECT_EQ(error(r), "json: unknown field \"id\"");
    EXPECT_EQ(auditBytes(), before);
}

// A payload nested `depth` levels deep (the payload object is the first)
// around `inner`.
std::string nestedPayload(int depth, const std::string& inner = "0") {
    std::string text = "{\"a\":";
    // Starts at 1 because the enclosing object counts as the first level: a depth of 3 gives
    // {"a":[[0]]}.
    for (int i = 1; i < depth; ++i) text += "[";
    text += inner;
    for (int i = 1; i < depth; ++i) text += "]";
    return text + "}";
}

// A draft is kept as sent, but within bounds: one 20 KB draft nested 9,990
// deep once grew the store by 200 MB (its indentation grows with depth).
TEST_F(AuditAPI, DraftPayloadsAreBoundedInDepthAndSize) {
    auto draft = [](const std::string& payload) {
        return R"({"gstUnitId":1,"financialYear":"2025-26","kind":"manual","payload":)" + payload + "}";
    };
    seedUnit(1);
    // Exactly at the limit, so it must be accepted and come back unchanged. The first refused case
    // is one level deeper; together they pin the boundary.
    const std::string deepest = nestedPayload(json::kKeptValueDepth);
    ok("gst-drafts", draft(deepest), "Accounts");
    writeWaiting();
    EXPECT_EQ(list("gstEntryDrafts")[0]["payload"], *json::parse(deepest));
    const std::string before = auditBytes();

    // 4,200 zeros 31 levels in: 8 KB as sent, past 256 KiB as the file writes it.
    std::string zeros = "0";
    // At 4,200 lines, 256 KiB allows about 62 bytes a line, which the indentation at this depth
    // uses up. As sent, the zeros take 8,399 bytes, so the case passes only if the size is
    // measured on the indented form.
    for (int i = 1; i < 4200; ++i) zeros += ",0";
    const std::string deep = "Draft payload is nested more than 32 levels deep";
    const std::string large = "Draft payload is larger than 256 KiB";
    const std::string codec(json::kTooDeep);  // past the codec's own limit
    // The payload nested 9,990 deep is stopped by the JSON reader before the draft rule sees it,
    // hence the different message. The notes text is 307,200 bytes against a limit of 262,144. The
    // last case stays within the depth limit, so that size is the sole reason to refuse it.
    struct Case {
        std::string payload;
        const std::string& message;
    } cases[] = {
        {nestedPayload(json::kKeptValueDepth + 1), deep},
        {nestedPayload(9990), codec},
        {R"({"notes":")" + std::string(300 << 10, 'x') + R"("})", large},
        {nestedPayload(json::kKeptValueDepth - 1, zeros), large},
    };
    for (const auto& c : cases) {
        Reply r = save("gst-drafts", draft(c.payload), "Accounts");
        // The payload's size is printed to identify the case, because the payloads themselves run
        // to hundreds of kilobytes.
        EXPECT_EQ(r.status, 400) << c.payload.size();
        EXPECT_EQ(error(r), c.message) << c.payload.size();
    }
    EXPECT_EQ(auditBytes(), before);
}

// A draft is saved as the user types: it names a unit that exists, moves no
// match (the registers are not reconciled for it) and reaches the file a
// moment later by itself, while the state shows it at once.
TEST_F(AuditAPI, DraftsMoveNoMatchAndReachTheFileSoon) {
    seedUnit(1);
    // A bill whose stored match no reconciliation would leave as it is.
    seed([](AuditManager& a) {
        // The status text is one the matching does not produce, which makes it a marker: as long
        // as it survives, no reconciliation has touched this bill.
        PurchaseBill b;
        b.id = 1;
        b.gstUnitId = 1;
        b.vendorGSTIN = "27AAAPL1234C1ZV";
        b.invoiceNo = "INV-1";
        b.bookMonth = "2025-06";
        b.matchStatus = "As stored";
        a.data.purchaseBills.push_back(b);
    });
    const std::string draft = R"({"gstUnitId":1,"financialYear":"2025-26","kind":"manual","payload":{"v":1}})";
    // Unit 7 was never seeded. Every field is filled in, so the refusal comes from looking the
    // unit up and not from the check for required fields.
    Reply unknown = save("gst-drafts", R"({"gstUnitId":7,"financialYear":"2025-26","kind":"manual","payload":{}})",
                         "Accounts");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(error(unknown), "The draft's GST company does not exist");

    ok("gst-drafts", draft, "Accounts");
    // Read through the state and not the file: the draft must be visible in memory straight after
    // the reply, whether or not it has been written yet.
    EXPECT_EQ(state("Accounts")["gstEntryDrafts"][0]["payload"]["v"], 1);
    EXPECT_EQ(state("Accounts")["purchaseBills"][0]["matchStatus"], "As stored");
    // The file follows without another save, well within the ceiling.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (list("gstEntryDrafts").empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(list("gstEntryDrafts").size(), 1u);
    // The delayed write saves the store as it is, so the marker must still be in the file after
    // it.
    EXPECT_EQ(list("purchaseBills")[0]["matchStatus"], "As stored");
    // An ordinary save reconciles, as before.
    ok("financial-years", R"({"name":"2030-31"})", "Accounts");
    // Compared for inequality, since what matters is that the marker was replaced and not which
    // status the matching chose.
    EXPECT_NE(list("purchaseBills")[0]["matchStatus"], "As stored");
}

// A save matches again only the units that are not as the matching left
// them, found from the records themselves: what changed beside the saves
// (an import's rows, match fields another version wrote) is matched by the
// next save of anything, and a change of the preferences matches every unit.
TEST_F(AuditAPI, TheNextSaveMatchesWhateverChangedBesideTheSaves) {
    // A bill and its GSTR-2B line in each of two units.
    seed([](AuditManager& a) {
        // Both units get the same vendor, invoice number and amounts, and each record's id equals
        // its unit. The totals agree at 1000 + 180 = 1180, so the first matching finds no
        // difference in either.
        for (std::int64_t unit : {1, 2}) {
            PurchaseBill b;
            b.id = unit, b.gstUnitId = unit, b.bookMonth = "2025-06";
            b.vendorGSTIN = "27AAAPL1234C1ZV", b.invoiceNo = "INV-1";
            b.taxableValue = 1000, b.igst = 180, b.totalValue = 1180;
            a.data.purchaseBills.push_back(b);
            GSTR2BEntry l;
            l.id = unit, l.gstUnitId = unit, l.returnMonth = "2025-06";
            l.vendorGSTIN = b.vendorGSTIN, l.invoiceNo = b.invoiceNo;
            l.taxableValue = 1000, l.igst = 180, l.totalValue = 1180;
            a.data.gstr2bEntries.push_back(l);
        }
    });
    // Reads from the file in bill order, so the first entry is unit 1 and the second unit 2.
    auto statuses = [&] {
        Json bills = list("purchaseBills");
        return std::vector<std::string>{bills[0]["matchStatus"], bills[1]["matchStatus"]};
    };
    using Statuses = std::vector<std::string>;
    // The file's encode takes the prints the matching found: those of the
    // records as it left them, or the file would keep their old pieces.
    auto fileIsFresh = [&] {
        // The test reads the manager's data from its own thread while the server is running, so it
        // takes the shared lock for as long as the encoding needs the records.
        std::shared_lock read(audit().mu);
        // Encodes the records in memory and compares byte for byte. A piece of the file left over
        // from before the matching would differ here even if the statuses looked right.
        return auditBytes() == *json::encodeIndented(audit().data);
    };
    // The contractor itself is irrelevant: this is a save that changes no bill, used to set off
    // the matching of the seeded rows.
    ok("contractors", R"({"gstUnitId":1,"name":"First"})");
    EXPECT_EQ(statuses(), (Statuses{"Matched", "Matched"}));
    EXPECT_TRUE(fileIsFresh());

    seed([](AuditManager& a) {
        // One change in each unit. Unit 2's portal total becomes 1300 against a bill of 1180, the
        // 120 expected below as difference, while in unit 1 just the result field is overwritten.
        // Both must be noticed, or a wrong status could stay for good.
        a.data.gstr2bEntries[1].totalValue = 1300;
        a.data.purchaseBills[0].matchStatus = "As stored";
    });
    ok("contractors", R"({"gstUnitId":1,"name":"Second"})");
    EXPECT_EQ(statuses(), (Statuses{"Matched", "Amount Mismatch"}));
    EXPECT_EQ(list("gstr2bEntries")[1]["difference"], 120);
    EXPECT_TRUE(fileIsFresh());

    // No record changes here. With a tolerance of 500 the difference of 120 is acceptable, so unit
    // 2 turns to matched; that can happen only if a change of preferences matches units whose
    // records are unchanged.
    ok("preferences", R"({"gstAmountTolerance":500,"gstCrossMonthWindow":18,"enableProbableMatches":true})");
    EXPECT_EQ(statuses(), (Statuses{"Matched", "Matched"}));
    EXPECT_TRUE(fileIsFresh());
}

// ---- the savers ----

// One incomplete body per rule of every kind: 400 with the saver's text,
// and not one byte of the file changes (no counter is drawn either).
TEST_F(AuditAPI, EveryKindRefusesWhatItsRulesDoNotAllow) {
    const std::string before = auditBytes();
    // For years, 2026-28 has the right form but skips a year, while 26-27 fails on form. Blanks
    // around 2025-26 do not get it past the duplicate check, and id 9, which names no year, is
    // treated as new and checked too. A contractor name made of a no-break space counts as blank.
    // Deposits and receivables need an amount above zero.
    struct Case {
        const char* kind;
        const char* body;
        const char* message;
    } cases[] = {
        {"financial-years", R"({"name":"2026-28"})", "Financial year end must be the next year, for example 2026-27"},
        {"financial-years", R"({"name":"2026-27x"})", "Financial year end must be the next year, for example 2026-27"},
        {"financial-years", R"({"name":"26-27"})", "Financial year must be in YYYY-YY format, for example 2026-27"},
        {"financial-years", R"({"name":"1999-00"})", "Invalid financial year"},
        {"financial-years", R"({"name":" 2025-26 ","defaultFY":true})", "This financial year already exists"},
        {"financial-years", R"({"id":9,"name":"2024-25"})", "This financial year already exists"},
        {"gst-units", R"({"legalName":"Sharma","gstin":"27AAACS12"})", "Legal name and valid GSTIN are required"},
        {"gst-units", R"({"legalName":"Sharma","gstin":"  27AAACS12  "})", "Legal name and valid GSTIN are required"},
        {"gst-units", R"({"legalName":" ","gstin":"27AAACS1234K1Z5"})", "Legal name and valid GSTIN are required"},
        {"contractors", R"({"name":"Ravi"})", "GST company and contractor name are required"},
        {"contractors", R"({"gstUnitId":1,"name":"\u00a0"})", "GST company and contractor name are required"},
        {"document-files", R"({"gstUnitId":1,"fileName":"Rent","head":" "})",
         "GST company, file name and head are required"},
        {"document-files", R"({"fileName":"Rent","head":"Rent"})", "GST company, file name and head are required"},
        {"letters", R"({"gstUnitId":1,"documentFileId":1,"letterDate":"2025-06-01","subject":" "})",
         "GST company, document file, date and subject are required"},
        {"letters", R"({"gstUnitId":1,"letterDate":"2025-06-01","subject":"Notice"})",
         "GST company, document file, date and subject are required"},
        {"letters", R"({"gstUnitId":1,"documentFileId":1,"subject":"Notice"})",
         "GST company, document file, date and subject are required"},
        {"manual-bills", R"({"gstUnitId":1,"billMonth":"2025-05","invoiceNo":"  "})",
         "GST company, bill month and invoice number are required"},
        {"manual-bills", R"({"gstUnitId":1,"invoiceNo":"A1"})", "GST company, bill month and invoice number are required"},
        {"purchase-bills", R"({"bookMonth":"2025-05","invoiceNo":"A1"})",
         "GST company, book month and invoice number are required"},
        {"purchase-bills", R"({"gstUnitId":1,"bookMonth":"2025-05"})",
         "GST company, book month and invoice number are required"},
        {"tds-deductions", R"({"gstUnitId":1,"month":"2025-05"})", "GST company, month and deductee are required"},
        {"tds-deductions", R"({"gstUnitId":1,"deducteeName":"Ravi"})", "GST company, month and deductee are required"},
        {"tds-deposits", R"({"gstUnitId":1,"month":"2025-05","amount":0})",
         "GST company, month and deposit amount are required"},
        {"tds-deposits", R"({"gstUnitId":1,"month":"2025-05","amount":-5})",
         "GST company, month and deposit amount are required"},
        {"tds-receivables", R"({"gstUnitId":1,"deductorName":"Acme","tdsAmount":0})",
         "GST company, deductor and TDS amount are required"},
        {"tds-receivables", R"({"deductorName":"Acme","tdsAmount":10})",
         "GST company, deductor and TDS amount are required"},
        {"leaves", R"({"employeeId":1,"fromDate":"2025-06-01"})", "Employee and leave dates are required"},
        {"leaves", R"({"fromDate":"2025-06-01","toDate":"2025-06-01"})", "Employee and leave dates are required"},
        {"bank-accounts", R"({"gstUnitId":1,"bankName":"SBI"})", "GST company, bank and account number are required"},
        {"bank-accounts", R"({"bankName":"SBI","accountNo":"1"})", "GST company, bank and account number are required"},
        {"bank-transactions", R"({"bankAccountId":1})", "Bank account and transaction date are required"},
        {"bank-transactions", R"({"txnDate":"2025-06-01"})", "Bank account and transaction date are required"},
        // Wrong types and unknown keys, as the reader words them.
        {"preferences", R"({"gstCrossMonthWindow":1.5})",
         "json: cannot unmarshal number 1.5 into field gstCrossMonthWindow of type integer"},
        {"bank-transactions", R"({"bankAccountId":1,"txnDate":"2025-06-01","seq":{}})", "json: unknown field \"seq\""},
    };
    for (const auto& c : cases) {
        Reply r = save(c.kind, c.body);
        EXPECT_EQ(r.status, 400) << c.kind << " " << c.body << " -> " << r.body;
        EXPECT_EQ(error(r), c.message) << c.kind << " " << c.body;
        // Asserted inside the loop, so the run stops at the case that wrote. Otherwise every later
        // case would fail as well and hide the culprit.
        ASSERT_EQ(auditBytes(), before) << c.kind << " " << c.body;
    }
}

// Numbers that no store file could hold, sent or worked out: refused before
// anything changes, so the store can always be written again.
TEST_F(AuditAPI, NonFiniteNumbersAreRefused) {
    const std::string before = auditBytes();
    // Each amount in the first three cases is a valid double, but the saver's arithmetic would
    // overflow: 1e308 + 1e308, twice -1.5e308, and 1e300 times 1e300 all end in infinity, which
    // JSON cannot express. The limit per field stops them before any sum. 1e999 does not fit a
    // double at all and fails in the reader, also inside a draft's free payload.
    struct Case {
        const char* kind;
        const char* body;
        const char* message;  // nullptr: the reader's own text
    } cases[] = {
        {"manual-bills", R"({"gstUnitId":1,"billMonth":"2025-05","invoiceNo":"A1","taxableValue":1e308,"igst":1e308})",
         "taxableValue is out of range (at most 10,000,000,000,000 either way)"},
        {"purchase-bills",
         R"({"gstUnitId":1,"bookMonth":"2025-05","invoiceNo":"A1","cgst":-1.5e308,"sgst":-1.5e308})",
         "cgst is out of range (at most 10,000,000,000,000 either way)"},
        {"tds-deductions", R"({"gstUnitId":1,"month":"2025-05","deducteeName":"R","baseAmount":1e300,"rate":1e300})",
         "baseAmount is out of range (at most 10,000,000,000,000 either way)"},
        {"tds-deductions", R"({"gstUnitId":1,"month":"2025-05","deducteeName":"R","baseAmount":1e999})", nullptr},
        {"preferences", R"({"gstAmountTolerance":1e999})", nullptr},
        {"gst-drafts", R"({"gstUnitId":1,"financialYear":"2025-26","kind":"manual","payload":{"x":-1e999}})", nullptr},
    };
    for (const auto& c : cases) {
        Reply r = save(c.kind, c.body);
        EXPECT_EQ(r.status, 400) << c.kind << " " << c.body << " -> " << r.body;
        if (c.message) {
            EXPECT_EQ(error(r), c.message) << c.kind << " " << c.body;
        }
        ASSERT_EQ(auditBytes(), before) << c.kind << " " << c.body;
    }
    // A total of exactly 0 that adds up to a finite sum is fine.
    ok("manual-bills", R"({"gstUnitId":1,"billMonth":"2025-05","invoiceNo":"A1","taxableValue":1e13,"igst":-1e13})");
}

// One rule for text and one for amounts, whatever the kind: a NUL inside
// text, or an amount past any office's figures, is refused naming the field.
TEST_F(AuditAPI, TextWithNULAndAmountsPastAnyFigureAreRefused) {
    const std::string before = auditBytes();
    // The escapes stand in raw strings, so the server receives them as JSON and decodes the NUL
    // itself. The bank account has no number and the leave no dates, yet the complaint is about
    // the NUL: the general text rule runs before each kind's required fields.
    struct Case {
        const char* kind;
        std::string body;
        const char* message;
    } cases[] = {
        {"bank-accounts", R"({"gstUnitId":1,"bankName":"State\u0000Bank"})", "bankName must not contain a NUL character"},
        {"leaves", R"({"employeeId":1,"reason":"ill\u0000"})", "reason must not contain a NUL character"},
        {"manual-bills", R"({"gstUnitId":1,"billMonth":"2025-05","invoiceNo":"A1","taxableValue":1e16})",
         "taxableValue is out of range (at most 10,000,000,000,000 either way)"},
        {"tds-deposits", R"({"gstUnitId":1,"month":"2025-05","amount":-5e15})",
         "amount is out of range (at most 10,000,000,000,000 either way)"},
    };
    for (const auto& c : cases) {
        Reply r = save(c.kind, c.body);
        EXPECT_EQ(r.status, 400) << c.kind << " " << c.body << " -> " << r.body;
        EXPECT_EQ(error(r), c.message) << c.kind << " " << c.body;
    }
    EXPECT_EQ(auditBytes(), before);
}

TEST_F(AuditAPI, FinancialYearsKeepOneDefault) {
    // Everything but the name and the default flag is ignored on create. The dates come from the
    // name, so 2030-31 runs from 2030-04-01 to 2031-03-31, and a new year is active even when
    // false is sent.
    ok("financial-years", R"({"name":" 2030-31 ","defaultFY":true,"startDate":"x","endDate":"y","active":false})");
    Json years = list("financialYears");
    ASSERT_EQ(years.size(), 6u);
    const Json& y = years[5];
    EXPECT_EQ(y["id"], 6);
    EXPECT_EQ(y["name"], "2030-31");
    EXPECT_EQ(y["startDate"], "2030-04-01");
    EXPECT_EQ(y["endDate"], "2031-03-31");
    EXPECT_EQ(y["active"], true);
    EXPECT_EQ(y["createdAt"], stamp);
    // Counted over all years, because making the new year the default has to clear the flag on
    // whichever year held it.
    int defaults = 0;
    for (const Json& other : years) defaults += other["defaultFY"] == true;
    EXPECT_EQ(defaults, 1);

    setClockForTest(testing::kAuditNow + std::chrono::hours(1));
    // On an edit the active and default flags are taken as sent. The creation time is not: "z" is
    // ignored and the first stamp stays, while updatedAt moves with the clock.
    ok("financial-years", R"({"id":6,"name":"2030-31","defaultFY":false,"active":false,"createdAt":"z"})");
    Json edited = list("financialYears")[5];
    EXPECT_EQ(edited["active"], false);
    EXPECT_EQ(edited["defaultFY"], false);
    EXPECT_EQ(edited["createdAt"], stamp);
    EXPECT_EQ(edited["updatedAt"], formatISO(testing::kAuditNow + std::chrono::hours(1)));
    // Its own name again is no duplicate; an id no year has creates one.
    ok("financial-years", R"({"id":3,"name":"2025-26","defaultFY":true,"active":true})");
    // Id 40 does not become the new record's id. The year gets the next number from the counter,
    // 7.
    ok("financial-years", R"({"id":40,"name":"2031-32"})");
    EXPECT_EQ(list("financialYears")[6]["id"], 7);
    EXPECT_EQ(list("seq")["financialYear"], 7);
}

TEST_F(AuditAPI, GSTUnitsAreCodedAndEditsKeepPackFields) {
    // With the counter at 6 the next unit is 7, and its code is padded to two digits as GST07.
    seed([](AuditManager& a) { a.data.seq["gstUnit"] = 6; });
    // GSTIN and PAN are trimmed and put in capitals. A new unit is active despite the false sent,
    // empty settings get their defaults, and legacyGSTIN is taken from the body.
    ok("gst-units", R"({"legalName":" Sharma Traders ","gstin":" 27aaacs1234k1z5 ","pan":" aaacs1234k ",
        "defaultGST":true,"active":false,"legacyGSTIN":"OLD","createdAt":"x"})");
    Json u = list("gstUnits")[0];
    EXPECT_EQ(u["id"], 7);
    EXPECT_EQ(u["code"], "GST07");
    EXPECT_EQ(u["legalName"], "Sharma Traders");
    EXPECT_EQ(u["gstin"], "27AAACS1234K1Z5");
    EXPECT_EQ(u["pan"], "AAACS1234K");
    EXPECT_EQ(u["registrationType"], "Regular");
    EXPECT_EQ(u["registrationStatus"], "Active");
    EXPECT_EQ(u["letterPrefix"], "LTR");
    EXPECT_EQ(u["active"], true);
    EXPECT_EQ(u["legacyGSTIN"], "OLD");
    EXPECT_EQ(u["createdAt"], stamp);
    // The number of fields is checked so that one added to or lost from the stored unit is noticed
    // even if no line here names it.
    EXPECT_EQ(keysOf(u).size(), 21u);
    // Making a second unit the default clears the first. A code or registration type that is sent
    // is kept, so the defaults fill empty fields and nothing more.
    ok("gst-units", R"({"legalName":"Second","gstin":"29BBBBB2222B1Z1","code":"MINE","defaultGST":true,
        "registrationType":"Composition"})");
    EXPECT_EQ(list("gstUnits")[0]["defaultGST"], false);
    EXPECT_EQ(list("gstUnits")[1]["defaultGST"], true);
    EXPECT_EQ(list("gstUnits")[1]["code"], "MINE");
    EXPECT_EQ(list("gstUnits")[1]["registrationType"], "Composition");

    // Writes to fields the edit form does not send, in order to see whether an edit wipes them.
    seed([](AuditManager& a) {
        a.data.gstUnits[0].certificateAttachment = "17_cert.pdf";
        a.data.gstUnits[0].profileWarning = "Address differs";
    });
    // The form's edit: no pack fields in the body, so they stay.
    ok("gst-units", R"({"id":7,"code":"","legalName":"Sharma Traders Pvt","gstin":"27AAACS1234K1Z5","active":false,
        "letterPrefix":""})");
    u = list("gstUnits")[0];
    EXPECT_EQ(u["code"], "");
    EXPECT_EQ(u["letterPrefix"], "");
    EXPECT_EQ(u["active"], false);
    EXPECT_EQ(u["defaultGST"], false);
    EXPECT_EQ(u["createdAt"], stamp);
    EXPECT_EQ(u["legacyGSTIN"], "OLD");
    EXPECT_EQ(u["certificateAttachment"], "17_cert.pdf");
    EXPECT_EQ(u["profileWarning"], "Address differs");
    // A body that carries a key sets it, in any letter case.
    ok("gst-units", R"({"id":7,"legalName":"Sharma","gstin":"27AAACS1234K1Z5","CertificateAttachment":"",
        "profileWarning":"checked"})");
    u = list("gstUnits")[0];
    EXPECT_EQ(u["certificateAttachment"], "");
    EXPECT_EQ(u["profileWarning"], "checked");
    EXPECT_EQ(u["legacyGSTIN"], "OLD");
}

TEST_F(AuditAPI, ContractorsFilesAndBankAccountsGetCodesAndDefaults) {
    seed([](AuditManager& a) {
        // Counters of 11 and 2 lead to ids 12 and 3, which shows the four-digit padding in CON0012
        // and FILE0003.
        a.data.seq["contractor"] = 11;
        a.data.seq["documentFile"] = 2;
    });
    ok("contractors", R"({"gstUnitId":1,"name":" Ravi Builders ","active":false})");
    ok("document-files", R"({"gstUnitId":1,"fileName":"Rent","head":"Rent Agreements"})");
    ok("bank-accounts", R"({"gstUnitId":1,"bankName":"SBI","accountNo":"0012","openingBalance":1500.75})");
    Json c = list("contractors")[0], f = list("documentFiles")[0], b = list("bankAccounts")[0];
    EXPECT_EQ(c["id"], 12);
    EXPECT_EQ(c["code"], "CON0012");
    EXPECT_EQ(c["name"], " Ravi Builders ");  // stored as sent
    EXPECT_EQ(c["active"], true);
    EXPECT_EQ(f["id"], 3);
    EXPECT_EQ(f["fileCode"], "FILE0003");
    EXPECT_EQ(f["contractorId"], 0);
    EXPECT_EQ(f["active"], true);
    EXPECT_EQ(b["id"], 1);
    EXPECT_EQ(b["active"], true);
    EXPECT_EQ(b["openingBalance"], 1500.75);
    // The three kinds share their stamp rules, so they are checked together: on create both stamps
    // are equal.
    for (const Json& r : {c, f, b}) {
        EXPECT_EQ(r["createdAt"], stamp);
        EXPECT_EQ(r["updatedAt"], stamp);
    }

    setClockForTest(testing::kAuditNow + std::chrono::hours(1));
    const std::string later = formatISO(testing::kAuditNow + std::chrono::hours(1));
    // The edits send empty codes and active as false, and both are stored as sent; the code and
    // the active flag are filled in for new records only. The creation time in the body is
    // ignored.
    ok("contractors", R"({"id":12,"gstUnitId":2,"name":"Ravi","code":"","active":false,"createdAt":"x"})");
    ok("document-files", R"({"id":3,"gstUnitId":1,"fileName":"Rent","head":"Rent","fileCode":"","active":false})");
    ok("bank-accounts", R"({"id":1,"gstUnitId":1,"bankName":"SBI","accountNo":"0013","active":false})");
    c = list("contractors")[0];
    f = list("documentFiles")[0];
    b = list("bankAccounts")[0];
    EXPECT_EQ(c["code"], "");
    EXPECT_EQ(c["gstUnitId"], 2);
    EXPECT_EQ(f["fileCode"], "");
    EXPECT_EQ(b["accountNo"], "0013");
    // The edit left the opening balance out, and it went from 1500.75 to 0: a bank account is
    // replaced whole, so a client must send every field it wants to keep.
    EXPECT_EQ(b["openingBalance"], 0);
    for (const Json& r : {c, f, b}) {
        EXPECT_EQ(r["active"], false);
        EXPECT_EQ(r["createdAt"], stamp);
        EXPECT_EQ(r["updatedAt"], later);
    }
}

TEST_F(AuditAPI, LettersAreNumberedFromTheirUnitsPrefix) {
    ok("gst-units", R"({"legalName":"HQ","gstin":"27AAACS1234K1Z5","letterPrefix":"hq/a"})");
    ok("gst-units", R"({"legalName":"Branch","gstin":"29BBBBB2222B1Z1","letterPrefix":"x"})");
    // The prefix is emptied behind the saver's back, because creating a unit without one would
    // store the default instead.
    seed([](AuditManager& a) { a.data.gstUnits[1].letterPrefix = ""; });
    // The prefix "hq/a" becomes HQA: capitals, and without the slash, which separates the parts of
    // the number. The running part is shared by all units and goes on from 00001 to 00003. An
    // empty prefix and a unit that does not exist both fall back to LTR.
    struct Case {
        int unit;
        const char* number;
    } cases[] = {{1, "HQA/2025/00001"}, {2, "LTR/2025/00002"}, {99, "LTR/2025/00003"}};
    for (const auto& c : cases) {
        ok("letters", R"({"gstUnitId":)" + std::to_string(c.unit) +
                          R"(,"documentFileId":5,"letterDate":"2025-06-01","subject":"Notice"})");
        Json l = list("letters").back();
        EXPECT_EQ(l["letterNo"], c.number) << "unit " << c.unit;
        EXPECT_EQ(l["status"], "Sent / Pending Receipt");
    }
    // On create a typed number and status win over the generated ones, and an attachment name is
    // accepted from the body.
    ok("letters", R"({"gstUnitId":1,"documentFileId":5,"letterDate":"2025-06-01","subject":"Typed",
        "letterNo":"OWN/1","status":"Delivered","attachment":"a.pdf"})");
    EXPECT_EQ(list("letters")[3]["letterNo"], "OWN/1");
    EXPECT_EQ(list("letters")[3]["status"], "Delivered");
    EXPECT_EQ(list("letters")[3]["attachment"], "a.pdf");

    seed([](AuditManager& a) {
        a.data.letters[0].attachment = "1_letter.pdf";
        a.data.letters[0].receivingAttachment = "1_proof.pdf";
    });
    // An edit cannot change either attachment, neither by clearing one nor by naming another file.
    // Number and status, on the other hand, are stored empty if sent empty, with no new number
    // drawn.
    ok("letters", R"({"id":1,"gstUnitId":1,"documentFileId":5,"letterDate":"2025-06-02","subject":"Notice 2",
        "letterNo":"","status":"","attachment":"","receivingAttachment":"other.pdf","createdAt":"x"})");
    Json l = list("letters")[0];
    EXPECT_EQ(l["letterNo"], "");  // an edit keeps what was sent
    EXPECT_EQ(l["status"], "");
    EXPECT_EQ(l["attachment"], "1_letter.pdf");
    EXPECT_EQ(l["receivingAttachment"], "1_proof.pdf");
    EXPECT_EQ(l["createdAt"], stamp);
    EXPECT_EQ(l["subject"], "Notice 2");
}

TEST_F(AuditAPI, PreferencesAreClampedAndReplacedWhole) {
    // Values outside the range are moved to its edge and not refused: -5 becomes 0, 99 months
    // become 60 and 20000 becomes 10000. The order of the cases matters: the empty body follows
    // one with other values, so its zeros show that nothing is carried over. configured becomes
    // true even when false is sent.
    struct Case {
        const char* body;
        const char* stored;
    } cases[] = {
        {R"({"gstAmountTolerance":-5,"gstCrossMonthWindow":99,"tdsAmountTolerance":20000,"configured":false})",
         R"({"configured":true,"gstAmountTolerance":0,"gstCrossMonthWindow":60,"enableProbableMatches":false,
             "requireManualBill":false,"tdsAmountTolerance":10000})"},
        {R"({"gstAmountTolerance":2.5,"gstCrossMonthWindow":-1,"enableProbableMatches":true,"requireManualBill":true,
             "tdsAmountTolerance":0.75})",
         R"({"configured":true,"gstAmountTolerance":2.5,"gstCrossMonthWindow":0,"enableProbableMatches":true,
             "requireManualBill":true,"tdsAmountTolerance":0.75})"},
        {"{}", R"({"configured":true,"gstAmountTolerance":0,"gstCrossMonthWindow":0,"enableProbableMatches":false,
             "requireManualBill":false,"tdsAmountTolerance":0})"},
    };
    for (const auto& c : cases) {
        ok("preferences", c.body);
        EXPECT_EQ(list("preferences"), *json::parse(c.stored)) << c.body;
    }
}

TEST_F(AuditAPI, BillsAreNormalisedTotalledAndFeedTheSupplierMaster) {
    // No total is sent, so it is worked out as 100 + 18 + 1 + 0.5 = 119.5. Blanks are removed from
    // the GSTIN even in the middle, which lets it equal the one in the next bill.
    ok("manual-bills", R"({"gstUnitId":1,"billMonth":"2025-05","vendorGSTIN":" 27aaacs 1234k1z5","vendorName":" Sharma ",
        "invoiceNo":" INV-1 ","taxableValue":100,"igst":18,"cess":1,"roundOff":0.5,"attachment":"m.pdf",
        "sourceBatchId":4,"tallyMatchStatus":"Matched with Tally"})");
    // The parts add up to 118, but the total of 120 that was sent is kept; a total is worked out
    // only when it is missing or zero.
    ok("purchase-bills", R"({"gstUnitId":1,"bookMonth":"2025-06","vendorGSTIN":"27AAACS1234K1Z5",
        "vendorName":"Sharma Steel","invoiceNo":"INV-1","cgst":9,"sgst":9,"taxableValue":100,"totalValue":120})");
    Json m = list("manualBills")[0], p = list("purchaseBills")[0];
    EXPECT_EQ(m["vendorGSTIN"], "27AAACS1234K1Z5");
    EXPECT_EQ(m["vendorName"], "Sharma");
    EXPECT_EQ(m["invoiceNo"], "INV-1");
    EXPECT_EQ(m["totalValue"], 119.5);
    EXPECT_EQ(m["attachment"], "m.pdf");
    EXPECT_EQ(m["sourceBatchId"], 4);
    EXPECT_EQ(m["tallyMatchStatus"], "Matched with Tally");  // until the matching rewrites it
    EXPECT_EQ(m["createdAt"], stamp);
    EXPECT_EQ(p["totalValue"], 120);
    EXPECT_EQ(p["entrySource"], "Manual Tally Entry");
    EXPECT_EQ(p["createdAt"], stamp);
    EXPECT_EQ(keysOf(p).size(), 34u);
    // Two bills with one GSTIN make one supplier, and the later save supplies the name and the
    // month last used.
    Json suppliers = list("suppliers");
    ASSERT_EQ(suppliers.size(), 1u);
    EXPECT_EQ(suppliers[0]["name"], "Sharma Steel");
    EXPECT_EQ(suppliers[0]["lastUsedMonth"], "2025-06");
    EXPECT_EQ(suppliers[0]["createdAt"], stamp);

    // Fills fields that come from files, imports and analysis, to see which of them an edit by
    // form may touch.
    seed([](AuditManager& a) {
        PurchaseBill& b = a.data.purchaseBills[0];
        b.attachment = "p.pdf";
        b.sourceBatchId = 8;
        b.sourcePage = 3;
        b.sourceOwnGSTIN = "27OWN";
        b.analysisStatus = "Matched";
        b.analysisPortalInvoice = "INV1";
        b.analysisPortalDate = "2025-06-01";
        b.analysisPortalMonth = "2025-06";
    });
    setClockForTest(testing::kAuditNow + std::chrono::hours(1));
    ok("manual-bills", R"({"id":1,"gstUnitId":1,"billMonth":"2025-07","invoiceNo":"INV-1","taxableValue":10,
        "attachment":"","sourceBatchId":0,"createdAt":"x"})");
    // Three rules meet here. Attachment and source batch keep their stored values even though the
    // body carries empty ones. The analysis fields keep theirs unless the body has the key, so the
    // portal month alone is cleared. The rest is replaced, and without any amounts the total drops
    // to 0.
    ok("purchase-bills", R"({"id":1,"gstUnitId":1,"bookMonth":"2025-06","invoiceNo":"INV-1","entrySource":"Import",
        "attachment":"","sourceBatchId":0,"analysisPortalMonth":"","notes":"edited"})");
    m = list("manualBills")[0];
    p = list("purchaseBills")[0];
    EXPECT_EQ(m["totalValue"], 10);
    EXPECT_EQ(m["vendorGSTIN"], "");
    EXPECT_EQ(m["attachment"], "m.pdf");
    EXPECT_EQ(m["sourceBatchId"], 4);
    EXPECT_EQ(m["createdAt"], stamp);
    EXPECT_EQ(p["entrySource"], "Import");
    EXPECT_EQ(p["totalValue"], 0);
    EXPECT_EQ(p["attachment"], "p.pdf");
    EXPECT_EQ(p["sourceBatchId"], 8);
    EXPECT_EQ(p["sourcePage"], 3);
    EXPECT_EQ(p["sourceOwnGSTIN"], "27OWN");
    EXPECT_EQ(p["analysisStatus"], "Matched");
    EXPECT_EQ(p["analysisPortalInvoice"], "INV1");
    EXPECT_EQ(p["analysisPortalDate"], "2025-06-01");
    EXPECT_EQ(p["analysisPortalMonth"], "");  // carried in the body
    EXPECT_EQ(p["notes"], "edited");
    EXPECT_EQ(p["updatedAt"], formatISO(testing::kAuditNow + std::chrono::hours(1)));
    // A bill without GSTIN or name leaves the master alone.
    EXPECT_EQ(list("suppliers").size(), 1u);
}

TEST_F(AuditAPI, TDSRecordsFollowTheirAmountRules) {
    // An amount that is sent wins: 2 percent of 10000 would be 200, but 150 is stored. Otherwise
    // it is base times rate over 100, and 0 without a base. The last expectation is written as the
    // same expression in the same order, because the doubles are compared exactly.
    struct Case {
        const char* body;
        double amount;
    } deductions[] = {
        {R"({"gstUnitId":1,"month":"2025-05","deducteeName":"Ravi","baseAmount":10000,"rate":1})", 100},
        {R"({"gstUnitId":1,"month":"2025-05","deducteeName":"Ravi","baseAmount":10000,"rate":2,"tdsAmount":150})", 150},
        {R"({"gstUnitId":1,"month":"2025-05","deducteeName":"Ravi","rate":2})", 0},
        {R"({"gstUnitId":1,"month":"2025-05","deducteeName":"Ravi","baseAmount":333,"rate":0.1})", 333 * 0.1 / 100},
    };
    for (const auto& c : deductions) {
        ok("tds-deductions", c.body);
        EXPECT_EQ(list("tdsDeductions").back()["tdsAmount"], c.amount) << c.body;
    }
    // An edit replaces the whole record.
    ok("tds-deductions", R"({"id":1,"gstUnitId":1,"month":"2025-06","deducteeName":"Ravi K","tdsAmount":5})");
    Json d = list("tdsDeductions")[0];
    EXPECT_EQ(d["month"], "2025-06");
    EXPECT_EQ(d["baseAmount"], 0);
    EXPECT_EQ(d["tdsAmount"], 5);
    EXPECT_FALSE(d.contains("createdAt"));

    ok("tds-deposits", R"({"gstUnitId":1,"month":"2025-05","amount":100,"receiptAttachment":"r.pdf"})");
    // Gives the receipt another name than the one sent on create, so the edit below shows whether
    // the stored name or the body's wins.
    seed([](AuditManager& a) { a.data.tdsDeposits[0].receiptAttachment = "stored.pdf"; });
    ok("tds-deposits", R"({"id":1,"gstUnitId":1,"month":"2025-05","amount":120,"receiptAttachment":""})");
    EXPECT_EQ(list("tdsDeposits")[0]["amount"], 120);
    EXPECT_EQ(list("tdsDeposits")[0]["receiptAttachment"], "stored.pdf");

    // A related bill number decides the status whatever was sent with it. Without one, a status
    // that was sent is kept, and an empty one becomes pending.
    struct Mapping {
        const char* extra;
        const char* status;
    } mappings[] = {
        {R"("relatedBillNo":"B-1","mappingStatus":"Anything")", "Mapped"},
        {R"("relatedBillNo":"","mappingStatus":"")", "Bill Mapping Pending"},
        {R"("mappingStatus":"Checked by hand")", "Checked by hand"},
    };
    for (const auto& c : mappings) {
        ok("tds-receivables", std::string(R"({"gstUnitId":1,"deductorName":"Acme","tdsAmount":10,)") + c.extra + "}");
        EXPECT_EQ(list("tdsReceivables").back()["mappingStatus"], c.status) << c.extra;
    }
    // Record 1 had bill B-1 and was mapped. The edit omits the number, so it is cleared and the
    // status is worked out again as pending.
    ok("tds-receivables", R"({"id":1,"gstUnitId":1,"deductorName":"Acme Ltd","tdsAmount":12})");
    Json r = list("tdsReceivables")[0];
    EXPECT_EQ(r["deductorName"], "Acme Ltd");
    EXPECT_EQ(r["mappingStatus"], "Bill Mapping Pending");
    EXPECT_EQ(r["relatedBillNo"], "");
}

TEST_F(AuditAPI, LeaveDaysAndApprovalStamps) {
    // Both end dates count, so 1 to 3 May is 3 days and 28 February to 1 March 2026 is 2. A
    // positive number of days is kept, which allows half days; 0 and negative numbers mean it is
    // worked out. Reversed or unreadable dates give 0 and the leave is still saved.
    struct Case {
        const char* from;
        const char* to;
        const char* days;
        double stored;
    } cases[] = {
        {"2026-05-01", "2026-05-03", "0", 3}, {"2026-05-03", "2026-05-01", "0", 0}, {"2026-05-01", "2026-05-03", "0.5", 0.5},
        {"2026-05-01", "2026-05-03", "-2", 3}, {"2026-02-28", "2026-03-01", "0", 2}, {"01/05/2026", "2026-05-03", "0", 0},
    };
    for (const auto& c : cases) {
        ok("leaves", std::string(R"({"employeeId":4,"fromDate":")") + c.from + R"(","toDate":")" + c.to +
                         R"(","days":)" + c.days + "}",
           "HR");
        Json l = list("leaves").back();
        EXPECT_EQ(l["days"], c.stored) << c.from << " " << c.to << " " << c.days;
        EXPECT_EQ(l["status"], "Pending");
        EXPECT_EQ(l["approvedBy"], "");
    }

    // Approved on create: the saver's name and today.
    ok("leaves", R"({"employeeId":4,"fromDate":"2025-06-20","toDate":"2025-06-20","status":"Approved",
        "approvedBy":"Someone","approvedOn":"2000-01-01"})", "HR");
    Json l = list("leaves").back();
    EXPECT_EQ(l["approvedBy"], "HR person");
    EXPECT_EQ(l["approvedOn"], "2025-06-15");
    // Kept because later edits need this record's id, which depends on how many cases ran above.
    const int approved = l["id"];

    // Pending to Approved stamps the approver; a later edit of an approved
    // leave keeps the first approval.
    ok("leaves", R"({"id":1,"employeeId":4,"fromDate":"2026-05-01","toDate":"2026-05-03","status":"Approved"})",
       "Accounts");
    EXPECT_EQ(list("leaves")[0]["approvedBy"], "Accounts person");
    EXPECT_EQ(list("leaves")[0]["createdAt"], stamp);
    setClockForTest(testing::kAuditNow + std::chrono::hours(20));
    // Sent by another user, 20 hours later and with other approval fields. The remark must change,
    // while approver and date stay those of the first approval.
    ok("leaves", R"({"id":1,"employeeId":4,"fromDate":"2026-05-01","toDate":"2026-05-03","status":"Approved",
        "remarks":"ok","approvedBy":"Forged","approvedOn":"2001-01-01"})", "HR");
    l = list("leaves")[0];
    EXPECT_EQ(l["remarks"], "ok");
    EXPECT_EQ(l["approvedBy"], "Accounts person");
    EXPECT_EQ(l["approvedOn"], "2025-06-15");
    EXPECT_EQ(l["updatedAt"], formatISO(testing::kAuditNow + std::chrono::hours(20)));
    // Not approved: the approval fields are as sent.
    ok("leaves", "{\"id\":" + std::to_string(approved) +
                     R"(,"employeeId":4,"fromDate":"2025-06-20","toDate":"2025-06-20","status":"Rejected"})", "HR");
    EXPECT_EQ(list("leaves").back()["approvedBy"], "");
    EXPECT_EQ(list("leaves").back()["status"], "Rejected");
}

TEST_F(AuditAPI, BankTransactionsTakeTheirMonthFromTheDate) {
    // The month is the first seven bytes of the date, without a check that it looks like one:
    // "14/06/2025" gives "14/06/2", and the six bytes of "2025-6" give nothing. Devanagari digits
    // take three bytes each, so seven bytes would end inside the third digit and the cut moves
    // back to two. A month that is sent wins.
    struct Case {
        const char* extra;
        const char* month;
        const char* status;
    } cases[] = {
        {R"("txnDate":"2025-06-14")", "2025-06", "Pending"},
        {R"("txnDate":"2025-6","verificationStatus":"Verified")", "", "Verified"},
        {R"("txnDate":"2025-06")", "2025-06", "Pending"},
        {R"("txnDate":"14/06/2025")", "14/06/2", "Pending"},
        {R"("txnDate":"2025-06-14","month":"2025-05")", "2025-05", "Pending"},
        {R"("txnDate":"२०२५-०६-१४")", "२०", "Pending"},  // never a character cut in half
    };
    for (const auto& c : cases) {
        ok("bank-transactions", std::string(R"({"bankAccountId":1,)") + c.extra + "}");
        Json t = list("bankTransactions").back();
        EXPECT_EQ(t["month"], c.month) << c.extra;
        EXPECT_EQ(t["verificationStatus"], c.status) << c.extra;
    }
    // Record 2 was verified and had no month. The edit sends neither field, so the month is taken
    // from the new date and the status returns to pending: the defaults apply to edits too.
    ok("bank-transactions", R"({"id":2,"bankAccountId":1,"txnDate":"2025-07-01","debit":10.5,"rawLine":"a | b"})");
    Json t = list("bankTransactions")[1];
    EXPECT_EQ(t["month"], "2025-07");
    EXPECT_EQ(t["verificationStatus"], "Pending");
    EXPECT_EQ(t["debit"], 10.5);
    EXPECT_EQ(t["rawLine"], "a | b");
}

// ---- numbers and deletes ----

TEST_F(AuditAPI, CountersNeverGoBackAndDeletesNeverCascade) {
    // Builds records that refer to each other: the contractor, file and bank account to the unit,
    // the letter to the file, the transaction to the account. Deleting the ones referred to then
    // shows what happens to the rest.
    ok("gst-units", R"({"legalName":"Sharma","gstin":"27AAACS1234K1Z5"})");
    ok("contractors", R"({"gstUnitId":1,"name":"Ravi"})");
    ok("document-files", R"({"gstUnitId":1,"contractorId":1,"fileName":"Rent","head":"Rent"})");
    ok("letters", R"({"gstUnitId":1,"documentFileId":1,"letterDate":"2025-06-01","subject":"Notice"})");
    ok("bank-accounts", R"({"gstUnitId":1,"bankName":"SBI","accountNo":"1"})");
    ok("bank-transactions", R"({"bankAccountId":1,"txnDate":"2025-06-01"})");
    seed([](AuditManager& a) {
        // Seeded directly because gstr2b is not a kind that can be saved, although its lines can
        // be deleted through the route.
        GSTR2BEntry e;
        e.id = a.nextID("gstr2b");
        e.gstUnitId = 1;
        a.data.gstr2bEntries.push_back(e);
    });

    for (const char* path : {"gst-units/1", "bank-accounts/1", "document-files/1", "gstr2b/1"}) {
        Reply r = remove(path, "Accounts");
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
    }
    // Read once after all the deletes. The contractor, the letter and the transaction remain
    // although their unit, file and account are gone, so code that follows such an id must cope
    // with finding no record.
    Json v = auditFile();
    EXPECT_TRUE(v["gstUnits"].is_array() && v["gstUnits"].empty());
    EXPECT_TRUE(v["gstr2bEntries"].is_array() && v["gstr2bEntries"].empty());
    EXPECT_EQ(v["contractors"].size(), 1u);
    EXPECT_EQ(v["letters"].size(), 1u);
    EXPECT_EQ(v["bankTransactions"].size(), 1u);
    EXPECT_EQ(remove("gst-units/1").status, 404);

    // A new unit takes the next number, not the freed one; so does an id
    // in the body that names no record.
    ok("gst-units", R"({"id":1,"legalName":"Sharma","gstin":"27AAACS1234K1Z5"})");
    EXPECT_EQ(list("gstUnits")[0]["id"], 2);
    EXPECT_EQ(list("gstUnits")[0]["code"], "GST02");
    ok("contractors", R"({"id":77,"gstUnitId":2,"name":"New"})");
    EXPECT_EQ(list("contractors")[1]["id"], 2);
    EXPECT_EQ(list("seq")["gstUnit"], 2);

    // Leaves are HR's too.
    ok("leaves", R"({"employeeId":4,"fromDate":"2025-06-01","toDate":"2025-06-01"})", "HR");
    // Leaves are the kind HR may both save and delete; the delete test above shows the same role
    // refused for units.
    EXPECT_EQ(remove("leaves/1", "HR").status, 200);
    EXPECT_TRUE(list("leaves").empty());
}

}  // namespace
}  // namespace qmk
