#include "app/auth.h"

#include <mutex>
#include <optional>

#include "core/clock.h"

namespace qmk {

std::expected<std::optional<User>, std::string> sessionUser(App& app, const std::string& token, bool mayWait) {
    if (token.empty()) return std::unexpected("Login required");
    std::int64_t userID = 0;
    {
        std::shared_lock lock(app.sessionMu);
        auto it = app.sessions.find(token);
        if (it == app.sessions.end() || now() > it->second.ExpiresAt) return std::unexpected("Session expired");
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
        if (!mayWait) return std::nullopt;
        std::shared_lock lock(app.mu);
        find(app.data.users);
    }
    if (!user || !user->active) return std::unexpected("User unavailable");
    return user;
}

http::Handler requireAuth(App& app, AuthHandler handler) {
    return [&app, handler = std::move(handler)](http::Request& req, http::Response& res) {
        auto user = sessionUser(app, sessionToken(req), true);
        if (!user) return http::writeError(res, 401, user.error());
        // Signing out ends the session's work still running.
        req.alsoGoneWhen([&app, token = sessionToken(req)] {
            std::shared_lock lock(app.sessionMu);
            return !app.sessions.contains(token);
        });
        handler(req, res, **user);
    };
}

}  // namespace qmk
