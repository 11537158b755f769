// The real server with one signed-in user per role, for the audit route
// tests; the clock is fixed before the server starts, so the financial
// years it makes are known.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "audit/store.h"
#include "core/clock.h"
#include "records/store.h"
#include "tests/support/test_server.h"

namespace qmk::testing {

// 2025-06-15 12:00 UTC: 15 June from UTC-11 to UTC+11, in the
// financial year 2025-26.
inline const Clock::time_point kAuditNow = Clock::from_time_t(1749988800);

class AuditAPI : public ::testing::Test {
protected:
    void SetUp() override {
        setClockForTest(kAuditNow);
        server = std::make_unique<TestServer>();
        ASSERT_TRUE(server->ok()) << server->startError();
        App& app = server->app();
        std::unique_lock lock(app.mu);
        app.data.initialized = true;
        app.data.settings = defaultAppSettings();
        tokens = signInEveryRole(app);
        ASSERT_TRUE(app.saveLocked());
    }
    void TearDown() override {
        server.reset();
        setClockForTest(std::nullopt);
    }

    AuditManager& audit() { return *server->server().stores().audit; }
    std::string auditPath() const { return server->dataDir() + "/quillmark_audit_data.json"; }
    std::string auditBytes() const { return readFile(auditPath()); }
    json::Value auditFile() const {
        auto v = json::parse(auditBytes());
        return v ? *v : json::Value();
    }
    json::Value list(const std::string& key) const { return auditFile()[key]; }

    Reply save(const std::string& kind, const std::string& body, const std::string& role = "Super Admin") {
        return server->post("/api/audit/save/" + kind, body, tokens.at(role));
    }
    // Saves and expects success, naming the body when it fails.
    void ok(const std::string& kind, const std::string& body, const std::string& role = "Super Admin") {
        Reply r = save(kind, body, role);
        ASSERT_EQ(r.status, 200) << kind << " " << body << " -> " << r.body;
        EXPECT_EQ(r.body, "{\"ok\":true}\n");
    }
    Reply remove(const std::string& rest, const std::string& role = "Super Admin") {
        return server->request("DELETE", "/api/audit/delete/" + rest, "", tokens.at(role));
    }
    json::Value state(const std::string& role = "Super Admin") {
        Reply r = server->get("/api/audit/state", tokens.at(role));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
    // Changes the audit store directly, as an import would have.
    template <class F>
    void seed(F change) {
        AuditManager& a = audit();
        std::unique_lock lock(a.mu);
        change(a);
        ASSERT_TRUE(a.saveLocked());
    }
    static std::string error(const Reply& r) { return r.json().value("error", std::string("<no error>")); }

    std::unique_ptr<TestServer> server;
    std::map<std::string, std::string> tokens;
    const std::string stamp = formatISO(kAuditNow);
};

}  // namespace qmk::testing
