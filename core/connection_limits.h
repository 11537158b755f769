// The connection layer's deadlines and bounds, apart from the layer itself:
// whoever only sets them need not read the HTTP headers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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
    // Upload bodies being gathered, all together, leave this much of the
    // upload folder's disk free: the stores' next saves need it. One that
    // would not is answered 503 before a byte of it is kept. The same room
    // a restore keeps free.
    std::uint64_t keepFree = 64u << 20;
    // Free bytes on the upload folder's disk; unset: the file system's count.
    std::function<std::uint64_t()> freeSpace;
};

}  // namespace qmk::http
