#include "party/routes.h"

#include "party/handlers.h"

namespace qmk {

namespace {

template <auto handler>
http::Handler behind(App& app, const Guard& signedIn) {
    return signedIn([&app](http::Request& req, http::Response& res, const User& user) { handler(app, req, res, user); });
}

}  // namespace

void registerPartyRoutes(App& app, Router& mux, const Guard& signedIn) {
    mux.handle("/api/import/parties", behind<handlePartyCSVImport>(app, signedIn));
    mux.handle("/api/import/party-data-pack", behind<handlePartyPackImport>(app, signedIn));
    // The exact path is taken before the download prefix below.
    mux.handle("/api/party-source/upload", behind<handleRegisterUpload>(app, signedIn));
    mux.handle("/api/party-source-delete/", behind<handleRegisterDelete>(app, signedIn));
    mux.handle("/api/party-bank-proof-delete/", behind<handleBankProofDelete>(app, signedIn));
    mux.handle("/api/party-verify/", behind<handlePartyVerify>(app, signedIn));
    mux.handle("/api/party-source/", behind<handleRegisterDownload>(app, signedIn));
    mux.handle("/api/print/party/", behind<handlePartyPrint>(app, signedIn));
}

}  // namespace qmk
