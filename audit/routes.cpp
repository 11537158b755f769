#include "audit/routes.h"

#include "audit/reports.h"
#include "audit/save.h"
#include "audit/state.h"

namespace qmk {

void registerAuditRoutes(AuditManager& audit, Router& mux, const Guard& signedIn) {
    mux.handle("/api/audit/state", guarded<handleAuditState>(audit, signedIn));
    mux.handle("/api/audit/save/", guarded<handleAuditSave>(audit, signedIn), http::Body::JSON);
    mux.handle("/api/audit/delete/", guarded<handleAuditDelete>(audit, signedIn));
    mux.handle("/api/audit/vendor-message", guarded<handleVendorMessage>(audit, signedIn));
    mux.handle("/api/audit/template/", guarded<handleAuditTemplate>(audit, signedIn));
    mux.handle("/api/audit/export/", guarded<handleAuditExport>(audit, signedIn));
    // The import, template, export, vendor-message, attachment and pack
    // routes join here as their handlers are built.
}

}  // namespace qmk
