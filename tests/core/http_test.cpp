/*
 * Drives the JSON body reader, the path router and the reply writers. Body reading goes over a
 * real loopback connection: EchoServer's handler decodes each body into a Login and answers with
 * the username, so the client's status and text show what readJSON made of the bytes. The router
 * and reply tests need no socket and work on request and response objects built in place. In the
 * router test each handler only writes its label to one shared string, which is how the test
 * learns who was called.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "core/connections.h"
#include "core/http.h"
#include "core/router.h"

namespace qmk {
namespace {

// Only the username is sent back. The password is listed in describe so that it counts as a known
// key; a key that is not listed is refused, as the "admin" case shows.
struct Login {
    std::string username;
    std::string password;
};
template <class V>
void describe(V& v, json::RecordOf<Login> auto& l) {
    v("username", l.username);
    v("password", l.password);
}

// The connection layer with one route that decodes bodies with readJSON,
// as every JSON route does.
class EchoServer {
public:
    EchoServer() {
        // Port 0 lets the system pick a free port, so runs side by side do not collide; the number
        // it chose is read back for the clients.
        auto listener = platform::listenTCP("127.0.0.1", 0);
        port_ = listener ? listener->bound.port : 0;
        srv_ = std::make_unique<http::ConnectionServer>(
            *listener, http::ConnectionLimits{}, httplib::Headers{},
            [](http::Request& req, http::Response& res) {
                Login l;
                if (auto r = http::readJSON(req, l); !r)
                    http::writeError(res, 400, r.error().message);
                else
                    http::writeJSON(res, 200, l.username);
            },
            [](const std::string&) { return http::Body::JSON; });
        // Started last, because the thread uses srv_ at once.
        thread_ = std::thread([this] { srv_->run(); });
    }
    ~EchoServer() {
        // The stop has to come before the join, which waits until run returns.
        srv_->stop();
        thread_.join();
    }
    httplib::Client client() { return httplib::Client("127.0.0.1", port_); }

private:
    std::unique_ptr<http::ConnectionServer> srv_;
    int port_ = 0;
    std::thread thread_;
};

TEST(ReadJSON, BodiesAndLimits) {
    EchoServer s;
    // 2u << 20 is 2,097,152 letters, and the JSON around them adds 15 bytes, so a cut at 2 MiB
    // falls inside the string and the decoder meets the end too early.
    std::string big = R"({"username":")" + std::string(2u << 20, 'a') + R"("})";
    const std::string filler(100000, 'q');
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string message;  // the reply's error text, when it matters
    } cases[] = {
        {"plain", R"({"username":"asha","password":"x"})", 200, ""},
        {"keys ignore case", R"({"USERNAME":"asha"})", 200, ""},
        {"only the first value is read", R"({"username":"asha"} {"junk")", 200, ""},
        {"unknown key", R"({"username":"asha","admin":true})", 400, "json: unknown field \"admin\""},
        {"wrong type", R"({"username":5})", 400, ""},
        {"not json", "username=asha", 400, ""},
        {"empty", "", 400, ""},
        {"longer than 2 MiB", big, 400, "unexpected EOF"},
        // Error texts never hand the body back.
        {"unterminated long text", R"({"username":")" + filler, 400, ""},
        {"invalid long literal", "{\"username\":" + filler + "}", 400, ""},
        {"long unknown key", "{\"" + filler + "\":1}", 400, "json: unknown field"},
    };
    for (const auto& c : cases) {
        auto cli = s.client();
        auto r = cli.Post("/echo", c.body, "application/json");
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, c.status) << c.name;
        if (c.status != 400) continue;
        EXPECT_LT(r->body.size(), 300u) << c.name;
        // The filler is 100,000 letters q, so four in a row in a reply would mean that part of the
        // body was quoted.
        EXPECT_EQ(r->body.find("qqqq"), std::string::npos) << c.name;
        if (!c.message.empty()) {
            // Compared whole: a short unknown key is named in the message, while the
            // 100,000-letter one must give the bare "json: unknown field".
            EXPECT_EQ(json::parse(r->body)->value("error", ""), c.message) << c.name;
        }
    }
    // After a cut body the same connection still gives correct answers.
    auto cli = s.client();
    // Both posts must share one connection: leftover bytes of the cut body would otherwise go
    // unnoticed instead of being taken for the start of the second request.
    cli.set_keep_alive(true);
    auto first = cli.Post("/echo", big, "application/json");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 400);
    auto second = cli.Post("/echo", R"({"username":"next"})", "application/json");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->body, "\"next\"\n");
}

TEST(Router, LongestPatternWins) {
    Router mux;
    std::string hit;
    // The name is captured by value because the returned handler outlives this call; hit is shared
    // by reference.
    auto mark = [&hit](std::string name) {
        return [&hit, name](http::Request&, http::Response&) { hit = name; };
    };
    mux.handle("/", mark("root"));
    mux.handle("/api/attachment", mark("exact"));
    mux.handle("/api/attachment/", mark("subtree"));
    mux.handle("/api/print/salary/", mark("salary"));
    mux.handle("/api/print/salary-master", mark("master"));
    // A pattern ending in a slash takes the paths below it, one without takes only itself. So
    // "/api/print/salary-master/x" and "/api/print/salary" both fall through to "/".
    struct Case {
        const char* path;
        const char* handler;
    } cases[] = {
        {"/", "root"},
        {"/anything", "root"},
        {"/api/attachment", "exact"},
        {"/api/attachment/", "subtree"},
        {"/api/attachment/7", "subtree"},
        {"/api/print/salary/3", "salary"},
        {"/api/print/salary-master", "master"},
        {"/api/print/salary-master/x", "root"},
        {"/api/print/salary", "root"},
    };
    for (const auto& c : cases) {
        httplib::Request raw;
        raw.path = c.path;
        http::Request req(raw, nullptr);
        httplib::Response res;
        // Cleared so that a path nobody serves shows as empty, not as the previous case's handler.
        hit.clear();
        mux.serve(req, res);
        EXPECT_EQ(hit, c.handler) << c.path;
    }
    // With no "/" pattern there is nothing to fall back on, and the router itself must answer 404.
    Router empty;
    httplib::Request raw;
    raw.path = "/x";
    http::Request req(raw, nullptr);
    httplib::Response res;
    empty.serve(req, res);
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body, "404 page not found\n");
}

TEST(Replies, ErrorAndEncodingFailure) {
    httplib::Response res;
    http::writeError(res, 405, "Method not allowed");
    EXPECT_EQ(res.body, "{\"error\":\"Method not allowed\"}\n");
    EXPECT_EQ(res.get_header_value("Content-Type"), "application/json");
    httplib::Response bad;
    // NaN has no JSON form, so the encoding fails and the 200 asked for must become a 500.
    http::writeJSON(bad, 200, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(bad.status, 500);
    httplib::Response ok;
    http::writeOK(ok);
    EXPECT_EQ(ok.body, "{\"ok\":true}\n");
}

}  // namespace
}  // namespace qmk
