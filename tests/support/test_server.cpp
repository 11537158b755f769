/*
 * Runs the real server on a thread of the test process and talks HTTP to it in two ways. Ordinary
 * requests go through an httplib client; bodies the server may refuse early go over a raw loopback
 * socket, written by the calling thread while a second one reads. The constructor settles the data
 * folder and environment before Server::start, then polls until the listener answers; the
 * destructor stops the server, joins its thread and then frees it. The functions at the end
 * prepare users, sessions and store files for tests that begin with data in place.
 */
#include "tests/support/test_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/server.h"
#include "platform/net.h"
#include "records/store.h"

namespace qmk::testing {

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
    // The characters are taken as unsigned char because std::tolower is undefined for negative
    // values other than EOF. Names that differ only in case are neither less than the other, so
    // the multimap treats them as one key.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

// A body that does not parse gives a default-made value and no error, so a test that must tell the
// two apart looks at the status or the body.
json::Value Reply::json() const {
    auto v = json::parse(body);
    return v ? *v : json::Value();
}

// The length of the first whole reply in `s` (head and Content-Length
// body), or 0.
namespace {

std::size_t wholeReply(const std::string& s) {
    const std::size_t end = s.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    std::size_t length = 0;
    // The test against `end` keeps the same words inside a body from being taken for the header;
    // 16 is the length of "Content-Length: ". A head without it counts as having an empty body.
    if (auto at = s.find("Content-Length: "); at != std::string::npos && at < end)
        length = std::stoul(s.substr(at + 16));
    // The 4 is the blank line that ends the head: with `end` at 40 and a length of 5, the reply is
    // whole from 49 bytes on, and bytes past that are not counted.
    return s.size() >= end + 4 + length ? end + 4 + length : 0;
}

}  // namespace

Reply sendReadingReply(int port, const std::string& head, const std::function<std::string_view()>& next) {
    platform::Socket fd = platform::connectLoopback(port);
    if (fd == platform::kNoSocket) return Reply{0, "cannot connect", {}};
    // The one value both threads use at the same time, hence atomic. `got` belongs to the reader
    // until the join.
    std::atomic<bool> replied{false};
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        // The two-minute limit is given afresh for each wait, so a slow reply may take longer in
        // all as long as bytes keep coming.
        while (platform::waitReadable(fd, std::chrono::minutes(2))) {
            long n = platform::receiveSome(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
            if (wholeReply(got)) break;
        }
        // Reached on every way out of the loop, a closed connection included, so the sender stops
        // even when no whole reply came.
        replied = true;
        // A send still blocked on a server that stopped reading returns.
        platform::shutdownSocket(fd);
    });
    // One send may take only part of the bytes, so the rest is offered again. False means a failed
    // send or a finished reply, and either way no further piece is asked for.
    auto sendAll = [&](std::string_view bytes) {
        while (!bytes.empty() && !replied) {
            long n = platform::sendSome(fd, bytes.data(), bytes.size());
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return !replied;
    };
    // A piece is sent before `next` is called again, so its view need stay valid only until then
    // and a caller may reuse one buffer.
    if (sendAll(head))
        for (std::string_view piece = next(); !piece.empty() && sendAll(piece); piece = next()) {
        }
    // The join must come before the socket is closed and `got` is read here, as the reader uses
    // both.
    reader.join();
    platform::closeSocket(fd);
    Reply r;
    const std::size_t end = wholeReply(got);
    if (end == 0) return r;
    const std::size_t headEnd = got.find("\r\n\r\n");
    // The status is the number after the first space: "HTTP/1.1 413 ..." gives 413, as atoi stops
    // at the next space.
    r.status = std::atoi(got.c_str() + got.find(' ') + 1);
    // Starts behind the status line. The last header's line end is the one at `headEnd`, so after
    // it `at` is headEnd + 2 and the loop ends.
    for (std::size_t at = got.find("\r\n") + 2; at < headEnd;) {
        const std::size_t eol = got.find("\r\n", at);
        const std::string line = got.substr(at, eol - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            r.headers.emplace(line.substr(0, colon), line.substr(line.find_first_not_of(' ', colon + 1)));
        at = eol + 2;
    }
    r.body = got.substr(headEnd + 4, end - headEnd - 4);
    return r;
}


// `ownDir` stays null when the caller names a data folder, which is then left in place for a later
// server. Members are destroyed in reverse order, so the environment is put back before the
// temporary folder is removed.
struct TestServer::Impl {
    std::unique_ptr<TempDir> ownDir;
    std::string dataDir;
    std::unique_ptr<ScopedEnv> env;
    std::unique_ptr<Server> server;
    std::thread thread;
    std::string startError;
};

TestServer::TestServer(std::vector<std::string> args, std::map<std::string, std::string> env, std::string dataDir,
                       const http::ConnectionLimits& limits)
    : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    if (dataDir.empty()) s.ownDir = std::make_unique<TempDir>();
    s.dataDir = dataDir.empty() ? s.ownDir->path() : dataDir;
    // The data folder and QMK_NO_OPEN override what the caller passed, while a QMK_LISTEN of the
    // caller's is kept. Port 0 lets the system pick a free port, so servers running side by side
    // do not collide.
    env["QMK_DATA_DIR"] = s.dataDir;
    env.try_emplace("QMK_LISTEN", "127.0.0.1:0");
    env["QMK_NO_OPEN"] = "1";
    s.env = std::make_unique<ScopedEnv>(env);
    auto started = Server::start(args, limits);
    if (!started) {
        s.startError = started.error().message;
        return;
    }
    s.server = std::move(started->server);
    // A start can succeed without giving a server; then ok() is false and startError() is empty.
    if (!s.server) return;
    // `s` refers to the Impl on the heap, which outlives the thread because the destructor joins
    // it first.
    s.thread = std::thread([&s] { (void)s.server->serve(false); });
    // Wait until the listener answers; a busy machine may take a while.
    for (int i = 0; i < 6000; ++i) {
        // A reply of whatever status ends the wait, since the result is false only when the
        // request itself failed. The pauses add up to 60 seconds (6000 times 10 ms); after that
        // the constructor returns all the same.
        if (client().Get("/assets/")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TestServer::~TestServer() {
    // After a failed start there is neither a server nor a thread to join, hence both checks.
    if (impl_->server) impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->server.reset();
}

bool TestServer::ok() const { return impl_->server != nullptr; }
const std::string& TestServer::startError() const { return impl_->startError; }
// This and the accessors down to enterprise() go through the server pointer unchecked, so they may
// be called only while ok() is true.
Server& TestServer::server() { return *impl_->server; }
App& TestServer::app() { return impl_->server->app(); }
Stores& TestServer::stores() { return impl_->server->stores(); }
AuditManager& TestServer::audit() { return *stores().audit; }
VaultManager& TestServer::vault() { return *stores().vault; }
EnterpriseManager& TestServer::enterprise() { return *stores().enterprise; }
const std::string& TestServer::dataDir() const { return impl_->dataDir; }

// Parsed from the file on disk, so a change the server holds only in memory does not show here.
json::Value TestServer::store() const {
    auto v = json::parse(storeBytes());
    return v ? *v : json::Value();
}

httplib::Client TestServer::client() const {
    // Without a server the port is 0, so a request fails and comes back as status 0.
    httplib::Client c("127.0.0.1", impl_->server ? impl_->server->port() : 0);
    // A ceiling, not a wait: a sanitized server on a loaded two-core
    // machine can take tens of seconds over an archive bomb.
    c.set_read_timeout(300, 0);
    c.set_write_timeout(300, 0);
    return c;
}

Reply TestServer::request(const std::string& method, const std::string& path, const std::string& body,
                          const std::string& token, const std::string& contentType, Headers extraHeaders) const {
    httplib::Headers extra(extraHeaders.begin(), extraHeaders.end());
    auto c = client();
    // An empty token sends no Authorization header, which is how a test asks as someone not signed
    // in.
    if (!token.empty()) extra.emplace("Authorization", "Bearer " + token);
    if (method == "GET") {
        // Received into a buffer sized from Content-Length: large state
        // replies should measure the server, not the string's regrowth.
        Reply reply;
        std::string received;
        auto r = c.Get(
            path, extra,
            [&](const httplib::Response& head) {
                reply.status = head.status;
                reply.headers = Headers(head.headers.begin(), head.headers.end());
                if (auto len = head.get_header_value("Content-Length"); !len.empty())
                    received.reserve(std::stoull(len));
                // Returning false from either callback would cancel the transfer.
                return true;
            },
            [&](const char* data, std::size_t n) {
                received.append(data, n);
                return true;
            });
        if (!r) return Reply{0, "", {}};
        reply.body = std::move(received);
        return reply;
    }
    // A method name that matches none of these goes out as PATCH.
    httplib::Result r = method == "GET"      ? c.Get(path, extra)
                        : method == "POST"   ? c.Post(path, extra, body, contentType)
                        : method == "PUT"    ? c.Put(path, extra, body, contentType)
                        : method == "DELETE" ? c.Delete(path, extra, body, contentType)
                                             : c.Patch(path, extra, body, contentType);
    if (!r) return Reply{0, "", {}};
    return Reply{r->status, r->body, {r->headers.begin(), r->headers.end()}};
}

Reply TestServer::postForm(const std::string& path, const Form& form, const std::string& token) const {
    httplib::MultipartFormDataItems items;
    for (const auto& p : form) items.push_back({p.name, p.content, p.filename, p.content_type});
    // Unlike request(), this sends the Authorization header even when the token is empty.
    auto r = client().Post(path, {{"Authorization", "Bearer " + token}}, items);
    if (!r) return Reply{0, "", {}};
    return Reply{r->status, r->body, {r->headers.begin(), r->headers.end()}};
}

Reply TestServer::postLongFile(const std::string& path, const std::string& token,
                               const std::vector<std::pair<std::string, std::string>>& fields,
                               const std::string& fileName, const std::string& start, std::size_t fileBytes,
                               bool chunked) const {
    std::string form;
    for (const auto& [name, value] : fields)
        form += "--b0undary\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    form += "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
            "\"\r\nContent-Type: text/csv\r\n\r\n" + start;
    const std::string tail = "\r\n--b0undary--\r\n";
    std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(impl_->server->port()) +
                       "\r\nAuthorization: Bearer " + token +
                       "\r\nContent-Type: multipart/form-data; boundary=b0undary\r\n";
    // `form` already ends with `start`, so only the remaining fileBytes - start.size() bytes are
    // added to it and the tail.
    head += chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                    : "Content-Length: " + std::to_string(form.size() + fileBytes - start.size() + tail.size()) +
                          "\r\n\r\n";
    const std::string chunk(1u << 20, '\n');
    // `fileBytes` must be at least start.size(), as the subtraction is unsigned and would wrap. A
    // start of 10 bytes in a file of 100 leaves 90 line ends to send.
    std::size_t blanks = fileBytes - start.size();
    // 0 sends the form, 1 the line ends and then the tail, 2 the closing chunk if chunked, and 3
    // nothing more. Without chunks the empty view comes at 2.
    int step = 0;
    std::string piece;
    return sendReadingReply(head, [&]() -> std::string_view {
        std::string_view bytes;
        if (step == 0) {
            bytes = form;
            step = 1;
        } else if (blanks > 0) {
            bytes = std::string_view(chunk).substr(0, std::min(chunk.size(), blanks));
            blanks -= bytes.size();
        } else if (step == 1) {
            bytes = tail;
            step = 2;
        } else if (step == 2 && chunked) {
            step = 3;
            // A chunk of size zero ends a chunked body; the call after it returns the empty view
            // that ends the sending.
            return "0\r\n\r\n";
        } else {
            return {};
        }
        if (!chunked) return bytes;
        char size[32];
        // A chunk is its size in hex, a line end, the bytes and a line end: 1 MiB is announced as
        // "100000". `piece` lives outside the lambda because the returned view points into it.
        std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
        piece.assign(size).append(bytes).append("\r\n");
        return piece;
    });
}

Reply TestServer::sendReadingReply(const std::string& head, const std::function<std::string_view()>& next) const {
    // Qualified because this member hides the free function of the same name.
    return testing::sendReadingReply(impl_->server->port(), head, next);
}

Reply TestServer::postReadingReply(const std::string& path, const std::string& body, const std::string& token) const {
    const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(impl_->server->port()) +
                             "\r\nAuthorization: Bearer " + token +
                             "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    std::string_view rest = body;
    return sendReadingReply(head, [&rest]() -> std::string_view {
        // A body of 150000 bytes goes out as 65536, 65536 and 18928; after that the piece is
        // empty, which ends the sending.
        const std::string_view piece = rest.substr(0, 1u << 16);
        rest.remove_prefix(piece.size());
        return piece;
    });
}

std::map<std::string, std::string> signInEveryRole(App& app, Clock::duration lifetime) {
    std::map<std::string, std::string> tokens;
    // Taken here, so the caller must not hold sessionMu already.
    std::unique_lock sessions(app.sessionMu);
    for (const char* role : kRoles) {
        User u;
        u.id = app.nextIDLocked("user");
        u.fullName = std::string(role) + " person";
        u.username = "user" + std::to_string(u.id);
        u.passwordHash = "pbkdf2$1$00$00";
        u.role = role;
        u.active = true;
        u.createdAt = nowISO();
        app.data.users.push_back(u);
        tokens[role] = "token-" + std::to_string(u.id);
        // The session is entered directly, with no sign-in request. Names follow the id: user 7 is
        // "user7" with the token "token-7".
        app.sessions[tokens[role]] = Session{u.id, now() + lifetime};
    }
    return tokens;
}

Store storeWithAdmin() {
    Store s;
    s.initialized = true;
    s.version = kStoreVersion;
    s.settings = defaultAppSettings();
    User admin;
    // The counter is raised along with the id, so it already accounts for this user.
    admin.id = ++s.seq["user"];
    admin.fullName = "Bench Admin";
    admin.username = "admin";
    admin.role = "Super Admin";
    admin.active = true;
    s.users.push_back(admin);
    return s;
}

std::unique_ptr<TestServer> serverOverStore(const TempDir& dir, const std::string& storeBytes,
                                            const std::string& token, std::int64_t userID,
                                            const http::ConnectionLimits& limits) {
    // Written before the server is made, so that the store is there when it starts. The folder
    // stays the caller's and must outlive the server.
    writeFile(dir.path() + "/quillmark_data.json", storeBytes);
    auto server = std::make_unique<TestServer>(std::vector<std::string>{}, std::map<std::string, std::string>{},
                                               dir.path(), limits);
    if (!server->ok()) {
        std::fprintf(stderr, "server did not start: %s\n", server->startError().c_str());
        std::abort();
    }
    App& app = server->app();
    // The App's lock comes before the session lock, the same order as for a caller of
    // signInEveryRole; taking them the other way round could deadlock.
    std::unique_lock lock(app.mu);
    std::unique_lock sessions(app.sessionMu);
    app.sessions[token] = Session{userID, now() + std::chrono::hours(12)};
    return server;
}

}  // namespace qmk::testing
