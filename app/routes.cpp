/*
 * Joins the paths the program answers to their handlers. A wrapper holds the change gate around
 * requests that may write; behind it a handler is either open or reached through the session
 * check. The interface's files come from the built-in assets, while the audit, vault and other
 * modules register their own paths with the guard made here. Handlers keep references to the
 * stores and the App, so both must outlive the router, and stores.main must not be replaced while
 * it serves.
 */
#include <string>

#include "app/accounts.h"
#include "app/backup.h"
#include "app/auth.h"
#include "app/server.h"
#include "app/state.h"
#include "audit/routes.h"
#include "audit/state.h"
#include "enterprise/routes.h"
#include "party/routes.h"
#include "records/routes.h"
#include "vault/certificates.h"
#include "vault/routes.h"
#include "web/assets.h"

namespace qmk {

namespace {

// Goes by the last dot, in lower case only: "app.min.js" is ".js". The server sends nosniff with
// its answers, so a script or style sheet that fell through to the last line would be refused by
// browsers; a new kind of asset needs its own line.
std::string contentTypeFor(std::string_view name) {
    auto dot = name.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".ico") return "image/x-icon";
    if (ext == ".json") return "application/json";
    return "application/octet-stream";
}

// Needs a path that starts with "/assets/", as its route gives it; substr throws on a shorter one.
// The rest is looked up as an exact key in the asset table, and no file on the disk is read.
void serveAsset(http::Request& req, http::Response& res) {
    std::string name = req.path().substr(std::string_view("/assets/").size());
    const auto& files = web::assets();
    auto it = files.find(name);
    if (it == files.end()) return http::writeNotFound(res);
    res.status = 200;
    // no-cache lets the browser keep a copy but makes it ask again before use, so an older page is
    // not shown unasked after the program changes.
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::string(it->second), contentTypeFor(name).c_str());
}

// The interface runs only its own files. The print views, written by it
// into windows of this origin, need their style blocks and their print
// button's handler (by its hash); opened files are blob: URLs.
constexpr const char* kInterfacePolicy =
    "default-src 'self'; "
    "script-src 'self' 'unsafe-hashes' 'sha256-MguIPR6qNR8D3B+eAlK+bIRTZe8t3wkOY4B/56Me9FU='; "  // window.print()
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; object-src 'self' blob:; frame-src 'self' blob:; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

void serveIndex(http::Request& req, http::Response& res) {
    // Any other path that reaches this handler is answered as not found, not with the page.
    if (req.path() != "/") return http::writeNotFound(res);
    const auto& files = web::assets();
    auto it = files.find("index.html");
    if (it == files.end()) return http::writeNotFound(res);
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_header("Content-Security-Policy", kInterfacePolicy);
    res.set_content(std::string(it->second), "text/html; charset=utf-8");
}

// Route entries: an open handler (app, request, response) or one behind the
// session check (app, request, response, signed-in user).
template <auto handler>
http::Handler open(App& app) {
    return [&app](http::Request& req, http::Response& res) { handler(app, req, res); };
}

// The handler is a template argument, fixed at compile time, so the function kept in the router
// holds only the reference to `app`.
template <auto handler>
http::Handler signedIn(App& app) {
    return requireAuth(app, [&app](http::Request& req, http::Response& res, const User& user) {
        handler(app, req, res, user);
    });
}

// A request that may change a store or a stored file. Backup and the
// data folder change nothing the restore replaces; signing out only ends a
// session.
bool mayChange(const http::Request& req) {
    const std::string& m = req.method();
    // These count as reading: a handler that wrote on GET would run outside the gate.
    if (m == "GET" || m == "HEAD" || m == "OPTIONS") return false;
    const std::string& p = req.path();
    // Paths are compared whole, so a POST to "/api/backup/progress" still counts as a change. A
    // restore request does not hold an entry in the gate through the wrapper.
    return p.starts_with("/api/") && p != "/api/restore" && p != "/api/backup" && p != "/api/data-folder" &&
           p != "/api/logout";
}

}  // namespace

// The main store has to be there; audit, vault and enterprise may be null, and their routes are
// then left out.
void routes(Stores& stores, Router& mux) {
    App& app = *stores.main;
    mux.wrapHandlers([&stores](http::Request& req, http::Response& res, const http::Handler& handler) {
        if (!mayChange(req)) return handler(req, res);
        if (!stores.changes.enter()) return http::writeError(res, 503, kRestoreInProgress);
        // Made only after enter() succeeded, so each entry is given back once, also when the
        // handler throws.
        struct Leave {
            ChangeGate& gate;
            ~Leave() { gate.leave(); }
        } leave{stores.changes};
        handler(req, res);
    });
    mux.handle("/assets/", serveAsset);
    mux.handle("/", serveIndex);
    mux.handle("/api/bootstrap", open<handleBootstrap>(app));
    // The routes that derive password keys for callers not yet known.
    const http::Body passwords = http::Body::JSON.in(http::Lane::Passwords);
    mux.handle("/api/setup", open<handleSetup>(app), passwords);
    mux.handle("/api/login", open<handleLogin>(app), passwords);
    mux.handle("/api/recovery/code", open<handleRecoveryCode>(app));
    mux.handle("/api/recovery/create-user", open<handleRecoveryCreateUser>(app), passwords);
    // Read once, here: setting the flag later would not add the route.
    if (app.resetMode) mux.handle("/api/reset-admin", open<handleResetAdmin>(app), passwords);
    mux.handle("/api/state", signedIn<handleState>(app));
    mux.handle("/api/logout", signedIn<handleLogout>(app));
    const Guard guard = [&app](AuthHandler handler) { return requireAuth(app, std::move(handler)); };
    AuditManager* audit = stores.audit.get();
    // Lets the record routes ask whether an audit record shows this user the file; without an
    // audit store the answer is no.
    registerRecordRoutes(app, mux, guard, [audit](const User& user, std::string_view storedName) {
        return audit && auditRecordShowsAttachment(*audit, user, storedName);
    });
    // `guard` is held by reference only while this function runs. The inner function, which the
    // router keeps, has its own copy of `handler` and refers to `stores`, so nothing it uses ends
    // with this call.
    auto withStores = [&stores, &guard](auto handler) {
        return guard([&stores, handler](http::Request& req, http::Response& res, const User& user) {
            handler(stores, req, res, user);
        });
    };
    mux.handle("/api/backup", withStores(handleBackup));
    mux.handle("/api/backup/progress", withStores(handleBackupProgress));
    mux.handle("/api/restore", withStores(handleRestore), http::Body::upload(kRestoreUploadLimit));
    mux.handle("/api/data-folder", withStores(handleDataFolder), http::Body::JSON.in(http::Lane::FileManager));
    // Takes the vault as a pointer that may be null, so it is registered either way; the calls
    // below it take references and need the checks.
    registerCertificateImportRoutes(app, stores.vault.get(), mux, guard);
    if (stores.audit) registerAuditRoutes(*stores.audit, app, mux, guard);
    if (stores.vault) registerVaultRoutes(*stores.vault, app, mux, guard);
    if (stores.enterprise) registerEnterpriseRoutes(app, *stores.enterprise, stores.audit.get(), mux, guard);
    registerPartyRoutes(app, mux, guard);
    // Its POST goes through the gate like other changes, so a scheduled check that comes while the
    // gate refuses entry gets 503.
    registerDailyCheckRoute(stores, mux);
}

}  // namespace qmk
