// POST /api/save/<kind> against the real server: replies, what lands in the
// store file, and that a refused save leaves the file as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "core/clock.h"
#include "records/store.h"
#include "core/text.h"
#include "records/save.h"
#include "tests/records/api_fixture.h"
#include "tests/support/every_field.h"

namespace qmk {
namespace {

using testing::Reply;
using Json = json::Value;

using testing::kRoles;
// Tests move the clock forward from this moment and compare stored times with it. The 2025 in
// expected numbers such as LTR/2025/00001, and the certificate states, follow from it as well.
const Clock::time_point kSaveNow = testing::kTestNow;

// Each request goes through the server, and its effect is read back with list() or from the store
// file. GoogleTest builds a new fixture object for each test, so the ids and running numbers
// expected below are counted from the start of that test. The exception is users, where six
// accounts already exist and the next id is 7.
class SaveAPI : public testing::RecordsAPI {
protected:
    Reply save(const std::string& kind, const std::string& body, const std::string& role = "Super Admin") {
        return server->post("/api/save/" + kind, body, tokens.at(role));
    }
    // Work location 1 (code HO) and employee 1 working there.
    void seedHeadOfficeAndAsha() {
        // The records are put straight into the data, so no saver fills in codes, types or times,
        // and no activity entry is made by a save. The location has to come first because the
        // employee takes its id.
        seed([](App& app) {
            WorkLocation w;
            w.id = app.nextIDLocked("work-location");
            w.code = "HO";
            w.name = "Head Office";
            app.data.workLocations.push_back(w);
            Employee e;
            e.id = app.nextIDLocked("employee");
            e.name = "Asha";
            e.workLocationId = w.id;
            app.data.employees.push_back(e);
        });
    }
    // Saves and expects success, naming the body when it fails.
    void ok(const std::string& kind, const std::string& body, const std::string& role = "Super Admin") {
        Reply r = save(kind, body, role);
        // ASSERT leaves this helper and not the test that called it. After a failed save the
        // caller goes on, so later failures in the same test may just follow from the first.
        ASSERT_EQ(r.status, 200) << kind << " " << body << " -> " << r.body;
        // An employee's save answers with the record as stored.
        if (kind == "employees") EXPECT_EQ(r.json()["record"]["id"], r.json()["id"]) << r.body;
        else EXPECT_EQ(r.body, "{\"ok\":true}\n");
    }
};

// ---- the route ----

TEST_F(SaveAPI, RouteAnswersMethodRightsAndKindInThatOrder) {
    const std::string before = server->storeBytes();
    // Each row breaks one check while a later one would fail too, or passes the earlier checks,
    // which makes the order visible. PUT as Management gets 405 although that role may not save.
    // An unknown kind gets 403 for HR but 404 for Admin. "Documents" with a capital is unknown as
    // well, so kinds are matched by exact case.
    struct Case {
        const char* method;
        const char* kind;
        const char* role;
        int status;
        const char* message;
    } cases[] = {
        {"GET", "documents", "Super Admin", 405, "Method not allowed"},
        {"PUT", "documents", "Management", 405, "Method not allowed"},
        {"POST", "nothing", "Admin", 404, "Unknown module"},
        {"POST", "nothing", "HR", 403, "Your role does not allow this action"},
        {"POST", "Documents", "Accounts", 403, "Your role does not allow this action"},
        {"POST", "Documents", "Admin", 404, "Unknown module"},
        {"POST", "documents/1", "Admin", 404, "Unknown module"},
        {"POST", "", "Admin", 404, "Unknown module"},
    };
    for (const auto& c : cases) {
        Reply r = server->request(c.method, std::string("/api/save/") + c.kind, "{}", tokens.at(c.role));
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.kind << " as " << c.role;
        EXPECT_EQ(error(r), c.message) << c.method << " " << c.kind << " as " << c.role;
    }
    // A request without a session, or with a token the server does not know, is turned away with
    // 401. This comes apart from the 403 above, which is for a known user with too few rights.
    EXPECT_EQ(server->post("/api/save/documents", "{}").status, 401);
    EXPECT_EQ(server->post("/api/save/documents", "{}", "no-such-token").status, 401);
    EXPECT_EQ(server->storeBytes(), before);
}

// Which role may save which kind; a refusal leaves the file alone and a
// permitted save is answered by the saver (here: refused as incomplete, or
// for users by the Super Admin rule).
TEST_F(SaveAPI, RolesAreRefusedPerKind) {
    // The table is the expected access list, and the test tries each kind with each role in
    // kRoles, so a right given to one role too many fails as surely as one withheld. A new kind
    // has to be added here by hand to be covered.
    const std::map<std::string, std::vector<std::string>> writers = {
        {"documents", {"Super Admin", "Admin", "Accounts"}},
        {"certificates", {"Super Admin", "Admin", "Accounts"}},
        {"dispatches", {"Super Admin", "Admin", "Accounts", "Store / Dispatch"}},
        {"employees", {"Super Admin", "Admin", "Accounts", "HR"}},
        {"employee-exits", {"Super Admin", "Admin", "Accounts", "HR"}},
        {"attendance", {"Super Admin", "Admin", "Accounts", "HR"}},
        {"payroll", {"Super Admin", "Admin", "Accounts", "HR"}},
        {"work-locations", {"Super Admin", "Admin", "Accounts", "HR"}},
        {"company", {"Super Admin", "Admin"}},
        {"settings", {"Super Admin", "Admin"}},
        {"users", {"Super Admin", "Admin"}},
    };
    const std::string before = server->storeBytes();
    for (const auto& [kind, roles] : writers) {
        for (const char* role : kRoles) {
            bool may = std::find(roles.begin(), roles.end(), role) != roles.end();
            // An empty company, an incomplete record: every saver that is
            // reached refuses it, except settings, which accepts anything.
            Reply r = save(kind, kind == "settings" ? "[]" : "{}", role);
            if (!may) {
                EXPECT_EQ(r.status, 403) << kind << " as " << role;
                EXPECT_EQ(error(r), "Your role does not allow this action") << kind << " as " << role;
                continue;
            }
            // Status 400 is the proof that the role was let through: the request reached the
            // saver, which then refused the body. Settings would accept an empty object, so it is
            // sent an array instead, which keeps the store file unchanged for the comparison at
            // the end.
            EXPECT_EQ(r.status, 400) << kind << " as " << role << ": " << r.body;
            // For users there are two gates. The route lets Admin in, and the saver then allows
            // only Super Admin, so the refusal arrives as 400 with its own text and not as the
            // route's 403.
            if (kind == "users" && std::string(role) == "Admin") {
                EXPECT_EQ(error(r), "Only Super Admin can manage users");
            }
        }
    }
    EXPECT_EQ(server->storeBytes(), before);
}

// Every malformed, mistyped or incomplete body: 400 with the saver's or the
// reader's message, and not one byte of the file changes.
TEST_F(SaveAPI, BadBodiesAreRefusedAndChangeNothing) {
    // Several rows below need these records. Code HO must be taken for " ho " to clash with it,
    // employee 1 must exist for the exit and payroll rows, and a work location must exist before
    // an employee without one is refused.
    seedHeadOfficeAndAsha();
    const std::string before = server->storeBytes();
    // The rows before "The savers' own rules" fail while the JSON is read, the ones after it in
    // the saver. Where the message is empty the wording is left open, but a refusal with some
    // error text is still required.
    struct Case {
        const char* kind;
        std::string body;
        std::string message;  // empty: any reader message
    } cases[] = {
        // The reader: not JSON, not an object, wrong types, unknown keys.
        {"documents", "", ""},
        {"documents", "{\"subject\":", ""},
        {"documents", "[]", ""},
        {"documents", R"({"subject":5})", ""},
        {"documents", R"({"id":"1","subject":"x"})", ""},
        {"documents", R"({"subject":"x","colour":"red"})", "json: unknown field \"colour\""},
        {"certificates", R"({"name":"x","renewals":[{"renewedOn":"a","by":"b"}]})", ""},
        {"certificates", R"({"name":"x","renewals":{}})", ""},
        {"dispatches", R"({"itemName":"x","quantity":"5"})", ""},
        {"employees", R"({"name":"x","workLocationId":1.5})", ""},
        {"employee-exits", R"({"employeeId":1,"lastWorkingDate":"2025-01-01","noticePeriodDays":"30"})", ""},
        {"attendance", R"({"employeeId":-1e400})", ""},
        {"payroll", R"({"employeeId":1,"monthYear":"2025-01","basic":true})", ""},
        {"work-locations", R"({"name":"x","active":"yes"})", ""},
        {"company", R"({"name":"x","address":"y","logo":null,"extra":1})", ""},
        {"settings", R"({"enableDocuments":"true"})", ""},
        {"users", R"({"fullName":"A","username":"abcd","password":"Secret123","active":1})", ""},
        // The savers' own rules.
        {"documents", R"({"subject":"  "})", "Subject is required"},
        {"certificates", R"({"name":"\t"})", "Certificate name is required"},
        {"dispatches", R"({"itemName":""})", "Item name is required"},
        {"employees", R"({"name":" "})", "Employee name is required"},
        {"employees", R"({"name":"Ravi"})", "work location / unit is required"},
        {"employees", R"({"name":"Ravi","workLocationId":9})", "selected work location / unit was not found"},
        {"work-locations", R"({"code":"X"})", "work location / unit name is required"},
        {"work-locations", R"({"name":"Depot","code":" ho "})", "work location code already exists"},
        {"attendance", R"({"date":"2025-01-01","status":"Present"})", "Employee, date and status are required"},
        {"attendance", R"({"employeeId":1,"status":"Present"})", "Employee, date and status are required"},
        {"attendance", R"({"employeeId":1,"date":"2025-01-01"})", "Employee, date and status are required"},
        {"payroll", R"({"monthYear":"2025-01"})", "Employee and month are required"},
        {"payroll", R"({"employeeId":1})", "Employee and month are required"},
        {"employee-exits", R"({"lastWorkingDate":"2025-01-01"})", "Employee is required"},
        {"employee-exits", R"({"employeeId":1,"lastWorkingDate":"  "})", "Last working date is required"},
        {"employee-exits", R"({"employeeId":2,"lastWorkingDate":"2025-01-01"})", "Employee not found"},
        {"company", R"({"name":"Acme","address":" "})", "Company name and address are required"},
        {"company", R"({"address":"Road"})", "Company name and address are required"},
        {"users", R"({"fullName":"","username":"abcd","password":"Secret123"})", "Name and username are required"},
        {"users", R"({"fullName":"A","username":"abc","password":"Secret123"})", "Name and username are required"},
        {"users", R"({"fullName":"A","username":"  abc ","password":"Secret123"})", "Name and username are required"},
        {"users", R"({"fullName":"A","username":"abcd","password":"Secret1"})", "Password must be at least 8 characters"},
        {"users", R"({"fullName":"A","username":"abcd","password":"secret123"})",
         "Password must contain uppercase, lowercase and number"},
        // Numbers no store file can hold.
        {"payroll", R"({"employeeId":1,"monthYear":"2025-01","basic":1e308,"hra":1e308})",
         "basic is out of range (at most 10,000,000,000,000 either way)"},
        {"payroll", R"({"employeeId":1,"monthYear":"2025-01","pf":1e999})", ""},
        {"dispatches", R"({"itemName":"x","quantity":1e999})", ""},
        {"employees", R"({"name":"x","workLocationId":1,"monthlySalary":-1e999})", ""},
        {"settings", R"({"printMarginMM":1e999})", ""},
    };
    for (const auto& c : cases) {
        Reply r = save(c.kind, c.body);
        EXPECT_EQ(r.status, 400) << c.kind << " " << c.body << " -> " << r.body;
        if (!c.message.empty()) {
            EXPECT_EQ(error(r), c.message) << c.kind << " " << c.body;
        }
        // error() gives "<no error>" for a reply that carries no message. This check therefore
        // covers the rows whose expected message was left empty.
        EXPECT_NE(error(r), "<no error>") << c.kind << " " << c.body;
        // ASSERT stops at the first body that changed the file. Later rows compare with the same
        // snapshot, so they would fail too and hide which body did it.
        ASSERT_EQ(server->storeBytes(), before) << c.kind << " " << c.body;
    }
    // The refusals left nothing behind in memory either.
    ok("payroll", R"({"employeeId":1,"monthYear":"2025-01","basic":10})");
    EXPECT_EQ(list("payroll").size(), 1u);
    // Several payroll bodies were refused above, and the first accepted one still gets number 1. A
    // saver must finish its checks before it takes a number from the counter.
    EXPECT_EQ(server->store()["seq"]["payroll"], 1);
    // No document was accepted, so the counter for documents has not even been created. Taking a
    // number first and refusing afterwards would have left the key behind.
    EXPECT_FALSE(server->store()["seq"].contains("document"));
}

// One rule for text and one for amounts over every field of every kind: a
// NUL inside text, or a number past any office's figures, is refused with
// the field's name and the store file left as it was; at the bound, and with
// plain values, each body saves.
TEST_F(SaveAPI, TextWithNULAndNumbersPastAnyFigureAreRefusedInEveryField) {
    seedHeadOfficeAndAsha();
    // Each body has to be one that saves as it stands. Only then does a refusal show that the
    // single altered field was the reason, and not something else in the body.
    struct Kind {
        const char* kind;
        std::string body;  // saves as it is
        testing::RecordFields fields;
    } kinds[] = {
        {"documents", R"({"subject":"Lease"})", testing::fieldsOf<Document>()},
        {"certificates", R"({"name":"Licence"})", testing::fieldsOf<Certificate>()},
        {"dispatches", R"({"itemName":"Cement"})", testing::fieldsOf<Dispatch>()},
        {"employees", R"({"name":"Ravi","workLocationId":1})", testing::fieldsOf<Employee>()},
        {"employee-exits", R"({"employeeId":1,"lastWorkingDate":"2025-01-01"})", testing::fieldsOf<EmployeeExit>()},
        {"attendance", R"({"employeeId":1,"date":"2025-06-02","status":"Present"})", testing::fieldsOf<Attendance>()},
        {"payroll", R"({"employeeId":1,"monthYear":"2025-01"})", testing::fieldsOf<Payroll>()},
        {"work-locations", R"({"name":"Depot"})", testing::fieldsOf<WorkLocation>()},
        {"company", R"({"name":"Acme","address":"Road"})", testing::fieldsOf<Company>()},
        {"settings", R"({})", testing::fieldsOf<AppSettings>()},
        {"users", R"({"fullName":"Ramesh","username":"ramesh","password":"Secret123","role":"HR"})",
         {{"fullName", "username", "password", "role"}, {"id"}}},
    };
    const std::string before = server->storeBytes();
    int tried = 0;
    for (const auto& k : kinds) {
        // The helper builds altered bodies from the base body and the field lists, sends each
        // through this lambda and compares the status and message it returns. Its result is the
        // number of bodies tried.
        tried += testing::expectEveryFieldRefused(k.kind, k.body, k.fields, [&](const std::string& body) {
            Reply r = save(k.kind, body);
            return std::pair{r.status, error(r)};
        });
        ASSERT_EQ(server->storeBytes(), before) << k.kind;
    }
    // If the field lists came back empty, the loop above would try nothing and still pass. The
    // lower bound on the count guards against that.
    EXPECT_GT(tried, 150);
    // The same bodies, unaltered, are saved now. This has to follow the refusals, because it
    // changes the store file that they were compared with.
    for (const auto& k : kinds) ok(k.kind, k.body);
    // The bound itself is an amount like any other.
    ok("employees", R"({"name":"Rich","workLocationId":1,"monthlySalary":10000000000000})");
    // The bound holds in both directions, so the largest negative amount is accepted just like the
    // largest positive one.
    ok("dispatches", R"({"itemName":"Sand","quantity":-10000000000000})");
    // A new month is used because the loop has already saved a payroll for employee 1 in 2025-01,
    // and saving that month again would replace the record and not add one.
    ok("payroll", R"({"employeeId":1,"monthYear":"2025-02","basic":10000000000000})");
}

// The upper bound is inclusive: 100.5 is refused and 100 is stored. At the other end the saver
// acts differently and replaces a negative margin with a default, as
// SettingsAreReplacedWholeThenDefaulted shows with -3.
TEST_F(SaveAPI, PrintMarginBeyondAPageIsRefused) {
    const std::string before = server->storeBytes();
    Reply r = save("settings", R"({"printMarginMM":100.5})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error(r), "Print margin must be at most 100 mm");
    EXPECT_EQ(server->storeBytes(), before);
    ok("settings", R"({"printMarginMM":100})");
    EXPECT_EQ(server->store()["settings"]["printMarginMM"], 100);
}

// A renewal's texts are kept in the certificate's history: the same rule.
TEST_F(SaveAPI, RenewalTextWithNULIsRefused) {
    ok("certificates", R"({"name":"Licence","expiryDate":"2025-01-01"})");
    const std::string before = server->storeBytes();
    for (const char* field : {"newExpiry", "renewedOn", "remarks"}) {
        // The body starts with a valid newExpiry, so that the request is complete when another
        // field is tested. For newExpiry itself the next line overwrites the valid value.
        Json body = {{"newExpiry", "2026-01-01"}};
        // The length is given because a string made from the bare literal would end at the NUL and
        // hold just "2026". With 11 it keeps the four digits, the NUL and the six characters after
        // it.
        body[field] = std::string("2026\0-01-01", 11);
        Reply r = server->post("/api/renew/1", body.dump(), tokens.at("Super Admin"));
        EXPECT_EQ(r.status, 400) << field;
        EXPECT_EQ(error(r), std::string(field) + " must not contain a NUL character");
    }
    EXPECT_EQ(server->storeBytes(), before);
}

TEST_F(SaveAPI, BodyOverTwoMebibytesIsRefused) {
    const std::string before = server->storeBytes();
    // Just past the limit, so the client can still read the reply.
    std::string body = R"({"subject":"big","notes":")" + std::string((2u << 20) + 10, 'a') + "\"}";
    Reply r = save("documents", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(server->storeBytes(), before);
}

// Each save adds exactly one activity entry, newest first, with the signed-in
// user's full name.
TEST_F(SaveAPI, EachSaveLogsOneActivityEntry) {
    // The rows run in order against one store and build on each other. Edits with id 1 need the
    // record created in the row before. Employees are saved before any work location exists, so
    // they need not name one, which is why the work location rows come last. The user edit uses id
    // 7 because six accounts exist already.
    struct Case {
        const char* kind;
        std::string body;
        const char* action;
        const char* module;
        std::string details;
    } cases[] = {
        {"documents", R"({"subject":"Rent"})", "Created", "Documents", "LTR/2025/00001 - Rent"},
        {"documents", R"({"id":1,"refNumber":"R-1","subject":"Rent due"})", "Updated", "Documents", "R-1 - Rent due"},
        {"certificates", R"({"name":"GST"})", "Created", "Certificates", "GST"},
        {"certificates", R"({"id":1,"name":"GST 2"})", "Updated", "Certificates", "GST 2"},
        {"dispatches", R"({"itemName":"Cement"})", "Created", "Dispatch", "DSP/2025/00001"},
        {"dispatches", R"({"id":1,"itemName":"Cement","dispatchNo":"D1"})", "Updated", "Dispatch", "D1"},
        {"employees", R"({"name":"Asha"})", "Created", "Employees", "EMP0001 - Asha"},
        {"employees", R"({"id":1,"code":"E1","name":"Asha K"})", "Updated", "Employees", "E1 - Asha K"},
        {"attendance", R"({"employeeId":1,"date":"2025-06-01","status":"Present"})", "Marked", "Attendance",
         "2025-06-01"},
        {"attendance", R"({"employeeId":1,"date":"2025-06-01","status":"Late"})", "Updated", "Attendance",
         "2025-06-01"},
        {"payroll", R"({"employeeId":1,"monthYear":"2025-05"})", "Generated", "Payroll", "2025-05"},
        {"payroll", R"({"employeeId":1,"monthYear":"2025-05","basic":5})", "Updated", "Payroll", "2025-05"},
        {"employee-exits", R"({"employeeId":1,"lastWorkingDate":"2025-07-01"})", "Created", "Employee Exit",
         "Employee #1"},
        {"employee-exits", R"({"id":1,"employeeId":1,"lastWorkingDate":"2025-07-02"})", "Updated", "Employee Exit",
         "Employee #1"},
        {"company", R"({"name":"Acme","address":"Road"})", "Updated", "Settings", "Company profile updated"},
        {"settings", "{}", "Updated", "Settings", "Module and salary controls updated"},
        {"users", R"({"fullName":"Ramesh","username":"Ramesh","password":"Secret123","role":"HR","active":true})",
         "Created", "Users", "Ramesh"},
        {"users", R"({"id":7,"fullName":"Ramesh","username":"ramesh","role":"HR","active":true})", "Updated",
         "Users", "ramesh"},
        {"work-locations", R"({"name":"Depot"})", "Created", "Work Locations", "UNIT001 - Depot"},
        {"work-locations", R"({"id":1,"name":"Depot 2","code":"DP"})", "Updated", "Work Locations", "DP - Depot 2"},
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
        ok(c.kind, c.body);
        Json activity = list("activity");
        // The expected count grows by one with each save, so a save that logs twice, or not at
        // all, fails at its own row. The newest entry is at index 0.
        ASSERT_EQ(activity.size(), ++count) << c.kind << " " << c.body;
        EXPECT_EQ(activity[0]["action"], c.action) << c.kind << " " << c.body;
        EXPECT_EQ(activity[0]["module"], c.module) << c.kind << " " << c.body;
        EXPECT_EQ(activity[0]["details"], c.details) << c.kind << " " << c.body;
        EXPECT_EQ(activity[0]["user"], "Super Admin person");
    }
}

// ---- office records ----

TEST_F(SaveAPI, DocumentsAreNumberedFromTheCompanyPrefix) {
    // The prefix loses its slashes and outer blanks and is put in capitals, so " l/tr " becomes
    // LTR. If nothing is left, as with "///" or "/ /", LTR is used. A blank inside is kept, as in
    // "A B". The running number goes on from 1 to 6 because the counter belongs to documents and
    // not to a prefix.
    struct Case {
        const char* prefix;
        const char* number;
    } cases[] = {
        {" l/tr ", "LTR/2025/00001"}, {"///", "LTR/2025/00002"},  {"  ", "LTR/2025/00003"},
        {"A B", "A B/2025/00004"},    {"/ /", "LTR/2025/00005"},  {"ref", "REF/2025/00006"},
    };
    for (const auto& c : cases) {
        seed([&](App& app) { app.data.company.refPrefix = c.prefix; });
        ok("documents", R"({"id":0,"subject":"Letter"})");
        EXPECT_EQ(list("documents").back()["refNumber"], c.number) << "prefix '" << c.prefix << "'";
    }
    // A number typed by the user is kept; an id no record has creates with the
    // next counter value, not the id sent.
    ok("documents", R"({"id":99,"refNumber":"MINE/1","subject":"Typed"})");
    Json d = list("documents").back();
    // Six letters have used numbers 1 to 6, so this document gets id 7, and the 99 it was sent
    // with is dropped. Storing 99 would let a client choose ids that the counter reaches later.
    EXPECT_EQ(d["id"], 7);
    EXPECT_EQ(d["refNumber"], "MINE/1");
    EXPECT_EQ(list("documents").size(), 7u);
    // A document with a typed number still moves the counter, since the counter also gives out the
    // ids. The next automatic number is therefore 00008, and 00007 does not appear as a reference.
    EXPECT_EQ(server->store()["seq"]["document"], 7);
}

TEST_F(SaveAPI, DocumentEditKeepsCreationAndAttachment) {
    // The sent createdAt and updatedAt are there to be overwritten: both must come back as the
    // server's own time. The attachment name, in contrast, is taken from the body because there is
    // no stored record yet to take it from.
    ok("documents", R"({"subject":"Lease","category":"Legal","attachment":"1_lease.pdf","createdAt":"x","updatedAt":"y"})");
    Json created = list("documents")[0];
    EXPECT_EQ(created["createdAt"], stamp);
    EXPECT_EQ(created["updatedAt"], stamp);
    EXPECT_EQ(created["attachment"], "1_lease.pdf");  // a new record stores what was sent

    // The clock has to move before the edit. At an unchanged time, a createdAt that was wrongly
    // set anew would look the same as one that was kept.
    setClockForTest(kSaveNow + std::chrono::hours(2));
    // An edit replaces the record but for a few fields the server keeps: the creation time and the
    // attachment. Here the body tries to change both, and it leaves out the category, which is
    // thereby emptied.
    ok("documents", R"({"id":1,"refNumber":"","subject":"Lease renewed","attachment":"evil.exe","createdAt":"z"})");
    Json d = list("documents")[0];
    EXPECT_EQ(list("documents").size(), 1u);
    EXPECT_EQ(d["refNumber"], "");  // a cleared number stays cleared on an edit
    EXPECT_EQ(d["subject"], "Lease renewed");
    EXPECT_EQ(d["category"], "");  // the body replaces the record whole
    EXPECT_EQ(d["attachment"], "1_lease.pdf");
    EXPECT_EQ(d["createdAt"], stamp);
    EXPECT_EQ(d["updatedAt"], formatISO(kSaveNow + std::chrono::hours(2)));
    // Keys in the record's order, all present.
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "refNumber", "category", "subject", "fromTo", "date", "priority",
                                              "status", "followUpDate", "notes", "attachment", "createdAt",
                                              "updatedAt"}));
}

// The status is worked out from the expiry date and the clock, and the "Active" sent in each body
// has no say. A blank date gives "Expiry Not Set". Text that is no date in year-month-day form
// gives "Review Required", and so does 2025-02-30, which has the right form but is no day in the
// calendar.
TEST_F(SaveAPI, CertificateStatusFollowsExpiryAndEditsKeepHistory) {
    struct Case {
        const char* expiry;
        const char* status;
    } cases[] = {
        {"", "Expiry Not Set"},        {"   ", "Expiry Not Set"},     {"15/06/2026", "Review Required"},
        {"2025-02-30", "Review Required"}, {"2026-06-15", "Active"}, {"2025-06-20", "Expiring Soon"},
        {"2025-01-01", "Expired"},
    };
    for (const auto& c : cases) {
        ok("certificates", std::string(R"({"name":"Licence","status":"Active","expiryDate":")") + c.expiry + "\"}");
        EXPECT_EQ(list("certificates").back()["status"], c.status) << c.expiry;
    }
    // The history and the attachment are written straight into the record, so that the edits below
    // have something to lose. The record's own expiry is still blank at this point, and the next
    // save sets it.
    seed([](App& app) {
        Certificate& c = app.data.certificates[0];
        c.attachment = "2_cert.pdf";
        c.renewals.push_back(Renewal{"2025-01-01", "2024-12-31", "2025-12-31", "renewed"});
    });
    // An empty attachment and an empty renewals list in the body do not clear the stored ones, and
    // the null sent a little further down does not either. A form that knows nothing of the
    // history can thus save a certificate without wiping it.
    ok("certificates", R"({"id":1,"name":"Licence","expiryDate":"2025-01-01","attachment":"","renewals":[]})");
    Json c = list("certificates")[0];
    EXPECT_EQ(c["status"], "Expired");
    EXPECT_EQ(c["attachment"], "2_cert.pdf");
    ASSERT_EQ(c["renewals"].size(), 1u);
    EXPECT_EQ(c["renewals"][0]["remarks"], "renewed");
    ok("certificates", R"({"id":1,"name":"Licence","renewals":null})");
    EXPECT_EQ(list("certificates")[0]["renewals"].size(), 1u);
    // A new certificate keeps the renewals it was sent with; none sent is null.
    ok("certificates", R"({"name":"Fire NOC","renewals":[{"renewedOn":"2024-01-01","newExpiry":"2025-01-01"}]})");
    EXPECT_EQ(list("certificates").back()["renewals"][0]["newExpiry"], "2025-01-01");
    // Index 1 is the certificate saved with a blank expiry and no renewals in its body. It stays
    // null in the file and does not become an empty array, so readers of the file must accept
    // both.
    EXPECT_TRUE(list("certificates")[1]["renewals"].is_null());
}

// Both parts are put in capitals and reduced to letters and digits, then joined with a bar. "
// 22-AAA.AA/1234 " thus becomes 22AAAAA1234. A number with nothing left after that, such as " - /
// _ ", drops the bar too, so it gives the same key as a certificate without a number.
TEST(CertificateKey, NormalisesNameAndNumber) {
    struct Case {
        const char* name;
        const char* number;
        const char* key;
    } cases[] = {
        {"GST Registration", "  22-AAA.AA/1234 ", "GSTREGISTRATION|22AAAAA1234"},
        {"GST Registration", " - / _ ", "GSTREGISTRATION"},
        {"gst registration", "", "GSTREGISTRATION"},
        {" Trade, Licence ", "tl_9", "TRADELICENCE|TL9"},
        {"", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeCertificateKey(c.name, c.number), c.key) << c.name << "|" << c.number;
}

// On creation a blank number and a blank status are filled in, here from the prefix " d/sp ",
// which is reduced to DSP when the number is made. On an edit they are taken as sent.
TEST_F(SaveAPI, DispatchesGetNumberAndPendingOnlyWhenCreated) {
    seed([](App& app) { app.data.company.dispPrefix = " d/sp "; });
    ok("dispatches", R"({"itemName":"Cement","quantity":12.5})", "Store / Dispatch");
    ok("dispatches", R"({"itemName":"Sand","dispatchNo":"OWN-1","status":"Sent"})");
    Json list0 = list("dispatches");
    EXPECT_EQ(list0[0]["dispatchNo"], "DSP/2025/00001");
    EXPECT_EQ(list0[0]["status"], "Pending");
    EXPECT_EQ(list0[0]["quantity"], 12.5);
    EXPECT_EQ(list0[1]["dispatchNo"], "OWN-1");
    EXPECT_EQ(list0[1]["status"], "Sent");

    setClockForTest(kSaveNow + std::chrono::minutes(5));
    // The body names the stored id, so the empty number and status are stored as empty, and the
    // quantity, which is left out, falls from 12.5 to 0. A client must send the whole record to
    // keep its values.
    ok("dispatches", R"({"id":1,"itemName":"Cement","dispatchNo":"","status":""})");
    Json d = list("dispatches")[0];
    EXPECT_EQ(d["dispatchNo"], "");
    EXPECT_EQ(d["status"], "");
    EXPECT_EQ(d["quantity"], 0);
    EXPECT_EQ(d["createdAt"], stamp);
    EXPECT_EQ(d["updatedAt"], formatISO(kSaveNow + std::chrono::minutes(5)));
}

// The company has no id and no history: each save puts the body in place of what was there. Just
// the gaps that matter elsewhere are filled, such as an empty refPrefix, which becomes LTR. A
// prefix with text is not tidied here but when a number is made from it.
TEST_F(SaveAPI, CompanyIsReplacedWhole) {
    ok("company", R"({"name":"Beta","address":"Ring Road","phone":"123","refPrefix":"","dispPrefix":" x ","language":"Hindi"})",
       "Admin");
    Json c = server->store()["company"];
    EXPECT_EQ(c["name"], "Beta");
    EXPECT_EQ(c["phone"], "123");
    EXPECT_EQ(c["refPrefix"], "LTR");
    EXPECT_EQ(c["dispPrefix"], " x ");  // stored as typed
    EXPECT_EQ(c["language"], "Hindi");
    // The language is matched exactly. Other case, a leading blank, an empty text or a language
    // not offered all end as English, with no error to the client.
    for (const char* language : {"hindi", "", "Tamil", " Hindi"}) {
        ok("company", std::string(R"({"name":"Beta","address":"Ring Road","language":")") + language + "\"}");
        EXPECT_EQ(server->store()["company"]["language"], "English") << language;
        // The first save set the phone to 123 and this body does not mention it, so it is now
        // empty. Fields left out are cleared, not kept.
        EXPECT_EQ(server->store()["company"]["phone"], "");
    }
}

TEST_F(SaveAPI, SettingsAreReplacedWholeThenDefaulted) {
    // The values are chosen to hit one default each: false for configured, which comes back true,
    // a blank title, a capital in "Landscape", which is not recognised and falls back to portrait,
    // and a negative margin, which becomes 12. None of them is refused.
    ok("settings", R"({"configured":false,"enableDocuments":true,"salarySlipTitle":" ","printOrientation":"Landscape",
                       "printMarginMM":-3,"printPageSize":" "})");
    Json s = server->store()["settings"];
    EXPECT_EQ(s["configured"], true);
    EXPECT_EQ(s["enableDocuments"], true);
    EXPECT_EQ(s["enablePayroll"], false);  // left out of the body: off
    EXPECT_EQ(s["salaryAutoCreateEmployee"], false);
    EXPECT_EQ(s["salarySlipTitle"], "SALARY SLIP");
    EXPECT_EQ(s["salarySlipFooter"], "This is a computer-generated salary slip.");
    EXPECT_EQ(s["experienceLetterTitle"], "EXPERIENCE CERTIFICATE");
    EXPECT_EQ(s["relievingLetterTitle"], "RELIEVING LETTER");
    EXPECT_EQ(s["exitLetterSignatory"], "Authorised Signatory");
    EXPECT_EQ(s["exitLetterDesignation"], "Management");
    EXPECT_EQ(s["printOrientation"], "portrait");
    EXPECT_EQ(s["printMarginMM"], 12);
    EXPECT_EQ(s["printPageSize"], " ");  // only an empty size takes A4
    // The stored settings must have as many keys as a default AppSettings written as JSON. A field
    // that the saver or the writer left out of the file would show up here even though no line
    // above names it.
    EXPECT_EQ(s.size(), json::parse(*json::encode(AppSettings{}))->size());

    // The second save shows that nothing carries over from the first: enableDocuments was true and
    // is false again, because this body leaves it out. The page size goes from a blank to A4,
    // since a field left out counts as empty.
    ok("settings", R"({"printOrientation":"landscape","printMarginMM":7.5,"salarySlipTitle":"PAY SLIP"})", "Admin");
    s = server->store()["settings"];
    EXPECT_EQ(s["printOrientation"], "landscape");
    EXPECT_EQ(s["printMarginMM"], 7.5);
    EXPECT_EQ(s["printPageSize"], "A4");
    EXPECT_EQ(s["salarySlipTitle"], "PAY SLIP");
    EXPECT_EQ(s["enableDocuments"], false);
}

// ---- users ----

TEST_F(SaveAPI, UsersAreCreatedWithNormalisedNamesAndHashedPasswords) {
    ok("users", R"({"fullName":"Ramesh K","username":" Ramesh ","password":"Secret123","role":"HR","active":true})");
    Json u = list("users").back();
    EXPECT_EQ(u["id"], 7);
    EXPECT_EQ(u["username"], "ramesh");
    EXPECT_EQ(u["fullName"], "Ramesh K");
    EXPECT_EQ(u["role"], "HR");
    EXPECT_EQ(u["active"], true);
    EXPECT_EQ(u["createdAt"], stamp);
    // The file has no lastLogin key until the user has signed in, and no key for the password.
    // What is kept of the password is the passwordHash read below.
    EXPECT_FALSE(u.contains("lastLogin"));
    EXPECT_FALSE(u.contains("password"));
    const std::string hash = u["passwordHash"];
    // The stored text starts with the scheme and its 600000 rounds, so a check of the password can
    // read from the record how it was made. Changing the round count changes this expected prefix
    // as well.
    EXPECT_TRUE(hash.starts_with("pbkdf2$600000$")) << hash;
    // The whole file is searched and not just the user's record, so the plain password would also
    // be found in an activity entry or any other place.
    EXPECT_EQ(server->storeBytes().find("Secret123"), std::string::npos);

    // The same name in any case or with blanks belongs to that user alone.
    const std::string before = server->storeBytes();
    // Names are compared after trimming and lower-casing. The doubled backslash sends the two
    // characters \t inside the JSON text, which its reader turns into a tab, so the third name
    // ends in a tab. The last one belongs to an account that the fixture made.
    for (const char* name : {"ramesh", "RAMESH", " Ramesh\\t", "user1"}) {
        Reply r = save("users", std::string(R"({"fullName":"Other","username":")") + name +
                                    R"(","password":"Secret123","role":"HR","active":true})");
        EXPECT_EQ(r.status, 409) << name;
        EXPECT_EQ(error(r), "This username already exists. Choose a different username.") << name;
    }
    // The clash is checked for edits as well: user 1 asks for a name that another account holds
    // and gets the same 409. The store file must not change in any of these cases.
    Reply r = save("users", R"({"id":1,"fullName":"Boss","username":"RAMESH","role":"Super Admin","active":true})");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(server->storeBytes(), before);
}

TEST_F(SaveAPI, UserEditKeepsPasswordUnlessANewOneIsGiven) {
    // The last login is set in the data directly. It is one of the values that an edit must carry
    // over, and the body below does not send it.
    seed([](App& app) {
        User& u = app.data.users[3];  // HR person
        u.lastLogin = "2025-06-01T09:00:00Z";
    });
    Json old = list("users")[3];
    // An empty password means that the old one stays, so the hash must come back unchanged. The
    // role and the active flag are taken from the body, and the user name is stored in lower case.
    ok("users", R"({"id":4,"fullName":"Hema","username":"HemaR","password":"","role":"Accounts","active":false})");
    Json u = list("users")[3];
    EXPECT_EQ(u["fullName"], "Hema");
    EXPECT_EQ(u["username"], "hemar");
    EXPECT_EQ(u["role"], "Accounts");
    EXPECT_EQ(u["active"], false);
    EXPECT_EQ(u["passwordHash"], old["passwordHash"]);
    EXPECT_EQ(u["createdAt"], old["createdAt"]);
    EXPECT_EQ(u["lastLogin"], "2025-06-01T09:00:00Z");
    // Keeping one's own name is no clash.
    ok("users", R"({"id":4,"fullName":"Hema","username":"hemar","password":"NewSecret9","role":"HR","active":true})");
    u = list("users")[3];
    EXPECT_NE(u["passwordHash"], old["passwordHash"]);
    EXPECT_TRUE(u["passwordHash"].get<std::string>().starts_with("pbkdf2$600000$"));
    // Once a password is given on an edit, it has to meet the same rules as for a new account.
    // Only the empty one is excused.
    Reply weak = save("users", R"({"id":4,"fullName":"Hema","username":"hemar","password":"short","role":"HR"})");
    EXPECT_EQ(weak.status, 400);
    EXPECT_EQ(error(weak), "Password must be at least 8 characters");
    EXPECT_EQ(list("users").size(), 6u);
}

// ---- HR records ----

TEST_F(SaveAPI, EmployeesNeedAKnownWorkLocationOnceAnyExists) {
    // While the store has no work location, an employee may be saved with 0. As soon as the first
    // one is created below, the same kind of body is refused, so the order of these saves matters.
    ok("employees", R"({"name":"Asha","workLocationId":0,"monthlySalary":25000.5})", "HR");
    Json e = list("employees")[0];
    EXPECT_EQ(e["code"], "EMP0001");
    EXPECT_EQ(e["status"], "Active");
    EXPECT_EQ(e["monthlySalary"], 25000.5);
    EXPECT_EQ(e["createdAt"], stamp);

    ok("work-locations", R"({"name":"Head Office"})");
    Reply r = save("employees", R"({"name":"Ravi"})");
    EXPECT_EQ(error(r), "work location / unit is required");
    ok("employees", R"({"name":"Ravi","workLocationId":1,"code":"R-7","status":"Probation"})");
    EXPECT_EQ(list("employees")[1]["code"], "R-7");
    EXPECT_EQ(list("employees")[1]["status"], "Probation");

    // Codes follow the id: EMP%04d keeps growing past four digits.
    for (auto [seqBefore, code] : {std::pair{11, "EMP0012"}, std::pair{12344, "EMP12345"}}) {
        // The counter is set so that the next id is one higher: 11 gives id 12 and EMP0012, and
        // 12344 gives EMP12345. Four digits are the least width and not a limit.
        seed([&](App& app) { app.data.seq["employee"] = seqBefore; });
        ok("employees", R"({"name":"New","workLocationId":1})");
        EXPECT_EQ(list("employees").back()["code"], code);
    }

    setClockForTest(kSaveNow + std::chrono::hours(1));
    // This employee was created before any location existed and must name one now. The cleared
    // code and status stay empty on an edit, the salary left out becomes 0, and the sent createdAt
    // is ignored.
    ok("employees", R"({"id":1,"name":"Asha","workLocationId":1,"code":"","status":"","createdAt":"forged"})");
    e = list("employees")[0];
    EXPECT_EQ(e["code"], "");
    EXPECT_EQ(e["status"], "");
    EXPECT_EQ(e["monthlySalary"], 0);
    EXPECT_EQ(e["createdAt"], stamp);
    EXPECT_EQ(e["updatedAt"], formatISO(kSaveNow + std::chrono::hours(1)));
}

TEST_F(SaveAPI, WorkLocationCodesAreUniqueAndNumberedFromTheCounter) {
    // A new location has its name and code trimmed and the code put in capitals, gets "Project
    // Site" when no type is sent, and is made active whatever the body says.
    ok("work-locations", R"({"name":"  Head Office ","code":" ho ","active":false})", "HR");
    Json w = list("workLocations")[0];
    EXPECT_EQ(w["name"], "Head Office");
    EXPECT_EQ(w["code"], "HO");
    EXPECT_EQ(w["type"], "Project Site");
    EXPECT_EQ(w["active"], true);  // a new location is always in use

    ok("work-locations", R"({"name":"Depot","type":"Store"})");
    EXPECT_EQ(list("workLocations")[1]["code"], "UNIT002");
    EXPECT_EQ(list("workLocations")[1]["type"], "Store");
    // "Ho" becomes HO before it is compared, so codes that differ in case alone count as the same.
    EXPECT_EQ(error(save("work-locations", R"({"name":"Annex","code":"Ho"})")), "work location code already exists");
    // The body sends the location's own code, in small letters with a blank behind it. It must not
    // clash with itself, so the check has to leave out the record being edited.
    ok("work-locations", R"({"id":2,"name":"Depot","code":"unit002 ","active":false})");
    EXPECT_EQ(list("workLocations")[1]["active"], false);  // an edit stores the flag as sent

    // A cleared code on an edit takes the counter's next number and moves the
    // counter past it, so the next new location gets a code of its own.
    ok("work-locations", R"({"id":1,"name":"Head Office","code":""})");
    EXPECT_EQ(list("workLocations")[0]["code"], "UNIT003");
    EXPECT_EQ(server->store()["seq"]["work-location"], 3);
    ok("work-locations", R"({"name":"Yard"})");
    // The edit above took number 3 for a code, so no location has id 3 and the new one gets id 4
    // with code UNIT004. Ids may have gaps, and they should not be taken for positions in the
    // list.
    EXPECT_EQ(list("workLocations")[2]["id"], 4);
    EXPECT_EQ(list("workLocations")[2]["code"], "UNIT004");

    // A refused edit leaves the counter where it was.
    ok("work-locations", R"({"id":2,"name":"Depot","code":"UNIT005"})");
    EXPECT_EQ(error(save("work-locations", R"({"id":1,"name":"Head Office","code":" "})")),
              "work location code already exists");
    // The counter stood at 4, so the cleared code would have become UNIT005, which the second
    // location has just taken. The save is refused, and the counter must still read 4, not 5, or a
    // failed save would use up a number.
    EXPECT_EQ(server->store()["seq"]["work-location"], 4);
}

// A mark is found by its employee and its date text, and not by the id in the body. The second
// save, sent with id 77, therefore replaces mark 1 and clears its check-in time.
TEST_F(SaveAPI, AttendanceKeepsOneMarkPerEmployeeAndDateText) {
    ok("attendance", R"({"employeeId":5,"date":"2025-06-02","status":"Present","checkIn":"09:30"})", "HR");
    ok("attendance", R"({"id":77,"employeeId":5,"date":"2025-06-02","status":"Late"})");
    ok("attendance", R"({"employeeId":5,"date":"2025-06-02 ","status":"Absent"})");
    ok("attendance", R"({"employeeId":6,"date":"2025-06-02","status":"Leave"})");
    Json marks = list("attendance");
    // Four saves leave three marks. The date with a blank at its end is a different text from the
    // one without it, so it adds a mark for the same employee and does not replace the first.
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0]["id"], 1);
    EXPECT_EQ(marks[0]["status"], "Late");
    EXPECT_EQ(marks[0]["checkIn"], "");
    EXPECT_EQ(marks[0]["updatedAt"], stamp);
    EXPECT_FALSE(marks[0].contains("createdAt"));
    EXPECT_EQ(marks[1]["id"], 2);
    EXPECT_EQ(marks[2]["id"], 3);
    EXPECT_EQ(server->store()["seq"]["attendance"], 3);
}

// Save All's batch: every mark as a single save would put it, in one change
// of the store (one revision, one write), the replies counting the rows.
class AttendanceBatchAPI : public SaveAPI {
protected:
    // The rows are given as JSON objects joined by commas, and the helper puts the marks array
    // around them. An empty string therefore sends an empty batch.
    Reply batch(const std::string& marks, const std::string& role = "HR") {
        return save("attendance/batch", R"({"marks":[)" + marks + "]}", role);
    }
    std::uint64_t revision() {
        App& app = server->app();
        // The server works on its own threads, so the revision is read under the app's lock. A
        // shared lock is enough for reading, and it is released when the function returns.
        std::shared_lock lock(app.mu);
        return app.revisionLocked();
    }
};

TEST_F(AttendanceBatchAPI, AppliesEveryRowInOneChange) {
    ok("attendance", R"({"employeeId":5,"date":"2025-06-02","status":"Present","remarks":"Doctor"})");
    ok("attendance", R"({"employeeId":5,"date":"2025-06-03","status":"Present"})");
    const std::uint64_t before = revision();
    // Marks 1 and 2 exist before the batch. The first row replaces mark 1, the second adds mark 3,
    // the third has the same employee and date as the second and so replaces mark 3, and the
    // fourth adds mark 4. That gives the ids 1, 3, 3, 4 in the reply.
    Reply r = batch(R"({"id":0,"employeeId":5,"date":"2025-06-02","status":"Late","checkIn":"10:15","remarks":"Doctor"},)"
                    R"({"employeeId":6,"date":"2025-06-02","status":"Absent"},)"
                    R"({"employeeId":6,"date":"2025-06-02","status":"Leave","updatedAt":"1999"},)"
                    R"({"employeeId":7,"date":"2025-06-02","status":"Present"})");
    ASSERT_EQ(r.status, 200) << r.body;
    // Each row's id in the batch's order, and the time they were stored at.
    EXPECT_EQ(r.json(), Json::parse(R"({"ids":[1,3,3,4],"ok":true,"saved":4,"updatedAt":")" + stamp + "\"}"));
    // Four rows raise the revision by one. Saving row by row inside the handler would raise it by
    // four, and a reader could then see the batch half done.
    EXPECT_EQ(revision(), before + 1);

    // The replaced mark keeps its id; a row repeated in the batch replaces
    // the one added before it; the other day is untouched.
    Json marks = list("attendance");
    ASSERT_EQ(marks.size(), 4u);
    struct Want {
        int id, employee;
        const char* date;
        const char* status;
    } want[] = {{1, 5, "2025-06-02", "Late"}, {2, 5, "2025-06-03", "Present"}, {3, 6, "2025-06-02", "Leave"},
                {4, 7, "2025-06-02", "Present"}};
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(marks[i]["id"], want[i].id) << i;
        EXPECT_EQ(marks[i]["employeeId"], want[i].employee) << i;
        EXPECT_EQ(marks[i]["date"], want[i].date) << i;
        EXPECT_EQ(marks[i]["status"], want[i].status) << i;
        EXPECT_EQ(marks[i]["updatedAt"], stamp) << i;
    }
    EXPECT_EQ(marks[0]["remarks"], "Doctor");
    EXPECT_EQ(marks[0]["checkIn"], "10:15");
    EXPECT_EQ(server->store()["seq"]["attendance"], 4);

    // One activity entry a row, as single saves would have left.
    Json activity = list("activity");
    // Two entries come from the single saves at the start and four from the batch. The row that
    // was replaced within the batch keeps its own entry, although its mark is no longer in the
    // list.
    ASSERT_EQ(activity.size(), 6u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(activity[i]["user"], "HR person") << i;
    // The newest entry comes first, so these four run backwards through the batch: the last row
    // was added, the third replaced, the second added and the first replaced.
    EXPECT_EQ(activity[0]["action"], "Marked");
    EXPECT_EQ(activity[1]["action"], "Updated");
    EXPECT_EQ(activity[2]["action"], "Marked");
    EXPECT_EQ(activity[3]["action"], "Updated");

    // Nothing to save changes nothing.
    r = batch("");
    // An empty batch is a success with an empty id list. The revision stays where it was, so the
    // store is not changed or written for nothing.
    EXPECT_EQ(r.body, "{\"ids\":[],\"ok\":true,\"saved\":0}\n");
    EXPECT_EQ(revision(), before + 1);
}

TEST_F(AttendanceBatchAPI, OneBadRowRefusesTheWholeBatch) {
    ok("attendance", R"({"employeeId":5,"date":"2025-06-02","status":"Present"})");
    // This row is valid and would turn the stored mark from Present to Late. It stands before the
    // bad row in the batches below, so a handler that stores rows as it goes would change the file
    // and fail the last check.
    const std::string good = R"({"employeeId":5,"date":"2025-06-02","status":"Late"})";
    std::string tooMany;
    // The loop runs up to and including the limit, which makes one row more than is allowed, the
    // smallest batch that must be refused.
    for (std::size_t i = 0; i <= kAttendanceBatchLimit; ++i)
        tooMany += (i ? "," : "") + std::string(R"({"employeeId":1,"date":"2025-06-02","status":"Present"})");
    const std::string before = server->storeBytes();
    struct Case {
        const char* method;
        std::string body;
        const char* role;
        int status;
        std::string message;  // empty: any reader message
    } cases[] = {
        {"POST", R"({"marks":[)" + good + R"(,{"employeeId":6,"date":"2025-06-02"}]})", "HR", 400,
         "Employee, date and status are required"},
        {"POST", R"({"marks":[)" + good + R"(,{"employeeId":0,"date":"2025-06-02","status":"Present"}]})", "HR", 400,
         "Employee, date and status are required"},
        {"POST", R"({"marks":[)" + good + R"(,{"employeeId":6,"date":"2025-06-02","status":"Present","x":1}]})", "HR",
         400, "json: unknown field \"x\""},
        {"POST", R"({"marks":[)" + good + R"(,{"employeeId":"6"}]})", "HR", 400, ""},
        {"POST", R"({"marks":)" + good + "}", "HR", 400, ""},
        {"POST", R"({"marks":[)" + tooMany + "]}", "HR", 400, "At most 5000 marks can be saved at once"},
        {"POST", R"({"marks":[)" + good + "]}", "Store / Dispatch", 403, "Your role does not allow this action"},
        {"POST", R"({"marks":[)" + good + "]}", "Management", 403, "Your role does not allow this action"},
        {"GET", "", "HR", 405, "Method not allowed"},
    };
    for (const auto& c : cases) {
        Reply r = call(c.method, "/api/save/attendance/batch", c.body, c.role);
        // The body is cut to 200 characters in the failure message, because one of the cases holds
        // several thousand rows.
        EXPECT_EQ(r.status, c.status) << c.body.substr(0, 200) << " -> " << r.body;
        if (!c.message.empty()) {
            EXPECT_EQ(error(r), c.message) << c.body.substr(0, 200);
        }
    }
    EXPECT_EQ(server->storeBytes(), before);
}

// The net is worked out by the server, and the 99999 sent in the first case is ignored: 20000 +
// 5000 - 1800 - 200 gives 23000. With rounding on, halves go away from zero, so 100.5 becomes 101
// and -2.5 becomes -3. The last case adds up to 19 of pay less 6.5 of deductions, and 12.5 becomes
// 13.
TEST_F(SaveAPI, PayrollComputesNetPayInOrder) {
    struct Case {
        bool roundNet;
        std::string amounts;
        double net;
    } cases[] = {
        {false, R"("basic":20000,"hra":5000,"pf":1800,"professionalTax":200,"netPay":99999)", 23000},
        {false, R"("basic":100.567)", 100.567},
        {false, R"("basic":0.1,"hra":0.2)", 0.1 + 0.2},
        // Order matters in floating point: added first, taken away after.
        {false, R"("basic":1e13,"arrears":0.001,"otherDeduction":1e13)", (1e13 + 0.001) - 1e13},
        {true, R"("basic":100.5)", 101},
        {true, R"("basic":0,"pf":2.5)", -3},
        {true, R"("basic":100.4)", 100},
        // A small negative net rounds to zero, not to minus zero ("-0" in the file, "₹-0.00" on the slip).
        {true, R"("basic":0,"pf":0.3)", 0},
        {true, R"("basic":10,"allowance":5,"bonus":1,"overtime":1,"incentive":1,"arrears":1,"pf":1,"esi":1,"tds":1,
                   "advance":1,"loan":1,"professionalTax":1,"otherDeduction":0.5)", 13},
    };
    // Each case gets a month of its own. With the same employee and month the save would replace
    // the earlier payroll, and back() would not be a record made by this case alone.
    int month = 1;
    for (const auto& c : cases) {
        seed([&](App& app) { app.data.settings.salaryRoundNet = c.roundNet; });
        std::string monthYear = "2024-" + zeroPad(month++, 2);
        ok("payroll", R"({"employeeId":3,"monthYear":")" + monthYear + R"(",)" + c.amounts + "}");
        Json p = list("payroll").back();
        EXPECT_EQ(p["monthYear"], monthYear);
        EXPECT_DOUBLE_EQ(p["netPay"].get<double>(), c.net) << c.amounts;
        // This asks for the exact value, where the line above allows a tiny difference. Both the
        // order of the additions and the way the number is written to the file and read back must
        // keep each bit.
        EXPECT_EQ(p["netPay"].get<double>(), c.net) << c.amounts;
        {
            // The record is read from the server's memory, so the lock is needed. The braces
            // around it release the lock before the next round saves again and the server has to
            // change the same data.
            std::shared_lock lock(server->app().mu);
            // Minus zero compares equal to zero, so the checks above would let it pass. Only the
            // sign bit tells the two apart.
            EXPECT_EQ(std::signbit(server->app().data.payroll.items.back().netPay), std::signbit(c.net)) << c.amounts;
        }
        EXPECT_EQ(p["sentStatus"], "Not Sent");
        EXPECT_EQ(p["generatedAt"], stamp);
    }
}

// A record is looked for by its id first and then by employee and month. If neither finds one, a
// new record is created, and its id comes from the counter and not from the body.
TEST_F(SaveAPI, PayrollReplacesTheMonthOrTheIdItNames) {
    ok("payroll", R"({"employeeId":3,"monthYear":"2025-05","basic":100,"sentStatus":"Sent","source":"Manual"})", "HR");
    ok("payroll", R"({"employeeId":3,"monthYear":"2025-06","basic":200})");
    // id 0 for a month that already has a record: that record, its id kept.
    ok("payroll", R"({"id":0,"employeeId":3,"monthYear":"2025-05","basic":150})");
    // An id that exists wins over employee and month.
    ok("payroll", R"({"id":2,"employeeId":4,"monthYear":"2025-07","basic":300})");
    // An unknown id with a new month creates.
    ok("payroll", R"({"id":50,"employeeId":3,"monthYear":"2025-08"})");
    Json p = list("payroll");
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0]["id"], 1);
    EXPECT_EQ(p[0]["netPay"], 150);
    // The first save sent "Sent", the one that replaced it said nothing, and the stored status is
    // "Not Sent". The source is cleared in the same way, so replacing a month does not keep the
    // old record's marks.
    EXPECT_EQ(p[0]["sentStatus"], "Not Sent");
    EXPECT_EQ(p[0]["source"], "");
    EXPECT_EQ(p[1]["id"], 2);
    // The body named id 2, so that record moved to another employee and month. Searching by
    // employee and month first would have added a record here and left the old one in place.
    EXPECT_EQ(p[1]["employeeId"], 4);
    EXPECT_EQ(p[1]["monthYear"], "2025-07");
    EXPECT_EQ(p[2]["id"], 3);
    // Five saves used three numbers. The two replacements took none, and neither did the unknown
    // id 50 leave a mark on the counter.
    EXPECT_EQ(server->store()["seq"]["payroll"], 3);
}

TEST_F(SaveAPI, ExitsAreNumberedFromTheLastWorkingYear) {
    seed([](App& app) {
        for (int i = 0; i < 4; ++i) {
            Employee e;
            e.id = app.nextIDLocked("employee");
            e.name = "E" + std::to_string(e.id);
            e.status = "Active";
            app.data.employees.push_back(e);
        }
    });
    // A new case gets its letter numbers from the server, and the "MINE" sent here is dropped. The
    // year comes from the last working date, so this one is 2024.
    ok("employee-exits", R"({"employeeId":1,"lastWorkingDate":"2024-03-31","experienceLetterNo":"MINE"})", "HR");
    ok("employee-exits", R"({"employeeId":2,"lastWorkingDate":"31/03/2024"})");
    ok("employee-exits", R"({"employeeId":3,"lastWorkingDate":"2024-02-30"})");
    Json x = list("employeeExits");
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(x[0]["experienceLetterNo"], "EXP/2024/00001");
    EXPECT_EQ(x[0]["relievingLetterNo"], "REL/2024/00001");
    // A date in another form, or one that is not in the calendar such as 2024-02-30, is still
    // accepted, but the number then takes the current year. The running part goes on from 1 to 2
    // and 3 although the year changes, because it does not start again with each year.
    EXPECT_EQ(x[1]["experienceLetterNo"], "EXP/2025/00002");
    EXPECT_EQ(x[2]["relievingLetterNo"], "REL/2025/00003");
    EXPECT_EQ(x[0]["exitType"], "Resignation");
    EXPECT_EQ(x[0]["clearanceStatus"], "Pending");
    EXPECT_EQ(x[0]["fullFinalStatus"], "Pending");
    EXPECT_EQ(x[0]["status"], "Initiated");
    EXPECT_EQ(x[0]["conduct"], "Satisfactory");
    EXPECT_EQ(x[0]["rehireEligibility"], "Eligible");
    EXPECT_EQ(x[0]["createdAt"], stamp);
    // Opening an exit case does not touch the employee, who stays Active until the case is closed.
    EXPECT_EQ(list("employees")[0]["status"], "Active");

    // An edit keeps the stored numbers only where the body leaves them blank,
    // and always keeps the resignation letter.
    seed([](App& app) { app.data.employeeExits[0].resignationAttachment = "9_letter.pdf"; });
    // The body names one letter number and leaves the other out, so one changes and the other is
    // kept. EXP/2024/00001 is not made again from the new date. The blank exit type falls back to
    // "Resignation", as it does for a new case.
    ok("employee-exits", R"({"id":1,"employeeId":1,"lastWorkingDate":"2024-04-30","relievingLetterNo":"R-9",
                             "resignationAttachment":"","exitType":" ","conduct":"Good"})");
    x = list("employeeExits")[0];
    EXPECT_EQ(x["experienceLetterNo"], "EXP/2024/00001");
    EXPECT_EQ(x["relievingLetterNo"], "R-9");
    EXPECT_EQ(x["resignationAttachment"], "9_letter.pdf");
    EXPECT_EQ(x["exitType"], "Resignation");
    EXPECT_EQ(x["conduct"], "Good");
    EXPECT_EQ(x["createdAt"], stamp);
}

TEST_F(SaveAPI, AnEmployeeHasOneOpenExitCase) {
    seed([](App& app) {
        Employee e;
        e.id = app.nextIDLocked("employee");
        e.name = "Asha";
        app.data.employees.push_back(e);
    });
    ok("employee-exits", R"({"employeeId":1,"lastWorkingDate":"2025-07-31","status":"Notice Period"})");
    // The body has id 0, which elsewhere means a new record, but this employee already has an open
    // case and that one is edited. A second case would give the same person two sets of letters.
    ok("employee-exits", R"({"id":0,"employeeId":1,"lastWorkingDate":"2025-08-31","exitReason":"second try"})");
    Json x = list("employeeExits");
    ASSERT_EQ(x.size(), 1u);  // the open case was edited
    EXPECT_EQ(x[0]["exitReason"], "second try");
    // The edit sends no status, so it becomes "Initiated" and the earlier "Notice Period" is lost.
    // A form that edits a case has to send the status along.
    EXPECT_EQ(x[0]["status"], "Initiated");
    EXPECT_EQ(x[0]["experienceLetterNo"], "EXP/2025/00001");

    ok("employee-exits", R"({"id":1,"employeeId":1,"lastWorkingDate":"2025-08-31","status":"Cancelled"})");
    // With the first case cancelled, the same body as before now creates a record. It gets number
    // 2 and the year 2026 from its own last working date.
    ok("employee-exits", R"({"employeeId":1,"lastWorkingDate":"2026-01-31"})");
    x = list("employeeExits");
    ASSERT_EQ(x.size(), 2u);  // a cancelled case is not open
    EXPECT_EQ(x[1]["id"], 2);
    EXPECT_EQ(x[1]["experienceLetterNo"], "EXP/2026/00002");
}

TEST_F(SaveAPI, ClosingAnExitEndsTheEmployment) {
    // A case counts as finished when its status is closed or its clearance is cleared, in any case
    // of letters. The exit type then decides the employee's status: retirement gives Retired,
    // termination gives Terminated, and the other types here, an empty one included, give
    // Resigned. "Clearance due" is not a match, so the text has to be the whole word.
    struct Case {
        const char* exitType;
        const char* status;
        const char* clearance;
        const char* employeeStatus;
    } cases[] = {
        {"Retirement", "Under Clearance", "cleared", "Retired"},
        {"termination", "closed", "Pending", "Terminated"},
        {"Absconding", "CLOSED", "", "Resigned"},
        {"", "Closed", "", "Resigned"},
        {"Resignation", "Notice Period", "Pending", "Active"},
        {"Retirement", "Cancelled", "Clearance due", "Active"},
    };
    for (const auto& c : cases) {
        // The id is declared outside because the lambda runs inside seed and hands it out by
        // reference. The request body and the lookup below need it after the lambda has returned.
        std::int64_t id = 0;
        seed([&](App& app) {
            Employee e;
            e.id = id = app.nextIDLocked("employee");
            e.name = c.exitType;
            e.status = "Active";
            // This text is no real time, so it shows whether the employee record was written at
            // all. It must survive when the case stays open or is cancelled, and give way to the
            // stamp when the employment ends.
            e.updatedAt = "earlier";
            app.data.employees.push_back(e);
        });
        ok("employee-exits", R"({"employeeId":)" + std::to_string(id) + R"(,"lastWorkingDate":"2025-06-30","exitType":")" +
                                 c.exitType + R"(","status":")" + c.status + R"(","clearanceStatus":")" + c.clearance +
                                 "\"}");
        Json e = list("employees").back();
        EXPECT_EQ(e["status"], c.employeeStatus) << c.exitType << "/" << c.status << "/" << c.clearance;
        EXPECT_EQ(e["updatedAt"], std::string(c.employeeStatus) == "Active" ? "earlier" : stamp);
    }
    // Reopening the case later does not bring the employee back.
    ok("employee-exits", R"({"id":1,"employeeId":1,"lastWorkingDate":"2025-06-30","status":"Initiated"})");
    // The link works in one direction: closing a case sets the employee's status, but setting the
    // case back to "Initiated" leaves it alone. Someone who returns has to be made active by
    // editing the employee.
    EXPECT_EQ(list("employees")[0]["status"], "Retired");
}

}  // namespace
}  // namespace qmk
