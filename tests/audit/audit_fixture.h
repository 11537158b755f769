// The real server with one signed-in user per role, for the audit route
// tests; the clock is fixed before the server starts, so the financial
// years it makes are known.
#pragma once

#include <mutex>
#include <string>

#include "audit/store.h"
#include "core/clock.h"
#include "records/store.h"
#include "tests/support/signed_in_api.h"

namespace qmk::testing {

// 2025-06-15 12:00 UTC: 15 June from UTC-11 to UTC+11, in the
// financial year 2025-26.
inline const Clock::time_point kAuditNow = Clock::from_time_t(1749988800);

class AuditAPI : public PartAPI {
protected:
    AuditAPI() : PartAPI(kAuditNow, "/api/audit") {}

    AuditManager& audit() { return server->audit(); }
    std::string auditPath() const { return server->dataDir() + "/quillmark_audit_data.json"; }
    std::string auditBytes() const { return readFile(auditPath()); }
    json::Value auditFile() const {
        auto v = json::parse(auditBytes());
        return v ? *v : json::Value();
    }
    json::Value list(const std::string& key) const { return auditFile()[key]; }
    // Writes now what waits a moment for the file (drafts).
    void writeWaiting() {
        AuditManager& a = audit();
        std::unique_lock lock(a.mu);
        ASSERT_TRUE(a.saveLocked());
    }
    // A GST unit the drafts can name.
    void seedUnit(std::int64_t id) {
        seed([id](AuditManager& a) {
            GSTUnit u;
            u.id = id;
            u.legalName = "Unit " + std::to_string(id);
            a.data.gstUnits.push_back(u);
        });
    }

    // Changes the audit store directly, as an import would have.
    template <class F>
    void seed(F change) {
        AuditManager& a = audit();
        std::unique_lock lock(a.mu);
        change(a);
        ASSERT_TRUE(a.saveLocked());
    }
};

}  // namespace qmk::testing
