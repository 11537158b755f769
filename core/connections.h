// The HTTP connection layer: one thread waits on every open connection,
// reads request heads and bodies as their bytes come (bodies into memory or,
// for uploads, a file) and writes replies as the client takes them; a small
// pool of threads runs the handlers, and outside work (scanner, OCR,
// printers, the file manager) runs on bounded threads of its own. An idle or
// slow connection holds no thread, so none can keep other requests waiting.
// Requests are parsed and replies made by cpp-httplib, so they are the
// library's bytes as before.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/connection_limits.h"
#include "core/http.h"
#include "platform/net.h"

namespace qmk::http {

// A request turned away as its head arrives: its body is never kept.
struct Refusal {
    int status = 403;
    std::string message;
};
// Asked of every request head (method, path and headers; no body), with how
// its route takes its body.
using Admit = std::function<std::optional<Refusal>(const httplib::Request& head, const Body& body)>;

class ConnectionServer {
public:
    // `handler` answers every request; `bodyOf` says, before it runs, how the
    // route of a path takes its body; `admit`, when set, may refuse a request
    // from its head alone. `headers` go on every reply.
    ConnectionServer(platform::Listener listener, ConnectionLimits limits, httplib::Headers headers, Handler handler,
                     std::function<Body(const std::string& path)> bodyOf, Admit admit = {});
    ~ConnectionServer();

    // Serves on the calling thread until stop(); false when it could not start.
    bool run();
    // From any thread; run() returns once the handlers at work have finished.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qmk::http
