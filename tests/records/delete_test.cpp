// DELETE /api/delete/<kind>/<id> and POST /api/renew/<id> against the real
// server: replies, what lands in the store file, and that every refusal
// leaves the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/access.h"
#include "tests/records/api_fixture.h"

namespace qmk {
namespace {

using testing::kRoles;
using testing::Reply;
using Json = json::Value;

// Drives the delete and renew routes over HTTP and then reads the store back to see what changed.
// The tests share one shape: seed() puts records straight into the store, del(), renew() or a raw
// server request sends the call as a chosen role, and list() or ids() reads the result. Refusal
// tests take storeBytes() after seeding and compare it once the calls are done, so the snapshot
// has to follow the seed. Success tests also look at the activity list, whose entry 0 is the
// newest.
class DeleteAPI : public testing::RecordsAPI {
protected:
    // The text in rest is appended to the route unchanged, so the caller decides on slashes and on
    // how the id is written. The default role gets past the role checks, which leaves the id and
    // the record as the reasons for a refusal.
    Reply del(const std::string& rest, const std::string& role = "Super Admin") {
        return server->request("DELETE", "/api/delete/" + rest, "", tokens.at(role));
    }
    // The body goes out as raw text, not as a built JSON value, so a test can choose the letter
    // case of its keys.
    Reply renew(const std::string& rest, const std::string& body, const std::string& role = "Super Admin") {
        return server->post("/api/renew/" + rest, body, tokens.at(role));
    }
    // One record of every deletable kind, each with id 5, and an attendance mark 5.
    void seedOneOfEach() {
        // The kinds share id 5, so a delete that looked in the wrong list would still find a
        // record there; the emptied list and the module name in the log are what tell them apart.
        seed([](Store& s) {
            Document d;
            d.id = 5;
            d.subject = "Lease";
            s.documents.push_back(d);
            Certificate c;
            c.id = 5;
            c.name = "GST";
            c.renewals.push_back(Renewal{"2025-01-01", "", "2025-12-31", ""});
            s.certificates.push_back(c);
            Dispatch x;
            x.id = 5;
            x.itemName = "Cement";
            s.dispatches.push_back(x);
            Employee e;
            e.id = 5;
            e.name = "Asha";
            s.employees.push_back(e);
            EmployeeExit ex;
            ex.id = 5;
            // Employee 77 does not exist. Exit case, payroll row and mark hang on 77 and not on
            // employee 5, so deleting employee 5 leaves them in place and the later exit and
            // payroll cases still have a record to remove.
            ex.employeeId = 77;
            s.employeeExits.push_back(ex);
            Payroll p;
            p.id = 5;
            p.employeeId = 77;
            s.payroll.push_back(p);
            WorkLocation w;
            w.id = 5;
            w.name = "Depot";
            s.workLocations.push_back(w);
            Attendance a;
            a.id = 5;
            a.employeeId = 77;
            s.attendance.push_back(a);
        });
    }
    // Returns the chosen number field of each record in stored order, so comparing with a vector
    // checks order as well as content. Passing "employeeId" shows whose rows are left, where the
    // default shows which rows.
    std::vector<std::int64_t> ids(const std::string& key, const char* field = "id") {
        std::vector<std::int64_t> out;
        for (const Json& r : list(key)) out.push_back(r[field].get<std::int64_t>());
        return out;
    }
};

// ---- delete ----

TEST_F(DeleteAPI, RouteAnswersMethodPathRightsAndKindInThatOrder) {
    // The records must exist for the table to mean anything: a 405, 400 or 403 for documents/5
    // then comes from the check itself and not from a missing record.
    seedOneOfEach();
    const std::string before = server->storeBytes();
    // Rows that break two rules at once prove the order. POST as Management gives 405, not 403, so
    // the method comes before rights; documents/5/extra as Management gives 400, so the path does
    // too; nothing/5 as HR gives 403, so rights come before the kind. "documents" has no id part
    // and is a 400, while "documents/" has an empty one, which reads as 0 and is a 404.
    struct Case {
        const char* method;
        const char* rest;
        const char* role;
        int status;
        const char* message;
    } cases[] = {
        {"GET", "documents/5", "Super Admin", 405, "Method not allowed"},
        {"POST", "documents/5", "Management", 405, "Method not allowed"},
        {"DELETE", "documents/5/extra", "Management", 400, "Invalid request"},
        {"DELETE", "documents", "Super Admin", 400, "Invalid request"},
        {"DELETE", "", "Super Admin", 400, "Invalid request"},
        {"DELETE", "documents/5", "Management", 403, "Your role does not allow this action"},
        {"DELETE", "nothing/5", "HR", 403, "Your role does not allow this action"},
        {"DELETE", "Documents/5", "Accounts", 403, "Your role does not allow this action"},
        {"DELETE", "Documents/5", "Admin", 404, "Record not found"},
        {"DELETE", "nothing/5", "Admin", 404, "Record not found"},
        // Ids are strict whole numbers; anything else is 0, which no record has.
        {"DELETE", "documents/abc", "Admin", 404, "Record not found"},
        {"DELETE", "documents/5abc", "Admin", 404, "Record not found"},
        {"DELETE", "documents/%205", "Admin", 404, "Record not found"},
        {"DELETE", "documents/5.0", "Admin", 404, "Record not found"},
        {"DELETE", "documents/", "Admin", 404, "Record not found"},
        {"DELETE", "documents/6", "Admin", 404, "Record not found"},
        // Marks go only with their employee; company and settings have no ids.
        {"DELETE", "attendance/5", "HR", 404, "Record not found"},
        {"DELETE", "company/5", "Admin", 404, "Record not found"},
        {"DELETE", "settings/5", "Admin", 404, "Record not found"},
    };
    for (const auto& c : cases) {
        // Sent through request() and not del(), because the method is part of the case.
        Reply r = server->request(c.method, std::string("/api/delete/") + c.rest, "", tokens.at(c.role));
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.rest << " as " << c.role;
        EXPECT_EQ(error(r), c.message) << c.method << " " << c.rest << " as " << c.role;
    }
    // Kept out of the table because it carries no token, and each row there looks one up by role.
    EXPECT_EQ(server->request("DELETE", "/api/delete/documents/5").status, 401);
    EXPECT_EQ(server->storeBytes(), before);
}

// Each kind: every role without the right is refused and the record stays;
// then one with it removes the record and logs it.
TEST_F(DeleteAPI, EachKindFollowsItsRoleRule) {
    // The same kind has up to three spellings: the one in the URL, the key of its list in the
    // store and the module name in the log, as in employee-exits, employeeExits and
    // Employee-Exits. A new deletable kind needs a row here with all three.
    struct Case {
        const char* kind;
        const char* list;
        const char* module;
    } cases[] = {
        {"documents", "documents", "Documents"},
        {"certificates", "certificates", "Certificates"},
        {"dispatches", "dispatches", "Dispatches"},
        {"employees", "employees", "Employees"},
        {"employee-exits", "employeeExits", "Employee-Exits"},
        {"payroll", "payroll", "Payroll"},
        {"work-locations", "workLocations", "Work-Locations"},
    };
    seedOneOfEach();
    for (const auto& c : cases) {
        std::string allowed;
        // What to expect comes from canWrite(), not from a table in the test, so this proves that
        // the route agrees with the access rules, not that the rules themselves are right. Roles
        // with the right are passed over here, since a successful delete would take away the
        // record the remaining roles are tried on.
        for (const char* role : kRoles) {
            User u;
            u.role = role;
            if (canWrite(u, c.kind)) {
                // The last role of the list that has the right, the narrowest, deletes.
                allowed = role;
                continue;
            }
            // Taken afresh for each refusal, because the deletes of earlier kinds have already
            // changed the file.
            const std::string before = server->storeBytes();
            Reply r = del(std::string(c.kind) + "/5", role);
            EXPECT_EQ(r.status, 403) << c.kind << " as " << role;
            EXPECT_EQ(error(r), "Your role does not allow this action") << c.kind << " as " << role;
            EXPECT_EQ(server->storeBytes(), before) << c.kind << " as " << role;
        }
        Reply r = del(std::string(c.kind) + "/5", allowed);
        // Stops the test on failure, since the log entry read below would otherwise belong to an
        // earlier delete.
        ASSERT_EQ(r.status, 200) << c.kind << " as " << allowed << ": " << r.body;
        EXPECT_EQ(r.body, "{\"ok\":true}\n");
        EXPECT_TRUE(ids(c.list).empty()) << c.kind;
        // The log is newest first: each pass finds its own module at index 0 although earlier
        // deletes are in the list too.
        Json entry = list("activity")[0];
        EXPECT_EQ(entry["action"], "Deleted");
        EXPECT_EQ(entry["module"], c.module);
        EXPECT_EQ(entry["details"], "Record #5");
        EXPECT_EQ(entry["user"], allowed + " person");
        // A second delete finds nothing.
        EXPECT_EQ(del(std::string(c.kind) + "/5").status, 404) << c.kind;
    }
    // Seven kinds give seven entries, so neither the refused attempts nor the second deletes that
    // ended in 404 were logged.
    EXPECT_EQ(list("activity").size(), std::size(cases));
    // The lists emptied by a delete are written as [], not null.
    EXPECT_TRUE(list("documents").is_array());
    // The stray mark of employee 77 was never touched: 77 was not an employee.
    EXPECT_EQ(ids("attendance"), std::vector<std::int64_t>{5});
}

TEST_F(DeleteAPI, EmployeeGoesWithMarksPayrollAndExitCases) {
    seed([](Store& s) {
        for (std::int64_t id : {1, 2}) {
            Employee e;
            e.id = id;
            e.name = "Person " + std::to_string(id);
            s.employees.push_back(e);
        }
        std::int64_t next = 0;
        // Marks and payroll rows get ids 1 to 5 for owners 1, 2, 1, 99, 1. Removing employee 1
        // must take ids 1, 3 and 5 and leave 2 and 4. The owner's rows are scattered, so a delete
        // that stopped at the first match, or skipped the row after a removed one, would show.
        for (std::int64_t owner : {1, 2, 1, 99, 1}) {
            ++next;
            Attendance a;
            a.id = next;
            a.employeeId = owner;
            s.attendance.push_back(a);
            Payroll p;
            p.id = next;
            p.employeeId = owner;
            s.payroll.push_back(p);
        }
        for (std::int64_t owner : {1, 2, 1}) {
            EmployeeExit x;
            // Numbered from the list's size before the push, which gives ids 1, 2 and 3.
            x.id = static_cast<std::int64_t>(s.employeeExits.size()) + 1;
            x.employeeId = owner;
            s.employeeExits.push_back(x);
        }
    });
    // An id that is not an employee removes nothing, even where stray marks carry it.
    const std::string before = server->storeBytes();
    // Owner 99 has a mark and a payroll row but no employee record. The employee is therefore
    // looked up before anything is cascaded, and the 404 leaves those rows alone.
    Reply missing = del("employees/99", "HR");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(error(missing), "Record not found");
    EXPECT_EQ(server->storeBytes(), before);

    ASSERT_EQ(del("employees/1", "HR").status, 200);
    EXPECT_EQ(ids("employees"), std::vector<std::int64_t>{2});
    // Checked by owner: employee 2 and the stray 99 keep their rows, so the cascade matches on
    // employeeId and does not sweep up rows without an employee.
    EXPECT_EQ(ids("attendance", "employeeId"), (std::vector<std::int64_t>{2, 99}));
    EXPECT_EQ(ids("payroll", "employeeId"), (std::vector<std::int64_t>{2, 99}));
    EXPECT_EQ(ids("employeeExits", "employeeId"), std::vector<std::int64_t>{2});
    EXPECT_EQ(ids("payroll"), (std::vector<std::int64_t>{2, 4}));  // order kept
    // One entry for the whole cascade.
    ASSERT_EQ(list("activity").size(), 1u);
    EXPECT_EQ(list("activity")[0]["details"], "Record #1");
}

TEST_F(DeleteAPI, WorkLocationInUseIsRefusedEvenForInactiveStaff) {
    seed([](Store& s) {
        for (std::int64_t id : {1, 2}) {
            WorkLocation w;
            w.id = id;
            w.name = "Site " + std::to_string(id);
            s.workLocations.push_back(w);
        }
        Employee e;
        e.id = 1;
        e.name = "Retired person";
        // A status other than active must not free the location, because the employee record still
        // points at it through workLocationId.
        e.status = "Retired";
        e.workLocationId = 1;
        s.employees.push_back(e);
    });
    const std::string before = server->storeBytes();
    Reply r = del("work-locations/1", "HR");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error(r), "Cannot delete a work location that is assigned to employees. Mark it inactive instead.");
    EXPECT_EQ(server->storeBytes(), before);
    // Location 2 has nobody assigned, so the same role may delete it. This shows that the refusal
    // above came from the assignment and not from HR's rights.
    EXPECT_EQ(del("work-locations/2", "HR").status, 200);
    EXPECT_EQ(ids("workLocations"), std::vector<std::int64_t>{1});
}

TEST_F(DeleteAPI, OnlySuperAdminDeletesUsersAndNeverThemselves) {
    // A second Super Admin gives the refusals a real target, and shows later that the role itself
    // does not protect an account, only being one's own does.
    seed([](Store& s) {
        User other;
        other.id = 50;
        other.fullName = "Second Super Admin";
        other.role = "Super Admin";
        s.users.push_back(other);
    });
    const std::string before = server->storeBytes();
    const std::string self = std::to_string(userIDs.at("Super Admin"));
    struct Case {
        std::string rest;
        const char* role;
        int status;
        // HR gets the general refusal and Admin the one about users, so the general right is
        // tested first and the Super Admin rule second. Admin gets that same 403 for users/abc, so
        // the rule comes before the id is looked up.
        const char* message;
    } refusals[] = {
        {"users/50", "Admin", 403, "Only Super Admin can delete users"},
        {"users/abc", "Admin", 403, "Only Super Admin can delete users"},
        {"users/50", "HR", 403, "Your role does not allow this action"},
        {"users/" + self, "Super Admin", 400, "You cannot delete your own account"},
        {"users/999", "Super Admin", 404, "Record not found"},
    };
    for (const auto& c : refusals) {
        Reply r = del(c.rest, c.role);
        EXPECT_EQ(r.status, c.status) << c.rest << " as " << c.role;
        EXPECT_EQ(error(r), c.message) << c.rest << " as " << c.role;
    }
    EXPECT_EQ(server->storeBytes(), before);
    ASSERT_EQ(del("users/50").status, 200);
    // Admin's account goes last, after the refusals that were sent with its token.
    ASSERT_EQ(del("users/" + std::to_string(userIDs.at("Admin"))).status, 200);
    // The fixture's own accounts are in the list as well, so membership is checked instead of the
    // exact contents.
    std::set<std::int64_t> left;
    for (std::int64_t id : ids("users")) left.insert(id);
    EXPECT_FALSE(left.contains(50));
    EXPECT_FALSE(left.contains(userIDs.at("Admin")));
    EXPECT_TRUE(left.contains(userIDs.at("Super Admin")));
    EXPECT_EQ(list("activity")[0]["module"], "Users");
}

// ---- renew ----

TEST_F(DeleteAPI, RenewalRefusalsChangeNothing) {
    seedOneOfEach();
    const std::string before = server->storeBytes();
    // A body that is empty, cut short, lacks the key, holds a number for it or carries an unknown
    // key such as "by" gets the same 400 as an empty expiry. An unreadable body is thus treated as
    // one without an expiry. Ids follow the delete rule: 5x and an empty id match no certificate
    // and end in 404.
    struct Case {
        const char* method;
        const char* rest;
        std::string body;
        const char* role;
        int status;
        const char* message;
    } cases[] = {
        {"GET", "5", "", "Super Admin", 405, "Method not allowed"},
        {"PUT", "5", R"({"newExpiry":"2026-01-01"})", "Admin", 405, "Method not allowed"},
        // The role is checked before the body is read.
        {"POST", "5", "not json", "HR", 403, "Your role does not allow this action"},
        {"POST", "5", R"({"newExpiry":"2026-01-01"})", "Store / Dispatch", 403, "Your role does not allow this action"},
        {"POST", "5", "", "Accounts", 400, "New expiry is required"},
        {"POST", "5", "{", "Accounts", 400, "New expiry is required"},
        {"POST", "5", "{}", "Accounts", 400, "New expiry is required"},
        {"POST", "5", R"({"newExpiry":""})", "Accounts", 400, "New expiry is required"},
        {"POST", "5", R"({"newExpiry":"2026-01-01","by":"me"})", "Accounts", 400, "New expiry is required"},
        {"POST", "5", R"({"newExpiry":2026})", "Accounts", 400, "New expiry is required"},
        {"POST", "6", R"({"newExpiry":"2026-01-01"})", "Accounts", 404, "Certificate not found"},
        {"POST", "5x", R"({"newExpiry":"2026-01-01"})", "Accounts", 404, "Certificate not found"},
        {"POST", "", R"({"newExpiry":"2026-01-01"})", "Accounts", 404, "Certificate not found"},
    };
    for (const auto& c : cases) {
        Reply r = server->request(c.method, std::string("/api/renew/") + c.rest, c.body, tokens.at(c.role));
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.rest << " " << c.body << " as " << c.role;
        EXPECT_EQ(error(r), c.message) << c.method << " " << c.rest << " " << c.body << " as " << c.role;
    }
    EXPECT_EQ(server->storeBytes(), before);
}

TEST_F(DeleteAPI, TwoRenewalsInARowChainTheirExpiries) {
    // The certificate starts with no expiry and no renewals, so the first renewal has to record an
    // empty oldExpiry.
    seed([](Store& s) {
        Certificate c;
        c.id = 3;
        c.name = "Factory Licence";
        c.status = "Expiry Not Set";
        s.certificates.push_back(c);
    });
    // Keys in any letter case; no renewal date means today.
    ASSERT_EQ(renew("3", R"({"NEWEXPIRY":"2026-06-30","Remarks":"fee paid"})", "Accounts").status, 200);
    Json c = list("certificates")[0];
    ASSERT_EQ(c["renewals"].size(), 1u);
    // Compared as a whole object, so a missing or additional field in the stored renewal fails
    // too.
    EXPECT_EQ(c["renewals"][0], (Json{{"renewedOn", todayISO()}, {"oldExpiry", ""}, {"newExpiry", "2026-06-30"},
                                      {"remarks", "fee paid"}}));
    // The renewal also moves the certificate itself: the new expiry replaces the old one and the
    // status is worked out again from it, here from "Expiry Not Set" to "Active".
    EXPECT_EQ(c["expiryDate"], "2026-06-30");
    EXPECT_EQ(c["status"], "Active");
    EXPECT_EQ(c["updatedAt"], formatISO(testing::kTestNow));
    Json entry = list("activity")[0];
    EXPECT_EQ(entry["action"], "Renewed");
    EXPECT_EQ(entry["module"], "Certificates");
    EXPECT_EQ(entry["details"], "Factory Licence");
    EXPECT_EQ(entry["user"], "Accounts person");

    // Not a date: kept as typed, and the status says it needs a look.
    ASSERT_EQ(renew("3", R"({"newExpiry":"30/06/2027","renewedOn":"2025-06-01"})").status, 200);
    // Read again, because c still holds the certificate as it was before the second renewal.
    c = list("certificates")[0];
    ASSERT_EQ(c["renewals"].size(), 2u);
    EXPECT_EQ(c["renewals"][1]["renewedOn"], "2025-06-01");
    // This is the link in the chain: the old expiry comes from the certificate as the first
    // renewal left it, 2026-06-30, and the caller does not send it. New renewals are added at the
    // end, so index 1 is the later one.
    EXPECT_EQ(c["renewals"][1]["oldExpiry"], "2026-06-30");
    EXPECT_EQ(c["renewals"][1]["newExpiry"], "30/06/2027");
    EXPECT_EQ(c["expiryDate"], "30/06/2027");
    EXPECT_EQ(c["status"], "Review Required");
    EXPECT_EQ(list("activity").size(), 2u);
}

}  // namespace
}  // namespace qmk
