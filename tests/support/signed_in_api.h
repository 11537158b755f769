// The real server set up with one signed-in user per role: the base of the
// route tests' fixtures. The clock is fixed before the server starts, so
// the dates and financial years it makes are known.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "records/store.h"
#include "tests/support/test_server.h"

namespace qmk::testing {

class SignedInAPI : public ::testing::Test {
protected:
    explicit SignedInAPI(Clock::time_point now) : stamp(formatISO(now)), now_(now) {}

    void SetUp() override {
        setClockForTest(now_);
        start();
    }
    void TearDown() override {
        server.reset();
        setClockForTest(std::nullopt);
    }

    // Starts the server in a data folder of its own; a fixture that
    // restarts over one folder starts in that instead.
    virtual void start() { startIn(""); }
    // (Re)starts the server over `dataDir`, sets up its main store
    // (`setUpStore`) and saves it.
    void startIn(const std::string& dataDir) {
        server.reset();
        server = std::make_unique<TestServer>(std::vector<std::string>{}, std::map<std::string, std::string>{},
                                              dataDir);
        ASSERT_TRUE(server->ok()) << server->startError();
        App& app = server->app();
        std::unique_lock lock(app.mu);
        app.data.initialized = true;
        setUpStore(app);
        ASSERT_TRUE(app.saveLocked());
    }
    // Under the main store's write lock: the default settings and one
    // signed-in user per role, their tokens in `tokens`.
    virtual void setUpStore(App& app) {
        app.data.settings = defaultAppSettings();
        tokens = signInEveryRole(app);
    }

    // A request with the token of `role`.
    Reply call(const std::string& method, const std::string& path, const std::string& body = "",
               const std::string& role = "Super Admin") {
        return server->request(method, path, body, tokens.at(role));
    }
    // A multipart form posted with the token of `role`.
    Reply postForm(const std::string& path, const Form& items, const std::string& role = "Super Admin") {
        return server->postForm(path, items, tokens.at(role));
    }
    static std::string error(const Reply& r) { return r.json().value("error", std::string("<no error>")); }

    std::unique_ptr<TestServer> server;
    std::map<std::string, std::string> tokens;
    const std::string stamp;

private:
    Clock::time_point now_;
};

// A part whose routes stand under `routes` ("/api/audit"): its saves by
// kind, deletes and state.
class PartAPI : public SignedInAPI {
protected:
    PartAPI(Clock::time_point now, std::string routes) : SignedInAPI(now), routes_(std::move(routes)) {}

    Reply save(const std::string& kind, const std::string& body, const std::string& role = "Super Admin") {
        return call("POST", routes_ + "/save/" + kind, body, role);
    }
    // Saves and expects success, naming the body when it fails.
    void ok(const std::string& kind, const std::string& body, const std::string& role = "Super Admin") {
        Reply r = save(kind, body, role);
        ASSERT_EQ(r.status, 200) << kind << " " << body << " -> " << r.body;
        // A record the pages list comes back as stored (a bill, an invoice).
        if (json::Value j = r.json(); j.contains("record")) EXPECT_EQ(j["id"], j["record"]["id"]) << r.body;
        else EXPECT_EQ(r.body, "{\"ok\":true}\n");
    }
    Reply remove(const std::string& rest, const std::string& role = "Super Admin") {
        return call("DELETE", routes_ + "/delete/" + rest, "", role);
    }
    json::Value state(const std::string& role = "Super Admin") {
        Reply r = call("GET", routes_ + "/state", "", role);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }

private:
    std::string routes_;
};

}  // namespace qmk::testing
