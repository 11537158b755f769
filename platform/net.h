// Sockets and readiness waits: what the HTTP connection layer needs of the
// system, the same on Linux (epoll) and Windows (WSAPoll).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace qmk::platform {

// A SOCKET on Windows, a descriptor elsewhere.
using Socket = std::uintptr_t;
inline constexpr Socket kNoSocket = ~Socket(0);

struct Endpoint {
    std::string host;  // numeric: "127.0.0.1", "::1"
    int port = 0;
};

struct Listener {
    Socket socket = kNoSocket;
    Endpoint bound;  // the address and port the system actually gave
};

// Listens on host:port (port 0: one the system chooses). A host name is
// resolved and its IPv4 addresses are tried first. Quick restarts are
// allowed, but never sharing a port another program listens on. The socket
// does not block and is not inherited by child processes.
std::expected<Listener, std::string> listenTCP(const std::string& host, int port);

// A blocking connection to 127.0.0.1:port, as a local client makes one;
// kNoSocket when it cannot be made.
Socket connectLoopback(int port);

enum class Accepted { Connection, NoneWaiting, OutOfDescriptors, Failed };
// One waiting connection, non-blocking and not inherited.
Accepted acceptConnection(Socket listener, Socket& out);

// Bytes moved; 0 from receiveSome when the peer has closed; kWouldBlock when
// nothing can move now; kFailed for any other error.
inline constexpr long kWouldBlock = -1;
inline constexpr long kFailed = -2;
long receiveSome(Socket s, char* buffer, std::size_t size);
long sendSome(Socket s, const char* data, std::size_t size);

// Waits until the socket can be read (the peer's close counts) or written;
// false when the time ran out or the socket failed.
bool waitReadable(Socket s, std::chrono::milliseconds timeout);
bool waitWritable(Socket s, std::chrono::milliseconds timeout);

// Whether the peer has closed its end or the connection failed, seen
// without taking a byte and without waiting: for a request still at work,
// whose client may have gone meanwhile. Bytes waiting unread say nothing.
bool peerHasClosed(Socket s);

// Ends both directions, so a thread blocked on the socket returns.
void shutdownSocket(Socket s);
// Sends the end of the stream after what was written; reading goes on.
void shutdownSending(Socket s);
void closeSocket(Socket s);

Endpoint localEndpoint(Socket s);
Endpoint peerEndpoint(Socket s);

// A peer or child program that goes away mid-write must not end the
// program (SIGPIPE; Windows has no such signal).
void ignoreBrokenPipes();

// Raises this process's limit on open descriptors as far as it may go and
// returns it; 0 where there is no such limit (Windows).
std::size_t raiseDescriptorLimit();

// Waits for any of many sockets to become readable (or writable, for those
// added so). add, remove and wait
// belong to one thread; wake may be called from any thread and ends the
// current or next wait early.
class Poller {
public:
    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // False when the system gave no poller; nothing else works then.
    bool ok() const;
    enum class Wait { Readable, Writable };
    void add(Socket s, std::uint64_t key, Wait wait = Wait::Readable);
    void remove(Socket s);
    // The keys of sockets that are ready as added, closed or failed.
    void wait(std::chrono::milliseconds timeout, std::vector<std::uint64_t>& ready);
    void wake();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qmk::platform
