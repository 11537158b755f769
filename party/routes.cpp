/*
 * Binds each party path to its handler behind a guard, and gives the routes that take an upload or
 * JSON their body kind and, for uploads, a size limit.
 */
#include "party/routes.h"

#include "core/access.h"
#include "party/handlers.h"
#include "records/access.h"

namespace qmk {

void registerPartyRoutes(App& app, Router& mux, const Guard& signedIn) {
    // Download and print also need the right to read parties. The other routes get the sign-in
    // guard alone; register upload, register deletion and proof deletion test the write right in
    // their handlers.
    const Guard readers = readersOnly(signedIn, [](const User& user) { return mayReadRecords(user, "parties"); });
    mux.handle("/api/import/parties", guarded<handlePartyCSVImport>(app, signedIn), http::Body::upload(kCSVReadLimit));
    mux.handle("/api/import/party-data-pack", guarded<handlePartyPackImport>(app, signedIn),
               http::Body::upload(kPackCopyLimit));
    // The exact path is taken before the download prefix below.
    mux.handle("/api/party-source/upload", guarded<handleRegisterUpload>(app, signedIn),
               http::Body::upload(kRegisterUploadLimit));
    mux.handle("/api/party-source-delete/", guarded<handleRegisterDelete>(app, signedIn));
    mux.handle("/api/party-bank-proof-delete/", guarded<handleBankProofDelete>(app, signedIn));
    mux.handle("/api/party-verify/", guarded<handlePartyVerify>(app, signedIn), http::Body::JSON);
    mux.handle("/api/party-source/", guarded<handleRegisterDownload>(app, readers));
    mux.handle("/api/print/party/", guarded<handlePartyPrint>(app, readers));
}

}  // namespace qmk
