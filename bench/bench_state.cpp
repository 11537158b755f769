// The state replies over the four large stores against a plain static-file
// reply of the same bytes from the same HTTP library, in the same run:
// GET /api/state with one reader, then 16 at once, with the server's memory
// throughout; the same read again with its validator (answered 304); and
// for each of the four states the first read after a change, which makes
// the reply again, against one static send of the same bytes: once with
// every reply encoded whole and once from the kept pieces.
#include <httplib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/large_store.h"
#include "tests/support/test_server.h"

using namespace qmk;
using Steady = std::chrono::steady_clock;

namespace {

using bench::kToken;

double since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The server runs in a process of its own, so its memory is its own.
pid_t serverPid = 0;

std::size_t rssBytes() {
    std::ifstream in("/proc/" + std::to_string(serverPid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// Child mode: serve the store in `dir` until standard input closes;
// `whole` encodes every reply whole.
int serve(const std::string& dir, bool whole) {
    json::PieceCache::setEnabled(!whole);
    testing::TestServer server({}, {}, dir);
    if (!server.ok()) return 1;
    {
        App& app = server.app();
        std::unique_lock sessions(app.sessionMu);
        app.sessions[kToken] = Session{1, now() + std::chrono::hours(12)};
    }
    std::printf("%d\n", server.server().port());
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

// One GET whose body is counted, not kept: the figures are the server's.
// With `tag`, a 304 counts as one byte.
std::size_t fetch(int port, const std::string& path, bool auth, const std::string& tag = "") {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(120, 0);
    httplib::Headers h;
    if (auth) h.emplace("Authorization", "Bearer " + kToken);
    if (!tag.empty()) h.emplace("If-None-Match", tag);
    std::size_t n = 0;
    auto r = c.Get(path, h, [&](const char*, std::size_t len) {
        n += len;
        return true;
    });
    if (r && r->status == 304 && !tag.empty()) return 1;
    return r && r->status == 200 ? n : 0;
}

double medianFetch(int port, const std::string& path, bool auth, int runs, const std::string& tag = "") {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto t = Steady::now();
        fetch(port, path, auth, tag);
        times.push_back(since(t));
    }
    return median(times);
}

// The server: this program again, talking through two pipes.
struct Child {
    pid_t pid = 0;
    int port = 0;
    int toChild = -1;
};

Child startServer(const std::string& dir, bool whole) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) std::abort();
    Child c;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        std::string self = std::filesystem::canonical("/proc/self/exe").string();
        ::execl(self.c_str(), self.c_str(), "--serve", dir.c_str(), whole ? "whole" : "kept", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    char portText[32] = "";
    FILE* fromServer = ::fdopen(fromChild[0], "r");
    if (!std::fgets(portText, sizeof portText, fromServer)) std::abort();
    std::fclose(fromServer);
    c.port = std::atoi(portText);
    c.toChild = toChild[1];
    return c;
}

void stopServer(Child& c) {
    ::close(c.toChild);
    ::waitpid(c.pid, nullptr, 0);
}

// For each state, the first read after a change (median of 5).
void firstsAfterChange(int port, double firsts[4]) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(120, 0);
    for (int s = 0; s < 4; ++s) {
        const bench::StoreChange& change = bench::kStoreChanges[s];
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            auto r = c.Post(change.saveRoute, {{"Authorization", "Bearer " + kToken}}, change.body(i), "application/json");
            if (!r || r->status != 200) std::printf("%s save failed: %s\n", change.store, r ? r->body.c_str() : "no reply");
            auto t = Steady::now();
            fetch(port, change.stateRoute, true);
            times.push_back(since(t));
        }
        firsts[s] = median(times);
    }
}

struct Figures {
    double one = 0;          // median seconds of one reply, one reader
    double throughput = 0;   // bytes a second with 16 readers
    std::size_t peakRSS = 0;
};

Figures measure(int port, const std::string& path, bool auth, std::size_t bytes) {
    Figures f;
    std::vector<double> times;
    for (int i = 0; i < 11; ++i) {
        auto t = Steady::now();
        if (fetch(port, path, auth) != bytes) std::printf("short reply from %s\n", path.c_str());
        times.push_back(since(t));
    }
    f.one = median(times);
    constexpr int kReaders = 16, kEach = 4;
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            f.peakRSS = std::max(f.peakRSS, rssBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::atomic<std::size_t> total{0};
    std::vector<std::thread> readers;
    auto t = Steady::now();
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) total += fetch(port, path, auth);
        });
    for (auto& r : readers) r.join();
    f.throughput = static_cast<double>(total) / since(t);
    done = true;
    sampler.join();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--serve") return serve(argv[2], std::string(argv[3]) == "whole");
    FILE* up = ::popen("uptime", "r");
    char line[256] = "";
    if (up && std::fgets(line, sizeof line, up)) std::printf("machine load (uptime): %s", line);
    if (up) ::pclose(up);

    testing::TempDir dir, staticDir;
    const bench::LargeStoreFiles files = bench::writeLargeStores(dir.path());
    Child server = startServer(dir.path(), false);
    serverPid = server.pid;
    const int statePort = server.port;

    // Each state as it stands, kept as a static file, with its validator.
    std::size_t replyBytes[4] = {};
    std::string tags[4];
    for (int s = 0; s < 4; ++s) {
        httplib::Client c("127.0.0.1", statePort);
        c.set_read_timeout(120, 0);
        auto r = c.Get(bench::kStoreChanges[s].stateRoute, {{"Authorization", "Bearer " + kToken}});
        if (!r || r->status != 200) {
            std::printf("%s: %d %s\n", bench::kStoreChanges[s].stateRoute, r ? r->status : 0,
                        r ? r->body.substr(0, 200).c_str() : "no reply");
            return 1;
        }
        replyBytes[s] = r->body.size();
        tags[s] = r->get_header_value("ETag");
        testing::writeFile(staticDir.path() + "/" + bench::kStoreChanges[s].store + ".json", r->body);
    }
    httplib::Server statics;
    statics.new_task_queue = [] { return new httplib::ThreadPool(32); };
    statics.set_mount_point("/", staticDir.path());
    int staticPort = statics.bind_to_any_port("127.0.0.1");
    std::thread staticThread([&] { statics.listen_after_bind(); });

    const std::size_t baseline = rssBytes();
    Figures state = measure(statePort, "/api/state", true, replyBytes[0]);
    Figures plain = measure(staticPort, "/main.json", false, replyBytes[0]);
    const double unchanged = medianFetch(statePort, "/api/state", true, 11, tags[0]);

    // The first read after a change makes the reply again: from the kept
    // pieces, then (a server of its own) encoded whole.
    double firsts[4] = {}, wholeFirsts[4] = {}, sends[4] = {};
    firstsAfterChange(statePort, firsts);
    stopServer(server);
    Child whole = startServer(dir.path(), true);
    firstsAfterChange(whole.port, wholeFirsts);
    stopServer(whole);
    for (int s = 0; s < 4; ++s)
        sends[s] = medianFetch(staticPort, std::string("/") + bench::kStoreChanges[s].store + ".json", false, 5);
    statics.stop();
    staticThread.join();

    const double mib = 1048576.0;
    std::printf("store files %.1f MiB in all, main %.1f MiB; main state reply %.1f MiB\n", files.total() / mib,
                files.bytes[0] / mib, replyBytes[0] / mib);
    std::printf("one reader:      GET /api/state %.4f s   static file %.4f s   -> %.2fx\n", state.one, plain.one,
                state.one / plain.one);
    std::printf("16 readers:      GET /api/state %.0f MiB/s   static file %.0f MiB/s   -> %.2fx the static throughput\n",
                state.throughput / mib, plain.throughput / mib, state.throughput / plain.throughput);
    std::printf("server memory while 16 read the state: peak %.0f MiB = %.2fx the store files (%.0f MiB before)\n",
                state.peakRSS / mib, static_cast<double>(state.peakRSS) / static_cast<double>(files.total()),
                baseline / mib);
    std::printf("read again unchanged, with its validator (304, no body): %.4f s   -> %.3fx the static send\n",
                unchanged, unchanged / plain.one);
    for (int s = 0; s < 4; ++s)
        std::printf("first %-22s after a change: %.4f s (encoded whole: %.4f s)   static send of its %.1f MiB: %.4f s"
                    "   -> %.2fx (whole %.2fx)\n",
                    bench::kStoreChanges[s].stateRoute, firsts[s], wholeFirsts[s], replyBytes[s] / mib, sends[s],
                    firsts[s] / sends[s], wholeFirsts[s] / sends[s]);
    return 0;
}
