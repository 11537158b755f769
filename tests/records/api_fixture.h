// A real server over a fresh store with the company set up and one signed-in
// user of each role, for the records' API tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>

#include "core/clock.h"
#include "records/store.h"
#include "tests/support/test_server.h"

namespace qmk::testing {

// 2025-06-15 12:00 UTC: the same year in every time zone.
inline const Clock::time_point kTestNow = Clock::from_time_t(1749988800);

class RecordsAPI : public ::testing::Test {
protected:
    void SetUp() override {
        setClockForTest(kTestNow);
        ASSERT_TRUE(server.ok()) << server.startError();
        App& app = server.app();
        std::unique_lock lock(app.mu);
        app.data.initialized = true;
        app.data.company.name = "Acme Traders";
        app.data.company.address = "Main Road";
        app.data.company.refPrefix = "LTR";
        app.data.company.dispPrefix = "DSP";
        app.data.settings = defaultAppSettings();
        tokens = signInEveryRole(app);
        for (const User& u : app.data.users) userIDs[u.role] = u.id;
        ASSERT_TRUE(app.saveLocked());
    }
    void TearDown() override { setClockForTest(std::nullopt); }

    // Changes the store directly, as earlier requests would have: `change`
    // takes the App (for its counters) or the Store.
    template <class F>
    void seed(F change) {
        App& app = server.app();
        std::unique_lock lock(app.mu);
        if constexpr (std::is_invocable_v<F, App&>)
            change(app);
        else
            change(app.data);
        ASSERT_TRUE(app.saveLocked());
    }
    json::Value list(const std::string& key) const { return server.store()[key]; }
    // A multipart form posted by a signed-in role.
    Reply postForm(const std::string& path, const httplib::MultipartFormDataItems& items, const std::string& role) {
        auto c = server.client();
        auto r = c.Post(path, {{"Authorization", "Bearer " + tokens.at(role)}}, items);
        if (!r) return Reply{0, "", {}};
        return Reply{r->status, r->body, r->headers};
    }
    static std::string error(const Reply& r) { return r.json().value("error", std::string("<no error>")); }

    TestServer server;
    std::map<std::string, std::string> tokens;
    std::map<std::string, std::int64_t> userIDs;
    const std::string stamp = formatISO(kTestNow);
};

}  // namespace qmk::testing
