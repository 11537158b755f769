// The request multiplexer: a pattern names one path exactly or, ending in
// "/", every path under it; the longest matching pattern wins and "/" takes
// whatever matches nothing else.
#pragma once

#include <functional>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/http.h"

namespace qmk {

class Router {
public:
    // Registering the same pattern twice is a programming error and aborts.
    void handle(const std::string& pattern, http::Handler handler, http::Body body = http::Body::JSON);
    // The handler for a path, or nullptr.
    const http::Handler* match(const std::string& path) const;
    // How the route of a path takes its body.
    http::Body bodyOf(const std::string& path) const;
    void serve(http::Request& req, http::Response& res) const;
    // Every matched route's handler runs through `wrap`, which calls it (or
    // answers instead).
    using Wrap = std::function<void(http::Request&, http::Response&, const http::Handler&)>;
    void wrapHandlers(Wrap wrap) { wrap_ = std::move(wrap); }
    std::size_t size() const { return exact_.size() + subtrees_.size(); }

private:
    struct Route {
        http::Handler handler;
        http::Body body;
    };
    const Route* find(const std::string& path) const;

    std::unordered_map<std::string, Route> exact_;
    // Longest pattern first.
    std::vector<std::pair<std::string, Route>> subtrees_;
    Wrap wrap_;
};

}  // namespace qmk
