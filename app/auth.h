// The session check in front of every protected route.
#pragma once

#include "core/auth.h"
#include "records/store.h"

namespace qmk {

http::Handler requireAuth(App& app, AuthHandler handler);

}  // namespace qmk
