// Who is asking: the session check in front of every protected route.
#pragma once

#include <functional>

#include "core/http.h"
#include "core/store.h"

namespace qmk {

// A handler for signed-in users; it gets a copy of the user as the store
// held it when the request was admitted.
using AuthHandler = std::function<void(http::Request&, http::Response&, const User&)>;

http::Handler requireAuth(App& app, AuthHandler handler);

}  // namespace qmk
