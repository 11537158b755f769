/*
 * Serves the web files and registers the API paths with the router. Handlers that need a signed-in
 * user are wrapped in requireAuth, which hands them the User; set-up, sign-in and recovery paths
 * are registered without it. The closures hold app by reference, so app must outlive the router.
 */
#include <string>

#include "core/accounts.h"
#include "core/auth.h"
#include "core/server.h"
#include "core/state.h"
#include "records/print.h"
#include "records/salary_import.h"
#include "records/save.h"
#include "web/assets.h"

namespace qmk {

namespace {

std::string contentTypeFor(std::string_view name) {
    auto dot = name.rfind('.');
    // The extension runs from the last dot, so "app.min.js" gives ".js". Matching is
    // case-sensitive, and a name with no dot or an unlisted extension is sent as plain bytes.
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

void serveAsset(http::Request& req, http::Response& res) {
    // The route matches by prefix, so the path is at least this long and substr cannot throw;
    // "/assets/app.css" gives "app.css".
    std::string name = req.path().substr(std::string_view("/assets/").size());
    const auto& files = web::assets();
    auto it = files.find(name);
    if (it == files.end()) return http::writeNotFound(res);
    res.status = 200;
    // A browser may store the file but must ask again before using its copy, so it does not go on
    // showing an old page.
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::string(it->second), contentTypeFor(name).c_str());
}

void serveIndex(http::Request& req, http::Response& res) {
    // The "/" pattern also receives each path that no other pattern takes. Without this test an
    // unknown API path would be answered with the index page and status 200.
    if (req.path() != "/") return http::writeNotFound(res);
    const auto& files = web::assets();
    auto it = files.find("index.html");
    if (it == files.end()) return http::writeNotFound(res);
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::string(it->second), "text/html; charset=utf-8");
}

}  // namespace

void routes(App& app, Router& mux) {
    // The order of these calls does not matter, since the router prefers an exact path and then
    // the longest prefix.
    mux.handle("/assets/", serveAsset);
    mux.handle("/", serveIndex);
    // Sign-in, state, record, print, import, backup and module routes are
    // registered here as their handlers are built.
    mux.handle("/api/bootstrap", [&app](http::Request& req, http::Response& res) { handleBootstrap(app, req, res); });
    mux.handle("/api/setup", [&app](http::Request& req, http::Response& res) { handleSetup(app, req, res); });
    mux.handle("/api/login", [&app](http::Request& req, http::Response& res) { handleLogin(app, req, res); });
    mux.handle("/api/recovery/create-user",
               [&app](http::Request& req, http::Response& res) { handleRecoveryCreateUser(app, req, res); });
    // The mode is read once, at registration. Outside it the path falls through to serveIndex and
    // is answered as not found.
    if (app.resetMode)
        mux.handle("/api/reset-admin", [&app](http::Request& req, http::Response& res) { handleResetAdmin(app, req, res); });
    mux.handle("/api/state", requireAuth(app, [&app](http::Request& req, http::Response& res, const User& user) {
        handleState(app, req, res, user);
    }));
    // The trailing slash makes this a subtree, so the rest of the path is left for the handler;
    // "/api/save" without the slash does not match.
    mux.handle("/api/save/", requireAuth(app, [&app](http::Request& req, http::Response& res, const User& user) {
        handleSave(app, req, res, user);
    }));
    mux.handle("/api/print/salary/", requireAuth(app, [&app](http::Request& req, http::Response& res, const User& user) {
        handleSalaryPrint(app, req, res, user);
    }));
    // This pattern is exact, and it does not begin with "/api/print/salary/", so the two routes
    // cannot take each other's requests.
    mux.handle("/api/print/salary-master", requireAuth(app, [&app](http::Request& req, http::Response& res, const User& user) {
        handleSalaryMasterPrint(app, req, res, user);
    }));
    mux.handle("/api/print/experience/", requireAuth(app, [&app](http::Request& req, http::Response& res, const User& user) {
        handleExperiencePrint(app, req, res, user);
    }));
    mux.handle("/api/print/relieving/", requireAuth(app, [&app](http::Request& req, http::Response& res, const User& user) {
        handleRelievingPrint(app, req, res, user);
    }));
    mux.handle("/api/import/salary", requireAuth(app, [&app](http::Request& req, http::Response& res, const User& user) {
        handleSalaryImport(app, req, res, user);
    }));
    mux.handle("/api/print/letter/", requireAuth(app, [&app](http::Request& req, http::Response& res, const User& user) {
        handleLetterPrint(app, req, res, user);
    }));
}

}  // namespace qmk
