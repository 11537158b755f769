#include "core/connections.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text.h"

namespace qmk::http {

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using Ms = std::chrono::milliseconds;

constexpr std::uint64_t kListenerKey = 0;
// cpp-httplib closes a connection after this many requests and says so in
// its Keep-Alive header; the replies keep saying it.
constexpr std::size_t kRequestsPerConnection = 1000;
// Bytes of JSON bodies being gathered or waiting for their handlers, all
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
constexpr std::size_t kWriteChunk = 64u << 10;
constexpr Ms kAcceptPause{100};

enum class Chunk { Size, Data, DataEnd, Trailer };

enum class Phase {
    Head,   // waiting for a request head (idle when nothing has come yet)
    Body,   // gathering a JSON body, of either framing
    Busy,   // with a worker
    Held,   // a reply waiting for its time
    Drain,  // replied and closing
    Closed,
};

struct Connection {
    std::uint64_t id = 0;
    platform::Socket socket = platform::kNoSocket;
    platform::Endpoint local, peer;
    Phase phase = Phase::Head;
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

    // A gathered body whose head the handler must see otherwise: a chunked
    // one, decoded into `body`, or one the client sent after a 100 Continue
    // from this layer. Its head is rewritten to a plain length once whole.
    bool chunked = false;
    bool continued = false;
    std::string body;
    Chunk chunk = Chunk::Size;
    std::uint64_t chunkLeft = 0;
    std::size_t trailerBytes = 0;

    // Where a worker leaves the connection; the connection thread, which
    // alone changes `phase`, takes it from here.
    Phase outcome = Phase::Closed;

    // A held reply, and whether the connection stays open after it.
    std::string held;
    TimePoint heldUntil;
    bool keepAfterHeld = false;

    bool idle() const { return phase == Phase::Head && in.empty(); }
    void startNextRequest() {
        scanned = headerLines = hostHeaders = headEnd = bodyEnd = trailerBytes = 0;
        chunked = continued = false;
        std::string().swap(body);
        chunk = Chunk::Size;
        chunkLeft = 0;
    }
};

// What a worker knows of the exchange it runs, for the hooks the HTTP
// library and the handlers call back into.
struct Exchange {
    bool closing = false;  // the library says "Connection: close" itself
    bool handlerRan = false;
    bool mustClose = false;
    std::optional<TimePoint> holdUntil;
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

// One connection as the HTTP library sees it during an exchange: the head
// (and a gathered body) come from memory, anything more from the socket with
// the body deadline between pieces. Output is collected and sent in large
// pieces, or held back whole when the handler asked for that.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(Connection& c, const ConnectionLimits& limits, const Exchange& ex)
        : c_(c), limits_(limits), ex_(ex) {}

    bool is_readable() const override {
        return pos_ < c_.in.size() || platform::waitReadable(c_.socket, limits_.handlerBodyGap);
    }
    bool is_writable() const override { return !failed_; }

    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == c_.in.size() && !fill()) return -1;
        const std::size_t n = std::min(size, c_.in.size() - pos_);
        std::memcpy(ptr, c_.in.data() + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (failed_) return -1;
        if (ex_.holdUntil || out_.size() + size < kWriteChunk) {
            out_.append(ptr, size);
            return static_cast<ssize_t>(size);
        }
        if (!flush() || !sendAll(ptr, size)) return -1;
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

    bool flush() {
        if (out_.empty() || failed_) return !failed_;
        bool ok = sendAll(out_.data(), out_.size());
        out_.clear();
        return ok;
    }
    std::string takeOutput() { return std::move(out_); }
    std::size_t consumed() const { return pos_; }
    bool failed() const { return failed_; }

private:
    bool sendAll(const char* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            long n = platform::sendSome(c_.socket, data + done, size - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n == platform::kWouldBlock && platform::waitWritable(c_.socket, limits_.writeGap)) continue;
            failed_ = true;
            return false;
        }
        return true;
    }

    bool fill() {
        // Whatever the reply has so far (a 100 Continue) must reach the
        // client before the body it asks for can come.
        if (!ex_.holdUntil && !flush()) return false;
        if (pos_ == c_.in.size()) {
            c_.in.clear();
            pos_ = 0;
        }
        for (;;) {
            if (!platform::waitReadable(c_.socket, limits_.handlerBodyGap)) return false;
            const std::size_t old = c_.in.size();
            c_.in.resize(old + kReadChunk);
            long n = platform::receiveSome(c_.socket, c_.in.data() + old, kReadChunk);
            c_.in.resize(old + static_cast<std::size_t>(std::max(n, 0L)));
            if (n > 0) return true;
            if (n != platform::kWouldBlock) return false;
        }
    }

    Connection& c_;
    const ConnectionLimits& limits_;
    const Exchange& ex_;
    std::size_t pos_ = 0;
    std::string out_;
    bool failed_ = false;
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

bool takesContent(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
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

}  // namespace

struct ConnectionServer::Impl {
    Impl(platform::Listener listener, ConnectionLimits limits, httplib::Headers headers, Handler handler,
         std::function<Body(const std::string&)> bodyOf)
        : listener(listener), limits(limits), handler(std::move(handler)), bodyOf(std::move(bodyOf)),
          tooLarge(bareReply(431, "Request Header Fields Too Large", headers)),
          badRequest(bareReply(400, "Bad Request", headers)),
          payloadTooLarge(bareReply(413, "Payload Too Large", headers)),
          serviceUnavailable(bareReply(503, "Service Unavailable", headers)) {
        // Room for the store files, uploads and child processes besides the connections.
        if (std::size_t open = platform::raiseDescriptorLimit(); open)
            this->limits.maxConnections = std::min(limits.maxConnections, open > 512 ? open - 256 : open / 2);
        workerCount = limits.workers ? limits.workers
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
            Request req(raw, reader);
            this->handler(req, res);
            // Unread body bytes would be taken for the next request.
            if (!req.bodyDone() && currentExchange) {
                currentExchange->mustClose = true;
                if (!currentExchange->closing && raw.get_header_value("Connection") != "close")
                    res.set_header("Connection", "close");
            }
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

    bool run();
    void stop() {
        stopping = true;
        poller.wake();
        std::lock_guard lock(workMu);
        workReady.notify_all();
    }

    // ---- the connection thread ----

    void setDeadline(Connection& c, TimePoint at) {
        if (c.deadline != TimePoint::max()) deadlines.erase({c.deadline, c.id});
        c.deadline = at;
        if (at != TimePoint::max()) deadlines.insert({at, c.id});
    }

    void destroy(Connection& c) {
        setDeadline(c, TimePoint::max());
        if (c.phase != Phase::Busy && c.phase != Phase::Held) poller.remove(c.socket);
        platform::closeSocket(c.socket);
        gathered -= c.reserved;
        conns.erase(c.id);
    }

    // Closes after a reply: see kDrainTime.
    void drain(Connection& c, TimePoint now) {
        platform::shutdownSending(c.socket);
        c.in.clear();
        c.in.shrink_to_fit();
        std::string().swap(c.body);
        gathered -= c.reserved;
        c.reserved = 0;
        c.phase = Phase::Drain;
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
            poller.add(s, ref.id);
            setDeadline(ref, now + limits.head);
        }
    }

    // Makes room for a new connection: one that is closing anyway, else the
    // one idle the longest, else the one that has been sending its request
    // the longest. Connections with a worker are never closed.
    bool closeOneForRoom() {
        Connection* pick = nullptr;
        int pickRank = 3;
        for (auto& [id, c] : conns) {
            int rank = c->phase == Phase::Drain ? 0 : c->idle() ? 1 : (c->phase == Phase::Head || c->phase == Phase::Body) ? 2 : 3;
            if (rank < pickRank || (rank == pickRank && pick && c->since < pick->since)) {
                pick = c.get();
                pickRank = rank;
            }
        }
        if (!pick || pickRank == 3) return false;
        destroy(*pick);
        return true;
    }

    void onReadable(Connection& c, TimePoint now) {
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
        const bool wasIdle = c.in.empty();
        std::size_t want = kReadChunk;
        if (c.phase == Phase::Body && !c.chunked)
            want = std::max<std::size_t>(1, std::min(kReadChunk, c.bodyEnd - c.in.size()));
        const std::size_t old = c.in.size();
        c.in.resize(old + want);
        long n = platform::receiveSome(c.socket, c.in.data() + old, want);
        c.in.resize(old + static_cast<std::size_t>(std::max(n, 0L)));
        if (n == platform::kWouldBlock) return;
        if (n <= 0) return destroy(c);
        if (c.phase == Phase::Body) {
            take(c, static_cast<std::size_t>(n));
            if (gathered > kGatherBudget) return refuse(c, serviceUnavailable, now);
            setDeadline(c, now + limits.bodyGap);
        } else if (wasIdle && c.requests > 0) {
            // The head deadline of a kept-alive connection runs from the
            // first byte of its next request.
            c.since = now;
            setDeadline(c, now + limits.head);
        }
        advance(c, now);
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
            if (takesContent(facts.method) && bodyOf(facts.path) == Body::JSON && !startGathering(c, facts, now))
                return destroy(c);
        }
        if (c.phase == Phase::Body) {
            if (c.chunked) {
                switch (decodeChunks(c)) {
                    case Decoded::More: return;
                    case Decoded::Bad: return refuse(c, badRequest, now);
                    case Decoded::TooLarge: return refuse(c, payloadTooLarge, now);
                    case Decoded::Whole: break;
                }
            } else {
                if (c.in.size() < c.bodyEnd) return;
                if (c.continued) replaceHead(c, headLines(c, false) + "\r\n", c.headEnd);
            }
        }
        poller.remove(c.socket);
        enqueue(c);
    }

    void refuse(Connection& c, const std::string& reply, TimePoint now) {
        platform::sendSome(c.socket, reply.data(), reply.size());
        drain(c, now);
    }

    // A JSON body of either framing is gathered here, so that no worker
    // waits on its sender; one that says it is too long is left to the
    // handler, which refuses it unread (or, on a route with a larger limit,
    // reads it). False when the client could not be told to go on.
    bool startGathering(Connection& c, const HeadFacts& facts, TimePoint now) {
        const bool byLength = !facts.chunked && facts.length && *facts.length > 0 && *facts.length <= kJSONBodyLimit;
        if (!facts.chunked && !byLength) return true;
        if (facts.expectsContinue) {
            if (platform::sendSome(c.socket, kContinue.data(), kContinue.size()) != static_cast<long>(kContinue.size()))
                return false;
            c.continued = true;
        }
        c.phase = Phase::Body;
        c.chunked = facts.chunked;
        c.bodyEnd = c.headEnd + (byLength ? static_cast<std::size_t>(*facts.length) : 0);
        take(c, c.in.size() - c.headEnd);
        setDeadline(c, now + limits.bodyGap);
        return true;
    }

    // Counts body bytes received against the gather budget.
    void take(Connection& c, std::size_t n) {
        c.reserved += n;
        gathered += n;
    }

    enum class Decoded { More, Whole, Bad, TooLarge };

    // Decodes the chunks received so far into c.body, dropping their raw
    // bytes. One that grows past the JSON limit is refused here (a length
    // past it is the handler's to refuse, before it reads a byte).
    Decoded decodeChunks(Connection& c) {
        std::size_t at = c.headEnd;
        auto keepRaw = [&](Decoded d) {
            c.in.erase(c.headEnd, at - c.headEnd);
            return d;
        };
        for (;;) {
            if (c.chunk == Chunk::Data) {
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(c.chunkLeft, c.in.size() - at));
                c.body.append(c.in, at, take);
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
                // The body is whole; what follows is the next request.
                const std::string body = std::exchange(c.body, std::string());
                replaceHead(c, headLines(c, true) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, at);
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
            if (c.body.size() + size > kJSONBodyLimit) return Decoded::TooLarge;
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

    // What the handler reads: `start` (a head, and a body made whole here),
    // then c.in from `rest`. The head is then scanned afresh by the library.
    static void replaceHead(Connection& c, std::string start, std::size_t rest) {
        start.append(c.in, std::min(rest, c.in.size()));
        c.in = std::move(start);
        c.chunked = c.continued = false;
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
        if (c.phase != Phase::Held) c.phase = Phase::Busy;
        {
            std::lock_guard lock(workMu);
            work.push_back(&c);
        }
        workReady.notify_one();
    }

    // Connections the workers are done with.
    void takeBack(TimePoint now) {
        std::vector<Connection*> done;
        {
            std::lock_guard lock(backMu);
            done.swap(back);
        }
        for (Connection* c : done) {
            gathered -= c->reserved;
            c->reserved = 0;
            c->phase = c->outcome;
            switch (c->phase) {
                case Phase::Closed: destroy(*c); break;
                case Phase::Drain:
                    poller.add(c->socket, c->id);
                    drain(*c, now);
                    break;
                case Phase::Held: setDeadline(*c, c->heldUntil); break;
                default:
                    c->phase = Phase::Head;
                    c->since = now;
                    poller.add(c->socket, c->id);
                    if (c->in.empty()) {
                        // An idle connection keeps no buffer.
                        std::string().swap(c->in);
                        setDeadline(*c, now + limits.idle);
                    } else {
                        // The client sent its next request already.
                        setDeadline(*c, now + limits.head);
                        advance(*c, now);
                    }
            }
        }
    }

    void expire(TimePoint now) {
        while (!deadlines.empty() && deadlines.begin()->first <= now) {
            Connection& c = *conns.at(deadlines.begin()->second);
            if (c.phase == Phase::Held) enqueue(c);
            else destroy(c);
        }
    }

    // ---- the workers ----

    void workerLoop() {
        for (;;) {
            Connection* c = nullptr;
            {
                std::unique_lock lock(workMu);
                workReady.wait(lock, [&] { return stopping || !work.empty(); });
                if (work.empty()) return;
                c = work.front();
                work.pop_front();
            }
            if (c->phase == Phase::Held) sendHeld(*c);
            else serveRequest(*c);
            {
                std::lock_guard lock(backMu);
                back.push_back(c);
            }
            poller.wake();
        }
    }

    void serveRequest(Connection& c) {
        Exchange ex;
        ConnectionStream stream(c, limits, ex);
        ++c.requests;
        const bool closeConnection = c.requests >= kRequestsPerConnection || stopping;
        ex.closing = closeConnection;
        bool connectionClosed = false;
        currentExchange = &ex;
        bool ok = engine.exchange(stream, closeConnection, connectionClosed);
        currentExchange = nullptr;
        ok = ok && !stream.failed();
        // A reply the library gave without a handler is for a request it
        // could not take; nothing after it on the connection can be trusted.
        const bool keep = ok && ex.handlerRan && !connectionClosed && !closeConnection && !ex.mustClose && !stopping;
        c.in.erase(0, stream.consumed());
        c.startNextRequest();
        if (ok && ex.holdUntil) {
            c.held = stream.takeOutput();
            c.heldUntil = *ex.holdUntil;
            c.keepAfterHeld = keep;
            c.outcome = Phase::Held;
            return;
        }
        ok = stream.flush() && ok;
        c.outcome = keep ? Phase::Head : ok ? Phase::Drain : Phase::Closed;
    }

    void sendHeld(Connection& c) {
        Exchange ex;
        ConnectionStream stream(c, limits, ex);
        bool ok = stream.write(c.held.data(), c.held.size()) >= 0 && stream.flush();
        std::string().swap(c.held);
        c.outcome = !ok ? Phase::Closed : c.keepAfterHeld ? Phase::Head : Phase::Drain;
    }

    platform::Listener listener;
    ConnectionLimits limits;
    Handler handler;
    std::function<Body(const std::string&)> bodyOf;
    const std::string tooLarge;
    const std::string badRequest;
    const std::string payloadTooLarge;
    const std::string serviceUnavailable;
    std::size_t workerCount = 4;
    Engine engine;
    platform::Poller poller;
    std::atomic<bool> stopping{false};

    // Owned by the connection thread.
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> conns;
    std::set<std::pair<TimePoint, std::uint64_t>> deadlines;
    std::uint64_t nextID = kListenerKey + 1;
    std::size_t gathered = 0;
    std::optional<TimePoint> acceptResumes;

    std::mutex workMu;
    std::condition_variable workReady;
    std::deque<Connection*> work;
    std::mutex backMu;
    std::vector<Connection*> back;
};

bool ConnectionServer::Impl::run() {
    if (!poller.ok()) return false;
    poller.add(listener.socket, kListenerKey);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < workerCount; ++i) workers.emplace_back([this] { workerLoop(); });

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
                onReadable(*it->second, now);
            }
        }
        takeBack(now);
        expire(now);
        if (acceptResumes && now >= *acceptResumes) {
            acceptResumes.reset();
            poller.add(listener.socket, kListenerKey);
        }
    }

    // Wake the workers that wait on a client, let them finish, then close everything.
    poller.remove(listener.socket);
    platform::closeSocket(std::exchange(listener.socket, platform::kNoSocket));
    for (auto& [id, c] : conns)
        if (c->phase == Phase::Busy) platform::shutdownSocket(c->socket);
    {
        std::lock_guard lock(workMu);
        workReady.notify_all();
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
                                   Handler handler, std::function<Body(const std::string& path)> bodyOf)
    : impl_(std::make_unique<Impl>(listener, limits, std::move(headers), std::move(handler), std::move(bodyOf))) {}

ConnectionServer::~ConnectionServer() = default;

bool ConnectionServer::run() { return impl_->run(); }

void ConnectionServer::stop() { impl_->stop(); }

}  // namespace qmk::http
