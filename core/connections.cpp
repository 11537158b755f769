#include "core/connections.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/disk_space.h"
#include "core/json.h"
#include "core/text.h"
#include "core/upload.h"
#include "platform/files.h"

namespace qmk::http {

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using Ms = std::chrono::milliseconds;

constexpr std::uint64_t kListenerKey = 0;
// cpp-httplib closes a connection after this many requests and says so in
// its Keep-Alive header; the replies keep saying it.
constexpr std::size_t kRequestsPerConnection = 1000;
// Bytes of bodies gathered in memory or waiting for their handlers, all
// connections together, counted as they come. A body that finds it spent is
// answered 503: handing it to a worker would let slow senders hold them.
constexpr std::size_t kGatherBudget = 64u << 20;
// After a reply that ends the connection, what the client still sends is
// read and dropped for this long, so that closing with unread bytes does not
// reset the connection before the client has read the reply.
constexpr Ms kDrainTime{2000};
constexpr std::size_t kReadChunk = 16u << 10;
// A chunk-size line, and the trailer after the last chunk, past these are
// not a body any client sends.
constexpr std::size_t kChunkLineLimit = 1024;
constexpr std::size_t kTrailerLimit = 8u << 10;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// A body gathered into a file is read in larger pieces than a head.
constexpr std::size_t kFileReadChunk = 256u << 10;
// What a reply's file or shared pieces give at a time, and what one wake
// sends of a reply, so one fast reader does not keep this thread from the rest.
constexpr std::size_t kProvideChunk = 256u << 10;
constexpr std::size_t kSendPerWake = 4u << 20;
constexpr Ms kAcceptPause{100};

// Outside work: threads per kind, and what a request finds past them when
// kOutsideWaiting requests of every kind together already wait, or, for a
// lane with a count of its own, that many of its own.
struct LaneRule {
    Lane lane;
    std::size_t threads;
    std::string_view busy;
    std::size_t ownWaiting = 0;
};
constexpr LaneRule kLanes[] = {
    {Lane::Scanner, 2, "The scanner is busy with other scans; try again in a moment"},
    {Lane::OCR, 4, "Text reading is busy with other files; try again in a moment"},
    {Lane::Printers, 2, "Printer detection is busy; try again in a moment"},
    {Lane::FileManager, 2, "The file manager is busy opening other folders; try again in a moment"},
    // Two at a time leave the other cores to the office's work however
    // many connections guess passwords.
    {Lane::Passwords, 2, "Sign-in is busy with other attempts; try again in a moment", 8},
};
constexpr std::size_t kOutsideWaiting = 16;

enum class Chunk { Size, Data, DataEnd, Trailer };

enum class Phase {
    Head,   // waiting for a request head (idle when nothing has come yet)
    Body,   // gathering a body, of either framing
    Busy,   // with a worker
    Held,   // a reply waiting for its time
    Write,  // sending a reply
    Drain,  // replied and closing
    Closed,
};

enum class Watch { None, Read, Write };

struct Connection {
    std::uint64_t id = 0;
    platform::Socket socket = platform::kNoSocket;
    platform::Endpoint local, peer;
    Phase phase = Phase::Head;
    Watch watch = Watch::None;
    std::string in;  // received and not yet used
    TimePoint since;  // start of the request being read, or of the idleness
    TimePoint deadline = TimePoint::max();
    std::size_t requests = 0;

    // The head being read.
    std::size_t scanned = 0;
    std::size_t headerLines = 0;
    std::size_t hostHeaders = 0;
    std::size_t headEnd = 0;
    std::size_t bodyEnd = 0;
    std::size_t reserved = 0;  // of the gather budget: bytes received for the body

    // The body being gathered: chunked ones are decoded as they come; one
    // kept in a file goes there, else to `body` (chunked) or stays in `in`
    // after the head (by length) up to bodyEnd.
    Body rule;
    std::uint64_t bodyLimit = 0;
    bool chunked = false;
    bool continued = false;  // this layer sent 100 Continue
    std::string body;
    std::optional<platform::OutputFile> spool;
    std::string spoolPath;
    std::uint64_t bodyBytes = 0;
    std::uint64_t lengthLeft = 0;  // of a body by length kept in a file
    std::uint64_t promised = 0;    // of the disk budget: bytes said to come, not yet in the file
    Chunk chunk = Chunk::Size;
    std::uint64_t chunkLeft = 0;
    std::size_t trailerBytes = 0;

    // What the worker's exchange reads: the request (its head, rewritten to
    // a plain length once a body is whole, and a body kept in memory), then
    // the file at spoolPath. `in` then holds what came after it.
    std::string request;

    // Where a worker leaves the connection; the connection thread, which
    // alone changes `phase`, takes it from here.
    Phase outcome = Phase::Closed;

    // The reply being sent: `out` from outAt, then what `provider` gives
    // from providerAt to providerEnd; then the connection goes on to `after`.
    std::string out;
    std::size_t outAt = 0;
    httplib::ContentProvider provider;
    std::uint64_t providerAt = 0, providerEnd = 0;
    Phase after = Phase::Closed;
    TimePoint heldUntil;

    bool idle() const { return phase == Phase::Head && in.empty(); }
    void startNextRequest() {
        scanned = headerLines = hostHeaders = headEnd = bodyEnd = trailerBytes = 0;
        chunked = continued = false;
        std::string().swap(body);
        std::string().swap(request);
        bodyBytes = lengthLeft = 0;
        chunk = Chunk::Size;
        chunkLeft = 0;
    }
    void dropSpool() {
        spool.reset();
        if (!spoolPath.empty()) platform::removeFile(spoolPath);
        spoolPath.clear();
    }
    void dropReply() {
        std::string().swap(out);
        outAt = 0;
        provider = nullptr;
        providerAt = providerEnd = 0;
    }
};

// What a worker knows of the exchange it runs, for the hooks the HTTP
// library and the handlers call back into.
struct Exchange {
    bool closing = false;  // the library says "Connection: close" itself
    bool handlerRan = false;
    bool mustClose = false;
    std::optional<TimePoint> holdUntil;
    // A reply body streamed from a file or shared pieces is handed to the
    // connection thread; the library writes its head and counts the rest
    // as written.
    httplib::ContentProvider provider;
    std::uint64_t providerAt = 0, providerEnd = 0;
    bool skipWrites = false;
    // The body gathered into a file, for the handler to read in place.
    BodyFile* bodyFile = nullptr;
    platform::Socket socket = platform::kNoSocket;
};
thread_local Exchange* currentExchange = nullptr;

bool holdReply(Ms wait) {
    if (!currentExchange) return false;
    currentExchange->holdUntil = SteadyClock::now() + wait;
    return true;
}

// The HTTP library's request parser, router hooks and reply writer, run over
// a connection this layer owns.
class Engine : public httplib::Server {
public:
    // The library streams a reply from a content provider only while its
    // listening socket is set, as it is inside its own accept loop, which
    // this layer replaces. It never uses the socket otherwise.
    void markServing(platform::Socket listener) { svr_sock_ = static_cast<socket_t>(listener); }

    bool exchange(httplib::Stream& stream, bool closeConnection, bool& connectionClosed) {
        return process_request(stream, closeConnection, connectionClosed, nullptr);
    }
};

// One exchange as the HTTP library sees it: the request (and its body) come
// from what the connection thread gathered, never from the socket; the
// reply is collected whole and left for the connection thread to send.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(Connection& c, Exchange& ex) : c_(c), ex_(ex) {
        if (!c.spoolPath.empty()) file_.open(platform::fsPath(c.spoolPath), std::ios::binary);
    }

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }

    ssize_t read(char* ptr, size_t size) override {
        if (pos_ < c_.request.size()) {
            const std::size_t n = std::min(size, c_.request.size() - pos_);
            std::memcpy(ptr, c_.request.data() + pos_, n);
            pos_ += n;
            return static_cast<ssize_t>(n);
        }
        if (!file_.is_open()) return 0;
        file_.read(ptr, static_cast<std::streamsize>(size));
        const auto n = file_.gcount();
        fileRead_ += static_cast<std::uint64_t>(n);
        return n > 0 ? static_cast<ssize_t>(n) : 0;
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!ex_.skipWrites) out_.append(ptr, size);
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.peer.host;
        port = c_.peer.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.local.host;
        port = c_.local.port;
    }
    socket_t socket() const override { return static_cast<socket_t>(c_.socket); }

    std::string takeOutput() { return std::move(out_); }
    // Windows removes no file that is still open: the body's file is let go
    // before the connection removes it.
    void closeBody() { file_.close(); }
    // Whether the library read the whole request; unread bytes would be
    // taken for the next one.
    bool readAll() const {
        if (pos_ != c_.request.size()) return false;
        if (ex_.bodyFile && ex_.bodyFile->taken) return true;
        return fileRead_ == (c_.spoolPath.empty() ? 0 : c_.bodyBytes);
    }

private:
    Connection& c_;
    Exchange& ex_;
    std::ifstream file_;
    std::size_t pos_ = 0;
    std::uint64_t fileRead_ = 0;
    std::string out_;
};

// The parts of a complete head that decide what happens before a handler.
struct HeadFacts {
    std::string_view method;
    std::string path;
    bool wellFormed = false;
    std::optional<std::uint64_t> length;  // a plain decimal Content-Length
    bool chunked = false;
    bool expectsContinue = false;
    // Both a length and a transfer coding: which one frames the body is
    // the client's and the library's guess, so neither is taken.
    bool lengthAndEncoding = false;
};

std::string_view headerValue(std::string_view line) {
    auto colon = line.find(':');
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

std::string_view headerName(std::string_view line) {
    auto colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
}

// Methods the handlers take; the library answers any other with a 400.
bool knownMethod(std::string_view m) {
    for (std::string_view known : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"})
        if (m == known) return true;
    return false;
}

HeadFacts readHead(std::string_view head) {
    HeadFacts f;
    const std::size_t lineEnd = head.find('\n');
    std::string_view line = head.substr(0, lineEnd + 1);
    if (line.ends_with("\r\n")) {
        line.remove_suffix(2);
        const auto sp1 = line.find(' ');
        const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        if (sp2 != std::string_view::npos && line.find(' ', sp2 + 1) == std::string_view::npos) {
            f.method = line.substr(0, sp1);
            std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            std::string_view version = line.substr(sp2 + 1);
            f.wellFormed = knownMethod(f.method) && !target.empty() && (version == "HTTP/1.1" || version == "HTTP/1.0");
            target = target.substr(0, target.find_first_of("?#"));
            f.path = httplib::detail::decode_url(std::string(target), false);
        }
    }
    bool sawLength = false, sawEncoding = false, sawExpect = false;
    for (std::size_t at = lineEnd + 1; at < head.size();) {
        const std::size_t end = head.find('\n', at);
        std::string_view h = head.substr(at, end - at + 1);
        at = end + 1;
        const std::string_view name = headerName(h);
        if (!sawLength && equalFoldASCII(name, "Content-Length")) {
            sawLength = true;
            std::string_view v = headerValue(h);
            std::uint64_t n = 0;
            bool digits = !v.empty() && v.size() <= 18;
            for (char ch : v) {
                if (ch < '0' || ch > '9') digits = false;
                else n = n * 10 + static_cast<std::uint64_t>(ch - '0');
            }
            if (digits) f.length = n;
        } else if (!sawEncoding && equalFoldASCII(name, "Transfer-Encoding")) {
            sawEncoding = true;
            f.chunked = equalFoldASCII(headerValue(h), "chunked");
        } else if (!sawExpect && equalFoldASCII(name, "Expect")) {
            sawExpect = true;
            f.expectsContinue = true;
        }
    }
    f.lengthAndEncoding = sawLength && sawEncoding;
    return f;
}

// A reply with no body, in the library's layout, for what is refused before
// the library sees it.
std::string bareReply(int status, std::string_view reason, const httplib::Headers& defaults) {
    httplib::Headers headers = defaults;
    headers.emplace("Connection", "close");
    headers.emplace("Content-Length", "0");
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

// A JSON error reply for what is refused before any handler runs.
std::string errorReply(int status, std::string_view reason, std::string_view message, const httplib::Headers& defaults) {
    std::string body = "{\"error\":\"" + std::string(message) + "\"}\n";
    httplib::Headers headers = defaults;
    headers.emplace("Connection", "close");
    headers.emplace("Content-Type", "application/json");
    headers.emplace("Content-Length", std::to_string(body.size()));
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    return out + "\r\n" + body;
}

std::string_view reasonOf(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// Threads that take requests from one queue: the handlers', or one kind of
// outside work's.
struct Pool {
    std::size_t threads = 0;
    std::size_t ownWaiting = 0;  // see LaneRule
    std::string busyReply;  // outside work: the reply past the waiting limit
    std::mutex mu;
    std::condition_variable ready;
    std::deque<Connection*> work;
    std::size_t running = 0;
    // Requests beyond the threads, waiting for one.
    std::size_t waiting() {
        std::lock_guard lock(mu);
        return work.size() + running > threads ? work.size() + running - threads : 0;
    }
};

}  // namespace

struct ConnectionServer::Impl {
    Impl(platform::Listener listener, ConnectionLimits limits, httplib::Headers headers, Handler handler,
         std::function<Body(const std::string&)> bodyOf, Admit admit)
        : listener(listener), limits(limits), handler(std::move(handler)), bodyOf(std::move(bodyOf)),
          admit(std::move(admit)), replyHeaders(headers),
          tooLarge(bareReply(431, "Request Header Fields Too Large", headers)),
          badRequest(bareReply(400, "Bad Request", headers)),
          payloadTooLarge(bareReply(413, "Payload Too Large", headers)),
          serviceUnavailable(bareReply(503, "Service Unavailable", headers)), defaults(headers) {
        for (const LaneRule& rule : kLanes) {
            Pool& p = lanes[rule.lane];
            p.threads = rule.threads;
            p.ownWaiting = rule.ownWaiting;
            p.busyReply = errorReply(503, "Service Unavailable", rule.busy, headers);
        }
        // Room for the store files, uploads and child processes besides the connections.
        if (std::size_t open = platform::raiseDescriptorLimit(); open)
            this->limits.maxConnections = std::min(limits.maxConnections, open > 512 ? open - 256 : open / 2);
        handlers.threads = limits.workers ? limits.workers
                                          : std::max<std::size_t>(4, std::thread::hardware_concurrency());
        detail::setDelayHook(&holdReply);

        engine.markServing(listener.socket);
        engine.set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count()));
        engine.set_keep_alive_max_count(kRequestsPerConnection);
        engine.set_payload_max_length(std::size_t(2) << 30);
        engine.set_default_headers(std::move(headers));
        engine.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            writeError(res, 500, "internal server error");
        });
        auto serve = [this](const httplib::Request& raw, httplib::Response& res, const httplib::ContentReader* reader) {
            if (currentExchange) currentExchange->handlerRan = true;
            // Replies are never compressed: on loopback it only costs time (a
            // state reply of 30 MB took longer to compress than to build).
            const_cast<httplib::Request&>(raw).headers.erase("Accept-Encoding");
            // Byte ranges are the file sender's to apply; left to the library, it
            // would cut every reply, JSON ones too, after the handler ran.
            const_cast<httplib::Request&>(raw).ranges.clear();
            Request req(raw, reader, currentExchange ? currentExchange->bodyFile : nullptr);
            // The connection thread leaves a busy connection's socket alone,
            // so its worker may look at it.
            if (currentExchange && currentExchange->socket != platform::kNoSocket)
                req.alsoGoneWhen([s = currentExchange->socket] { return platform::peerHasClosed(s); });
            this->handler(req, res);
            if (!currentExchange) return;
            // Unread body bytes would be taken for the next request.
            if (!req.bodyDone()) {
                currentExchange->mustClose = true;
                if (!currentExchange->closing && raw.get_header_value("Connection") != "close")
                    res.set_header("Connection", "close");
            }
            handOverProvider(res, *currentExchange);
        };
        auto plain = [serve](const httplib::Request& raw, httplib::Response& res) { serve(raw, res, nullptr); };
        auto withBody = [serve](const httplib::Request& raw, httplib::Response& res,
                                const httplib::ContentReader& reader) { serve(raw, res, &reader); };
        engine.Get(".*", plain);
        engine.Options(".*", plain);
        engine.Post(".*", withBody);
        engine.Put(".*", withBody);
        engine.Patch(".*", withBody);
        engine.Delete(".*", withBody);
    }

    ~Impl() { platform::closeSocket(listener.socket); }

    // A reply body from a content provider (a file, shared pieces) is sent
    // by the connection thread as the client takes it: the library writes
    // the head, then its call to the provider stands for the whole body.
    static void handOverProvider(Response& res, Exchange& ex) {
        if (!res.content_provider_ || res.is_chunked_content_provider_ || res.content_length_ == 0) return;
        ex.provider = std::move(res.content_provider_);
        res.content_provider_ = [&ex](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            static const char nothing = 0;
            ex.providerAt = offset;
            ex.providerEnd = offset + length;
            ex.skipWrites = true;
            const bool ok = sink.write(&nothing, length);
            ex.skipWrites = false;
            return ok;
        };
    }

    bool run();
    void stop() {
        stopping = true;
        poller.wake();
        for (Pool* p : pools()) {
            std::lock_guard lock(p->mu);
            p->ready.notify_all();
        }
    }

    std::vector<Pool*> pools() {
        std::vector<Pool*> all{&handlers};
        for (auto& [lane, p] : lanes) all.push_back(&p);
        return all;
    }

    // ---- the connection thread ----

    void setDeadline(Connection& c, TimePoint at) {
        if (c.deadline != TimePoint::max()) deadlines.erase({c.deadline, c.id});
        c.deadline = at;
        if (at != TimePoint::max()) deadlines.insert({at, c.id});
    }

    void watch(Connection& c, Watch w) {
        if (c.watch == w) return;
        if (c.watch != Watch::None) poller.remove(c.socket);
        if (w != Watch::None)
            poller.add(c.socket, c.id, w == Watch::Write ? platform::Poller::Wait::Writable : platform::Poller::Wait::Readable);
        c.watch = w;
    }

    void destroy(Connection& c) {
        setDeadline(c, TimePoint::max());
        watch(c, Watch::None);
        platform::closeSocket(c.socket);
        gathered -= c.reserved;
        dropSpool(c);
        conns.erase(c.id);
    }

    // Closes after a reply: see kDrainTime.
    void drain(Connection& c, TimePoint now) {
        platform::shutdownSending(c.socket);
        c.in.clear();
        c.in.shrink_to_fit();
        std::string().swap(c.body);
        std::string().swap(c.request);
        dropSpool(c);
        c.dropReply();
        gathered -= c.reserved;
        c.reserved = 0;
        c.phase = Phase::Drain;
        watch(c, Watch::Read);
        setDeadline(c, now + kDrainTime);
    }

    void acceptAll(TimePoint now) {
        for (;;) {
            platform::Socket s = platform::kNoSocket;
            auto r = platform::acceptConnection(listener.socket, s);
            if (r == platform::Accepted::NoneWaiting || r == platform::Accepted::Failed) return;
            if (r == platform::Accepted::OutOfDescriptors) {
                if (closeOneForRoom()) continue;
                // Nothing to give up: new connections wait in the backlog.
                poller.remove(listener.socket);
                acceptResumes = now + kAcceptPause;
                return;
            }
            if (conns.size() >= limits.maxConnections && !closeOneForRoom()) {
                platform::closeSocket(s);
                continue;
            }
            auto c = std::make_unique<Connection>();
            c->id = nextID++;
            c->socket = s;
            c->local = platform::localEndpoint(s);
            c->peer = platform::peerEndpoint(s);
            c->since = now;
            Connection& ref = *c;
            conns.emplace(ref.id, std::move(c));
            watch(ref, Watch::Read);
            setDeadline(ref, now + limits.head);
        }
    }

    // Makes room for a new connection: one that is closing anyway, else the
    // one idle the longest, else the one that has been sending its request
    // or taking its reply the longest. Connections with a worker are never
    // closed.
    bool closeOneForRoom() {
        Connection* pick = nullptr;
        int pickRank = 3;
        for (auto& [id, c] : conns) {
            const bool slow = c->phase == Phase::Head || c->phase == Phase::Body || c->phase == Phase::Write;
            int rank = c->phase == Phase::Drain ? 0 : c->idle() ? 1 : slow ? 2 : 3;
            if (rank < pickRank || (rank == pickRank && pick && c->since < pick->since)) {
                pick = c.get();
                pickRank = rank;
            }
        }
        if (!pick || pickRank == 3) return false;
        destroy(*pick);
        return true;
    }

    void onReady(Connection& c, TimePoint now) {
        if (c.phase == Phase::Write) return send(c, now);
        if (c.phase == Phase::Busy) return leftWhileWaiting(c);
        if (c.phase == Phase::Drain) {
            char sink[kReadChunk];
            // A bounded share per wake: a fast sender must not keep this
            // thread from the other connections.
            for (int i = 0; i < 64; ++i) {
                long n = platform::receiveSome(c.socket, sink, sizeof sink);
                if (n == platform::kWouldBlock) return;
                if (n <= 0) return destroy(c);
            }
            return;
        }
        if (c.phase != Phase::Head && c.phase != Phase::Body) return;
        // A head past the limit is refused whole; no more of it is needed.
        if (c.phase == Phase::Head && c.in.size() > limits.maxHeadBytes) return;
        if (c.phase == Phase::Body && c.spool && !c.chunked) return receiveToFile(c, now);
        const bool wasIdle = c.in.empty();
        std::size_t want = kReadChunk;
        if (c.phase == Phase::Body && !c.chunked)
            want = std::max<std::size_t>(1, std::min(kReadChunk, c.bodyEnd - c.in.size()));
        else if (c.phase == Phase::Body && c.spool)
            want = kFileReadChunk;
        const std::size_t old = c.in.size();
        c.in.resize(old + want);
        long n = platform::receiveSome(c.socket, c.in.data() + old, want);
        c.in.resize(old + static_cast<std::size_t>(std::max(n, 0L)));
        if (n == platform::kWouldBlock) return;
        if (n <= 0) return destroy(c);
        if (c.phase == Phase::Body) {
            if (!c.spool) {
                take(c, static_cast<std::size_t>(n));
                if (gathered > kGatherBudget) return refuse(c, serviceUnavailable, now);
            }
            setDeadline(c, now + limits.bodyGap);
        } else if (wasIdle && c.requests > 0) {
            // The head deadline of a kept-alive connection runs from the
            // first byte of its next request.
            c.since = now;
            setDeadline(c, now + limits.head);
        }
        advance(c, now);
    }

    // A body by length, kept in a file: straight there, never past its end.
    void receiveToFile(Connection& c, TimePoint now) {
        readBuffer.resize(kFileReadChunk);
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileReadChunk, c.lengthLeft));
        long n = platform::receiveSome(c.socket, readBuffer.data(), want);
        if (n == platform::kWouldBlock) return;
        if (n <= 0) return destroy(c);
        if (!keepBody(c, readBuffer.data(), static_cast<std::size_t>(n))) return refuse(c, noRoomReply(c), now);
        c.lengthLeft -= static_cast<std::uint64_t>(n);
        setDeadline(c, now + limits.bodyGap);
        advance(c, now);
    }

    // Body bytes into the file or the decoded body; false when the file
    // could not take them.
    bool keepBody(Connection& c, const char* data, std::size_t n) {
        c.bodyBytes += n;
        if (!c.spool) {
            c.body.append(data, n);
            return true;
        }
        const std::uint64_t kept = std::min<std::uint64_t>(n, c.promised);
        c.promised -= kept;
        promisedDisk -= kept;
        return !c.spool->write(data, n);
    }

    // Moves a connection on as far as the bytes it has allow.
    void advance(Connection& c, TimePoint now) {
        if (c.phase == Phase::Head) {
            switch (scanHead(c)) {
                case Scan::More: return;
                case Scan::TooLarge: return refuse(c, tooLarge, now);
                case Scan::Complete: break;
            }
            const HeadFacts facts = readHead(std::string_view(c.in).substr(0, c.headEnd));
            // A request line the library would read otherwise than this
            // layer, two Host headers (which site is meant?) and a body framed
            // two ways are refused before anything runs.
            if (!facts.wellFormed || c.hostHeaders > 1 || facts.lengthAndEncoding) return refuse(c, badRequest, now);
            c.rule = bodyOf(facts.path);
            // A request that will be refused is refused now, before a byte
            // of its body is kept anywhere.
            if (admit) {
                if (auto no = admit(headOf(c, facts), c.rule))
                    return refuse(c, errorReply(no->status, reasonOf(no->status), no->message, replyHeaders),
                                  now);
            }
            switch (startGathering(c, facts, now)) {
                case Start::Gather: break;
                case Start::NoBody: return handOver(c, c.headEnd, Framing::AsSent, now);
                case Start::Failed: return destroy(c);
                case Start::NoRoom: return refuse(c, noRoomReply(c), now);
                case Start::NoDisk: return refuse(c, noDiskReply(c), now);
            }
        }
        if (c.phase != Phase::Body) return;
        if (c.chunked) {
            switch (decodeChunks(c)) {
                case Decoded::More: return;
                case Decoded::Bad: return refuse(c, badRequest, now);
                case Decoded::TooLarge:
                    // An upload route refuses in its own words, from a
                    // length past its limit; nothing more is read.
                    if (c.spool) {
                        dropSpool(c);
                        return handOver(c, c.headEnd, Framing::Whole, now);
                    }
                    return refuse(c, payloadTooLarge, now);
                case Decoded::NoDisk: return refuse(c, noDiskReply(c), now);
                case Decoded::NoRoom: return refuse(c, noRoomReply(c), now);
                case Decoded::Whole: return handOver(c, decodedEnd, Framing::Whole, now);
            }
        }
        if (c.spool) {
            if (c.lengthLeft > 0) return;
            return handOver(c, c.headEnd, Framing::Whole, now);
        }
        if (c.in.size() < c.bodyEnd) return;
        handOver(c, c.bodyEnd, c.continued ? Framing::Continued : Framing::AsSent, now);
    }

    void refuse(Connection& c, const std::string& reply, TimePoint now) {
        platform::sendSome(c.socket, reply.data(), reply.size());
        drain(c, now);
    }

    enum class Start { Gather, NoBody, Failed, NoRoom, NoDisk };

    // The head as the admission check reads it: method, path and headers.
    static httplib::Request headOf(const Connection& c, const HeadFacts& facts) {
        httplib::Request head;
        head.method = std::string(facts.method);
        head.path = facts.path;
        const std::size_t first = c.in.find('\n') + 1;
        for (std::size_t at = first; at < c.headEnd;) {
            const std::size_t end = c.in.find('\n', at) + 1;
            std::string_view line(c.in.data() + at, end - at);
            at = end;
            const std::string_view name = headerName(line);
            if (!name.empty()) head.headers.emplace(std::string(name), std::string(headerValue(line)));
        }
        return head;
    }

    std::uint64_t freeDisk() const {
        if (limits.freeSpace) return limits.freeSpace();
        std::error_code ec;
        const auto space = std::filesystem::space(platform::fsPath(limits.uploadFolder), ec);
        // A disk that cannot say is left to fail its writes, as before.
        return ec ? std::numeric_limits<std::uint64_t>::max() : space.available;
    }

    // Reserves `more` bytes on the disk for c's body, when the bodies being
    // gathered and it together leave keepFree of the disk.
    bool promiseDisk(Connection& c, std::uint64_t more) {
        const std::uint64_t free = freeDisk();
        if (free < limits.keepFree || free - limits.keepFree < promisedDisk || free - limits.keepFree - promisedDisk < more)
            return false;
        promisedDisk += more;
        c.promised += more;
        return true;
    }

    void dropSpool(Connection& c) {
        promisedDisk -= c.promised;
        c.promised = 0;
        c.dropSpool();
    }

    // Every body of either framing is gathered here, so that no worker
    // waits on its sender; one that says it is longer than its route takes
    // is left to the handler, which refuses it unread.
    Start startGathering(Connection& c, const HeadFacts& facts, TimePoint now) {
        c.bodyLimit = c.rule.currentLimit();
        const bool byLength = !facts.chunked && facts.length && *facts.length > 0 && *facts.length <= c.bodyLimit;
        if (!facts.chunked && !byLength) return Start::NoBody;
        if (c.rule.kept == Body::Kept::File) {
            // For the refusal's figures, should the folder not take it.
            c.chunked = facts.chunked;
            c.lengthLeft = byLength ? *facts.length : 0;
            if (limits.uploadFolder.empty()) return Start::NoRoom;
            if (byLength && !promiseDisk(c, *facts.length)) return Start::NoDisk;
            auto made = spoolTempFile(limits.uploadFolder)();
            if (!made) return Start::NoRoom;
            c.spoolPath = std::move(made->path);
            c.spool = std::move(made->file);
        }
        if (facts.expectsContinue) {
            if (platform::sendSome(c.socket, kContinue.data(), kContinue.size()) != static_cast<long>(kContinue.size()))
                return Start::Failed;
            c.continued = true;
        }
        c.phase = Phase::Body;
        c.chunked = facts.chunked;
        if (c.spool && byLength) {
            // What came with the head goes to the file now.
            c.lengthLeft = *facts.length;
            const std::size_t early = static_cast<std::size_t>(std::min<std::uint64_t>(c.in.size() - c.headEnd, c.lengthLeft));
            if (!keepBody(c, c.in.data() + c.headEnd, early)) return Start::NoRoom;
            c.lengthLeft -= early;
            c.in.erase(c.headEnd, early);
        } else if (!c.spool) {
            c.bodyEnd = c.headEnd + (byLength ? static_cast<std::size_t>(*facts.length) : 0);
            take(c, c.in.size() - c.headEnd);
        }
        setDeadline(c, now + limits.bodyGap);
        return Start::Gather;
    }

    // Counts body bytes received against the gather budget.
    void take(Connection& c, std::size_t n) {
        c.reserved += n;
        gathered += n;
    }

    enum class Decoded { More, Whole, Bad, TooLarge, NoDisk, NoRoom };

    // Decodes the chunks received so far, dropping their raw bytes. One
    // that grows past its route's limit stops here (a length past it is the
    // handler's to refuse, before it reads a byte). When whole, what follows
    // in c.in from decodedEnd is the next request.
    Decoded decodeChunks(Connection& c) {
        std::size_t at = c.headEnd;
        auto keepRaw = [&](Decoded d) {
            c.in.erase(c.headEnd, at - c.headEnd);
            return d;
        };
        for (;;) {
            if (c.chunk == Chunk::Data) {
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(c.chunkLeft, c.in.size() - at));
                if (!keepBody(c, c.in.data() + at, take)) return Decoded::NoRoom;
                at += take;
                c.chunkLeft -= take;
                if (c.chunkLeft > 0) return keepRaw(Decoded::More);
                c.chunk = Chunk::DataEnd;
            }
            if (c.chunk == Chunk::DataEnd) {
                if (c.in.size() - at < 2) return keepRaw(Decoded::More);
                if (c.in.compare(at, 2, "\r\n") != 0) return Decoded::Bad;
                at += 2;
                c.chunk = Chunk::Size;
            }
            const std::size_t nl = c.in.find('\n', at);
            const std::size_t limit = c.chunk == Chunk::Size ? kChunkLineLimit : kTrailerLimit - c.trailerBytes;
            if (nl == std::string::npos) return c.in.size() - at > limit ? Decoded::Bad : keepRaw(Decoded::More);
            if (nl + 1 - at > limit || nl == at || c.in[nl - 1] != '\r') return Decoded::Bad;
            std::string_view line(c.in.data() + at, nl - 1 - at);
            at = nl + 1;
            if (c.chunk == Chunk::Trailer) {
                if (!line.empty()) {
                    c.trailerBytes += line.size() + 2;
                    continue;
                }
                decodedEnd = at;
                return Decoded::Whole;
            }
            std::uint64_t size = 0;
            std::size_t digits = 0;
            for (; digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])); ++digits) {
                if (digits == 15) return Decoded::Bad;
                const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(line[digits])));
                size = size * 16 + static_cast<std::uint64_t>(h <= '9' ? h - '0' : h - 'a' + 10);
            }
            if (digits == 0 || (digits < line.size() && line[digits] != ';' && line[digits] != ' ' && line[digits] != '\t'))
                return Decoded::Bad;
            if (size == 0) {
                c.chunk = Chunk::Trailer;
                continue;
            }
            if (c.bodyBytes + size > c.bodyLimit) {
                c.bodyBytes += size;  // what the handler is told it was, past the limit
                return Decoded::TooLarge;
            }
            if (c.spool && !promiseDisk(c, size)) return Decoded::NoDisk;
            c.chunkLeft = size;
            c.chunk = Chunk::Data;
        }
    }

    // The head's lines up to its blank line, without Expect (this layer
    // answered it) and, with `framing`, without the body's framing headers.
    static std::string headLines(const Connection& c, bool framing) {
        std::string head;
        head.reserve(c.headEnd + 32);
        for (std::size_t at = 0; at < c.headEnd;) {
            const std::size_t end = c.in.find('\n', at) + 1;
            std::string_view line(c.in.data() + at, end - at);
            at = end;
            if (line == "\r\n") break;
            const std::string_view name = headerName(line);
            const bool drop = !head.empty() && (equalFoldASCII(name, "Expect") ||
                                                (framing && (equalFoldASCII(name, "Content-Length") ||
                                                             equalFoldASCII(name, "Transfer-Encoding"))));
            if (!drop) head += line;
        }
        return head;
    }

    enum class Framing { AsSent, Continued, Whole };

    // Makes the request the worker reads from c.in up to `end`: the head as
    // it came, without the Expect this layer answered, or (Whole) with a
    // plain length for a body gathered here (past its limit: only said so);
    // the rest of c.in is what came after the request.
    void handOver(Connection& c, std::size_t end, Framing framing, TimePoint now) {
        if (c.spool) {
            auto err = c.spool->close();
            c.spool.reset();
            if (err) return refuse(c, noRoomReply(c), now);
        }
        switch (framing) {
            case Framing::AsSent: c.request.assign(c.in, 0, end); break;
            case Framing::Continued:
                c.request = headLines(c, false) + "\r\n";
                c.request.append(c.in, c.headEnd, end - c.headEnd);
                break;
            case Framing::Whole:
                c.request = headLines(c, true) + "Content-Length: " + std::to_string(c.bodyBytes) + "\r\n\r\n" + c.body;
                break;
        }
        c.in.erase(0, end);
        std::string().swap(c.body);
        enqueue(c);
    }

    enum class Scan { More, Complete, TooLarge };

    // Looks for the blank line that ends the head, as the HTTP library will
    // read it: lines end at "\n", the head at a line that is just "\r\n".
    Scan scanHead(Connection& c) {
        for (;;) {
            const std::size_t nl = c.in.find('\n', c.scanned);
            if (nl == std::string::npos) {
                c.scanned = c.in.size();
                return c.in.size() > limits.maxHeadBytes ? Scan::TooLarge : Scan::More;
            }
            const std::size_t start = c.scanned;
            c.scanned = nl + 1;
            if (start == 0) continue;  // the request line
            std::string_view line(c.in.data() + start, nl + 1 - start);
            if (line == "\r\n") {
                c.headEnd = c.scanned;
                return c.headEnd > limits.maxHeadBytes ? Scan::TooLarge : Scan::Complete;
            }
            if (++c.headerLines > limits.maxHeaderLines) return Scan::TooLarge;
            if (equalFoldASCII(headerName(line), "Host")) ++c.hostHeaders;
        }
    }

    void enqueue(Connection& c) {
        setDeadline(c, TimePoint::max());
        watch(c, Watch::None);
        c.phase = Phase::Busy;
        Pool* pool = &handlers;
        if (auto it = lanes.find(c.rule.lane); it != lanes.end()) {
            pool = &it->second;
            std::size_t waiting = 0, limit = pool->ownWaiting ? pool->ownWaiting : kOutsideWaiting;
            if (pool->ownWaiting)
                waiting = pool->waiting();
            else
                for (auto& [lane, p] : lanes)
                    if (!p.ownWaiting) waiting += p.waiting();
            std::lock_guard lock(pool->mu);
            if (pool->work.size() + pool->running >= pool->threads && waiting >= limit) {
                c.phase = Phase::Head;
                watch(c, Watch::Read);
                return refuse(c, pool->busyReply, SteadyClock::now());
            }
        }
        // Outside work may wait long for its thread: a client that leaves
        // meanwhile gives its place up at once (leftWhileWaiting).
        if (pool != &handlers) watch(c, Watch::Read);
        {
            std::lock_guard lock(pool->mu);
            pool->work.push_back(&c);
        }
        pool->ready.notify_one();
    }

    void leftWhileWaiting(Connection& c) {
        // Watched for this one wake: bytes of a next request wait for the reply.
        watch(c, Watch::None);
        if (!platform::peerHasClosed(c.socket)) return;
        auto it = lanes.find(c.rule.lane);
        if (it == lanes.end()) return;
        {
            std::lock_guard lock(it->second.mu);
            auto& work = it->second.work;
            auto at = std::find(work.begin(), work.end(), &c);
            // A worker has it: the handler sees the close itself.
            if (at == work.end()) return;
            work.erase(at);
        }
        destroy(c);
    }

    // Connections the workers are done with.
    void takeBack(TimePoint now) {
        std::vector<Connection*> done;
        {
            std::lock_guard lock(backMu);
            done.swap(back);
        }
        for (Connection* c : done) {
            watch(*c, Watch::None);
            gathered -= c->reserved;
            c->reserved = 0;
            c->phase = c->outcome;
            if (c->phase == Phase::Closed) destroy(*c);
            else if (c->phase == Phase::Held) setDeadline(*c, c->heldUntil);
            else startWriting(*c, now);
        }
    }

    void startWriting(Connection& c, TimePoint now) {
        c.phase = Phase::Write;
        setDeadline(c, now + limits.writeGap);
        send(c, now);
    }

    // Sends what the client takes now of the reply; waits for it to take
    // more with no thread held, and gives up after writeGap without progress.
    void send(Connection& c, TimePoint now) {
        std::size_t sent = 0;
        while (sent < kSendPerWake) {
            if (c.outAt == c.out.size()) {
                if (!c.provider || c.providerAt >= c.providerEnd) return finishReply(c, now);
                c.out.clear();
                c.outAt = 0;
                httplib::DataSink sink;
                sink.write = [&](const char* d, std::size_t n) {
                    c.out.append(d, n);
                    return true;
                };
                sink.is_writable = [] { return true; };
                const std::size_t ask =
                    static_cast<std::size_t>(std::min<std::uint64_t>(kProvideChunk, c.providerEnd - c.providerAt));
                if (!c.provider(static_cast<std::size_t>(c.providerAt), ask, sink) || c.out.empty()) return destroy(c);
                c.providerAt += c.out.size();
            }
            long n = platform::sendSome(c.socket, c.out.data() + c.outAt, c.out.size() - c.outAt);
            if (n == platform::kWouldBlock) break;
            if (n <= 0) return destroy(c);
            c.outAt += static_cast<std::size_t>(n);
            sent += static_cast<std::size_t>(n);
        }
        if (sent > 0) setDeadline(c, now + limits.writeGap);
        watch(c, Watch::Write);
    }

    void finishReply(Connection& c, TimePoint now) {
        c.dropReply();
        const Phase next = c.after;
        if (next == Phase::Drain) return drain(c, now);
        if (next != Phase::Head) return destroy(c);
        c.phase = Phase::Head;
        c.since = now;
        watch(c, Watch::Read);
        if (c.in.empty()) {
            // An idle connection keeps no buffer.
            std::string().swap(c.in);
            setDeadline(c, now + limits.idle);
        } else {
            // The client sent its next request already.
            setDeadline(c, now + limits.head);
            advance(c, now);
        }
    }

    void expire(TimePoint now) {
        while (!deadlines.empty() && deadlines.begin()->first <= now) {
            Connection& c = *conns.at(deadlines.begin()->second);
            if (c.phase == Phase::Held) startWriting(c, now);
            else destroy(c);
        }
    }

    // ---- the workers ----

    void workerLoop(Pool& pool) {
        for (;;) {
            Connection* c = nullptr;
            {
                std::unique_lock lock(pool.mu);
                pool.ready.wait(lock, [&] { return stopping || !pool.work.empty(); });
                if (pool.work.empty()) return;
                c = pool.work.front();
                pool.work.pop_front();
                ++pool.running;
            }
            // Outside work whose client left while it waited is not begun.
            if (&pool != &handlers && platform::peerHasClosed(c->socket))
                c->outcome = Phase::Closed;
            else
                serveRequest(*c);
            {
                std::lock_guard lock(pool.mu);
                --pool.running;
            }
            {
                std::lock_guard lock(backMu);
                back.push_back(c);
            }
            poller.wake();
        }
    }

    void serveRequest(Connection& c) {
        Exchange ex;
        ex.socket = c.socket;
        BodyFile bodyFile{c.spoolPath, c.bodyBytes};
        if (!c.spoolPath.empty()) ex.bodyFile = &bodyFile;
        ConnectionStream stream(c, ex);
        ++c.requests;
        const bool closeConnection = c.requests >= kRequestsPerConnection || stopping;
        ex.closing = closeConnection;
        bool connectionClosed = false;
        currentExchange = &ex;
        const bool ok = engine.exchange(stream, closeConnection, connectionClosed);
        currentExchange = nullptr;
        // A reply the library gave without a handler is for a request it
        // could not take; nothing after it on the connection can be trusted.
        const bool keep = ok && ex.handlerRan && stream.readAll() && !connectionClosed && !closeConnection &&
                          !ex.mustClose && !stopping;
        stream.closeBody();
        c.dropSpool();
        c.startNextRequest();
        c.out = stream.takeOutput();
        if (ex.providerEnd > ex.providerAt) {
            c.provider = std::move(ex.provider);
            c.providerAt = ex.providerAt;
            c.providerEnd = ex.providerEnd;
        }
        c.after = keep ? Phase::Head : ok ? Phase::Drain : Phase::Closed;
        if (!ok && c.out.empty()) {
            c.outcome = Phase::Closed;
            return;
        }
        if (ex.holdUntil) {
            c.heldUntil = *ex.holdUntil;
            c.outcome = Phase::Held;
            return;
        }
        c.outcome = Phase::Write;
    }

    platform::Listener listener;
    ConnectionLimits limits;
    Handler handler;
    std::function<Body(const std::string&)> bodyOf;
    Admit admit;
    const httplib::Headers replyHeaders;
    const std::string tooLarge;
    const std::string badRequest;
    const std::string payloadTooLarge;
    const std::string serviceUnavailable;
    const httplib::Headers defaults;

    // An upload body the disk would not take, said in words with the
    // figures; the bare reply when there is no folder to name.
    std::string noRoomReply(const Connection& c) const {
        if (limits.uploadFolder.empty()) return serviceUnavailable;
        const bool known = !c.chunked;
        std::error_code ec;
        const std::uint64_t written = c.spoolPath.empty() ? 0 : std::filesystem::file_size(platform::fsPath(c.spoolPath), ec);
        return diskReply(DiskNeed{known ? c.bodyBytes + c.lengthLeft : c.bodyBytes, !known, 0, ec ? 0 : written});
    }
    // An upload body the disk budget refused before a byte of it was kept:
    // the same sentence, naming the room kept for the stores.
    std::string noDiskReply(const Connection& c) const {
        if (limits.uploadFolder.empty()) return serviceUnavailable;
        const bool known = !c.chunked;
        // Free as the budget counts it: less what uploads under way were promised.
        const std::uint64_t free = freeDisk();
        return diskReply(DiskNeed{known ? c.bodyBytes + c.lengthLeft : c.bodyBytes, !known, limits.keepFree, 0,
                                  free - std::min(free, promisedDisk)});
    }
    std::string diskReply(const DiskNeed& need) const {
        auto text = json::encode(diskFullMessage(limits.uploadFolder, "this upload", need));
        if (!text || text->size() < 2) return serviceUnavailable;
        return errorReply(503, "Service Unavailable", std::string_view(*text).substr(1, text->size() - 2), defaults);
    }
    Engine engine;
    platform::Poller poller;
    std::atomic<bool> stopping{false};

    // Owned by the connection thread.
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> conns;
    std::set<std::pair<TimePoint, std::uint64_t>> deadlines;
    std::uint64_t nextID = kListenerKey + 1;
    std::size_t gathered = 0;
    std::uint64_t promisedDisk = 0;
    std::optional<TimePoint> acceptResumes;

    std::size_t decodedEnd = 0;
    std::vector<char> readBuffer;

    Pool handlers;
    std::map<Lane, Pool> lanes;
    std::mutex backMu;
    std::vector<Connection*> back;
};

bool ConnectionServer::Impl::run() {
    if (!poller.ok()) return false;
    poller.add(listener.socket, kListenerKey);
    std::vector<std::thread> workers;
    for (Pool* p : pools())
        for (std::size_t i = 0; i < p->threads; ++i) workers.emplace_back([this, p] { workerLoop(*p); });

    std::vector<std::uint64_t> ready;
    while (!stopping) {
        TimePoint now = SteadyClock::now();
        Ms timeout{1000};
        if (!deadlines.empty())
            timeout = std::clamp(std::chrono::ceil<Ms>(deadlines.begin()->first - now), Ms(0), timeout);
        if (acceptResumes) timeout = std::min(timeout, kAcceptPause);
        poller.wait(timeout, ready);
        now = SteadyClock::now();
        for (std::uint64_t key : ready) {
            if (key == kListenerKey) {
                acceptAll(now);
            } else if (auto it = conns.find(key); it != conns.end()) {
                onReady(*it->second, now);
            }
        }
        takeBack(now);
        expire(now);
        if (acceptResumes && now >= *acceptResumes) {
            acceptResumes.reset();
            poller.add(listener.socket, kListenerKey);
        }
    }

    // Let the workers finish, then close everything.
    poller.remove(listener.socket);
    platform::closeSocket(std::exchange(listener.socket, platform::kNoSocket));
    for (Pool* p : pools()) {
        std::lock_guard lock(p->mu);
        p->ready.notify_all();
    }
    for (auto& t : workers) t.join();
    {
        std::lock_guard lock(backMu);
        back.clear();
    }
    while (!conns.empty()) {
        Connection& c = *conns.begin()->second;
        c.phase = Phase::Closed;
        destroy(c);
    }
    return true;
}

ConnectionServer::ConnectionServer(platform::Listener listener, ConnectionLimits limits, httplib::Headers headers,
                                   Handler handler, std::function<Body(const std::string& path)> bodyOf, Admit admit)
    : impl_(std::make_unique<Impl>(listener, limits, std::move(headers), std::move(handler), std::move(bodyOf),
                                   std::move(admit))) {}

ConnectionServer::~ConnectionServer() = default;

bool ConnectionServer::run() { return impl_->run(); }

void ConnectionServer::stop() { impl_->stop(); }

}  // namespace qmk::http
