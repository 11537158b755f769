// Which role reads what: the audit read and export routes against the six
// roles, and what the state replies leave out for the roles whose pages do
// not show it.
#include <gtest/gtest.h>

#include <mutex>

#include "core/clock.h"
#include "records/store.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

using testing::Reply;
using testing::TestServer;

class RouteAccess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.startError();
        App& app = server.app();
        {
            std::unique_lock lock(app.mu);
            app.data.initialized = true;
            app.data.settings = defaultAppSettings();
            tokens = testing::signInEveryRole(app);
            Party p;
            p.id = 1;
            p.code = "P-1";
            p.name = "Ganga Traders";
            p.accountNumber = p.importedAccountNumber = p.manualAccountNumber = "123456789012";
            app.data.parties.items.push_back(p);
            app.data.parties.isNull = false;
            ASSERT_TRUE(app.saveLocked());
        }
        AuditManager& audit = *server.stores().audit;
        std::unique_lock lock(audit.mu);
        BankTransaction t;
        t.id = 1;
        t.description = "NEFT Ganga Traders";
        audit.data.bankTransactions.items.push_back(t);
        audit.data.bankTransactions.isNull = false;
        LeaveRecord l;
        l.id = 1;
        l.status = "Pending";
        audit.data.leaves.items.push_back(l);
        audit.data.leaves.isNull = false;
        ASSERT_TRUE(audit.saveLocked());
    }

    TestServer server;
    std::map<std::string, std::string> tokens;
};

TEST_F(RouteAccess, EachRouteAdmitsTheRolesOfItsPages) {
    // Super Admin and Admin open every page, so they are admitted everywhere.
    struct Case {
        const char* path;
        std::vector<std::string> also;  // the roles beyond Super Admin and Admin
    } cases[] = {
        {"/api/audit/state", {"Accounts", "HR", "Management"}},
        {"/api/audit/export/bank", {"Accounts", "Management"}},
        {"/api/audit/export/tds", {"Accounts", "Management"}},
        {"/api/audit/export/tds-receivable", {"Accounts", "Management"}},
        {"/api/audit/export/gst-reconciliation", {"Accounts", "Management"}},
        {"/api/audit/export/letters", {"Accounts", "Management"}},
        {"/api/audit/export/leaves", {"HR"}},
        {"/api/audit/vendor-message?gstUnitId=1&vendorGSTIN=X", {"Accounts", "Management"}},
        {"/api/state", {"Accounts", "HR", "Store / Dispatch", "Management"}},
    };
    for (const auto& c : cases) {
        for (const char* role : testing::kRoles) {
            const bool admitted = std::string_view(role) == "Super Admin" || std::string_view(role) == "Admin" ||
                                  std::find(c.also.begin(), c.also.end(), role) != c.also.end();
            Reply r = server.get(c.path, tokens[role]);
            EXPECT_EQ(r.status, admitted ? 200 : 403) << c.path << " as " << role << ": " << r.body;
            if (!admitted) EXPECT_EQ(r.json()["error"], "Your role cannot access this module") << c.path;
        }
    }
}

TEST_F(RouteAccess, StatesLeaveOutWhatTheRoleMayNotSee) {
    const std::string masked = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u20229012";
    struct Case {
        const char* role;
        const char* account;  // nullptr: no parties at all
        bool bank, leaves;
    } cases[] = {
        {"Super Admin", "123456789012", true, true},
        {"Accounts", "123456789012", true, false},
        {"Management", nullptr, true, false},
        {"HR", nullptr, false, true},
        {"Store / Dispatch", nullptr, false, false},
    };
    for (const auto& c : cases) {
        const json::Value state = server.get("/api/state", tokens[c.role]).json();
        if (std::string_view(c.role) == "Management") {
            for (const char* key : {"accountNumber", "importedAccountNumber", "manualAccountNumber"})
                EXPECT_EQ(state["parties"][0][key], masked) << key;
            EXPECT_EQ(state["parties"][0]["name"], "Ganga Traders");
        } else if (c.account) {
            EXPECT_EQ(state["parties"][0]["accountNumber"], c.account) << c.role;
        } else {
            EXPECT_TRUE(state["parties"].is_null()) << c.role;
            EXPECT_TRUE(state["partySources"].is_null()) << c.role;
        }
        Reply audit = server.get("/api/audit/state", tokens[c.role]);
        if (audit.status != 200) continue;
        const json::Value a = audit.json();
        EXPECT_EQ(a["bankTransactions"].is_array(), c.bank) << c.role;
        EXPECT_EQ(a["leaves"].is_array(), c.leaves) << c.role;
        EXPECT_EQ(a["stats"]["bankPending"], c.bank ? 1 : 0) << c.role;
        EXPECT_EQ(a["stats"]["leavePending"], c.leaves ? 1 : 0) << c.role;
    }

}

}  // namespace
}  // namespace qmk
