// DELETE /api/delete/<kind>/<id> and POST /api/renew/<id>: removing a record
// (an employee with everything that hangs on them) and renewing a
// certificate.
#pragma once

#include "core/http.h"
#include "records/store.h"

namespace qmk {

void handleDelete(App& app, http::Request& req, http::Response& res, const User& user);
void handleRenew(App& app, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
