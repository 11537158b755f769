/*
 * Ties the paths of the audit module to their handlers, passing each through signedIn so that a
 * handler is given the user along with the request. Routes that read a body also name its form
 * and, for uploads, its size limit.
 */
#include "audit/routes.h"

#include "audit/import.h"
#include "audit/import_file.h"
#include "audit/packs.h"
#include "audit/reports.h"
#include "audit/save.h"
#include "audit/state.h"
#include "records/attachments.h"

namespace qmk {

void registerAuditRoutes(AuditManager& audit, App& app, Router& mux, const Guard& signedIn) {
    mux.handle("/api/audit/state", guarded<handleAuditState>(audit, signedIn));
    // Paths ending in a slash carry the kind after it, which the handler cuts out of the path
    // itself.
    mux.handle("/api/audit/save/", guarded<handleAuditSave>(audit, signedIn), http::Body::JSON);
    mux.handle("/api/audit/delete/", guarded<handleAuditDelete>(audit, signedIn));
    mux.handle("/api/audit/import/", guarded<handleAuditImport>(audit, signedIn),
               http::Body::upload(kImportUploadMaxBytes));
    mux.handle("/api/audit/vendor-message", guarded<handleVendorMessage>(audit, signedIn));
    mux.handle("/api/audit/template/", guarded<handleAuditTemplate>(audit, signedIn));
    mux.handle("/api/audit/export/", guarded<handleAuditExport>(audit, signedIn));
    mux.handle("/api/audit/attachment", guarded<handleAuditAttachment>(audit, signedIn),
               http::Body::upload(kAttachmentMaxBytes));
    mux.handle("/api/audit/import-letter-pack", guarded<handleLetterPackImport>(audit, signedIn),
               http::Body::upload(kLetterPackMaxBytes));
    // This import also needs the main store, so a lambda hands it over. It holds audit and app by
    // reference: both must outlive the router.
    mux.handle("/api/audit/import-gst-pack",
               signedIn([&audit, &app](http::Request& req, http::Response& res, const User& user) {
                   handleGSTPackImport(audit, app, req, res, user);
               }),
               http::Body::upload(kGSTPackRefuseBytes));
}

}  // namespace qmk
