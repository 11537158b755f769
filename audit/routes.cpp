#include "audit/routes.h"

#include "audit/import.h"
#include "audit/packs.h"
#include "audit/reports.h"
#include "audit/save.h"
#include "audit/state.h"

namespace qmk {

void registerAuditRoutes(AuditManager& audit, App& app, Router& mux, const Guard& signedIn) {
    mux.handle("/api/audit/state", guarded<handleAuditState>(audit, signedIn));
    mux.handle("/api/audit/save/", guarded<handleAuditSave>(audit, signedIn), http::Body::JSON);
    mux.handle("/api/audit/delete/", guarded<handleAuditDelete>(audit, signedIn));
    mux.handle("/api/audit/import/", guarded<handleAuditImport>(audit, signedIn));
    mux.handle("/api/audit/vendor-message", guarded<handleVendorMessage>(audit, signedIn));
    mux.handle("/api/audit/template/", guarded<handleAuditTemplate>(audit, signedIn));
    mux.handle("/api/audit/export/", guarded<handleAuditExport>(audit, signedIn));
    mux.handle("/api/audit/attachment", guarded<handleAuditAttachment>(audit, signedIn));
    mux.handle("/api/audit/import-letter-pack", guarded<handleLetterPackImport>(audit, signedIn));
    mux.handle("/api/audit/import-gst-pack",
               signedIn([&audit, &app](http::Request& req, http::Response& res, const User& user) {
                   handleGSTPackImport(audit, app, req, res, user);
               }));
}

}  // namespace qmk
