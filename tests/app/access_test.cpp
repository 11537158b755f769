// Which role reads what: every read, export, file and print route against
// the six roles, and what the state replies and sheets leave out for the
// roles whose pages do not show it.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "app/stores.h"
#include "audit/store.h"
#include "core/clock.h"
#include "enterprise/store.h"
#include "party/party.h"
#include "records/store.h"
#include "vault/store.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

using testing::Reply;
using testing::TestServer;

// The header row of an export, past its byte order mark.
std::string firstLine(std::string_view csv) {
    // The three bytes are the UTF-8 byte order mark. They are dropped only when present, so a body
    // without the mark gives the same header.
    if (csv.starts_with("\xEF\xBB\xBF")) csv.remove_prefix(3);
    // Either line ending stops the cut, so "Code,Name\r\nP-1" gives "Code,Name". With no line
    // break the search returns npos and the whole text is the header. The result is a copy, so it
    // does not depend on the reply staying alive.
    return std::string(csv.substr(0, csv.find_first_of("\r\n")));
}

// Each test gets a fresh fixture, and so its own server and its own seeded stores; what one test
// logs or saves does not reach the next. SetUp puts one record in each list it fills, which is why
// later checks can expect a size or a count of exactly 1.
class RouteAccess : public ::testing::Test {
protected:
    // A failed ASSERT here leaves SetUp at once, and googletest then skips the test body, so no
    // route is judged against half-filled stores.
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.startError();
        App& app = server.app();
        {
            // The store's data and saveLocked are used under its lock. The block ends before the
            // next store is filled, so the two locks are not held together and the lock is free
            // when the tests send requests.
            std::unique_lock lock(app.mu);
            app.data.initialized = true;
            app.data.settings = defaultAppSettings();
            tokens = testing::signInEveryRole(app);
            Party p;
            p.id = 1;
            p.code = "P-1";
            p.name = "Ganga Traders";
            // All three number fields get the same value, so the masking test can look for one
            // result in each of them: the last four digits, 9012, after the bullets.
            p.accountNumber = p.importedAccountNumber = p.manualAccountNumber = "123456789012";
            app.data.parties.items.push_back(p);
            // Pushing into the inner items vector does not touch the flag beside it, so the flag
            // is cleared by hand; the tests tell a withheld list from a shown one by whether it is
            // null.
            app.data.parties.isNull = false;
            Employee emp;
            emp.id = 1;
            emp.name = "Asha";
            emp.status = "Active";
            // This id matches the work location added below, which lets the payroll record be
            // counted under a unit.
            emp.workLocationId = 1;
            // This number, the PAN, the salary, the phone and the email are searched for later as
            // raw text in replies. They must stay distinct from every other seeded value: the
            // salary is 18000 and the net pay 17500, so a reply may show the second without
            // seeming to leak the first.
            emp.bankAccount = "5566778899";
            emp.pan = "ABCDE1234F";
            emp.monthlySalary = 18000;
            emp.phone = "9812345678";
            emp.email = "asha@example.in";
            app.data.employees.push_back(emp);
            Payroll pay;
            pay.id = 1;
            pay.employeeId = 1;
            pay.monthYear = "2025-03";
            pay.netPay = 17500;
            app.data.payroll.push_back(pay);
            Document doc;
            doc.id = 1;
            doc.subject = "Lease renewal";
            doc.attachment = "1_document.pdf";
            app.data.documents.push_back(doc);
            Certificate cert;
            cert.id = 1;
            cert.name = "Factory licence";
            cert.attachment = "1_certificate.pdf";
            app.data.certificates.push_back(cert);
            EmployeeExit exit;
            exit.id = 1;
            exit.employeeId = 1;
            exit.resignationAttachment = "1_resignation.pdf";
            app.data.employeeExits.push_back(exit);
            // The party was copied into the list earlier, so the proof is set on the stored
            // element; changing the local p at this point would have no effect.
            app.data.parties.items.front().bankProof = "1_bank-proof.pdf";
            Attendance mark;
            mark.id = 1;
            mark.employeeId = 1;
            app.data.attendance.push_back(mark);
            Dispatch d;
            d.id = 1;
            d.dispatchNo = "D-1";
            app.data.dispatches.push_back(d);
            WorkLocation unit;
            unit.id = 1;
            unit.name = "Head office";
            app.data.workLocations.push_back(unit);
            ASSERT_TRUE(app.saveLocked());
        }
        {
            EnterpriseManager& ent = *server.stores().enterprise;
            std::unique_lock lock(ent.mu);
            EnterpriseDocument d;
            d.id = 1;
            d.title = "Trade licence";
            ent.data.documents.push_back(d);
            EnterpriseLetter l;
            l.id = 1;
            l.direction = "Inward";
            ent.data.letters.push_back(l);
            EnterprisePurchaseInvoice bill;
            bill.id = 1;
            ent.data.purchaseInvoices.push_back(bill);
            // Only the id is given and the other members keep their defaults. These records need
            // only exist, so that their lists are there to be shown or withheld.
            ent.data.printers.push_back(EnterprisePrinter{.id = 1});
            ent.data.printTemplates.push_back(EnterprisePrintTemplate{.id = 1});
            ent.data.pageSetups.push_back(EnterprisePageSetup{.id = 1});
            ent.data.auditEvents.push_back(EnterpriseAuditEvent{.id = 1});
            ASSERT_TRUE(ent.saveLocked());
        }
        {
            VaultManager& vault = *server.stores().vault;
            std::unique_lock lock(vault.mu);
            VaultDocument d;
            d.id = 1;
            d.title = "Lease deed";
            d.category = "Other Documents";
            vault.data.documents.push_back(d);
            ASSERT_TRUE(vault.saveLocked());
        }
        AuditManager& audit = *server.stores().audit;
        // This lock has no block of its own and is held until SetUp returns, through the file
        // writing below. It is released before the test body starts.
        std::unique_lock lock(audit.mu);
        // This one line is what the state test later expects as a bankPending count of 1.
        BankTransaction t;
        t.id = 1;
        t.description = "NEFT Ganga Traders";
        audit.data.bankTransactions.items.push_back(t);
        audit.data.bankTransactions.isNull = false;
        LeaveRecord l;
        l.id = 1;
        // A pending status is what makes the leavePending figure 1 for the roles that read leaves.
        l.status = "Pending";
        audit.data.leaves.items.push_back(l);
        audit.data.leaves.isNull = false;
        GSTUnit unit;
        unit.id = 1;
        unit.certificateAttachment = "1_gst-certificate.pdf";
        audit.data.gstUnits.push_back(unit);
        ImportBatch batch;
        batch.id = 1;
        batch.storedFile = "1_import.csv";
        audit.data.imports.push_back(batch);
        // A letter can name two files, its own and the receiving copy; each has its own name so
        // that both fields are tried.
        OfficeLetter letter;
        letter.id = 1;
        letter.attachment = "1_letter.pdf";
        letter.receivingAttachment = "1_receiving.pdf";
        audit.data.letters.push_back(letter);
        ManualPurchaseBill manual;
        manual.id = 1;
        manual.attachment = "1_manual-bill.pdf";
        audit.data.manualBills.push_back(manual);
        PurchaseBill bill;
        bill.id = 1;
        bill.attachment = "1_purchase-bill.pdf";
        audit.data.purchaseBills.push_back(bill);
        TDSDeposit deposit;
        deposit.id = 1;
        deposit.receiptAttachment = "1_challan.pdf";
        audit.data.tdsDeposits.push_back(deposit);
        ASSERT_TRUE(audit.saveLocked());
        std::filesystem::create_directories(server.dataDir() + "/attachments");
        // The names repeat the attachment fields set above, so each of those records has a real
        // file behind it. The exception is 1_nobodys.pdf, which exists on disk while no record
        // names it. All files share one short content, which the attachment test compares byte for
        // byte.
        for (const char* name : {"1_document.pdf", "1_certificate.pdf", "1_resignation.pdf", "1_bank-proof.pdf",
                                 "1_gst-certificate.pdf", "1_import.csv", "1_letter.pdf", "1_receiving.pdf",
                                 "1_manual-bill.pdf", "1_purchase-bill.pdf", "1_challan.pdf", "1_nobodys.pdf"})
            testing::writeFile(server.dataDir() + "/attachments/" + name, "%PDF-1.4\n");
    }

    TestServer server;
    // Maps a role's name to the token of its session. Looking up a name that is not there adds an
    // empty token instead of failing, so the role names in the tables must match exactly.
    std::map<std::string, std::string> tokens;
};

// Every read, export, file and print route the registrations list; the
// stored attachments are the next test's, and a backup (Admin's alone) is
// written to the data folder, not sent.
TEST_F(RouteAccess, EachRouteAdmitsTheRolesOfItsPages) {
    // Super Admin and Admin open every page, so they are admitted everywhere.
    using Roles = std::vector<std::string>;
    // Despite its name this list leaves out Super Admin and Admin: the admission test in the loop
    // adds those two itself.
    const Roles everyone{"Accounts", "HR", "Store / Dispatch", "Management"};
    const Roles accountsAndManagement{"Accounts", "Management"};
    const Roles documentPages{"Accounts", "HR", "Management"};
    struct Case {
        const char* path;
        Roles also;          // the roles beyond Super Admin and Admin
        int admitted = 200;  // what an admitted role gets: 404 where no file is stored
    } cases[] = {
        {"/api/audit/state", {"Accounts", "HR", "Management"}},
        {"/api/audit/export/bank", accountsAndManagement},
        {"/api/audit/export/tds", accountsAndManagement},
        {"/api/audit/export/tds-receivable", accountsAndManagement},
        {"/api/audit/export/gst-reconciliation", accountsAndManagement},
        {"/api/audit/export/letters", accountsAndManagement},
        {"/api/audit/export/leaves", {"HR"}},
        {"/api/audit/vendor-message?gstUnitId=1&vendorGSTIN=X", accountsAndManagement},
        {"/api/audit/template/bank", everyone},  // column names, no record
        {"/api/state", everyone},

        {"/api/vault/state", accountsAndManagement},
        {"/api/vault/export", accountsAndManagement},
        {"/api/vault/print/1", accountsAndManagement},
        {"/api/vault/file/1", accountsAndManagement, 404},

        {"/api/enterprise/state", documentPages},
        {"/api/enterprise/export/documents", documentPages},
        {"/api/enterprise/export/letters", documentPages},
        {"/api/enterprise/export/purchases", {"Accounts"}},
        {"/api/enterprise/export/audit", accountsAndManagement},
        {"/api/enterprise/print/document/1", documentPages},
        {"/api/enterprise/print/letter/1", documentPages},
        {"/api/enterprise/print/purchase/1", {"Accounts"}},
        {"/api/enterprise/document/file/1", documentPages, 404},
        {"/api/enterprise/letter/file/1", documentPages, 404},
        {"/api/enterprise/purchase/file/1", {"Accounts"}, 404},

        {"/api/export/parties", accountsAndManagement},
        {"/api/print/party/1", accountsAndManagement},
        {"/api/party-source/register.pdf", accountsAndManagement, 404},

        {"/api/export/documents", {}},
        {"/api/export/certificates", {"Accounts"}},
        {"/api/export/employees", documentPages},  // the exit and unit pages list the staff
        {"/api/export/attendance", {"HR"}},
        {"/api/export/payroll", {"HR", "Management"}},
        {"/api/export/dispatches", {"Store / Dispatch"}},
        {"/api/export/employee-exits", documentPages},
        {"/api/export/work-locations", {"HR", "Management"}},

        {"/api/print/salary/1", {"HR"}},
        {"/api/print/salary-master?month=2026-04", {"HR"}},
        {"/api/print/experience/1", documentPages},  // the exit page's roles
        {"/api/print/relieving/1", documentPages},
        {"/api/print/letter/1", {}},
        {"/api/enterprise/printers/detect", {"Accounts"}},
    };
    for (const auto& c : cases) {
        for (const char* role : testing::kRoles) {
            // The role is a C string, so it is wrapped in a string_view to compare text and not
            // pointers; std::find compares it with std::string elements by value. An empty list
            // therefore admits just the two administrator roles. For the leaves export, with HR
            // added, three roles get 200 and the other three 403.
            const bool admitted = std::string_view(role) == "Super Admin" || std::string_view(role) == "Admin" ||
                                  std::find(c.also.begin(), c.also.end(), role) != c.also.end();
            Reply r = server.get(c.path, tokens[role]);
            // For the file routes an admitted role gets 404 because no file is stored, while a
            // refused role must still get 403. The role is thus settled before the file is looked
            // for.
            EXPECT_EQ(r.status, admitted ? c.admitted : 403) << c.path << " as " << role << ": " << r.body;
            // A printed page runs nothing of what it shows.
            if (r.status == 200 && r.header("Content-Type").starts_with("text/html")) {
                // The semicolon is part of the check: it fixes the default source to 'none' alone
                // and requires the header to go on with further directives.
                EXPECT_TRUE(r.header("Content-Security-Policy").starts_with("default-src 'none'; ")) << c.path;
            }
            if (!admitted) {
                EXPECT_EQ(r.json()["error"], "Your role cannot access this module") << c.path;
            }
        }
    }
    // An unknown export stays unknown, whoever asks.
    EXPECT_EQ(server.get("/api/export/nothing", tokens["Store / Dispatch"]).status, 404);
}

// A stored file goes to the roles whose pages show a record naming it; to
// anyone else it is as missing as a file that is not there, so the reply
// tells nothing of what is stored.
TEST_F(RouteAccess, AttachmentsGoToTheRolesOfTheirRecordsPages) {
    using Roles = std::vector<std::string>;
    const Roles accountsAndManagement{"Accounts", "Management"};
    struct Case {
        const char* name;
        Roles also;  // the roles beyond Super Admin and Admin
    } cases[] = {
        {"1_document.pdf", {}},
        {"1_certificate.pdf", {"Accounts"}},
        {"1_resignation.pdf", {"Accounts", "HR", "Management"}},
        {"1_bank-proof.pdf", accountsAndManagement},
        {"1_gst-certificate.pdf", accountsAndManagement},
        {"1_import.csv", accountsAndManagement},
        {"1_letter.pdf", accountsAndManagement},
        {"1_receiving.pdf", accountsAndManagement},
        {"1_manual-bill.pdf", accountsAndManagement},
        {"1_purchase-bill.pdf", accountsAndManagement},
        {"1_challan.pdf", accountsAndManagement},
    };
    // Admin may read every attachment that a record names, so this 404 can only mean that the file
    // is not there. Its body becomes the yardstick for refusals below, and the ASSERT keeps a
    // different kind of reply from being used as one.
    const Reply missing = server.get("/api/attachment/1_not-there.pdf", tokens["Admin"]);
    ASSERT_EQ(missing.status, 404);
    for (const auto& c : cases) {
        for (const char* role : testing::kRoles) {
            const bool admitted = std::string_view(role) == "Super Admin" || std::string_view(role) == "Admin" ||
                                  std::find(c.also.begin(), c.also.end(), role) != c.also.end();
            Reply r = server.get(std::string("/api/attachment/") + c.name, tokens[role]);
            if (admitted) {
                EXPECT_EQ(r.status, 200) << c.name << " as " << role << ": " << r.body;
                // Comparing the content as well as the status shows that the stored bytes are sent
                // and not some page that also answers 200.
                EXPECT_EQ(r.body, "%PDF-1.4\n") << c.name << " as " << role;
            } else {
                EXPECT_EQ(r.status, 404) << c.name << " as " << role;
                // The text must match too: a refusal with its own wording would reveal that the
                // file exists even though the status is the same.
                EXPECT_EQ(r.body, missing.body) << c.name << " as " << role;
            }
        }
    }
    // A file in the folder that no record names is missing to everyone; a
    // path in front of a record's name is checked as the name it sends.
    for (const char* role : testing::kRoles) {
        // The file is in the folder, so a 404 even for Super Admin shows that being named by a
        // record decides, not being on disk.
        EXPECT_EQ(server.get("/api/attachment/1_nobodys.pdf", tokens[role]).status, 404) << role;
        // An attachment field defaults to an empty string, so records without a file hold the same
        // empty name that is asked for here. The request must still come back as missing.
        EXPECT_EQ(server.get("/api/attachment/", tokens[role]).status, 404) << role;
        const bool certificates = std::string_view(role) == "Super Admin" || std::string_view(role) == "Admin" ||
                                  std::string_view(role) == "Accounts";
        // The leading folder is ignored and the last part is looked up, so Accounts gets the
        // certificate while HR gets 404, just as with the plain name.
        EXPECT_EQ(server.get("/api/attachment/x/1_certificate.pdf", tokens[role]).status, certificates ? 200 : 404)
            << role;
        // Each %2F decodes to a slash, so the path names the bank proof first and ends at the
        // certificate. Management is the telling role: it may read the bank proof but not the
        // certificate, and must get 404. Checking the first name and sending the last would hand
        // it the file.
        EXPECT_EQ(server.get("/api/attachment/1_bank-proof.pdf%2F..%2F1_certificate.pdf", tokens[role]).status,
                  certificates ? 200 : 404)
            << role;
    }
}

TEST_F(RouteAccess, StatesLeaveOutWhatTheRoleMayNotSee) {
    const std::string masked = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u20229012";
    struct Case {
        const char* role;
        const char* account;  // nullptr: no parties at all
        bool bank, leaves;
        bool employees, payroll;
        bool documents, certificates, dispatches, attendance, exits, locations;
    } cases[] = {
        {"Super Admin", "123456789012", true, true, true, true, true, true, true, true, true, true},
        {"Accounts", "123456789012", true, false, true, false, false, true, false, false, true, false},
        // Management's unit page gets the payroll counts, not the lines.
        {"Management", nullptr, true, false, true, false, false, false, false, false, true, true},
        {"HR", nullptr, false, true, true, true, false, false, false, true, true, true},
        {"Store / Dispatch", nullptr, false, false, false, false, false, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        const json::Value state = server.get("/api/state", tokens[c.role]).json();
        // Management is picked out by name before the account column is looked at. Its row holds
        // nullptr there, yet it does receive the parties, with all three number fields masked and
        // the name readable.
        if (std::string_view(c.role) == "Management") {
            for (const char* key : {"accountNumber", "importedAccountNumber", "manualAccountNumber"})
                EXPECT_EQ(state["parties"][0][key], masked) << key;
            EXPECT_EQ(state["parties"][0]["name"], "Ganga Traders");
        } else if (c.account) {
            EXPECT_EQ(state["parties"][0]["accountNumber"], c.account) << c.role;
        } else {
            // The register sources are withheld together with the parties, and both are null, not
            // empty arrays.
            EXPECT_TRUE(state["parties"].is_null()) << c.role;
            EXPECT_TRUE(state["partySources"].is_null()) << c.role;
        }
        EXPECT_EQ(state["employees"].is_array(), c.employees) << c.role;
        EXPECT_EQ(state["payroll"].is_array(), c.payroll) << c.role;
        const std::pair<const char*, bool> lists[] = {{"documents", c.documents},
                                                      {"certificates", c.certificates},
                                                      {"dispatches", c.dispatches},
                                                      {"attendance", c.attendance},
                                                      {"employeeExits", c.exits},
                                                      {"workLocations", c.locations}};
        for (const auto& [key, shown] : lists) {
            // SetUp stored one record of each kind, hence a size of 1. A withheld list has to be
            // null, because an empty array would read as a list that has no records.
            if (shown) EXPECT_EQ(state[key].size(), 1u) << c.role << " " << key;
            else EXPECT_TRUE(state[key].is_null()) << c.role << " " << key;
        }
        // The user list is the Users & Roles page's.
        EXPECT_EQ(state["users"].is_array(), std::string_view(c.role) == "Super Admin") << c.role;
        Reply audit = server.get("/api/audit/state", tokens[c.role]);
        // Store / Dispatch is refused the audit state and has nothing more to check here. The
        // status itself is covered by the route test, which expects 403 for that role.
        if (audit.status != 200) continue;
        const json::Value a = audit.json();
        EXPECT_EQ(a["bankTransactions"].is_array(), c.bank) << c.role;
        EXPECT_EQ(a["leaves"].is_array(), c.leaves) << c.role;
        // The figures must follow the lists: a count of 1 beside a withheld list would still tell
        // the role that a record exists.
        EXPECT_EQ(a["stats"]["bankPending"], c.bank ? 1 : 0) << c.role;
        EXPECT_EQ(a["stats"]["leavePending"], c.leaves ? 1 : 0) << c.role;
    }
}

// Each role's state holds the employee fields its pages draw: the exit,
// unit and leave pages name the staff (no bank account, PAN or salary), and
// the unit page of a role without the payroll page gets the server's counts.
TEST_F(RouteAccess, EachRoleGetsTheEmployeeFieldsItsPagesDraw) {
    // The keys are compared as an ordered vector, so these names must stand in the order in which
    // Employee's describe passes them.
    const std::vector<std::string> names = {"id", "code", "name", "designation", "department", "workLocationId", "status"};
    // Filled from an encoded default Employee and not typed out, so a field added to describe is
    // expected for the full roles without touching this test. An empty record is enough, because
    // none of Employee's keys is omitted when empty.
    std::vector<std::string> every;
    {
        Employee e;
        json::Value all = json::Value::parse(*json::encode(e));
        for (auto it = all.begin(); it != all.end(); ++it) every.push_back(it.key());
    }
    struct Case {
        const char* role;
        // The pointer also serves as a label: further down it is compared with the address of the
        // full list to tell which kind of role is being tested.
        const std::vector<std::string>* fields;  // nullptr: no employees
        bool payrollLines, unitCounts;
    } cases[] = {
        {"Super Admin", &every, true, false}, {"Admin", &every, true, false}, {"HR", &every, true, false},
        {"Accounts", &names, false, false},   {"Management", &names, false, true},
        {"Store / Dispatch", nullptr, false, false},
    };
    for (const auto& c : cases) {
        const json::Value state = server.get("/api/state", tokens[c.role]).json();
        if (!c.fields) {
            EXPECT_TRUE(state["employees"].is_null()) << c.role;
        } else {
            ASSERT_EQ(state["employees"].size(), 1u) << c.role;
            std::vector<std::string> keys;
            for (auto it = state["employees"][0].begin(); it != state["employees"][0].end(); ++it) keys.push_back(it.key());
            EXPECT_EQ(keys, *c.fields) << c.role;
        }
        EXPECT_EQ(state["payroll"].is_array(), c.payrollLines) << c.role;
        // The one payroll record belongs to employee 1, whose location is 1, so the counts hold a
        // single row for 2025-03 with one record and 17500. For other roles the key must be absent
        // altogether, not null.
        if (c.unitCounts)
            EXPECT_EQ(state["payrollByUnit"],
                      json::Value::parse(R"([{"workLocationId":1,"monthYear":"2025-03","records":1,"netPay":17500}])"))
                << c.role;
        else
            EXPECT_FALSE(state.contains("payrollByUnit")) << c.role;
        // The exports hold what the state does: the staff's names, and the
        // unit counts in place of the payroll lines.
        const Reply staff = server.get("/api/export/employees", tokens[c.role]);
        const Reply pay = server.get("/api/export/payroll", tokens[c.role]);
        if (c.fields) {
            // Even the full export has no bank account or PAN column; what the shorter header
            // loses is the employment, contact and salary columns.
            EXPECT_EQ(firstLine(staff.body), c.fields == &every
                                                 ? "Code,Name,Designation,Department,Work Location ID,Employment Type,"
                                                   "Reporting Manager,Joining Date,Phone,Email,Salary,Status"
                                                 : "Code,Name,Designation,Department,Work Location ID,Status")
                << c.role;
            EXPECT_NE(staff.body.find("Asha"), std::string::npos) << c.role;
        }
        if (c.payrollLines) {
            EXPECT_TRUE(firstLine(pay.body).starts_with("Month,Employee ID,Payable Days")) << c.role;
        }
        if (c.unitCounts) {
            EXPECT_EQ(firstLine(pay.body), "Month,Work Location ID,Salary Records,Net Pay") << c.role;
            // The leading line break ties the match to the start of a row. The unit appears by its
            // name, and 17500 is written with two decimals.
            EXPECT_NE(pay.body.find("\n2025-03,Head office,1,17500.00"), std::string::npos) << pay.body;
        }
        // The state is fetched again as raw text, because the search below has to cover the whole
        // reply and not just the keys picked out above.
        const std::string text = server.get("/api/state", tokens[c.role]).body;
        // This also covers the role whose pointer is null, so the refusals sent to Store /
        // Dispatch are searched as well as the shortened replies of Accounts and Management.
        if (c.fields != &every) {
            for (const std::string* body : {&text, &staff.body, &pay.body}) {
                for (const char* secret : {"5566778899", "ABCDE1234F", "18000", "9812345678", "asha@example.in"}) {
                    EXPECT_EQ(body->find(secret), std::string::npos) << c.role << " " << secret;
                }
            }
        }
    }
}

// An activity entry names what changed (a file's name, a party, a month's
// pay): it goes to the roles that read the list it records, and the entries
// of no list to the roles of the Users & Roles page.
TEST_F(RouteAccess, ActivityGoesWhereItsListGoes) {
    using Roles = std::vector<std::string>;
    // Three roles share the staff lists, so entries about employees and exits reach all of them.
    const Roles staffPages{"Accounts", "HR", "Management"};  // the employees and exits lists
    struct Case {
        // Several lists appear under two spellings, such as "Employee Exit" and "Employee-Exits";
        // activityModule builds the second form from the route's kind. Both must lead to the same
        // roles, or some entries of a list would be lost to its readers.
        std::string module;  // as the savers, deletes and uploads write it
        Roles also;          // the roles beyond Super Admin and Admin
    } cases[] = {
        {"Documents", {}},
        {"Certificates", {"Accounts"}},
        {"Dispatch", {"Store / Dispatch"}},
        {"Dispatches", {"Store / Dispatch"}},
        {"Employees", staffPages},
        {"Employee Exit", staffPages},
        {"Employee-Exits", staffPages},
        {"Attendance", {"HR"}},
        {"Payroll", {"HR", "Management"}},
        {"Work Locations", {"HR", "Management"}},
        {"Work-Locations", {"HR", "Management"}},
        {kPartyModule, {"Accounts", "Management"}},
        {"Parties", {"Accounts", "Management"}},
        {"Settings", {}},
        {"Users", {}},
        {"Security", {}},
        {"Setup", {}},
        {"Something new", {}},
    };
    {
        App& app = server.app();
        std::unique_lock lock(app.mu);
        // The details repeat the module's name, so each entry read back can be checked against its
        // own module and a mix-up between entries would show.
        for (const auto& c : cases) app.logLocked("Uploaded", c.module, c.module + " file.pdf", "Someone");
        ASSERT_TRUE(app.saveLocked());
    }
    // An entry of an unrecognised module, here "Something new", is expected only for the two
    // administrator roles: a module nobody has assigned stays hidden from the rest.
    for (const char* role : testing::kRoles) {
        std::vector<std::string> want, got;
        for (const auto& c : cases)
            if (std::string_view(role) == "Super Admin" || std::string_view(role) == "Admin" ||
                std::find(c.also.begin(), c.also.end(), role) != c.also.end())
                want.insert(want.begin(), c.module);  // newest first
        const json::Value state = server.get("/api/state", tokens[role]).json();
        for (const json::Value& entry : state["activity"]) {
            EXPECT_EQ(entry["details"], entry["module"].get<std::string>() + " file.pdf") << role;
            got.push_back(entry["module"]);
        }
        // The lists are compared whole and in order, so an entry too many fails as surely as a
        // missing one. HR, for example, expects seven entries, starting with "Work-Locations", the
        // last of its modules in the table.
        EXPECT_EQ(got, want) << role;
    }

    // A save's own entry, through the route: back to the role that wrote
    // it, not to a role without the list.
    Reply saved = server.post("/api/save/dispatches", R"({"itemName":"Steel pipes"})", tokens["Store / Dispatch"]);
    ASSERT_EQ(saved.status, 200) << saved.body;
    const json::Value mine = server.get("/api/state", tokens["Store / Dispatch"]).json();
    // Checked with ASSERT because the next lines index the first entry.
    ASSERT_FALSE(mine["activity"].empty());
    EXPECT_EQ(mine["activity"][0]["action"], "Created");
    // The saver writes "Dispatch", although the route's kind is "dispatches"; this is one reason
    // both spellings are in the table above.
    EXPECT_EQ(mine["activity"][0]["module"], "Dispatch");
    const json::Value hr = server.get("/api/state", tokens["HR"]).json();
    // The dispatch entry is now the newest of all, so HR still seeing "Work-Locations" first shows
    // that the new entry was left out of its reply.
    EXPECT_EQ(hr["activity"][0]["module"], "Work-Locations");
}

TEST_F(RouteAccess, EnterpriseStateHoldsThePartsOfTheRolesPages) {
    struct Case {
        const char* role;
        bool documents, letters, purchases, printing, auditLog;
    } cases[] = {
        {"Accounts", true, true, true, true, true},
        {"HR", true, true, false, false, false},
        {"Management", true, true, false, false, true},
    };
    // Admin's reply is the reference for the others: a part that is shown must equal it in full,
    // so a list shortened for a role would fail.
    const json::Value whole = server.get("/api/enterprise/state", tokens["Admin"]).json();
    // Without this check a part that is null even for Admin would equal a null part elsewhere, and
    // the comparison below would prove nothing.
    for (const char* key : {"documents", "letters", "purchaseInvoices", "printers", "auditEvents"})
        ASSERT_TRUE(whole[key].is_array()) << key;
    for (const auto& c : cases) {
        const json::Value e = server.get("/api/enterprise/state", tokens[c.role]).json();
        auto expectPart = [&](const char* key, bool shown) {
            if (shown) EXPECT_EQ(e[key], whole[key]) << c.role << " " << key;
            else EXPECT_TRUE(e[key].is_null()) << c.role << " " << key;
        };
        expectPart("documents", c.documents);
        // The categories have no column of their own because they go with the documents.
        expectPart("categories", c.documents);
        expectPart("letters", c.letters);
        expectPart("purchaseInvoices", c.purchases);
        // Page setups, printers and templates are shown or withheld together, so one flag stands
        // for all three.
        for (const char* key : {"pageSetups", "printers", "printTemplates"}) expectPart(key, c.printing);
        expectPart("auditEvents", c.auditLog);
        // The dashboard's figures count only what the role reads.
        EXPECT_EQ(e["stats"]["documents"], c.documents ? 1 : 0) << c.role;
        EXPECT_EQ(e["stats"]["purchaseInvoices"], c.purchases ? 1 : 0) << c.role;
        // The two purchase figures behave differently when withheld: the invoice count stays in
        // the reply as 0, while gstIssues must not be there at all.
        EXPECT_EQ(e["stats"].contains("gstIssues"), c.purchases) << c.role;
    }
}

// The party register and the printed sheet carry full account numbers only
// for the roles that keep parties.
TEST_F(RouteAccess, PartyExportAndSheetMaskAccountNumbersForOthers) {
    const std::string masked = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u20229012";
    for (const char* role : {"Accounts", "Management"}) {
        // Accounts is the role that sees full numbers and Management the one that sees them
        // masked. The remaining roles, apart from the two administrators, are refused both routes.
        const bool full = std::string_view(role) == "Accounts";
        const std::string csv = server.get("/api/export/parties", tokens[role]).body;
        const std::string sheet = server.get("/api/print/party/1", tokens[role]).body;
        for (const std::string* text : {&csv, &sheet}) {
            // Each text is checked both ways: the full number appears exactly when it may, and the
            // masked form exactly when it may not. A sheet that printed both, or neither, would
            // fail.
            EXPECT_EQ(text->find("123456789012") != std::string::npos, full) << role << ": " << *text;
            EXPECT_EQ(text->find(masked) != std::string::npos, !full) << role;
            // The name must be readable for both roles, which shows that only the number is hidden
            // and not the party.
            EXPECT_NE(text->find("Ganga Traders"), std::string::npos) << role;
        }
    }
}

}  // namespace
}  // namespace qmk
