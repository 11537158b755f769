// The enterprise office's routes.
#pragma once

#include "audit/store.h"
#include "core/auth.h"
#include "core/router.h"
#include "enterprise/store.h"
#include "records/store.h"

namespace qmk {

// `audit` is null when the audit store is not open; the reconciliation then
// says so. The main store gives the company to document uploads and prints.
void registerEnterpriseRoutes(App& main, EnterpriseManager& enterprise, AuditManager* audit, Router& mux,
                              const Guard& signedIn);

}  // namespace qmk
