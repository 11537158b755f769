// Start-up: the data folder, the stores, the listener and the HTTP server.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/connections.h"
#include "core/error.h"
#include "core/router.h"
#include "app/start_failure.h"
#include "app/daily_check.h"
#include "app/stores.h"
#include "platform/instance_lock.h"

namespace qmk {

inline constexpr const char* kMainStoreFile = "quillmark_data.json";

// The ten folders of the data folder, in the order they are created.
const std::vector<std::string>& dataSubfolders();

// QMK_DATA_DIR when set and not empty, else <base>/Tarnwell/Quillmark.
Result<std::string> applicationDataDir();

// Registers every route of the program on the multiplexer.
void routes(Stores& stores, Router& mux);

class Server {
public:
    // Start-up up to a bound listener with every route registered. `args`
    // are the arguments after the program name. When the result holds an
    // exit status instead of a server, the program ends with it. Tests set
    // the connection limits short. On failure `failure`, when given, learns
    // the data folder and the store that would not decode.
    struct Started;
    static Result<Started> start(const std::vector<std::string>& args, const http::ConnectionLimits& limits = {},
                                 StartFailure* failure = nullptr);

    ~Server();
    // Serves until stop(); the browser window opens 350 ms in unless
    // QMK_NO_OPEN is "1".
    Result<void> serve(bool openWindow);
    // The day's check of the running program, from now on: at once, then
    // whenever the local date turns.
    void keepDailyCheck();
    void stop();

    App& app() { return *stores_.main; }
    Stores& stores() { return stores_; }
    int port() const { return port_; }
    const std::string& address() const { return address_; }  // "http://127.0.0.1:PORT"

private:
    Server() = default;
    Stores stores_;
    // Keeps the main store's file pieces from the start on; ends before the
    // stores do.
    std::jthread piecesAhead_;
    std::unique_ptr<DailyCheck> dailyCheck_;  // ends before the stores, after the connections
    std::unique_ptr<http::ConnectionServer> connections_;
    std::unique_ptr<Router> router_;
    std::string host_;
    int port_ = 0;
    std::string address_;
    std::optional<platform::InstanceLock> lock_;
};

struct Server::Started {
    std::unique_ptr<Server> server;  // empty when the program should end
    int exitStatus = 0;
};

// The whole program: start-up, then serving until the process is ended. A
// start that fails says why in the log and, but for the daily check that
// nobody watches, to the user on the desktop.
int runMain(int argc, char** argv);
int runMain(const std::vector<std::string>& args);  // the arguments after the program name
// The log line and the desktop's word on a failed start; the exit status.
int reportFailedStart(const std::vector<std::string>& args, const StartFailure& failure);

}  // namespace qmk
