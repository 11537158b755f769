#include "audit/routes.h"

#include "audit/save.h"
#include "audit/state.h"

namespace qmk {

namespace {

template <auto handler>
http::Handler behind(AuditManager& audit, const Guard& signedIn) {
    return signedIn(
        [&audit](http::Request& req, http::Response& res, const User& user) { handler(audit, req, res, user); });
}

}  // namespace

void registerAuditRoutes(AuditManager& audit, Router& mux, const Guard& signedIn) {
    mux.handle("/api/audit/state", behind<handleAuditState>(audit, signedIn));
    mux.handle("/api/audit/save/", behind<handleAuditSave>(audit, signedIn), http::Body::JSON);
    mux.handle("/api/audit/delete/", behind<handleAuditDelete>(audit, signedIn));
    // The import, template, export, vendor-message, attachment and pack
    // routes join here as their handlers are built.
}

}  // namespace qmk
