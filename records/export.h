// GET /api/export/<kind>: one list of the main store as a CSV file for a
// spreadsheet program.
#pragma once

#include "core/http.h"
#include "records/store.h"

namespace qmk {

void handleExport(App& app, http::Request& req, http::Response& res, const User& user);

}  // namespace qmk
