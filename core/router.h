// The request multiplexer: a pattern names one path exactly or, ending in
// "/", every path under it; the longest matching pattern wins and "/" takes
// whatever matches nothing else.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/http.h"

namespace qmk {

class Router {
public:
    // Registering the same pattern twice is a programming error and aborts.
    void handle(const std::string& pattern, http::Handler handler);
    // The handler for a path, or nullptr.
    const http::Handler* match(const std::string& path) const;
    void serve(http::Request& req, http::Response& res) const;
    std::size_t size() const { return exact_.size() + subtrees_.size(); }

private:
    std::unordered_map<std::string, http::Handler> exact_;
    // Longest pattern first.
    std::vector<std::pair<std::string, http::Handler>> subtrees_;
};

}  // namespace qmk
