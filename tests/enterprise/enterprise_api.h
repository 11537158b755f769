// The real server with one signed-in user per role, for the enterprise
// route tests; the clock is fixed before the server starts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "audit/store.h"
#include "core/clock.h"
#include "enterprise/store.h"
#include "records/store.h"
#include "tests/support/signed_in_api.h"
#include "tests/support/stand_in_tools.h"

namespace qmk::testing {

// 2025-06-15 12:00 UTC.
inline const Clock::time_point kEnterpriseNow = Clock::from_time_t(1749988800);

inline std::string enterpriseFixture(const std::string& name) {
    return std::string(QMK_ENTERPRISE_FIXTURES) + "/" + name;
}

class EnterpriseAPI : public PartAPI {
protected:
    EnterpriseAPI() : PartAPI(kEnterpriseNow, "/api/enterprise") {}

    EnterpriseManager& enterprise() { return server->enterprise(); }
    AuditManager& audit() { return server->audit(); }
    std::string storePath() const { return server->dataDir() + "/" + kEnterpriseStoreFile; }
    std::string storeBytes() const { return readFile(storePath()); }
    json::Value storeFile() const {
        auto v = json::parse(storeBytes());
        return v ? *v : json::Value();
    }
    std::string billFolder() const { return server->dataDir() + "/purchase_invoices"; }

    // Changes the enterprise store directly, as an upload would have.
    template <class F>
    void seed(F change) {
        EnterpriseManager& m = enterprise();
        std::unique_lock lock(m.mu);
        change(m.data);
        ASSERT_TRUE(m.saveLocked());
    }
    template <class F>
    void seedAudit(F change) {
        AuditManager& a = audit();
        std::unique_lock lock(a.mu);
        change(a.data);
        ASSERT_TRUE(a.saveLocked());
    }
    // A multipart upload of one file part and the fields given.
    Reply upload(const std::string& path, const std::string& fileName, const std::string& bytes,
                 const std::map<std::string, std::string>& fields, const std::string& role = "Super Admin") {
        testing::Form items;
        items.push_back({"file", bytes, fileName, "application/octet-stream"});
        for (const auto& [k, v] : fields) items.push_back({k, v, "", ""});
        return postForm(path, items, role);
    }
    Reply uploadBill(const std::string& fileName, const std::string& bytes, const std::string& unit = "1",
                     const std::string& role = "Super Admin") {
        return upload("/api/enterprise/purchase/upload", fileName, bytes, {{"gstUnitId", unit}}, role);
    }
    // The names in the bill folder, temporary ones included.
    std::vector<std::string> billFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(billFolder()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace qmk::testing
