// A real server with one signed-in user per role, for the vault's API tests.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"
#include "tests/support/signed_in_api.h"
#include "vault/store.h"

namespace qmk::testing {

// A value with the members of every object sorted by key: two values
// compare equal whatever order their members came in.
inline json::Value unordered(const json::Value& v) {
    if (v.is_array()) {
        json::Value out = json::Value::array();
        for (const json::Value& item : v) out.push_back(unordered(item));
        return out;
    }
    if (!v.is_object()) return v;
    std::map<std::string, const json::Value*> members;
    for (auto it = v.begin(); it != v.end(); ++it) members.emplace(it.key(), &it.value());
    json::Value out = json::Value::object();
    for (const auto& [key, value] : members) out[key] = unordered(*value);
    return out;
}
// The same of a text, which must be JSON.
inline json::Value unordered(const std::string& text) {
    auto v = json::parse(text);
    if (!v) throw std::invalid_argument("not JSON: " + text);
    return unordered(*v);
}
inline json::Value unordered(const char* text) { return unordered(std::string(text)); }

// 2025-06-15 12:00 UTC: the same calendar day in every time zone.
inline const Clock::time_point kVaultNow = Clock::from_time_t(1749988800);

class VaultAPI : public SignedInAPI {
protected:
    VaultAPI() : SignedInAPI(kVaultNow) {}

    // (Re)starts a server over the test's data folder.
    void start() override { startIn(dir.path()); }
    void setUpStore(App& app) override {
        app.data.users.clear();
        app.data.seq.erase("user");
        tokens = signInEveryRole(app);
        // Roles are compared exactly: "admin" is no Admin.
        std::unique_lock sessions(app.sessionMu);
        User u;
        u.id = app.nextIDLocked("user");
        u.fullName = "lower-case admin";
        u.username = "user" + std::to_string(u.id);
        u.role = "admin";
        u.active = true;
        app.data.users.push_back(u);
        tokens["admin"] = "token-" + std::to_string(u.id);
        app.sessions[tokens["admin"]] = Session{u.id, now() + std::chrono::hours(24)};
    }

    Reply save(const std::string& kind, const std::string& body, const std::string& role = "Super Admin") {
        return call("POST", "/api/vault/save/" + kind, body, role);
    }
    void saveOK(const std::string& kind, const std::string& body) {
        Reply r = save(kind, body);
        ASSERT_EQ(r.status, 200) << kind << " " << body << " -> " << r.body;
        // A document's save answers with the document as stored.
        if (kind == "document") ASSERT_EQ(r.json()["record"]["id"], r.json()["id"]) << r.body;
        else ASSERT_EQ(r.body, "{\"ok\":true}\n");
    }
    // Management reads the vault's pages but writes nothing.
    Reply state(const std::string& role = "Management") { return call("GET", "/api/vault/state", "", role); }

    VaultManager& vault() { return server->vault(); }
    template <class F>
    void seed(F change) {
        std::unique_lock lock(vault().mu);
        change(vault().data);
        ASSERT_TRUE(vault().saveLocked());
    }

    // A certificate straight into the tracker of the main store.
    void seedCertificate(const std::string& name, const std::string& number, const std::string& expiry = "",
                         const std::string& status = "") {
        App& app = server->app();
        std::unique_lock lock(app.mu);
        Certificate c;
        c.id = app.nextIDLocked("certificate");
        c.name = name;
        c.number = number;
        c.expiryDate = expiry;
        c.status = status;
        app.data.certificates.push_back(c);
        ASSERT_TRUE(app.saveLocked());
    }

    std::string vaultPath() const { return dir.path() + "/" + kVaultStoreFile; }
    std::string vaultBytes() const { return readFile(vaultPath()); }
    json::Value vaultFile() const {
        auto v = json::parse(vaultBytes());
        return v ? *v : json::Value();
    }
    std::string filesDir() const { return dir.path() + "/vault_files"; }
    // Names in vault_files, sorted.
    std::vector<std::string> storedFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(filesDir())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every file under the data folder, sorted, by its path inside it.
    std::vector<std::string> dataFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), dir.path()).generic_string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

}  // namespace qmk::testing
