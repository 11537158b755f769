#include "app/server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/accounts.h"
#include "app/auth.h"
#include "app/backup_staging.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "vault/automation.h"
#include "core/folders.h"
#include "platform/alert.h"
#include "platform/console.h"
#include "core/temp_files.h"
#include "platform/desktop.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/memory.h"
#include "platform/net.h"
#include "platform/process.h"

namespace qmk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockFile = "quillmark.lock";
constexpr const char* kLogFile = "quillmark.log";

std::string envOr(const char* name, const std::string& fallback = "") {
    auto v = platform::getEnv(name);
    return v && !v->empty() ? *v : fallback;
}

// Paths are UTF-8 text; joined through std::filesystem for the separator.
std::string joinPath(const std::string& dir, const std::string& name) {
    return platform::utf8Path(platform::fsPath(dir) / platform::fsPath(name));
}

bool hasFlag(const std::vector<std::string>& args, const std::string& flag) {
    for (const auto& a : args)
        if (a == flag) return true;
    return false;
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

// The four stores are files of their own, so they are read side by side,
// two at a time (largest first, so the last reads, when memory holds the
// most records, are of small files); none is written (a first start's
// store, the audit store's open-time save) until all of them are read, and
// then in the order they always were. The audit's save is made meanwhile
// into its temporary copy, so that only its rename is left for then. A
// store that cannot be read ends the start with its own error, the first in
// that order when more than one fails, and leaves every file as it was;
// `damaged` learns the file when the failure is a store that does not decode.
Result<void> openStores(Stores& stores, const std::string& dataDir, std::string& damaged) {
    const char* const files[] = {kMainStoreFile, kAuditStoreFile, kVaultStoreFile, kEnterpriseStoreFile};
    std::uintmax_t sizes[4] = {}, fileBytes = 0;
    for (int i = 0; i < 4; ++i) {
        std::error_code ec;
        sizes[i] = fs::file_size(platform::fsPath(joinPath(dataDir, files[i])), ec);
        if (ec) sizes[i] = 0;
        fileBytes += sizes[i];
    }
    // What the records take in memory stays under twice their files.
    platform::HeapRoom room(2 * fileBytes);

    Result<void> main;
    Result<std::unique_ptr<AuditManager>> audit = fail("not read");
    Result<std::unique_ptr<VaultManager>> vault = fail("not read");
    Result<std::unique_ptr<EnterpriseManager>> enterprise = fail("not read");
    auto readOne = [&](int i) {
        switch (i) {
            case 0: main = stores.main->read(); break;
            case 1: audit = readAuditDB(dataDir); break;
            case 2: vault = readVaultDB(dataDir); break;
            case 3: enterprise = readEnterpriseDB(dataDir); break;
        }
    };
    int order[] = {0, 1, 2, 3};
    std::stable_sort(std::begin(order), std::end(order), [&](int a, int b) { return sizes[a] > sizes[b]; });
    std::atomic<int> next{0};
    auto worker = [&] {
        json::KeepLargeParser keep;
        for (int k; (k = next++) < 4;) readOne(order[k]);
    };
    std::thread other(worker);
    worker();
    other.join();
    // Each store's decode error says "<which> ... is damaged: ".
    auto failed = [&](int i, const Error& e) {
        if (e.message.find(" is damaged: ") != std::string::npos) damaged = files[i];
        return std::unexpected(e);
    };
    if (!main) return failed(0, main.error());
    if (!audit) return failed(1, audit.error());
    if (!vault) return failed(2, vault.error());
    if (!enterprise) return failed(3, enterprise.error());

    if (auto r = stores.main->finishRead(); !r) return r;
    if (auto r = finishAuditDB(**audit); !r) return r;
    stores.audit = std::move(*audit);
    if (auto r = finishVaultDB(**vault); !r) return r;
    stores.vault = std::move(*vault);
    if (auto r = finishEnterpriseDB(**enterprise); !r) return r;
    stores.enterprise = std::move(*enterprise);
    return {};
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
    if (auto dir = platform::getEnv("QMK_DATA_DIR"); dir && !dir->empty()) return *dir;
    auto base = platform::userDataBase();
    if (!base) return fail("LOCALAPPDATA/APPDATA not found");
    return joinPath(joinPath(*base, "Tarnwell"), "Quillmark");
}

Server::~Server() { stop(); }

Result<Server::Started> Server::start(const std::vector<std::string>& args, const http::ConnectionLimits& limits,
                                      StartFailure* failure) {
    platform::tuneAllocatorForLargeBuffers();
    // Browser tests fix the program's clock (seconds since 1970), as the
    // tests inside the program do.
    if (platform::getEnv("QMK_TEST_MODE") == "1")
        if (auto at = parseInt(platform::getEnv("QMK_TEST_CLOCK").value_or(""))) setClockForTest(Clock::from_time_t(*at));
    auto dataDir = applicationDataDir();
    if (!dataDir) return std::unexpected(dataDir.error());
    StartFailure ignored;
    StartFailure& told = failure ? *failure : ignored;
    told.dataDir = *dataDir;
    if (auto made = makeFolders(*dataDir); !made) return std::unexpected(made.error());
    for (const auto& sub : dataSubfolders()) (void)makeFolders(joinPath(*dataDir, sub));
    // Stored file names tell much ("Salary slip ...pdf"): the folders are
    // their owner's alone, as the files are, also ones an earlier version made.
    (void)platform::keepFolderToOwner(*dataDir);
    for (const auto& sub : dataSubfolders()) (void)platform::keepFolderToOwner(joinPath(*dataDir, sub));
    // A windowless program started from a shortcut has nowhere to write its
    // log but the data folder.
    if (!platform::standardErrorAvailable()) logToFile(joinPath(*dataDir, kLogFile));

    // A second start over the same data folder would overwrite the first
    // one's files; it shows the running program instead.
    const std::string lockPath = joinPath(*dataDir, kLockFile);
    std::unique_ptr<Server> server(new Server());
    std::string error;
    server->lock_ = platform::InstanceLock::acquire(lockPath, &error);
    if (!server->lock_) {
        if (!error.empty()) return fail(error);
        std::string running;
        for (int i = 0; i < 50 && running.empty(); ++i) {
            running = platform::readPublished(lockPath);
            if (running.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (hasFlag(args, "--automation-check")) {
            // The running program owns the stores: an automation run over them
            // would overwrite its files, so it is asked to run the check
            // itself. It must not open a window either.
            if (running.empty()) {
                logLine("another Quillmark is starting over " + *dataDir + "; it runs the check as it starts");
            } else if (auto asked = askRunningProgramToCheck(running); !asked) {
                logLine(asked.error().message);
            } else {
                logLine("automation check run by the Quillmark running at " + running);
            }
            return Started{nullptr, 0};
        }
        if (running.empty()) return fail("another Quillmark is starting over " + *dataDir);
        if (hasFlag(args, "--reset-admin")) {
            // The running program was started without it and cannot take it
            // now: handing over would show its sign-in and drop the request.
            return fail("Quillmark is already running at " + running +
                        ", so --reset-admin cannot take effect: reset mode begins only when Quillmark starts with it. "
                        "Close Quillmark (end quillmark in Task Manager if no window is open), then start it again "
                        "with --reset-admin.");
        }
        if (envOr("QMK_NO_OPEN") != "1") platform::openAppWindow(running);
        logLine("Quillmark is already running at " + running);
        return Started{nullptr, 0};
    }

    removeStaleRecoveryCode(*dataDir);
    // A restore stopped while it moved its files is finished before any store is read.
    if (auto r = finishInterruptedRestore(*dataDir); !r) return std::unexpected(r.error());
    // Then, with the folder ours alone and any restore finished: what a
    // crash left half-made.
    if (std::size_t removed = removeTemporaryFiles(*dataDir))
        logLine("removed " + std::to_string(removed) + " temporary files left in " + *dataDir);

    const std::string dataFile = joinPath(*dataDir, kMainStoreFile);
    bool resetMode = hasFlag(args, "--reset-admin");
    server->stores_.main = std::make_unique<App>(*dataDir, dataFile, resetMode);
    if (auto r = openStores(server->stores_, *dataDir, told.damagedStore); !r) return std::unexpected(r.error());

    if (hasFlag(args, "--automation-check")) {
        // The scheduled daily run: once, then the program ends without
        // serving. A failure is logged; the exit status stays 0.
        if (auto run = runDailyCheck(server->stores_); !run) logLine(run.error().message);
        return Started{nullptr, 0};
    }

    // Every sign-in saves the main store; without its pieces kept the first
    // save encodes the whole store, so they are made while the person is
    // still typing the password.
    server->piecesAhead_ = std::jthread([main = server->stores_.main.get()] { main->keepFilePiecesAhead(); });

    auto listen = parseListenAddress(envOr("QMK_LISTEN", "127.0.0.1:0"));
    if (!listen) return std::unexpected(listen.error());

    server->router_ = std::make_unique<Router>();
    routes(server->stores_, *server->router_);

    auto listener = platform::listenTCP(listen->host, listen->port);
    if (!listener) {
        return fail("listen tcp " + hostWithPort(listen->host, listen->port) +
                    (listen->port == 0 ? ": cannot listen" : ": cannot listen (address in use or not available)"));
    }
    // The address is the one actually bound: "localhost" becomes 127.0.0.1,
    // which the window, the lock file and the host check all name.
    server->host_ = listener->bound.host;
    server->port_ = listener->bound.port;
    server->address_ = "http://" + hostWithPort(server->host_, server->port_);

    Server* self = server.get();
    auto dispatch = [self](http::Request& req, http::Response& res) { self->router_->serve(req, res); };
    // Checked as each head arrives, so a request that will be refused keeps
    // nothing of its body, in memory or on the disk.
    auto admit = [self](const httplib::Request& head, const http::Body& body) -> std::optional<http::Refusal> {
        if (isLoopbackHost(self->host_)) {
            // Only this machine's own pages may talk to the API: this keeps other
            // web sites (and DNS rebinding) away from it.
            const std::string host = head.get_header_value("Host");
            const std::string self1 = hostWithPort(self->host_, self->port_);
            const std::string self2 = hostWithPort("localhost", self->port_);
            if (host != self1 && host != self2) return http::Refusal{403, "Request host not allowed"};
            if (head.has_header("Origin")) {
                const std::string origin = head.get_header_value("Origin");
                if (origin != "http://" + self1 && origin != "http://" + self2)
                    return http::Refusal{403, "Request origin not allowed"};
            }
        }
        // Every route that keeps its body on the disk is for signed-in users.
        if (body.kept == http::Body::Kept::File) {
            const std::string token = tokenOfAuthorization(head.get_header_value("Authorization"));
            if (auto user = sessionUser(*self->stores_.main, token, false); !user)
                return http::Refusal{401, user.error()};
        }
        return std::nullopt;
    };
    httplib::Headers headers = {
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    };
    http::ConnectionLimits connectionLimits = limits;
    connectionLimits.uploadFolder = *dataDir;
    server->connections_ = std::make_unique<http::ConnectionServer>(
        *listener, connectionLimits, std::move(headers), dispatch,
        [self](const std::string& path) { return self->router_->bodyOf(path); }, admit);
    server->lock_->publish(server->address_);
    return Started{std::move(server), 0};
}

Result<void> Server::serve(bool openWindow) {
    // The port is a new one at every start: without this line a newcomer
    // whose browser did not open has no way to find the program.
    logLine("Quillmark is running at " + address_);
    if (openWindow) {
        std::thread([url = address_] {
            std::this_thread::sleep_for(std::chrono::milliseconds(350));
            if (auto failed = platform::openAppWindow(url))
                logLine("No browser could be opened (" + *failed + "); open " + url + " in a browser yourself.");
        }).detach();
    }
    if (!connections_->run()) return fail("serve: cannot wait for connections");
    return {};
}

void Server::keepDailyCheck() { dailyCheck_ = std::make_unique<DailyCheck>(stores_); }

void Server::stop() {
    if (connections_) connections_->stop();
}

int reportFailedStart(const std::vector<std::string>& args, const StartFailure& failure) {
    const std::string message = startFailureMessage(failure);
    std::string line = message;
    for (auto at = line.find("\n\n"); at != std::string::npos; at = line.find("\n\n", at)) line.replace(at, 2, " ");
    logLine(line);
    if (!hasFlag(args, "--automation-check")) platform::alertUser("Quillmark", message);
    return 1;
}

int runMain(int argc, char** argv) { return runMain(platform::programArguments(argc, argv)); }

int runMain(const std::vector<std::string>& args) {
    platform::ignoreBrokenPipes();
    StartFailure failure;
    auto started = Server::start(args, {}, &failure);
    if (!started) {
        failure.reason = started.error().message;
        return reportFailedStart(args, failure);
    }
    if (!started->server) return started->exitStatus;
    started->server->keepDailyCheck();
    if (auto r = started->server->serve(platform::getEnv("QMK_NO_OPEN") != "1");
        !r) {
        logLine(r.error().message);
        return 1;
    }
    return 0;
}

}  // namespace qmk
