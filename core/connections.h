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
#include <string>

#include "core/http.h"
#include "platform/net.h"

namespace qmk::http {

struct ConnectionLimits {
    // A request's whole head, from its first byte (on a new connection,
    // from the connection's start).
    std::chrono::milliseconds head{10'000};
    // Between two pieces of a body the connection layer gathers (every
    // body, of every framing); no thread waits meanwhile.
    std::chrono::milliseconds bodyGap{30'000};
    // A reply the client takes no byte of for this long is given up, and
    // the connection with it; no thread waits meanwhile.
    std::chrono::milliseconds writeGap{10'000};
    // A kept-alive connection waiting for its next request.
    std::chrono::milliseconds idle{5'000};
    // Open connections; a new one past this closes the oldest idle one.
    std::size_t maxConnections = 2048;
    // A head past either is answered 431.
    std::size_t maxHeaderLines = 100;
    std::size_t maxHeadBytes = 64u << 10;
    // Threads that run handlers; 0: one per processor, at least four.
    std::size_t workers = 0;
    // Where upload bodies are gathered (the data folder): under spoolTempFile's
    // names, which start-up clears. Without it upload bodies are answered 503.
    std::string uploadFolder;
};

class ConnectionServer {
public:
    // `handler` answers every request; `bodyOf` says, before it runs, how the
    // route of a path takes its body. `headers` go on every reply.
    ConnectionServer(platform::Listener listener, ConnectionLimits limits, httplib::Headers headers, Handler handler,
                     std::function<Body(const std::string& path)> bodyOf);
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
