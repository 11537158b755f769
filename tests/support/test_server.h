// The real server, started in-process on 127.0.0.1 with a temporary data
// folder, for tests that talk HTTP to it.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "app/server.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/net.h"

namespace qmk::testing {

// A fresh empty folder, removed with the object.
class TempDir {
public:
    TempDir() {
        auto made = platform::makeTempDirectory("qmk-test-");
        path_ = made ? *made : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(platform::fsPath(path_), ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(platform::fsPath(path), std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(platform::fsPath(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Sets environment variables for the lifetime of the object.
class ScopedEnv {
public:
    explicit ScopedEnv(const std::map<std::string, std::string>& vars) {
        for (const auto& [k, v] : vars) {
            saved_.emplace_back(k, platform::getEnv(k));
            platform::setEnv(k, v);
        }
    }
    ~ScopedEnv() {
        for (const auto& [k, v] : saved_) {
            if (v)
                platform::setEnv(k, *v);
            else
                platform::unsetEnv(k);
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct Reply {
    int status = 0;
    std::string body;
    httplib::Headers headers;
    json::Value json() const {
        auto v = json::parse(body);
        return v ? *v : json::Value();
    }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// The length of the first whole reply in `s` (head and Content-Length
// body), or 0.
inline std::size_t wholeReply(const std::string& s) {
    const std::size_t end = s.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    std::size_t length = 0;
    if (auto at = s.find("Content-Length: "); at != std::string::npos && at < end)
        length = std::stoul(s.substr(at + 16));
    return s.size() >= end + 4 + length ? end + 4 + length : 0;
}

// Sends `head`, then the pieces `next` gives until an empty one, while
// another thread reads the reply: its status, headers and body (by its
// Content-Length). Status 0 when no whole reply came.
inline Reply sendReadingReply(int port, const std::string& head, const std::function<std::string_view()>& next) {
    platform::Socket fd = platform::connectLoopback(port);
    if (fd == platform::kNoSocket) return Reply{0, "cannot connect", {}};
    std::atomic<bool> replied{false};
    std::string got;
    std::thread reader([&] {
        char buf[65536];
        while (platform::waitReadable(fd, std::chrono::minutes(2))) {
            long n = platform::receiveSome(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
            if (wholeReply(got)) break;
        }
        replied = true;
        // A send still blocked on a server that stopped reading returns.
        platform::shutdownSocket(fd);
    });
    auto sendAll = [&](std::string_view bytes) {
        while (!bytes.empty() && !replied) {
            long n = platform::sendSome(fd, bytes.data(), bytes.size());
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return !replied;
    };
    if (sendAll(head))
        for (std::string_view piece = next(); !piece.empty() && sendAll(piece); piece = next()) {
        }
    reader.join();
    platform::closeSocket(fd);
    Reply r;
    const std::size_t end = wholeReply(got);
    if (end == 0) return r;
    const std::size_t headEnd = got.find("\r\n\r\n");
    r.status = std::atoi(got.c_str() + got.find(' ') + 1);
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

class TestServer {
public:
    // `env` adds variables (QMK_TEST_MODE, ...) for the start; a data folder
    // of an earlier server can be reused to test a restart.
    // `limits` lets a test set the connection deadlines short.
    explicit TestServer(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {},
                        std::string dataDir = "", const http::ConnectionLimits& limits = {})
        : ownDir_(dataDir.empty() ? std::make_unique<TempDir>() : nullptr),
          dataDir_(dataDir.empty() ? ownDir_->path() : dataDir) {
        env["QMK_DATA_DIR"] = dataDir_;
        env.try_emplace("QMK_LISTEN", "127.0.0.1:0");
        env["QMK_NO_OPEN"] = "1";
        env_ = std::make_unique<ScopedEnv>(env);
        auto started = Server::start(args, limits);
        if (!started) {
            startError_ = started.error().message;
            return;
        }
        server_ = std::move(started->server);
        if (!server_) return;
        thread_ = std::thread([this] { (void)server_->serve(false); });
        // Wait until the listener answers; a busy machine may take a while.
        for (int i = 0; i < 6000; ++i) {
            if (client().Get("/assets/")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~TestServer() {
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
    }

    bool ok() const { return server_ != nullptr; }
    const std::string& startError() const { return startError_; }
    Server& server() { return *server_; }
    App& app() { return server_->app(); }
    Stores& stores() { return server_->stores(); }
    const std::string& dataDir() const { return dataDir_; }
    std::string storePath() const { return dataDir_ + "/quillmark_data.json"; }
    std::string storeBytes() const { return readFile(storePath()); }
    json::Value store() const {
        auto v = json::parse(storeBytes());
        return v ? *v : json::Value();
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server_ ? server_->port() : 0);
        // A ceiling, not a wait: a sanitized server on a loaded two-core
        // machine can take tens of seconds over an archive bomb.
        c.set_read_timeout(300, 0);
        c.set_write_timeout(300, 0);
        return c;
    }

    Reply request(const std::string& method, const std::string& path, const std::string& body = "",
                  const std::string& token = "", const std::string& contentType = "application/json",
                  httplib::Headers extra = {}) const {
        auto c = client();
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
                    reply.headers = head.headers;
                    if (auto len = head.get_header_value("Content-Length"); !len.empty())
                        received.reserve(std::stoull(len));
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
        httplib::Result r = method == "GET"      ? c.Get(path, extra)
                            : method == "POST"   ? c.Post(path, extra, body, contentType)
                            : method == "PUT"    ? c.Put(path, extra, body, contentType)
                            : method == "DELETE" ? c.Delete(path, extra, body, contentType)
                                                 : c.Patch(path, extra, body, contentType);
        if (!r) return Reply{0, "", {}};
        return Reply{r->status, r->body, r->headers};
    }
    Reply get(const std::string& path, const std::string& token = "") const { return request("GET", path, "", token); }
    Reply post(const std::string& path, const std::string& body, const std::string& token = "") const {
        return request("POST", path, body, token);
    }
    Reply postForm(const std::string& path, const httplib::MultipartFormDataItems& items,
                   const std::string& token) const {
        auto r = client().Post(path, {{"Authorization", "Bearer " + token}}, items);
        if (!r) return Reply{0, "", {}};
        return Reply{r->status, r->body, r->headers};
    }
    // A form of text fields and one file part "file" that begins with
    // `start` and goes on with line ends to `fileBytes` bytes, streamed in
    // pieces (by its length, or chunked): an upload past a route's limit
    // without holding it in memory. The reply is read while the body goes,
    // as a browser does, so a refusal before the end is heard.
    Reply postLongFile(const std::string& path, const std::string& token,
                       const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fileName,
                       const std::string& start, std::size_t fileBytes, bool chunked = false) const {
        std::string form;
        for (const auto& [name, value] : fields)
            form += "--b0undary\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        form += "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
                "\"\r\nContent-Type: text/csv\r\n\r\n" + start;
        const std::string tail = "\r\n--b0undary--\r\n";
        std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
                           "\r\nAuthorization: Bearer " + token +
                           "\r\nContent-Type: multipart/form-data; boundary=b0undary\r\n";
        head += chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                        : "Content-Length: " + std::to_string(form.size() + fileBytes - start.size() + tail.size()) +
                              "\r\n\r\n";
        const std::string chunk(1u << 20, '\n');
        std::size_t blanks = fileBytes - start.size();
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
                return "0\r\n\r\n";
            } else {
                return {};
            }
            if (!chunked) return bytes;
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
            piece.assign(size).append(bytes).append("\r\n");
            return piece;
        });
    }

    Reply sendReadingReply(const std::string& head, const std::function<std::string_view()>& next) const {
        return testing::sendReadingReply(server_->port(), head, next);
    }
    // A JSON body sent in 64 KiB pieces while the reply is read, for a body
    // the route may refuse before its end.
    Reply postReadingReply(const std::string& path, const std::string& body, const std::string& token) const {
        const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
                                 "\r\nAuthorization: Bearer " + token +
                                 "\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n";
        std::string_view rest = body;
        return sendReadingReply(head, [&rest]() -> std::string_view {
            const std::string_view piece = rest.substr(0, 1u << 16);
            rest.remove_prefix(piece.size());
            return piece;
        });
    }

private:
    std::unique_ptr<TempDir> ownDir_;
    std::string dataDir_;
    std::unique_ptr<ScopedEnv> env_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    std::string startError_;
};

inline const char* const kRoles[] = {"Super Admin", "Admin", "Accounts", "HR", "Store / Dispatch", "Management"};

// Adds one active user per role, each signed in; the tokens by role. The
// caller holds the App's write lock and saves.
inline std::map<std::string, std::string> signInEveryRole(App& app,
                                                          Clock::duration lifetime = std::chrono::hours(24)) {
    std::map<std::string, std::string> tokens;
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
        app.sessions[tokens[role]] = Session{u.id, now() + lifetime};
    }
    return tokens;
}

// A set-up main store whose only user (id 1) is a Super Admin, for the
// large-store benchmarks to add their records to.
inline Store storeWithAdmin() {
    Store s;
    s.initialized = true;
    s.version = kStoreVersion;
    s.settings = defaultAppSettings();
    User admin;
    admin.id = ++s.seq["user"];
    admin.fullName = "Bench Admin";
    admin.username = "admin";
    admin.role = "Super Admin";
    admin.active = true;
    s.users.push_back(admin);
    return s;
}

// A server started over a store file written from `store`, with `token`
// signed in as user `userID`: large-store tests and benchmarks begin here.
// Ends the program when the server does not start, as nothing can be measured.
inline std::unique_ptr<TestServer> serverOverStore(const TempDir& dir, const std::string& storeBytes,
                                                   const std::string& token, std::int64_t userID = 1,
                                                   const http::ConnectionLimits& limits = {}) {
    writeFile(dir.path() + "/quillmark_data.json", storeBytes);
    auto server = std::make_unique<TestServer>(std::vector<std::string>{}, std::map<std::string, std::string>{},
                                               dir.path(), limits);
    if (!server->ok()) {
        std::fprintf(stderr, "server did not start: %s\n", server->startError().c_str());
        std::abort();
    }
    App& app = server->app();
    std::unique_lock lock(app.mu);
    std::unique_lock sessions(app.sessionMu);
    app.sessions[token] = Session{userID, now() + std::chrono::hours(12)};
    return server;
}

}  // namespace qmk::testing
