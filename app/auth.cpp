#include "app/auth.h"

#include <mutex>

#include "core/clock.h"

namespace qmk {

http::Handler requireAuth(App& app, AuthHandler handler) {
    return [&app, handler = std::move(handler)](http::Request& req, http::Response& res) {
        const std::string token = sessionToken(req);
        if (token.empty()) return http::writeError(res, 401, "Login required");

        std::int64_t userID = 0;
        {
            std::shared_lock lock(app.sessionMu);
            auto it = app.sessions.find(token);
            if (it == app.sessions.end() || now() > it->second.ExpiresAt)
                return http::writeError(res, 401, "Session expired");
            userID = it->second.UserID;
        }
        std::optional<User> user;
        auto find = [&](const json::List<User>& users) {
            for (const User& u : users) {
                if (u.id == userID) {
                    user = u;
                    break;
                }
            }
        };
        if (auto users = app.publishedUsers()) find(*users);
        // Before the first publication, or for a user it does not hold (one
        // put in memory without a save), memory under the lock decides.
        if (!user) {
            std::shared_lock lock(app.mu);
            find(app.data.users);
        }
        if (!user || !user->active) return http::writeError(res, 401, "User unavailable");
        handler(req, res, *user);
    };
}

}  // namespace qmk
