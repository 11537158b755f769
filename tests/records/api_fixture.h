// A real server over a fresh store with the company set up and one signed-in
// user of each role, for the records' API tests.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <type_traits>

#include "core/clock.h"
#include "records/store.h"
#include "tests/support/signed_in_api.h"

namespace qmk::testing {

// 2025-06-15 12:00 UTC: the same year in every time zone.
inline const Clock::time_point kTestNow = Clock::from_time_t(1749988800);

class RecordsAPI : public SignedInAPI {
protected:
    RecordsAPI() : SignedInAPI(kTestNow) {}

    void setUpStore(App& app) override {
        app.data.company.name = "Acme Traders";
        app.data.company.address = "Main Road";
        app.data.company.refPrefix = "LTR";
        app.data.company.dispPrefix = "DSP";
        SignedInAPI::setUpStore(app);
        for (const User& u : app.data.users) userIDs[u.role] = u.id;
    }

    // Changes the store directly, as earlier requests would have: `change`
    // takes the App (for its counters) or the Store.
    template <class F>
    void seed(F change) {
        App& app = server->app();
        std::unique_lock lock(app.mu);
        if constexpr (std::is_invocable_v<F, App&>)
            change(app);
        else
            change(app.data);
        ASSERT_TRUE(app.saveLocked());
    }
    json::Value list(const std::string& key) const { return server->store()[key]; }

    std::map<std::string, std::int64_t> userIDs;
};

}  // namespace qmk::testing
