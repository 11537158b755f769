// The session check in front of every protected route.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/auth.h"
#include "records/store.h"

namespace qmk {

http::Handler requireAuth(App& app, AuthHandler handler);

// The signed-in user a session token stands for, or the 401 message that
// refuses it. Without `mayWait` the store's lock is not taken: for a user
// the published list does not hold yet there is no user, and requireAuth
// decides later.
std::expected<std::optional<User>, std::string> sessionUser(App& app, const std::string& token, bool mayWait);

}  // namespace qmk
