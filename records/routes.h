// The office and HR records' routes: saves, deletes and renewals,
// attachments, exports, prints and the salary import.
#pragma once

#include "core/auth.h"
#include "core/router.h"
#include "records/store.h"

namespace qmk {

void registerRecordRoutes(App& app, Router& mux, const Guard& signedIn);

}  // namespace qmk
