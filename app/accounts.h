// Everything before a session exists: boot information, first-time setup,
// sign-in, user creation by company verification and the reset-mode
// Super Admin password reset. All of these routes are open.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/error.h"
#include "core/http.h"
#include "records/store.h"

namespace qmk {

inline constexpr std::chrono::hours kSessionLifetime{12};
inline constexpr std::chrono::hours kTestSessionLifetime{1};

// Enters a new session for the user and returns its token. Takes the session
// table's write lock; sessions already past their expiry are dropped then.
Result<std::string> startSession(App& app, std::int64_t userID, Clock::duration lifetime);

// Account recovery asks for a one-time code that the program writes into
// this file of the data folder, readable by the folder's owner only.
inline constexpr std::string_view kRecoveryCodeFileName = "quillmark_recovery_code.txt";
inline constexpr std::chrono::minutes kRecoveryCodeMinutes{15};

// A code file left by an earlier run is worth nothing: codes live in memory.
void removeStaleRecoveryCode(const std::string& dataDir);

// After a restore, under the main store's write lock: a session goes on
// only where its user is the same person in the restored users as in
// `before` (id, user name and role); every other session ends.
void endSessionsOfChangedUsersLocked(App& app, const json::List<User>& before);

// Trimmed, upper-cased, and only A-Z, 0-9, "@" and "." kept.
std::string normalizeRecoveryValue(std::string_view text);

void handleBootstrap(App& app, http::Request& req, http::Response& res);
void handleSetup(App& app, http::Request& req, http::Response& res);
void handleLogin(App& app, http::Request& req, http::Response& res);
void handleRecoveryCode(App& app, http::Request& req, http::Response& res);
void handleRecoveryCreateUser(App& app, http::Request& req, http::Response& res);
void handleResetAdmin(App& app, http::Request& req, http::Response& res);

// Sign Out: ends the request's session on the server.
void handleLogout(App& app, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
