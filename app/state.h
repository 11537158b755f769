// GET /api/state: the browser's copy of the main store.
#pragma once

#include <cstdint>
#include <string>

#include "core/http.h"
#include "core/json.h"
#include "records/store.h"

namespace qmk {

// A user as replies show it: never the password hash; lastLogin always
// present.
struct PublicUser {
    std::int64_t id = 0;
    std::string fullName;
    std::string username;
    std::string role;
    bool active = false;
    std::string lastLogin;
};

template <class V>
void describe(V& v, json::RecordOf<PublicUser> auto& u) {
    v("id", u.id);
    v("fullName", u.fullName);
    v("username", u.username);
    v("role", u.role);
    v("active", u.active);
    v("lastLogin", u.lastLogin);
}

PublicUser publicUser(const User& user);

// The state reply: the store's part is encoded once per change and shared by
// every reader; only the signed-in user is written per request.
void handleState(App& app, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
