// Who is asking: the types by which every subsystem's routes are put behind
// the session check. The check itself belongs to the program's wiring.
#pragma once

#include <functional>

#include "core/http.h"
#include "core/shared_records.h"

namespace qmk {

// The session token in an Authorization header's value.
inline std::string tokenOfAuthorization(std::string token) {
    if (token.starts_with("Bearer ")) token.erase(0, 7);
    return token;
}

// The session token a request carries in its Authorization header.
inline std::string sessionToken(const http::Request& req) { return tokenOfAuthorization(req.header("Authorization")); }

// A handler for signed-in users; it gets a copy of the user as the store
// held it when the request was admitted.
using AuthHandler = std::function<void(http::Request&, http::Response&, const User&)>;

// Wraps a handler in the session check; subsystems get one when they
// register their routes.
using Guard = std::function<http::Handler(AuthHandler)>;

// A route entry for a handler of a store's owner, (owner, request, response,
// signed-in user), behind the session check.
template <auto handler, class Owner>
http::Handler guarded(Owner& owner, const Guard& signedIn) {
    return signedIn(
        [&owner](http::Request& req, http::Response& res, const User& user) { handler(owner, req, res, user); });
}

}  // namespace qmk
