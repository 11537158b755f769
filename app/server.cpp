#include "app/server.h"

#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/log.h"
#include "platform/desktop.h"
#include "platform/instance_lock.h"
#include "platform/memory.h"
#include "platform/net.h"

namespace qmk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockFile = "quillmark.lock";

std::string envOr(const char* name, const std::string& fallback = "") {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

bool hasFlag(const std::vector<std::string>& args, const std::string& flag) {
    for (const auto& a : args)
        if (a == flag) return true;
    return false;
}

// Creates the folder and its missing parents with mode 0755 (less the
// umask). A folder that is already there keeps its permission bits: the data
// folder may be one the user made private.
bool makeFolder(const std::string& path, std::string* error) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return true;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty() && parent.string() != path) makeFolder(parent.string(), nullptr);
    if (::mkdir(path.c_str(), 0755) != 0) {
        const int err = errno;
        if (fs::is_directory(path, ec)) return true;
        if (error) *error = "mkdir " + path + ": " + std::strerror(err);
        return false;
    }
    return true;
}

struct HostPort {
    std::string host;
    int port = 0;
};

Result<HostPort> parseListenAddress(const std::string& address) {
    auto colon = address.rfind(':');
    if (colon == std::string::npos) return fail("listen tcp " + address + ": missing port in address");
    HostPort hp;
    hp.host = address.substr(0, colon);
    if (hp.host.size() >= 2 && hp.host.front() == '[' && hp.host.back() == ']')
        hp.host = hp.host.substr(1, hp.host.size() - 2);
    std::string port = address.substr(colon + 1);
    char* end = nullptr;
    long p = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || p < 0 || p > 65535)
        return fail("listen tcp " + address + ": invalid port " + port);
    hp.port = static_cast<int>(p);
    if (hp.host.empty()) hp.host = "0.0.0.0";
    return hp;
}

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

std::string hostWithPort(const std::string& host, int port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

const std::vector<std::string>& dataSubfolders() {
    static const std::vector<std::string> folders = {
        "attachments",       "backups",           "exports",          "vault_files",      "vault_scans",
        "purchase_invoices", "enterprise_documents", "enterprise_letters", "scanner_sessions", "party_registers",
    };
    return folders;
}

Result<std::string> applicationDataDir() {
    if (const char* dir = std::getenv("QMK_DATA_DIR"); dir && *dir) return std::string(dir);
    auto base = platform::userDataBase();
    if (!base) return fail("LOCALAPPDATA/APPDATA not found");
    return (fs::path(*base) / "Tarnwell" / "Quillmark").string();
}

Server::~Server() { stop(); }

Result<Server::Started> Server::start(const std::vector<std::string>& args) {
    platform::tuneAllocatorForLargeBuffers();
    auto dataDir = applicationDataDir();
    if (!dataDir) return std::unexpected(dataDir.error());
    std::string error;
    if (!makeFolder(*dataDir, &error)) return fail(error);
    for (const auto& sub : dataSubfolders()) makeFolder((fs::path(*dataDir) / sub).string(), nullptr);

    // A second start over the same data folder would overwrite the first
    // one's files; it shows the running program instead.
    const std::string lockPath = (fs::path(*dataDir) / kLockFile).string();
    std::unique_ptr<Server> server(new Server());
    server->lock_ = platform::InstanceLock::acquire(lockPath, &error);
    if (!server->lock_) {
        if (!error.empty()) return fail(error);
        if (hasFlag(args, "--automation-check")) {
            // The running program owns the stores; an automation run over them
            // would overwrite its files, and it must not open a window either.
            logLine("Quillmark is already running over " + *dataDir + "; automation check skipped");
            return Started{nullptr, 0};
        }
        std::string running;
        for (int i = 0; i < 50 && running.empty(); ++i) {
            running = platform::readPublished(lockPath);
            if (running.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (running.empty()) return fail("another Quillmark is starting over " + *dataDir);
        if (envOr("QMK_NO_OPEN") != "1") platform::openAppWindow(running);
        logLine("Quillmark is already running at " + running);
        return Started{nullptr, 0};
    }

    const std::string dataFile = (fs::path(*dataDir) / kMainStoreFile).string();
    bool resetMode = hasFlag(args, "--reset-admin");
    server->stores_.main = std::make_unique<App>(*dataDir, dataFile, resetMode);
    if (auto r = server->stores_.main->load(); !r) return std::unexpected(r.error());

    auto audit = openAuditDB(*dataDir);
    if (!audit) return std::unexpected(audit.error());
    server->stores_.audit = std::move(*audit);
    // The vault and enterprise stores open here, in that order, each ending
    // the start on failure.

    if (hasFlag(args, "--automation-check")) {
        // The vault's compliance automation runs here once; the program then
        // ends without serving.
        logLine("compliance automation is not part of this build");
        return Started{nullptr, 0};
    }

    auto listen = parseListenAddress(envOr("QMK_LISTEN", "127.0.0.1:0"));
    if (!listen) return std::unexpected(listen.error());

    server->router_ = std::make_unique<Router>();
    routes(server->stores_, *server->router_);

    auto http = std::make_unique<httplib::Server>();
    http->new_task_queue = [] { return new httplib::ThreadPool(32); };
    http->set_read_timeout(10, 0);         // the request's headers must arrive within 10 s
    http->set_write_timeout(24 * 3600, 0);  // large downloads to slow readers are fine
    http->set_keep_alive_timeout(5);
    http->set_keep_alive_max_count(1000);
    // Address reuse for quick restarts, but never port sharing: a port that
    // another program listens on must make the start fail.
    http->set_socket_options([](socket_t sock) { platform::setListenSocketOptions(sock); });
    http->set_payload_max_length(std::size_t(2) << 30);
    http->set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    });

    Server* self = server.get();
    auto dispatch = [self](const httplib::Request& raw, httplib::Response& res, const httplib::ContentReader* reader) {
        // Replies are never compressed: on loopback it only costs time (a
        // state reply of 30 MB took longer to compress than to build).
        const_cast<httplib::Request&>(raw).headers.erase("Accept-Encoding");
        // Byte ranges are the file sender's to apply; left to the library, it
        // would cut every reply, JSON ones too, after the handler ran.
        const_cast<httplib::Request&>(raw).ranges.clear();
        http::Request req(raw, reader);
        if (isLoopbackHost(self->host_)) {
            // Only this machine's own pages may talk to the API: this keeps other
            // web sites (and DNS rebinding) away from it.
            const std::string host = raw.get_header_value("Host");
            const std::string self1 = hostWithPort(self->host_, self->port_);
            const std::string self2 = hostWithPort("localhost", self->port_);
            if (host != self1 && host != self2) return http::writeError(res, 403, "Request host not allowed");
            if (raw.has_header("Origin")) {
                const std::string origin = raw.get_header_value("Origin");
                if (origin != "http://" + self1 && origin != "http://" + self2)
                    return http::writeError(res, 403, "Request origin not allowed");
            }
        }
        self->router_->serve(req, res);
        if (req.bodyWasCut()) res.set_header("Connection", "close");
    };
    auto plain = [dispatch](const httplib::Request& raw, httplib::Response& res) { dispatch(raw, res, nullptr); };
    auto withBody = [dispatch](const httplib::Request& raw, httplib::Response& res,
                               const httplib::ContentReader& reader) { dispatch(raw, res, &reader); };
    http->Get(".*", plain);
    http->Options(".*", plain);
    http->Post(".*", withBody);
    http->Put(".*", withBody);
    http->Patch(".*", withBody);
    http->Delete(".*", withBody);
    http->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        http::writeError(res, 500, "internal server error");
    });

    server->host_ = listen->host;
    if (listen->port == 0) {
        int port = http->bind_to_any_port(listen->host);
        if (port <= 0) return fail("listen tcp " + hostWithPort(listen->host, 0) + ": cannot listen");
        server->port_ = port;
    } else {
        if (!http->bind_to_port(listen->host, listen->port))
            return fail("listen tcp " + hostWithPort(listen->host, listen->port) +
                        ": cannot listen (address in use or not available)");
        server->port_ = listen->port;
    }
    server->address_ = "http://" + hostWithPort(listen->host, server->port_);
    server->http_ = std::move(http);
    server->lock_->publish(server->address_);
    return Started{std::move(server), 0};
}

Result<void> Server::serve(bool openWindow) {
    if (openWindow) {
        std::thread([url = address_] {
            std::this_thread::sleep_for(std::chrono::milliseconds(350));
            platform::openAppWindow(url);
        }).detach();
    }
    // Returns true after an ordinary stop; false only when accepting failed.
    if (!http_->listen_after_bind()) return fail("serve: accepting connections failed");
    return {};
}

void Server::stop() {
    if (http_) http_->stop();
}

int runMain(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto started = Server::start(args);
    if (!started) {
        logLine(started.error().message);
        return 1;
    }
    if (!started->server) return started->exitStatus;
    if (auto r = started->server->serve(std::getenv("QMK_NO_OPEN") == nullptr ||
                                        std::string(std::getenv("QMK_NO_OPEN")) != "1");
        !r) {
        logLine(r.error().message);
        return 1;
    }
    return 0;
}

}  // namespace qmk
