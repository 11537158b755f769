// The server under idle, slow and malformed clients, through raw
// connections: deadlines, the connection cap, heads the server refuses,
// bodies refused before they are read, and slow save bodies.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/server.h"
#include "core/clock.h"
#include "core/scan_turns.h"
#include "platform/net.h"
#include "tests/support/stand_in_tools.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

using namespace std::chrono;
using testing::Reply;
using testing::TestServer;

// Far past every deadline these tests set: waiting this long means the
// server did not answer or close.
constexpr auto kPatience = seconds(30);

// A connection that sends exactly the bytes given.
class Raw {
public:
    explicit Raw(int port) : fd_(platform::connectLoopback(port)) { closed_ = fd_ == platform::kNoSocket; }
    ~Raw() { platform::closeSocket(fd_); }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            long n = platform::sendSome(fd_, bytes.data(), bytes.size());
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads until the server closes or `wait` passes.
    std::string readToClose(milliseconds wait = kPatience) {
        std::string got;
        const auto until = steady_clock::now() + wait;
        while (!closed_ && pull(got, until)) {
        }
        return got;
    }

    // Reads one reply: its head and as much body as Content-Length says.
    std::string reply(milliseconds wait = kPatience) {
        const auto until = steady_clock::now() + wait;
        while (!complete(pending_) && pull(pending_, until)) {
        }
        std::string r = pending_.substr(0, complete(pending_));
        pending_.erase(0, r.size());
        return r;
    }

    // At most `n` bytes, as a client that reads slowly takes them.
    std::string readSome(std::size_t n, milliseconds wait = kPatience) {
        if (!platform::waitReadable(fd_, wait)) return {};
        std::string got(n, '\0');
        long r = platform::receiveSome(fd_, got.data(), n);
        got.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
        return got;
    }

    // Whether the server has closed, waiting at most `wait` for it.
    bool closedWithin(milliseconds wait) {
        readToClose(wait);
        return closed_;
    }

private:
    bool pull(std::string& into, steady_clock::time_point until) {
        auto left = duration_cast<milliseconds>(until - steady_clock::now());
        if (left.count() <= 0 || !platform::waitReadable(fd_, left)) return false;
        char buf[65536];
        long n = platform::receiveSome(fd_, buf, sizeof buf);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    // The length of the first whole reply in `s`, or 0.
    static std::size_t complete(const std::string& s) {
        auto end = s.find("\r\n\r\n");
        if (end == std::string::npos) return 0;
        std::size_t length = 0;
        if (auto at = s.find("Content-Length: "); at != std::string::npos && at < end)
            length = std::stoul(s.substr(at + 16));
        return s.size() >= end + 4 + length ? end + 4 + length : 0;
    }

    platform::Socket fd_;
    bool closed_ = false;
    std::string pending_;
};

std::string head(const std::string& requestLine, int port, const std::string& more = "") {
    return requestLine + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + more + "\r\n";
}

std::string hex(std::size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%zx", n);
    return buf;
}

std::string statusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

std::string bodyOf(const std::string& reply) {
    auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "" : reply.substr(end + 4);
}

// A signed-in Super Admin over an initialized store; returns the token.
std::string signIn(TestServer& s) {
    App& app = s.app();
    std::unique_lock lock(app.mu);
    app.data.initialized = true;
    app.data.settings = defaultAppSettings();
    User u;
    u.id = app.nextIDLocked("user");
    u.fullName = "Asha Rao";
    u.username = "owner";
    u.role = "Super Admin";
    u.active = true;
    app.data.users.push_back(u);
    std::unique_lock sessions(app.sessionMu);
    app.sessions["token-1"] = Session{u.id, now() + hours(1)};
    return "token-1";
}

// `n` more Super Admins, each signed in with a token of its own: work that
// goes one at a time per user (scans) needs several users to fill a lane.
std::vector<std::string> signInMany(TestServer& s, int n) {
    App& app = s.app();
    std::unique_lock lock(app.mu);
    std::unique_lock sessions(app.sessionMu);
    std::vector<std::string> tokens;
    for (int i = 0; i < n; ++i) {
        User u;
        u.id = app.nextIDLocked("user");
        u.fullName = "Scanner User " + std::to_string(i);
        u.username = "scanner" + std::to_string(i);
        u.role = "Super Admin";
        u.active = true;
        app.data.users.push_back(u);
        tokens.push_back("token-many-" + std::to_string(i));
        app.sessions[tokens.back()] = Session{u.id, now() + hours(1)};
    }
    return tokens;
}

// A state reply far larger than what the sockets between hold.
void fillStateBeyondSockets(TestServer& s) {
    App& app = s.app();
    std::unique_lock lock(app.mu);
    for (int i = 0; i < 24; ++i) {
        Document d;
        d.id = app.nextIDLocked("document");
        d.subject = std::string(1u << 20, 'a' + i % 26);
        app.data.documents.push_back(d);
    }
}

TEST(Connections, IdleAndHalfSentHeadsLeaveOthersServed) {
    // Deadlines far past the test's own run, however slow the machine: the
    // held connections stay open because nothing ends them, not because
    // the test outran their limits.
    http::ConnectionLimits limits;
    limits.head = hours(1);
    limits.idle = hours(1);
    TestServer s({}, {}, "", limits);
    ASSERT_TRUE(s.ok()) << s.startError();
    const int port = s.server().port();
    std::vector<std::unique_ptr<Raw>> held;
    for (int i = 0; i < 100; ++i) {
        held.push_back(std::make_unique<Raw>(port));
        held.back()->send(head("GET /api/bootstrap HTTP/1.1", port));
        ASSERT_EQ(statusLine(held.back()->reply()), "HTTP/1.1 200 OK") << i;
    }
    for (int i = 0; i < 40; ++i) {
        held.push_back(std::make_unique<Raw>(port));
        held.back()->send("GET /api/bootstrap HTTP/1.1\r\nHost: 127.0");
    }
    Raw probe(port);
    probe.send(head("GET /api/bootstrap HTTP/1.1", port));
    EXPECT_EQ(statusLine(probe.reply()), "HTTP/1.1 200 OK");
    // The idle ones are still open and served.
    held.front()->send(head("GET /api/bootstrap HTTP/1.1", port));
    EXPECT_EQ(statusLine(held.front()->reply()), "HTTP/1.1 200 OK");
}

TEST(Connections, DeadlinesForHeadsIdlenessAndBodies) {
    http::ConnectionLimits limits;
    // Far above the 100 ms pause below, so that a busy machine still answers
    // the head sent in pieces in time.
    limits.head = seconds(2);
    limits.idle = milliseconds(300);
    limits.bodyGap = milliseconds(300);
    TestServer s({}, {}, "", limits);
    ASSERT_TRUE(s.ok()) << s.startError();
    const int port = s.server().port();

    // A head sent a byte at a time, each far within any per-read limit, is
    // cut off at the deadline for the whole head.
    {
        Raw trickle(port);
        std::string bytes = "GET /api/bootstrap HTTP/1.1\r\nX-Slow: " + std::string(200, 'a');
        bool closed = false;
        for (std::size_t i = 0; i < bytes.size() && !closed; ++i) {
            trickle.send(bytes.substr(i, 1));
            closed = trickle.closedWithin(milliseconds(25));
        }
        EXPECT_TRUE(closed);
    }
    // A head in pieces that arrives within the deadline is answered.
    {
        Raw r(port);
        const std::string h = head("GET /api/bootstrap HTTP/1.1", port);
        r.send(h.substr(0, 10));
        std::this_thread::sleep_for(milliseconds(100));
        r.send(h.substr(10));
        EXPECT_EQ(statusLine(r.reply()), "HTTP/1.1 200 OK");
        // Kept alive, it is closed once idle past its limit.
        EXPECT_TRUE(r.closedWithin(kPatience));
    }
    // A connection that never sends anything is closed.
    {
        Raw silent(port);
        EXPECT_TRUE(silent.closedWithin(kPatience));
    }
    // A body that stops coming is cut off, and no reply is made for it.
    {
        Raw r(port);
        r.send(head("POST /api/login HTTP/1.1", port, "Content-Type: application/json\r\nContent-Length: 50\r\n") +
               "{\"user");
        EXPECT_EQ(r.readToClose(), "");
    }
}

// Requests sent back to back, before any reply, are each answered in turn.
TEST(Connections, RequestsSentTogetherAreAnsweredInOrder) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    const int port = s.server().port();
    Raw r(port);
    r.send(head("GET /api/bootstrap HTTP/1.1", port) + head("GET /nothing HTTP/1.1", port) +
           head("POST /api/login HTTP/1.1", port, "Content-Length: 2\r\n") + "{}");
    EXPECT_EQ(statusLine(r.reply()), "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLine(r.reply()), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(bodyOf(r.reply()), "{\"error\":\"Invalid username or password\"}\n");
}

TEST(Connections, CapClosesTheOldestIdleFirst) {
    http::ConnectionLimits limits;
    limits.maxConnections = 4;
    TestServer s({}, {}, "", limits);
    ASSERT_TRUE(s.ok()) << s.startError();
    const int port = s.server().port();
    const std::string get = head("GET /api/bootstrap HTTP/1.1", port);
    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<Raw>(port));
        idle.back()->send(get);
        ASSERT_EQ(statusLine(idle.back()->reply()), "HTTP/1.1 200 OK");
        std::this_thread::sleep_for(milliseconds(20));
    }
    Raw fresh(port);
    fresh.send(get);
    EXPECT_EQ(statusLine(fresh.reply()), "HTTP/1.1 200 OK");
    EXPECT_TRUE(idle[0]->closedWithin(kPatience));
    idle[1]->send(get);
    EXPECT_EQ(statusLine(idle[1]->reply()), "HTTP/1.1 200 OK");
}

TEST(Heads, MalformedAndOverlongHeadsAreRefusedAtOnce) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    const int port = s.server().port();
    // With the Host line: 100 header lines, and one more.
    std::string hundredLines, hundredAndOne;
    for (int i = 0; i < 99; ++i) hundredLines += "X-Line-" + std::to_string(i) + ": x\r\n";
    hundredAndOne = hundredLines + "X-Line-99: x\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::string status;
    } cases[] = {
        {"two Host headers", head("GET /api/bootstrap HTTP/1.1", port, "Host: evil.example\r\n"), "HTTP/1.1 400 Bad Request"},
        {"101 header lines", head("GET /api/bootstrap HTTP/1.1", port, hundredAndOne),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"a head over 64 KiB", head("GET /api/bootstrap HTTP/1.1", port, "X-Big: " + std::string(70000, 'b') + "\r\n"),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"a head over 64 KiB that has not ended", "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'b'),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"a method no route takes", head("TRACE / HTTP/1.1", port), "HTTP/1.1 400 Bad Request"},
        {"no version", "GET /\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"another protocol", head("GET / HTTP/2.0", port), "HTTP/1.1 400 Bad Request"},
        {"not a request", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"two spaces in the request line", head("GET  /api/bootstrap HTTP/1.1", port), "HTTP/1.1 400 Bad Request"},
        {"a leading space", head(" GET /api/bootstrap HTTP/1.1", port), "HTTP/1.1 400 Bad Request"},
        {"a body framed by length and chunks",
         head("GET /api/bootstrap HTTP/1.1", port, "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") +
             "0\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        Raw r(port);
        r.send(c.bytes);
        std::string reply = r.readToClose();
        EXPECT_EQ(statusLine(reply), c.status) << c.name;
        EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << c.name;
        EXPECT_TRUE(r.closedWithin(milliseconds(0))) << c.name;
    }
    Raw ok(port);
    ok.send(head("GET /api/bootstrap HTTP/1.1", port, hundredLines));
    EXPECT_EQ(statusLine(ok.reply()), "HTTP/1.1 200 OK");
}

// What a route does not take is never read: a body that says it is too long
// gets the route's reply at once, and the connection ends with it.
TEST(Bodies, RefusedBeforeTheyAreRead) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    const int port = s.server().port();
    const std::string token = "Authorization: Bearer " + signIn(s) + "\r\n";
    const std::string json = "Content-Type: application/json\r\n";
    const std::string gib = "Content-Length: 1073741824\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::string status;
        std::string body;
    } cases[] = {
        {"sign-in", head("POST /api/login HTTP/1.1", port, json + gib), "HTTP/1.1 400 Bad Request",
         "{\"error\":\"Invalid login\"}\n"},
        {"a route without a body", head("POST /api/bootstrap HTTP/1.1", port, json + gib),
         "HTTP/1.1 405 Method Not Allowed", "{\"error\":\"Method not allowed\"}\n"},
        {"before the session check", head("POST /api/save/documents HTTP/1.1", port, json + gib),
         "HTTP/1.1 401 Unauthorized", "{\"error\":\"Login required\"}\n"},
        {"another host", "POST /api/login HTTP/1.1\r\nHost: evil.example\r\n" + json + gib + "\r\n",
         "HTTP/1.1 403 Forbidden", "{\"error\":\"Request host not allowed\"}\n"},
        {"a save over 2 MiB", head("POST /api/save/documents HTTP/1.1", port, token + json + "Content-Length: 2097153\r\n"),
         "HTTP/1.1 400 Bad Request", "{\"error\":\"unexpected EOF\"}\n"},
        {"an upload over its limit",
         head("POST /api/import/salary HTTP/1.1", port,
              token + "Content-Type: multipart/form-data; boundary=b0undary\r\n" + gib),
         "HTTP/1.1 400 Bad Request", "{\"error\":\"Salary file is larger than the 180 MiB limit\"}\n"},
        {"a statement import over its limit",
         head("POST /api/audit/import/bank HTTP/1.1", port,
              token + "Content-Type: multipart/form-data; boundary=b0undary\r\n" + gib),
         "HTTP/1.1 400 Bad Request", "{\"error\":\"Import file is larger than the 180 MiB limit\"}\n"},
        {"an attachment over its limit",
         head("POST /api/attachment?module=documents&id=1 HTTP/1.1", port,
              token + "Content-Type: multipart/form-data; boundary=b0undary\r\n" + gib),
         "HTTP/1.1 400 Bad Request", "{\"error\":\"File is larger than the 25 MiB limit\"}\n"},
        {"a restore over its limit",
         head("POST /api/restore HTTP/1.1", port,
              token + "Content-Type: multipart/form-data; boundary=b0undary\r\nContent-Length: 2147483648\r\n"),
         "HTTP/1.1 400 Bad Request", "{\"error\":\"Backup ZIP is invalid\"}\n"},
        {"a body on a read", head("GET /api/bootstrap HTTP/1.1", port, gib), "HTTP/1.1 200 OK", ""},
    };
    for (const auto& c : cases) {
        Raw r(port);
        r.send(c.bytes);
        std::string reply = r.readToClose();
        EXPECT_EQ(statusLine(reply), c.status) << c.name;
        if (!c.body.empty()) {
            EXPECT_EQ(bodyOf(reply), c.body) << c.name;
        }
        EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << c.name;
        EXPECT_TRUE(r.closedWithin(milliseconds(0))) << c.name;
    }
}

// A save body that comes slowly holds no lock: other saves and reads go on.
TEST(Bodies, SlowSaveBodyHoldsUpNoOne) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    const int port = s.server().port();
    const std::string token = signIn(s);
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    const std::string body = R"({"subject":"Slow letter"})";
    struct Case {
        const char* name;
        std::string start;  // the head and the first part of the body
        std::string rest;
    } cases[] = {
        {"declared length", head("POST /api/save/documents HTTP/1.1", port,
                                 auth + "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                                body.substr(0, 5),
         body.substr(5)},
        {"chunked", head("POST /api/save/documents HTTP/1.1", port, auth + "Transfer-Encoding: chunked\r\n") + "5\r\n" +
                        body.substr(0, 5) + "\r\n",
         hex(body.size() - 5) + "\r\n" + body.substr(5) + "\r\n0\r\n\r\n"},
    };
    auto quick = [&](const std::string& method, const std::string& path, const std::string& content) {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(kPatience);
        httplib::Headers h = {{"Authorization", "Bearer " + token}};
        auto r = method == "GET" ? c.Get(path, h) : c.Post(path, h, content, "application/json");
        return r ? r->status : 0;
    };
    for (const auto& c : cases) {
        Raw slow(port);
        slow.send(c.start);
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_EQ(quick("GET", "/api/state", ""), 200) << c.name;
        EXPECT_EQ(quick("POST", "/api/save/documents", R"({"subject":"Quick letter"})"), 200) << c.name;
        slow.send(c.rest);
        EXPECT_EQ(statusLine(slow.reply()), "HTTP/1.1 200 OK") << c.name;
    }
    EXPECT_EQ(s.store()["documents"].size(), 4u);
}

// A server of 4 workers, signed in, whose connection layer never gives up on
// a slow client during a test, with a state reply far larger than what the
// sockets between hold.
class Workers : public ::testing::Test {
protected:
    static http::ConnectionLimits fourWorkers() {
        http::ConnectionLimits limits;
        limits.workers = 4;
        limits.head = limits.bodyGap = limits.writeGap = minutes(10);
        return limits;
    }
    void SetUp() override {
        ASSERT_TRUE(s.ok()) << s.startError();
        port = s.server().port();
        auth = "Authorization: Bearer " + signIn(s) + "\r\n";
        fillStateBeyondSockets(s);
    }
    const std::size_t workers = fourWorkers().workers;
    TestServer s{{}, {}, "", fourWorkers()};
    int port = 0;
    std::string auth;
};

// As many slow clients as there are workers, of each kind, that stop
// sending or reading, and a request after them is still answered: every
// body is gathered and every reply written without a worker.
TEST_F(Workers, SlowClientsHoldNoWorker) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"chunked sign-in bodies",
         head("POST /api/login HTTP/1.1", port, "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
             "5\r\n{\"use\r\n"},
        {"sign-in bodies after 100 Continue",
         head("POST /api/login HTTP/1.1", port,
              "Content-Type: application/json\r\nContent-Length: 50\r\nExpect: 100-continue\r\n")},
        {"upload bodies",
         head("POST /api/attachment?module=documents&id=1 HTTP/1.1", port,
              auth + "Content-Type: multipart/form-data; boundary=b0undary\r\nContent-Length: 1048576\r\n") +
             "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n\r\n%PDF"},
        {"readers of a large reply", head("GET /api/state HTTP/1.1", port, auth)},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<Raw>> slow;
        for (std::size_t i = 0; i < workers; ++i) {
            slow.push_back(std::make_unique<Raw>(port));
            ASSERT_TRUE(slow.back()->send(c.bytes)) << c.name;
        }
        Raw probe(port);
        probe.send(head("GET /api/bootstrap HTTP/1.1", port));
        EXPECT_EQ(statusLine(probe.reply(minutes(1))), "HTTP/1.1 200 OK") << c.name;
    }
}

// Clients that go on at a trickle, an upload body at a byte a second and
// readers of a large reply taking a few bytes a second, many more than there
// are workers: the connection layer gathers the bodies and writes the
// replies, so a sign-in and a save are still answered.
TEST_F(Workers, TrickleClientsHoldNoWorker) {
    constexpr int kEach = 16;
    std::vector<std::unique_ptr<Raw>> uploads, readers;
    for (int i = 0; i < kEach; ++i) {
        uploads.push_back(std::make_unique<Raw>(port));
        const std::string framing = i % 2 ? "Transfer-Encoding: chunked\r\n" : "Content-Length: 1048576\r\n";
        ASSERT_TRUE(uploads.back()->send(
            head("POST /api/attachment?module=documents&id=1 HTTP/1.1", port,
                 auth + "Content-Type: multipart/form-data; boundary=b0undary\r\n" + framing)));
        readers.push_back(std::make_unique<Raw>(port));
        ASSERT_TRUE(readers.back()->send(head("GET /api/state HTTP/1.1", port, auth)));
    }
    // Every reader has its reply coming: the server took each request.
    for (auto& r : readers) EXPECT_TRUE(r->readSome(12, minutes(1)).starts_with("HTTP/1.1 200"));

    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string part = "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n\r\n%PDF";
        for (std::size_t at = 0; !done; at = (at + 1) % part.size()) {
            for (int i = 0; i < kEach; ++i) {
                // One byte, and for a chunked body the chunk around it.
                const std::string byte = part.substr(at, 1);
                uploads[i]->send(i % 2 ? "1\r\n" + byte + "\r\n" : byte);
                readers[i]->readSome(4, milliseconds(1));
            }
            std::this_thread::sleep_for(seconds(1));
        }
    });
    Raw signInProbe(port);
    const std::string login = R"({"username":"nobody","password":"x"})";
    signInProbe.send(head("POST /api/login HTTP/1.1", port,
                          "Content-Type: application/json\r\nContent-Length: " + std::to_string(login.size()) + "\r\n") +
                     login);
    EXPECT_EQ(statusLine(signInProbe.reply(minutes(1))), "HTTP/1.1 401 Unauthorized");
    Raw save(port);
    const std::string doc = R"({"subject":"Trickle","date":"2026-04-01"})";
    save.send(head("POST /api/save/documents HTTP/1.1", port,
                   auth + "Content-Type: application/json\r\nContent-Length: " + std::to_string(doc.size()) + "\r\n") +
              doc);
    EXPECT_EQ(statusLine(save.reply(minutes(1))), "HTTP/1.1 200 OK");
    done = true;
    trickle.join();
}

// Scans wait on the scanner on threads of their own, two at a time with at
// most sixteen waiting (each of another user: a user scans one at a time):
// the state and a save are answered meanwhile, one scan past the waiting
// room is told the scanner is busy, and the waiting ones finish once the
// scanner lets go.
TEST(Lanes, OutsideWorkWaitsApartFromHandlers) {
    testing::StandInTools tools(testing::StandInTools::InFront);
    const std::string release = tools.folder() + "/release";
    tools.tool("scanimage", "touch \"" + tools.folder() + "/started.$$\"\n"
               "while [ ! -e '" + release + "' ]; do sleep 0.05; done\nprintf scan > \"$3\"\n");
    auto started = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(tools.folder()))
            n += e.path().filename().string().starts_with("started.");
        return n;
    };
    http::ConnectionLimits limits;
    limits.workers = 4;
    TestServer s({}, {}, "", limits);
    ASSERT_TRUE(s.ok()) << s.startError();
    const int port = s.server().port();
    const std::string auth = "Authorization: Bearer " + signIn(s) + "\r\n";
    const std::vector<std::string> scanners = signInMany(s, 19);
    auto postAs = [&](const std::string& authLine, const std::string& path, const std::string& body) {
        return head("POST " + path + " HTTP/1.1", port,
                    authLine + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n") +
               body;
    };
    auto post = [&](const std::string& path, const std::string& body) { return postAs(auth, path, body); };
    auto scanBy = [&](int i) {
        return postAs("Authorization: Bearer " + scanners[i] + "\r\n", "/api/vault/scan", R"({"title":"Scan"})");
    };
    // Should a check fail, the held scans are let go rather than left to
    // their time limit.
    struct Release {
        std::string path;
        ~Release() { std::ofstream(platform::fsPath(path)) << "go"; }
    } letGo{release};
    // Two at the scanner and sixteen waiting.
    std::vector<std::unique_ptr<Raw>> scans;
    for (int i = 0; i < 18; ++i) {
        scans.push_back(std::make_unique<Raw>(port));
        ASSERT_TRUE(scans.back()->send(scanBy(i)));
    }
    const auto until = steady_clock::now() + minutes(1);
    while (started() < 2 && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(20));
    ASSERT_EQ(started(), 2);

    Raw state(port);
    state.send(head("GET /api/state HTTP/1.1", port, auth));
    EXPECT_EQ(statusLine(state.reply(minutes(1))), "HTTP/1.1 200 OK");
    Raw save(port);
    save.send(post("/api/save/documents", R"({"subject":"While scanning","date":"2026-04-01"})"));
    EXPECT_EQ(statusLine(save.reply(minutes(1))), "HTTP/1.1 200 OK");

    Raw past(port);
    past.send(scanBy(18));
    const std::string busy = past.reply(minutes(1));
    EXPECT_EQ(statusLine(busy), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(bodyOf(busy), "{\"error\":\"The scanner is busy with other scans; try again in a moment\"}\n");
    EXPECT_EQ(started(), 2);

    std::ofstream(platform::fsPath(release)) << "go";
    for (auto& c : scans) EXPECT_EQ(statusLine(c->reply(minutes(2))), "HTTP/1.1 200 OK");
    EXPECT_EQ(started(), 18);
}

// A scan whose client closed its connection (the dialog closed, the browser
// gone) and one whose user signed out end there and free their lanes; scans
// given up while they wait leave the waiting room at once. Another user's
// scan, waiting behind both hung ones, is done meanwhile.
TEST(Lanes, AbandonedScansEndAndFreeTheirLanes) {
    testing::StandInTools tools(testing::StandInTools::InFront);
    const std::string hang = tools.folder() + "/hang", release = tools.folder() + "/release";
    // Scans begun while `hang` is there wait for the release, which only
    // a failed check gives: a hung scanner.
    tools.tool("scanimage", "[ -e '" + hang + "' ] && hung=1\ntouch \"" + tools.folder() + "/started.$$\"\n"
               "if [ -n \"$hung\" ]; then while [ ! -e '" + release + "' ]; do sleep 0.05; done; fi\n"
               "printf scan > \"$3\"\n");
    auto started = [&] {
        std::vector<std::string> pids;
        for (const auto& e : std::filesystem::directory_iterator(tools.folder()))
            if (const std::string name = e.path().filename().string(); name.starts_with("started."))
                pids.push_back(name.substr(8));
        return pids;
    };
    struct Release {
        std::string path;
        ~Release() { std::ofstream(platform::fsPath(path)) << "go"; }
    } letGo{release};
    std::ofstream(platform::fsPath(hang)) << "hang";

    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    const int port = s.server().port();
    signIn(s);
    const std::vector<std::string> users = signInMany(s, 19);
    auto postAs = [&](const std::string& token, const std::string& path, const std::string& body) {
        return head("POST " + path + " HTTP/1.1", port,
                    "Authorization: Bearer " + token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n") +
               body;
    };
    auto scanBy = [&](int i) { return postAs(users[i], "/api/vault/scan", R"({"title":"Scan )" + std::to_string(i) + "\"}"); };

    // Two users' scans hang at the scanner, holding both lanes.
    auto closing = std::make_unique<Raw>(port);
    ASSERT_TRUE(closing->send(scanBy(0)));
    Raw signingOut(port);
    ASSERT_TRUE(signingOut.send(scanBy(1)));
    const auto until = steady_clock::now() + minutes(1);
    while (started().size() < 2 && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(20));
    const std::vector<std::string> hung = started();
    ASSERT_EQ(hung.size(), 2u);
    std::filesystem::remove(platform::fsPath(hang));

    // Sixteen more users fill the waiting room, then give up.
    {
        std::vector<std::unique_ptr<Raw>> leaving;
        for (int i = 2; i < 18; ++i) {
            leaving.push_back(std::make_unique<Raw>(port));
            ASSERT_TRUE(leaving.back()->send(scanBy(i)));
        }
        Raw past(port);
        past.send(scanBy(18));
        EXPECT_EQ(statusLine(past.reply(minutes(1))), "HTTP/1.1 503 Service Unavailable");
    }

    // Another user's scan finds room and waits for a lane; the first user
    // closes the dialog.
    Raw third(port);
    ASSERT_TRUE(third.send(scanBy(18)));
    closing.reset();
    const std::string done = third.reply(minutes(2));
    EXPECT_EQ(statusLine(done), "HTTP/1.1 200 OK") << done;
    EXPECT_EQ(std::ranges::count_if(hung, testing::processEnded), 1);
    // None of those who gave up reached the scanner.
    EXPECT_EQ(started().size(), 3u);

    // The second signs out: the scan ends, and the page, should it still be
    // there, is told why.
    Raw logout(port);
    logout.send(postAs(users[1], "/api/logout", "{}"));
    EXPECT_EQ(statusLine(logout.reply(minutes(1))), "HTTP/1.1 200 OK");
    const std::string stopped = signingOut.reply(minutes(2));
    EXPECT_EQ(statusLine(stopped), "HTTP/1.1 410 Gone");
    EXPECT_EQ(bodyOf(stopped), "{\"error\":\"" + std::string(kScanStopped) + "\"}\n");
    EXPECT_EQ(std::ranges::count_if(hung, testing::processEnded), 2);

    // Only the scan that was done was kept.
    std::shared_lock lock(s.vault().mu);
    ASSERT_EQ(s.vault().data.documents.size(), 1u);
    EXPECT_EQ(s.vault().data.documents[0].title, "Scan 18");
}

// Password checks, which any local program may ask for, run two at a time
// with eight waiting; past that the caller hears the lane is busy, and the
// office's own requests are served meanwhile. The two checks at work are
// held on the store's lock, which the test holds.
TEST(Lanes, PasswordChecksHaveASmallLaneOfTheirOwn) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    const int port = s.server().port();
    const std::string body = R"({"username":"guess","password":"Guess1234"})";
    const std::string login = head("POST /api/login HTTP/1.1", port,
                                   "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\n") +
                              body;
    std::vector<std::unique_ptr<Raw>> guesses;
    {
        std::unique_lock held(s.app().mu);
        for (int i = 0; i < 10; ++i) {
            guesses.push_back(std::make_unique<Raw>(port));
            ASSERT_TRUE(guesses.back()->send(login));
        }
        // Answered after the ten were handed on: the page needs no lock.
        Raw page(port);
        page.send(head("GET / HTTP/1.1", port));
        EXPECT_EQ(statusLine(page.reply(minutes(1))), "HTTP/1.1 200 OK");

        Raw past(port);
        past.send(login);
        const std::string busy = past.reply(minutes(1));
        EXPECT_EQ(statusLine(busy), "HTTP/1.1 503 Service Unavailable");
        EXPECT_EQ(bodyOf(busy), "{\"error\":\"Sign-in is busy with other attempts; try again in a moment\"}\n");
    }
    for (auto& g : guesses) {
        const std::string status = statusLine(g->reply(minutes(2)));
        EXPECT_TRUE(status == "HTTP/1.1 401 Unauthorized" || status == "HTTP/1.1 429 Too Many Requests") << status;
    }
}

// A JSON body of either framing is gathered whole and answered as one sent
// by its length; one that grows past the limit is refused as it does.
TEST(Bodies, GatheredInEveryFraming) {
    TestServer s;
    ASSERT_TRUE(s.ok()) << s.startError();
    const int port = s.server().port();
    const std::string json = "Content-Type: application/json\r\n";
    const std::string login = R"({"username":"nobody","password":"x"})";
    const std::string rejected = "{\"error\":\"Invalid username or password\"}\n";
    const std::string big(3u << 20, ' ');
    struct Case {
        const char* name;
        std::string bytes;
        std::string reply;  // its status line, or its body
        bool closes;
    } cases[] = {
        {"chunked in pieces, with a trailer",
         head("POST /api/login HTTP/1.1", port, json + "Transfer-Encoding: chunked\r\n") + "a;note=1\r\n" +
             login.substr(0, 10) + "\r\n" + hex(login.size() - 10) + "\r\n" + login.substr(10) +
             "\r\n0\r\nX-Trailer: y\r\n\r\n",
         rejected, false},
        {"chunked past 2 MiB", head("POST /api/login HTTP/1.1", port, json + "Transfer-Encoding: chunked\r\n") +
                                   hex(big.size()) + "\r\n" + big.substr(0, 1000),
         "HTTP/1.1 413 Payload Too Large", true},
        {"a bad chunk size", head("POST /api/login HTTP/1.1", port, json + "Transfer-Encoding: chunked\r\n") + "zz\r\n",
         "HTTP/1.1 400 Bad Request", true},
    };
    for (const auto& c : cases) {
        Raw r(port);
        r.send(c.bytes);
        const std::string reply = r.reply();
        EXPECT_TRUE(statusLine(reply) == c.reply || bodyOf(reply) == c.reply) << c.name << ": " << reply;
        EXPECT_EQ(r.closedWithin(c.closes ? kPatience : milliseconds(200)), c.closes) << c.name;
    }
    // After a 100 Continue from the server, the body, and the one reply.
    Raw r(port);
    r.send(head("POST /api/login HTTP/1.1", port,
                json + "Content-Length: " + std::to_string(login.size()) + "\r\nExpect: 100-continue\r\n"));
    EXPECT_EQ(r.reply(), "HTTP/1.1 100 Continue\r\n\r\n");
    r.send(login);
    EXPECT_EQ(bodyOf(r.reply()), rejected);
}

}  // namespace
}  // namespace qmk
