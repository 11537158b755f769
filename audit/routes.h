// The audit module's routes.
#pragma once

#include "audit/store.h"
#include "core/auth.h"
#include "core/router.h"
#include "records/store.h"

namespace qmk {

// `app` is the main store, into which the GST data pack brings its certificate.
void registerAuditRoutes(AuditManager& audit, App& app, Router& mux, const Guard& signedIn);

}  // namespace qmk
