/*
 * Wraps the system's socket calls, with a Winsock and a POSIX branch where the two differ, and
 * folds their error codes into a few results. Accepted sockets do not block: receiveSome and
 * sendSome return kWouldBlock, and the caller then waits with waitReadable, waitWritable or a
 * Poller before trying again. On Windows, Winsock must be started before any socket exists, which
 * listenTCP, connectLoopback and the Poller constructor see to. A Poller ties each socket to a key
 * of the caller's and holds one extra descriptor of its own, through which wake interrupts a wait.
 */
#include "platform/net.h"

#ifdef _WIN32
#ifndef _WIN32_WINNT
// WSAPoll is declared only from this API level on, so the macro has to be set before the Winsock
// headers are read.
#define _WIN32_WINNT 0x0600
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <mutex>
#include <unordered_map>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <climits>

namespace qmk::platform {

namespace {

using Ms = std::chrono::milliseconds;

// A negative timeout would make poll wait without end, so a deadline already passed (-5 ms, say)
// becomes 0, a check without waiting. Very long waits are cut to what an int holds.
int pollTimeout(Ms timeout) {
    if (timeout.count() < 0) return 0;
    return static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
}

// An address that is neither IPv4 nor IPv6 gives an empty host and port 0. Ports lie in network
// byte order in the address, hence ntohs.
Endpoint endpointOf(const sockaddr_storage& addr) {
    Endpoint e;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        e.port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        e.port = ntohs(a->sin6_port);
    }
    e.host = text;
    return e;
}

#ifdef _WIN32

// call_once lets several threads get here together: one does the start and the others wait until
// it is done.
void startWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

SOCKET raw(Socket s) { return static_cast<SOCKET>(s); }

std::string lastSocketError(const char* what) { return std::string(what) + ": error " + std::to_string(WSAGetLastError()); }

bool setNonBlocking(SOCKET s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

// Without this option, Windows lets another socket that sets SO_REUSEADDR bind the same port.
void setExclusiveAddress(SOCKET s) {
    BOOL yes = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}

bool waitOne(Socket s, short events, Ms timeout) {
    WSAPOLLFD p{};
    p.fd = raw(s);
    p.events = events;
    int n = WSAPoll(&p, 1, pollTimeout(timeout));
    // A hangup or an error counts as ready although it was not asked for: the caller's next
    // receive or send then finds out what happened.
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

#else

int raw(Socket s) { return static_cast<int>(s); }

std::string lastSocketError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool setNonBlocking(int s) {
    int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Address reuse for quick restarts; without SO_REUSEPORT a port that another
// program listens on still makes bind fail.
void setExclusiveAddress(int s) {
    int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// The deadline is fixed once, so a signal does not lengthen the wait: if one arrives 30 ms into a
// wait of 100, the next poll gets about 70. Once the deadline has passed, pollTimeout turns the
// negative rest into 0 and poll looks one last time.
bool waitOne(Socket s, short events, Ms timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pollfd p{raw(s), events, 0};
        int n = ::poll(&p, 1, pollTimeout(std::chrono::duration_cast<Ms>(until - std::chrono::steady_clock::now())));
        if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n == 0 || errno != EINTR) return false;
    }
}

#endif

}  // namespace

std::expected<Listener, std::string> listenTCP(const std::string& host, int port) {
#ifdef _WIN32
    startWinsock();
#endif
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With an empty host the lookup gets a null name, and this flag then makes it return the
    // wildcard address instead of loopback.
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found); rc != 0)
        return std::unexpected("lookup " + host + ": " + gai_strerror(rc));
    std::vector<addrinfo*> candidates;
    for (addrinfo* a = found; a; a = a->ai_next) candidates.push_back(a);
    std::stable_partition(candidates.begin(), candidates.end(), [](addrinfo* a) { return a->ai_family == AF_INET; });

    // Each candidate that fails overwrites this text, so the caller sees the last failure, or this
    // one if there was nothing to try.
    std::string error = "no address for " + host;
    for (addrinfo* a : candidates) {
#ifdef _WIN32
        SOCKET s = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            error = lastSocketError("socket");
            continue;
        }
#else
        int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            error = lastSocketError("socket");
            continue;
        }
#endif
        setExclusiveAddress(s);
        if (::bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 || ::listen(s, SOMAXCONN) != 0 ||
            !setNonBlocking(s)) {
            // The error is read before the socket is closed, as closing may change the system's
            // last error.
            error = lastSocketError("bind");
            closeSocket(static_cast<Socket>(s));
            continue;
        }
        // The candidates point into this list, so it is freed only when no address is needed any
        // more: here, or after the loop.
        freeaddrinfo(found);
        Listener l;
        l.socket = static_cast<Socket>(s);
        l.bound = localEndpoint(l.socket);
        return l;
    }
    freeaddrinfo(found);
    return std::unexpected(error);
}

Socket connectLoopback(int port) {
#ifdef _WIN32
    startWinsock();
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return kNoSocket;
#else
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return kNoSocket;
#endif
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        closeSocket(static_cast<Socket>(s));
        return kNoSocket;
    }
    return static_cast<Socket>(s);
}

Accepted acceptConnection(Socket listener, Socket& out) {
#ifdef _WIN32
    SOCKET s = ::accept(raw(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        int err = WSAGetLastError();
        // Nothing waiting, or a peer that gave up before it was accepted: neither says anything
        // about the listener itself, so the caller can go on using it.
        if (err == WSAEWOULDBLOCK || err == WSAECONNRESET) return Accepted::NoneWaiting;
        return err == WSAEMFILE || err == WSAENOBUFS ? Accepted::OutOfDescriptors : Accepted::Failed;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    setNonBlocking(s);
#else
    // accept4 sets both flags as the descriptor is made, so a child started by another thread at
    // that moment cannot inherit it.
    int s = ::accept4(raw(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s < 0) {
        // Besides an empty queue, these are a signal and connections that broke before they were
        // accepted; the listener still works. Running out of descriptors or memory is told apart
        // below, since it can pass once others are closed.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
            return Accepted::NoneWaiting;
        return errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM ? Accepted::OutOfDescriptors
                                                                                          : Accepted::Failed;
    }
#endif
    // Replies are written whole; nothing is gained by holding back a small
    // last piece.
    int yes = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
    out = static_cast<Socket>(s);
    return Accepted::Connection;
}

long receiveSome(Socket s, char* buffer, std::size_t size) {
    // Winsock takes the length as an int, so a larger buffer is filled only in part. The size must
    // not be 0: the call would then return 0, which reads as the peer having closed.
    const int n = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
#ifdef _WIN32
    int got = ::recv(raw(s), buffer, n, 0);
    if (got >= 0) return got;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
#else
    for (;;) {
        ssize_t got = ::recv(raw(s), buffer, static_cast<std::size_t>(n), 0);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : kFailed;
    }
#endif
}

long sendSome(Socket s, const char* data, std::size_t size) {
    // One call may take fewer bytes than offered, through this cap or a nearly full send buffer;
    // the caller has to send the rest, starting at the returned count.
    const int n = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
#ifdef _WIN32
    int sent = ::send(raw(s), data, n, 0);
    if (sent >= 0) return sent;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
#else
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error, returned as kFailed,
        // instead of a SIGPIPE.
        ssize_t sent = ::send(raw(s), data, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<long>(sent);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : kFailed;
    }
#endif
}

bool waitReadable(Socket s, Ms timeout) {
#ifdef _WIN32
    return waitOne(s, POLLRDNORM, timeout);
#else
    return waitOne(s, POLLIN, timeout);
#endif
}

bool waitWritable(Socket s, Ms timeout) {
#ifdef _WIN32
    return waitOne(s, POLLWRNORM, timeout);
#else
    return waitOne(s, POLLOUT, timeout);
#endif
}

bool peerHasClosed(Socket s) {
    char byte = 0;
#ifdef _WIN32
    // Windows has no flag for a single call that does not wait, so the socket must already be
    // non-blocking here.
    const int got = ::recv(raw(s), &byte, 1, MSG_PEEK);
    return got == 0 || (got < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
#else
    for (;;) {
        // MSG_PEEK leaves the byte in place for the next receiveSome, and MSG_DONTWAIT keeps this
        // call from waiting even on a blocking socket.
        const ssize_t got = ::recv(raw(s), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got >= 0) return got == 0;
        if (errno == EINTR) continue;
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
#endif
}

void shutdownSocket(Socket s) {
#ifdef _WIN32
    ::shutdown(raw(s), SD_BOTH);
#else
    ::shutdown(raw(s), SHUT_RDWR);
#endif
}

void shutdownSending(Socket s) {
#ifdef _WIN32
    ::shutdown(raw(s), SD_SEND);
#else
    ::shutdown(raw(s), SHUT_WR);
#endif
}

void closeSocket(Socket s) {
    // kNoSocket is accepted, so a caller can close without checking whether it ever had a socket.
    if (s == kNoSocket) return;
#ifdef _WIN32
    ::closesocket(raw(s));
#else
    ::close(raw(s));
#endif
}

Endpoint localEndpoint(Socket s) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(raw(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
    return endpointOf(addr);
}

Endpoint peerEndpoint(Socket s) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(raw(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
    return endpointOf(addr);
}

void ignoreBrokenPipes() {
#ifndef _WIN32
    ::signal(SIGPIPE, SIG_IGN);
#endif
}

std::size_t raiseDescriptorLimit() {
#ifdef _WIN32
    return 0;
#else
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
    if (lim.rlim_cur < lim.rlim_max) {
        rlimit want = lim;
        want.rlim_cur = lim.rlim_max;
        // If the system refuses, lim keeps the old soft limit, and that is what is returned.
        if (setrlimit(RLIMIT_NOFILE, &want) == 0) lim = want;
    }
    // No limit at all is reported as 0, the same as on Windows, so a caller must not take 0 for
    // "no descriptors".
    return lim.rlim_cur == RLIM_INFINITY ? 0 : static_cast<std::size_t>(lim.rlim_cur);
#endif
}

#ifdef _WIN32

// WSAPoll over a list kept in step with add and remove; slot 0 is a UDP
// socket connected to itself, which wake writes to.
struct Poller::State {
    // fds and keys run in parallel: keys[i] belongs to fds[i], and slot maps a socket to that
    // index. The wake socket is not in slot, so remove cannot take it out of place 0.
    std::vector<WSAPOLLFD> fds;
    std::vector<std::uint64_t> keys;
    std::unordered_map<SOCKET, std::size_t> slot;
    SOCKET wakeSocket = INVALID_SOCKET;
};

Poller::Poller() : state_(std::make_unique<State>()) {
    startWinsock();
    SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    // The order matters: bind to port 0 lets the system choose a port, getsockname reads it back,
    // and connect to that same address makes what the socket sends arrive at itself.
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 || !setNonBlocking(s)) {
        ::closesocket(s);
        return;
    }
    // Set only when every step has worked, as ok() judges the poller by this field alone.
    state_->wakeSocket = s;
    WSAPOLLFD p{};
    p.fd = s;
    p.events = POLLRDNORM;
    state_->fds.push_back(p);
    state_->keys.push_back(0);
}

Poller::~Poller() {
    if (state_->wakeSocket != INVALID_SOCKET) ::closesocket(state_->wakeSocket);
}

bool Poller::ok() const { return state_->wakeSocket != INVALID_SOCKET; }

void Poller::add(Socket s, std::uint64_t key, Wait wait) {
    WSAPOLLFD p{};
    p.fd = raw(s);
    p.events = wait == Wait::Writable ? POLLWRNORM : POLLRDNORM;
    // The index is taken before the push, when the size is still the new entry's place. A socket
    // must be added only once: a second entry would take over its slot and leave the first beyond
    // the reach of remove.
    state_->slot[raw(s)] = state_->fds.size();
    state_->fds.push_back(p);
    state_->keys.push_back(key);
}

void Poller::remove(Socket s) {
    auto it = state_->slot.find(raw(s));
    if (it == state_->slot.end()) return;
    const std::size_t i = it->second;
    state_->slot.erase(it);
    const std::size_t last = state_->fds.size() - 1;
    // The last entry fills the gap, so nothing has to shift. With wake, A, B, C, removing A (i =
    // 1, last = 3) moves C to place 1 and updates its slot; the list is then wake, C, B.
    if (i != last) {
        state_->fds[i] = state_->fds[last];
        state_->keys[i] = state_->keys[last];
        state_->slot[state_->fds[i].fd] = i;
    }
    state_->fds.pop_back();
    state_->keys.pop_back();
}

void Poller::wait(Ms timeout, std::vector<std::uint64_t>& ready) {
    ready.clear();
    int n = WSAPoll(state_->fds.data(), static_cast<ULONG>(state_->fds.size()), pollTimeout(timeout));
    if (n <= 0) return;
    // The waiting datagrams are all taken, so several wakes end one wait; any left over would make
    // the next wait return at once. The socket does not block, which ends the loop.
    if (state_->fds[0].revents) {
        char drain[64];
        while (::recv(state_->wakeSocket, drain, sizeof drain, 0) > 0) {
        }
    }
    for (std::size_t i = 1; i < state_->fds.size(); ++i)
        if (state_->fds[i].revents & (POLLRDNORM | POLLWRNORM | POLLHUP | POLLERR | POLLNVAL)) ready.push_back(state_->keys[i]);
}

void Poller::wake() {
    if (state_->wakeSocket == INVALID_SOCKET) return;
    char one = 1;
    ::send(state_->wakeSocket, &one, 1, 0);
}

#else

struct Poller::State {
    int epoll = -1;
    int wakeFd = -1;
};

namespace {
// Marks the wake descriptor among the events, so no socket may be added under this key: its
// readiness would be taken for a wake and not reported.
constexpr std::uint64_t kWakeKey = ~std::uint64_t(0);
}

Poller::Poller() : state_(std::make_unique<State>()) {
    state_->epoll = epoll_create1(EPOLL_CLOEXEC);
    state_->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Either call may have failed alone; the destructor closes whichever descriptor was opened.
    if (state_->epoll < 0 || state_->wakeFd < 0) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeKey;
    epoll_ctl(state_->epoll, EPOLL_CTL_ADD, state_->wakeFd, &ev);
}

Poller::~Poller() {
    if (state_->epoll >= 0) ::close(state_->epoll);
    if (state_->wakeFd >= 0) ::close(state_->wakeFd);
}

bool Poller::ok() const { return state_->epoll >= 0 && state_->wakeFd >= 0; }

void Poller::add(Socket s, std::uint64_t key, Wait wait) {
    epoll_event ev{};
    // EPOLLRDHUP reports a peer that has ended its sending side; errors and full hangups arrive
    // without being asked for. Without EPOLLET a socket is reported again in each wait until its
    // condition is gone.
    ev.events = wait == Wait::Writable ? EPOLLOUT : EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = key;
    epoll_ctl(state_->epoll, EPOLL_CTL_ADD, raw(s), &ev);
}

// Call this before closeSocket: afterwards the number is invalid or may already belong to a new
// connection.
void Poller::remove(Socket s) { epoll_ctl(state_->epoll, EPOLL_CTL_DEL, raw(s), nullptr); }

void Poller::wait(Ms timeout, std::vector<std::uint64_t>& ready) {
    ready.clear();
    epoll_event events[256];
    // At most 256 events are taken at a time; the others stay ready for the next wait. On an
    // error, such as a signal, n is -1, the loop does not run and ready stays empty.
    int n = epoll_wait(state_->epoll, events, 256, pollTimeout(timeout));
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kWakeKey) {
            std::uint64_t count;
            // A read returns the whole count and resets it: after three wakes the first read gives
            // 3, and the second fails because the descriptor does not block.
            while (::read(state_->wakeFd, &count, sizeof count) > 0) {
            }
            continue;
        }
        ready.push_back(events[i].data.u64);
    }
}

// The write adds one to the eventfd's counter, which stays set until a wait reads it, so a wake
// between two waits is not lost. If the counter is full the write fails, but then a wake is
// already pending.
void Poller::wake() {
    std::uint64_t one = 1;
    (void)!::write(state_->wakeFd, &one, sizeof one);
}

#endif

}  // namespace qmk::platform
