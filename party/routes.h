// The party master's own routes: imports, verification, register files,
// bank-proof removal and the printed bank details sheet.
#pragma once

#include "core/auth.h"
#include "core/router.h"
#include "records/store.h"

namespace qmk {

void registerPartyRoutes(App& app, Router& mux, const Guard& signedIn);

}  // namespace qmk
