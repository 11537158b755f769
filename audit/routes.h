// The audit module's routes.
#pragma once

#include "audit/store.h"
#include "core/auth.h"
#include "core/router.h"

namespace qmk {

void registerAuditRoutes(AuditManager& audit, Router& mux, const Guard& signedIn);

}  // namespace qmk
