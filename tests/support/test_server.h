// The real server, started in-process on 127.0.0.1 with a temporary data
// folder, for tests that talk HTTP to it. Its HTTP client and the server's
// own headers stay in test_server.cpp: most test sources only call it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/connection_limits.h"
#include "core/json.h"
#include "platform/env.h"
#include "platform/files.h"

namespace httplib {
class Client;
}

namespace qmk {
class App;
class AuditManager;
class EnterpriseManager;
class Server;
struct Store;
struct Stores;
class VaultManager;
}  // namespace qmk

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

// Header names compare without regard to letter case, as in HTTP.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, CaseLess>;

// One part of a multipart form; a file part has a file name.
struct FormPart {
    std::string name;
    std::string content;
    std::string filename;
    std::string content_type;
};
using Form = std::vector<FormPart>;

struct Reply {
    int status = 0;
    std::string body;
    Headers headers;
    json::Value json() const;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// Sends `head`, then the pieces `next` gives until an empty one, while
// another thread reads the reply: its status, headers and body (by its
// Content-Length). Status 0 when no whole reply came.
Reply sendReadingReply(int port, const std::string& head, const std::function<std::string_view()>& next);

class TestServer {
public:
    // `env` adds variables (QMK_TEST_MODE, ...) for the start; a data folder
    // of an earlier server can be reused to test a restart.
    // `limits` lets a test set the connection deadlines short.
    explicit TestServer(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {},
                        std::string dataDir = "", const http::ConnectionLimits& limits = {});
    ~TestServer();

    bool ok() const;
    const std::string& startError() const;
    Server& server();
    App& app();
    Stores& stores();
    AuditManager& audit();
    VaultManager& vault();
    EnterpriseManager& enterprise();
    const std::string& dataDir() const;
    std::string storePath() const { return dataDir() + "/quillmark_data.json"; }
    std::string storeBytes() const { return readFile(storePath()); }
    json::Value store() const;

    // For what the calls below do not cover; the caller includes httplib.h.
    httplib::Client client() const;

    Reply request(const std::string& method, const std::string& path, const std::string& body = "",
                  const std::string& token = "", const std::string& contentType = "application/json",
                  Headers extra = {}) const;
    Reply get(const std::string& path, const std::string& token = "") const { return request("GET", path, "", token); }
    Reply post(const std::string& path, const std::string& body, const std::string& token = "") const {
        return request("POST", path, body, token);
    }
    Reply postForm(const std::string& path, const Form& items, const std::string& token) const;
    // A form of text fields and one file part "file" that begins with
    // `start` and goes on with line ends to `fileBytes` bytes, streamed in
    // pieces (by its length, or chunked): an upload past a route's limit
    // without holding it in memory. The reply is read while the body goes,
    // as a browser does, so a refusal before the end is heard.
    Reply postLongFile(const std::string& path, const std::string& token,
                       const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fileName,
                       const std::string& start, std::size_t fileBytes, bool chunked = false) const;

    Reply sendReadingReply(const std::string& head, const std::function<std::string_view()>& next) const;
    // A JSON body sent in 64 KiB pieces while the reply is read, for a body
    // the route may refuse before its end.
    Reply postReadingReply(const std::string& path, const std::string& body, const std::string& token) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

inline const char* const kRoles[] = {"Super Admin", "Admin", "Accounts", "HR", "Store / Dispatch", "Management"};

// Adds one active user per role, each signed in; the tokens by role. The
// caller holds the App's write lock and saves.
std::map<std::string, std::string> signInEveryRole(App& app, Clock::duration lifetime = std::chrono::hours(24));

// A set-up main store whose only user (id 1) is a Super Admin, for the
// large-store benchmarks to add their records to.
Store storeWithAdmin();

// A server started over a store file written from `store`, with `token`
// signed in as user `userID`: large-store tests and benchmarks begin here.
// Ends the program when the server does not start, as nothing can be measured.
std::unique_ptr<TestServer> serverOverStore(const TempDir& dir, const std::string& storeBytes,
                                            const std::string& token, std::int64_t userID = 1,
                                            const http::ConnectionLimits& limits = {});

}  // namespace qmk::testing
