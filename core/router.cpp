/*
 * Finds the handler for a request path, first among the exact patterns and then among the
 * subtrees. match, bodyOf and serve all go through find, so they agree on the route. The tables
 * have no lock, so registration must be over before threads serve from them.
 */
#include "core/router.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qmk {

void Router::handle(const std::string& pattern, http::Handler handler, http::Body body) {
    bool duplicate = pattern.ends_with('/')
                         ? std::any_of(subtrees_.begin(), subtrees_.end(), [&](auto& e) { return e.first == pattern; })
                         : exact_.contains(pattern);
    if (pattern.empty() || pattern[0] != '/' || duplicate) {
        std::fprintf(stderr, "router: bad or duplicate pattern %s\n", pattern.c_str());
        std::abort();
    }
    if (pattern.ends_with('/')) {
        subtrees_.emplace_back(pattern, Route{std::move(handler), body});
        // find takes the first prefix that fits, so "/api/save/" has to stand before "/".
        std::stable_sort(subtrees_.begin(), subtrees_.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    } else {
        exact_.emplace(pattern, Route{std::move(handler), body});
    }
}

const Router::Route* Router::find(const std::string& path) const {
    if (auto it = exact_.find(path); it != exact_.end()) return &it->second;
    for (const auto& [pattern, route] : subtrees_)
        if (path.starts_with(pattern)) return &route;
    return nullptr;
}

const http::Handler* Router::match(const std::string& path) const {
    const Route* r = find(path);
    return r ? &r->handler : nullptr;
}

http::Body Router::bodyOf(const std::string& path) const {
    const Route* r = find(path);
    // An unmatched path is treated as taking a JSON body.
    return r ? r->body : http::Body::JSON;
}

void Router::serve(http::Request& req, http::Response& res) const {
    // Until wrapHandlers is called wrap_ is empty and handlers run directly; a not-found reply
    // never passes through it.
    if (const http::Handler* h = match(req.path()))
        wrap_ ? wrap_(req, res, *h) : (*h)(req, res);
    else
        http::writeNotFound(res);
}

}  // namespace qmk
