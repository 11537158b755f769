// The server under idle, slow and hostile clients: latency of ordinary
// requests beside 1,000 idle and 100 trickling connections, beside a save
// body sent a byte a second and beside ten wrong passwords a second; the
// resident memory a 1 GiB body costs; the resident memory and bytes written
// for one file part just under an import's or a restore's limit; and saves
// acknowledged before a kill -9 that survive it; another user's saves beside
// 64 connections guessing passwords and beside 64 with no session trickling
// uploads. Prints figures; decides nothing.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <zlib.h>

#include "bench/large_store.h"
#include "core/clock.h"
#include "core/text.h"
#include "tests/support/test_server.h"

using namespace qmk;
using namespace std::chrono;
using SteadyClock = std::chrono::steady_clock;

namespace {

double msSince(SteadyClock::time_point t) { return duration<double, std::milli>(SteadyClock::now() - t).count(); }

// Picks one real sample by nearest rank, without interpolating: 40 samples at p 0.5 give 0.5 * 39
// + 0.5 = 20, so index 20 of the sorted copy. p 0 is the smallest and p 1 the largest, which
// callers use for first and last. The vector is taken by value so that sorting leaves the caller's
// order alone; an empty one gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// Blocks until the loopback connection is made. The caller owns the descriptor returned and must
// close it; on failure it is closed here and -1 comes back.
int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may take part of the bytes; the view shrinks by what was taken. True means
// that the kernel holds all of them, not that the server has read them.
bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and end the whole benchmark; several cases expect just such closings and need a false
        // instead.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// One reply (head and Content-Length body) or "" after the time-out.
std::string readReply(int fd, milliseconds wait = seconds(10)) {
    std::string got;
    // One deadline for the whole reply: each poll below waits for what is left of it, so a reply
    // arriving in dribbles cannot stretch the wait.
    const auto until = SteadyClock::now() + wait;
    for (;;) {
        auto end = got.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::size_t length = 0;
            // The match must lie before the blank line, so the same words inside a body are not
            // taken for the header. 16 is the length of "Content-Length: ". With no such header
            // the length stays 0 and the reply counts as whole at the end of its head.
            if (auto at = got.find("Content-Length: "); at != std::string::npos && at < end)
                length = std::stoul(got.substr(at + 16));
            // The 4 is the blank line's own "\r\n\r\n": with it found at 120 and a length of 50,
            // the reply is whole at 174 bytes.
            if (got.size() >= end + 4 + length) return got;
        }
        pollfd p{fd, POLLIN, 0};
        auto left = duration_cast<milliseconds>(until - SteadyClock::now()).count();
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
        char buf[65536];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // The server closed or the connection failed: what has come so far is handed back, which
        // is "" if nothing had.
        if (n <= 0) return got;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

// True when the server has closed the connection (nothing waits to be read
// but the end).
bool closedByServer(int fd) {
    // A zero time-out makes this a glance that does not block, so one thread can look over a
    // hundred connections in turn. Nothing to report means still open.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    // Peeking leaves a waiting byte in place for a later read. Zero is an orderly close and a
    // negative result a reset; both count as closed.
    return ::recv(fd, &c, 1, MSG_PEEK) <= 0;
}

// `more` must be whole header lines, each with its own "\r\n", because the "\r\n" added after it
// is the blank line that ends the head.
std::string getHead(const std::string& path, int port, const std::string& more = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + more + "\r\n";
}

// A fresh connection, one GET, its time in milliseconds (-1: no reply).
double timedGet(int port, const std::string& path, const std::string& more = "") {
    auto t = SteadyClock::now();
    int fd = connectTo(port);
    if (fd < 0) return -1;
    // The status is not looked at: a refusal is a reply too. The time covers connecting, sending
    // and reading, since the clock starts before the connection is made.
    bool ok = sendAll(fd, getHead(path, port, "Connection: close\r\n" + more)) && !readReply(fd).empty();
    ::close(fd);
    return ok ? msSince(t) : -1;
}

// The maximum needs its own guard for an empty vector, where max_element would return the end
// iterator; percentile has that guard inside.
void printLatency(const char* what, const std::vector<double>& v) {
    std::printf("  %-44s median %7.2f ms   p99 %7.2f ms   max %7.2f ms   (%zu requests)\n", what, percentile(v, 0.5),
                percentile(v, 0.99), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()), v.size());
}

// A server over a store of 2,000 employees and their payroll, with `token`
// signed in as its Super Admin "admin".
std::unique_ptr<testing::TestServer> serverWithRecords(const testing::TempDir& dir, const std::string& token,
                                                      const http::ConnectionLimits& limits = {}) {
    return testing::serverOverStore(dir, *json::encodeIndented(bench::buildLargeStore({2000, 2000, 20, 0})), token, 1,
                                    limits);
}

// ---- 1: idle and trickling connections ----

void idleAndTrickling() {
    std::printf("1,000 idle keep-alive connections and 100 sending their heads a byte a second\n");
    http::ConnectionLimits limits;
    limits.idle = seconds(120);  // the idle ones stay open for the whole run
    testing::TestServer s({}, {}, "", limits);
    const int port = s.server().port();

    // The baseline is taken first, while the server has no other connections, so the later figures
    // differ by the load alone.
    std::vector<double> unloaded;
    for (int i = 0; i < 100; ++i) unloaded.push_back(timedGet(port, "/api/bootstrap"));

    std::vector<int> idle;
    for (int i = 0; i < 1000; ++i) {
        int fd = connectTo(port);
        // Each idle connection has one request answered before it is left alone, so the server
        // sees a keep-alive connection between requests and not one that has yet to speak. The
        // first failure ends the loop, and the report then counts against the number really
        // opened.
        if (fd < 0 || !sendAll(fd, getHead("/api/bootstrap", port)) || readReply(fd).empty()) break;
        idle.push_back(fd);
    }

    // One slow sender. closedAfter is -1 while the connection is open and otherwise the seconds
    // from start to the moment the closing was noticed. After the thread starts, it alone touches
    // these until it is joined.
    struct Trickler {
        int fd;
        SteadyClock::time_point start;
        double closedAfter = -1;
    };
    std::vector<Trickler> tricklers;
    for (int i = 0; i < 100; ++i) {
        int fd = connectTo(port);
        if (fd < 0) break;
        // The first letter of "GET" goes out at once, so the request head has begun when the clock
        // starts; the thread goes on from "ET".
        sendAll(fd, "G");
        tricklers.push_back({fd, SteadyClock::now()});
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        // There is no blank line in this text, so the head stays unfinished however long it is
        // fed. It is 136 bytes, sent one a second and repeated from the start after that; a run of
        // about 12 seconds gets no further than the path.
        const std::string rest = "ET /api/bootstrap HTTP/1.1\r\nX-Slow: " + std::string(100, 'a');
        for (std::size_t i = 0; !done; ++i) {
            auto tick = SteadyClock::now();
            for (auto& t : tricklers) {
                if (t.closedAfter >= 0) continue;
                // The closing is looked for before sending, because a send to a connection just
                // closed by the peer can still succeed once and would hide it for another round.
                if (closedByServer(t.fd) || !sendAll(t.fd, rest.substr(i % rest.size(), 1)))
                    t.closedAfter = msSince(t.start) / 1000;
            }
            // Closings are looked for every 50 ms, a byte goes every second.
            for (int k = 0; k < 20 && !done; ++k) {
                // Sleeping until a time counted from the tick, and not for a length of time, keeps
                // the byte rate at one a second: k = 0 wakes at 50 ms and k = 19 at 1,000 ms,
                // whatever the scan of the connections costs.
                std::this_thread::sleep_until(tick + milliseconds(50 * (k + 1)));
                for (auto& t : tricklers)
                    if (t.closedAfter < 0 && closedByServer(t.fd)) t.closedAfter = msSince(t.start) / 1000;
            }
        }
    });

    std::vector<double> loaded;
    const auto start = SteadyClock::now();
    // Runs by the clock, not by count: a slower server yields fewer samples. With the 50 ms pause
    // there are at most about 240.
    while (SteadyClock::now() - start < seconds(12)) {
        loaded.push_back(timedGet(port, "/api/bootstrap"));
        std::this_thread::sleep_for(milliseconds(50));
    }
    // The flag must be set before the join, or the thread would go on forever. After the join its
    // results can be read without a lock.
    done = true;
    trickle.join();

    std::size_t stillOpen = 0;
    for (int fd : idle) stillOpen += !closedByServer(fd);
    std::vector<double> closeTimes;
    for (auto& t : tricklers)
        if (t.closedAfter >= 0) closeTimes.push_back(t.closedAfter);
    // Comparing doubles for equality works here because timedGet returns the literal -1 for a
    // missing reply, not a computed value.
    std::size_t unanswered = std::count(loaded.begin(), loaded.end(), -1.0);

    printLatency("GET /api/bootstrap alone", unloaded);
    printLatency("GET /api/bootstrap beside them", loaded);
    std::printf("  unanswered bootstrap requests: %zu\n", unanswered);
    // Percentiles 0, 0.5 and 1 of the closing times are the first, the median and the last; if no
    // trickler was closed all three print as 0.
    std::printf("  tricklers closed: %zu of %zu, after %.2f s (first) %.2f s (median) %.2f s (last)\n",
                closeTimes.size(), tricklers.size(), percentile(closeTimes, 0), percentile(closeTimes, 0.5),
                percentile(closeTimes, 1));
    std::printf("  idle connections still open at the end: %zu of %zu\n", stillOpen, idle.size());
    for (int fd : idle) ::close(fd);
    for (auto& t : tricklers) ::close(t.fd);
}

// ---- 2: a save body sent slowly ----

struct SaveAndState {
    // Milliseconds, one entry of each per round, in order; -1 stands for no reply or a status
    // other than 200.
    std::vector<double> state, save;
};

// Reads and saves take turns on one client, so a round's save starts after its read has ended.
// `serial` is the caller's and runs on from call to call, which gives each save of a case its own
// subject.
SaveAndState measureSaveAndState(int port, const std::string& token, int rounds, int& serial) {
    SaveAndState r;
    httplib::Client c("127.0.0.1", port);
    // With the connection kept open, the cost of connecting stays out of the samples, unlike in
    // timedGet.
    c.set_keep_alive(true);
    // A request starved by the load ends after 30 seconds without data and is recorded as -1,
    // rather than holding up the benchmark.
    c.set_read_timeout(30, 0);
    httplib::Headers h = {{"Authorization", "Bearer " + token}};
    for (int i = 0; i < rounds; ++i) {
        auto t = SteadyClock::now();
        auto got = c.Get("/api/state", h);
        // The result is tested before its status is read, since a request without a response
        // leaves nothing to dereference.
        r.state.push_back(got && got->status == 200 ? msSince(t) : -1);
        t = SteadyClock::now();
        auto saved = c.Post("/api/save/documents", h, "{\"subject\":\"Bench letter " + std::to_string(serial++) + "\"}",
                            "application/json");
        r.save.push_back(saved && saved->status == 200 ? msSince(t) : -1);
    }
    return r;
}

SaveAndState measureAlone(int port, const std::string& token, int rounds, int& serial) {
    // Five rounds whose times are thrown away, so that first-use costs do not fall on the
    // baseline. They still use up serial numbers.
    measureSaveAndState(port, token, 5, serial);  // warm
    SaveAndState alone = measureSaveAndState(port, token, rounds, serial);
    printLatency("GET /api/state alone", alone.state);
    printLatency("POST /api/save/documents alone", alone.save);
    return alone;
}

// Prints the loaded figures and then the ratio of medians to the baseline: a save median of 12 ms
// beside against 8 ms alone prints 1.50x. A label too long for the buffer is cut by snprintf, not
// overrun.
void printBeside(const char* what, const SaveAndState& alone, const SaveAndState& beside) {
    char label[96];
    std::snprintf(label, sizeof label, "GET /api/state beside %s", what);
    printLatency(label, beside.state);
    std::snprintf(label, sizeof label, "POST /api/save/documents beside %s", what);
    printLatency(label, beside.save);
    std::printf("  median beside / alone: state %.2fx, save %.2fx\n", percentile(beside.state, 0.5) / percentile(alone.state, 0.5),
                percentile(beside.save, 0.5) / percentile(alone.save, 0.5));
}

void slowSaveBody() {
    std::printf("\nA save body sent a byte a second (2,000 employees and 2,000 payroll records in the store)\n");
    testing::TempDir dir;
    const std::string token = "bench-token";
    // Declared after `dir`, so the server is destroyed before the folder its store was put in.
    auto s = serverWithRecords(dir, token);
    const int port = s->server().port();
    int serial = 0;
    SaveAndState alone = measureAlone(port, token, 40, serial);

    // The same endless body in the two framings HTTP/1.1 allows. One announces 100,000 bytes,
    // which at a byte a second would take over 27 hours; the other sends one-byte chunks and no
    // closing zero chunk. Either way the server is left waiting for more while the measurement
    // runs.
    struct Variant {
        const char* name;
        std::string head;
        bool chunked;
    } variants[] = {
        {"declared length",
         "POST /api/save/documents HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
             "\r\nAuthorization: Bearer " + token + "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n",
         false},
        {"chunked",
         "POST /api/save/documents HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
             "\r\nAuthorization: Bearer " + token + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
         true},
    };
    for (const auto& v : variants) {
        int fd = connectTo(port);
        // Opens the JSON object with its first byte. The chunked form wraps that byte as the size
        // line "1", the byte, and a line end.
        sendAll(fd, v.head + (v.chunked ? "1\r\n{\r\n" : "{"));
        std::atomic<bool> done{false};
        std::thread slow([&] {
            while (!done) {
                // The second is slept in 20 slices of 50 ms so that the thread sees `done` soon
                // after it is set, instead of delaying the join by up to a whole second.
                for (int k = 0; k < 20 && !done; ++k) std::this_thread::sleep_for(milliseconds(50));
                // Spaces are legal between JSON tokens, so what has been sent remains the
                // beginning of a well-formed body.
                if (!done) sendAll(fd, v.chunked ? "1\r\n \r\n" : " ");
            }
        });
        SaveAndState beside = measureSaveAndState(port, token, 40, serial);
        done = true;
        // The thread must have ended before the descriptor is closed; otherwise it could write to
        // a closed number, or to another connection that had been given the same one.
        slow.join();
        ::close(fd);
        printBeside((std::string("it (") + v.name + ")").c_str(), alone, beside);
    }
}

// ---- 2b: many trickling uploads and slow readers ----

// 32 upload bodies a byte a second and 32 readers of the state reply taking
// 4 bytes a second, on a server of 4 workers: what ordinary requests take
// beside them.
void tricklingUploadsAndReaders() {
    std::printf("\n32 upload bodies a byte a second and 32 readers of the state taking 4 bytes a second, 4 workers "
                "(2,000 employees and 2,000 payroll records in the store)\n");
    testing::TempDir dir;
    const std::string token = "bench-token";
    http::ConnectionLimits limits;
    // 64 slow connections share 4 workers, 16 for each. Were a worker held for as long as a slow
    // peer lasts, none would be left for the measured requests.
    limits.workers = 4;
    // The slow peers move a byte or a few every second, far inside gaps of ten minutes, so they
    // stay as a load for the measurement to run beside.
    limits.bodyGap = minutes(10);
    limits.writeGap = minutes(10);
    auto s = serverWithRecords(dir, token, limits);
    const int port = s->server().port();
    int serial = 0;
    SaveAndState alone = measureAlone(port, token, 20, serial);

    const std::string auth = "Host: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token + "\r\n";
    std::vector<int> uploads, readers;
    for (int i = 0; i < 32; ++i) {
        uploads.push_back(connectTo(port));
        // The head is complete and promises 1 MiB of body; the thread below supplies it a byte a
        // second.
        sendAll(uploads.back(), "POST /api/attachment?module=documents&id=1 HTTP/1.1\r\n" + auth +
                                    "Content-Type: multipart/form-data; boundary=b0undary\r\nContent-Length: 1048576\r\n\r\n");
        readers.push_back(connectTo(port));
        // This request is complete, and what is slow is the taking of its reply: whatever the
        // reader does not fetch fills the socket buffers and then waits on the server's side.
        sendAll(readers.back(), "GET /api/state HTTP/1.1\r\n" + auth + "\r\n");
    }
    std::atomic<bool> done{false};
    // A plain integer is enough: the thread alone writes it, and it is read after the join.
    std::size_t readerBytes = 0;
    std::thread trickle([&] {
        while (!done) {
            for (int fd : uploads) sendAll(fd, "-");
            for (int fd : readers) {
                char buf[4];
                // MSG_DONTWAIT keeps a reader whose reply has not arrived from holding up the
                // other 63 connections served by this same loop. Such a read returns -1 and is not
                // counted.
                ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) readerBytes += static_cast<std::size_t>(n);
            }
            for (int k = 0; k < 20 && !done; ++k) std::this_thread::sleep_for(milliseconds(50));
        }
    });
    SaveAndState beside = measureSaveAndState(port, token, 20, serial);
    done = true;
    trickle.join();
    for (int fd : uploads) ::close(fd);
    for (int fd : readers) ::close(fd);
    printBeside("them", alone, beside);
    std::printf("  the readers took %zu bytes in all\n", readerBytes);
}

// ---- 3: wrong passwords ----

void wrongPasswords() {
    std::printf("\nTen wrong passwords a second (2,000 employees and 2,000 payroll records in the store)\n");
    testing::TempDir dir;
    const std::string token = "bench-token";
    auto s = serverWithRecords(dir, token);
    const int port = s->server().port();
    // Samples the state reply for a span of time on a kept-open connection, pausing 20 ms between
    // requests. It is used for the warm-up, the baseline and the loaded run, so the three differ
    // in nothing but what goes on beside them.
    auto measure = [&](seconds span) {
        std::vector<double> v;
        httplib::Client c("127.0.0.1", port);
        c.set_keep_alive(true);
        httplib::Headers h = {{"Authorization", "Bearer " + token}};
        const auto start = SteadyClock::now();
        while (SteadyClock::now() - start < span) {
            auto t = SteadyClock::now();
            auto got = c.Get("/api/state", h);
            v.push_back(got && got->status == 200 ? msSince(t) : -1);
            std::this_thread::sleep_for(milliseconds(20));
        }
        return v;
    };
    // Warm-up; its figures are dropped.
    measure(seconds(1));
    std::vector<double> alone = measure(seconds(5));

    std::atomic<bool> done{false};
    std::atomic<int> refused{0};
    std::vector<std::thread> attackers;
    // Each failed sign-in is answered after 350 ms: five clients at two a
    // second each make ten a second.
    for (int a = 0; a < 5; ++a) {
        // `a` is copied because the loop variable changes and ends while the thread runs; the rest
        // is shared by reference and outlives the threads, which are joined below.
        attackers.emplace_back([&, a] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            // Starts 0, 100, 200, 300 and 400 ms in, so five clients with a period of 500 ms send
            // one guess every 100 ms instead of five at once.
            std::this_thread::sleep_for(milliseconds(100 * a));
            while (!done) {
                auto t = SteadyClock::now();
                auto r = c.Post("/api/login", R"({"username":"admin","password":"Wrong1234"})", "application/json");
                if (r && r->status == 401) ++refused;
                // Counted from the start of the request: a reply after 350 ms leaves 150 ms of
                // sleep. If the reply takes longer than 500 ms the next guess goes out at once and
                // the rate falls below ten a second.
                std::this_thread::sleep_until(t + milliseconds(500));
            }
        });
    }
    const auto start = SteadyClock::now();
    std::vector<double> beside = measure(seconds(5));
    const double spent = msSince(start) / 1000;
    done = true;
    for (auto& t : attackers) t.join();
    printLatency("GET /api/state alone", alone);
    printLatency("GET /api/state beside the wrong passwords", beside);
    // This is a difference in milliseconds, where the other cases print a ratio of medians.
    std::printf("  wrong passwords refused: %.1f a second; median grew by %.2f ms\n", refused / spent,
                percentile(beside, 0.5) - percentile(alone, 0.5));
}

// ---- 3b: callers not yet known ----

// Bytes of upload bodies being gathered in the data folder.
std::uintmax_t spooledBytes(const std::string& dir) {
    std::uintmax_t n = 0;
    std::error_code ec;
    // Uploads come and go while the folder is walked. The error_code forms report that without
    // throwing, and a step that fails turns the iterator into the end, which finishes the loop.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); it != decltype(it)(); it.increment(ec))
        if (it->path().filename().string().starts_with("upload-")) n += it->file_size(ec);
    return n;
}

// Another user's saves and state reads beside 64 connections guessing
// passwords as fast as they are answered, then beside 64 connections with
// no session trickling a declared 1 GiB restore; and what those wrote.
void strangers() {
    std::printf("\n64 connections guessing passwords, then 64 with no session trickling uploads (2,000 employees and "
                "2,000 payroll records in the store)\n");
    testing::TempDir dir;
    const std::string token = "bench-token";
    auto s = serverWithRecords(dir, token);
    const int port = s->server().port();
    int serial = 0;
    SaveAndState alone = measureAlone(port, token, 30, serial);

    std::atomic<bool> done{false};
    std::atomic<int> answered{0}, busy{0}, waits{0};
    std::vector<std::thread> guessers;
    for (int g = 0; g < 64; ++g) {
        guessers.emplace_back([&, g] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_read_timeout(60, 0);
            // The 64 guessers share four user names, 16 on each: g = 5 sends admin1. Guesses
            // therefore pile up on the same names as well as arriving from many connections.
            const std::string body = R"({"username":"admin)" + std::to_string(g % 4) + R"(","password":"Wrong1234"})";
            while (!done) {
                auto r = c.Post("/api/login", body, "application/json");
                if (!r) continue;
                ++answered;
                // The comparison adds 1 or 0. 503 is reported as busy and 429 as told to wait; a
                // 401 means that the password was checked and refused.
                busy += r->status == 503;
                waits += r->status == 429;
                // A refusal without a check is answered at once; a guesser
                // does not give up.
                if (r->status != 401) std::this_thread::sleep_for(milliseconds(10));
            }
        });
    }
    // Gives all the guessers a second to connect and get going before the measured rounds begin.
    std::this_thread::sleep_for(seconds(1));
    const auto guessStart = SteadyClock::now();
    SaveAndState besideGuessers = measureSaveAndState(port, token, 30, serial);
    const double guessSpan = msSince(guessStart) / 1000;
    done = true;
    for (auto& t : guessers) t.join();
    printBeside("the guessers", alone, besideGuessers);
    std::printf("  guesses answered %.1f a second: %d busy, %d told to wait\n", answered / guessSpan, busy.load(),
                waits.load());

    std::atomic<std::uintmax_t> most{0};
    // Neither a token nor a form part is sent: a head declaring 1 GiB, followed by filler.
    const std::string head = "POST /api/restore HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 1073741824\r\n\r\n";
    // -1 marks a slot with no connection. The thread below owns these descriptors until it is
    // joined; after that the rest are closed here.
    std::vector<int> uploads(64, -1);
    std::atomic<bool> stop{false};
    std::atomic<int> reconnects{0};
    // Each pass sends 1 KiB on each of 64 connections about every 100 ms, some 640 KiB a second in
    // all, and replaces in the same pass those the server has closed.
    std::thread trickle([&] {
        const std::string piece(1024, 'x');
        while (!stop) {
            for (int& fd : uploads) {
                if (fd >= 0 && !sendAll(fd, piece)) {
                    ::close(fd);
                    // Setting the slot to -1 lets the next test reconnect at once and keeps the
                    // old number from being used or closed a second time.
                    fd = -1;
                }
                if (fd < 0) {
                    fd = connectTo(port);
                    // Counts the first 64 connections as well as the later replacements, so a
                    // total well above 64 means that the server was turning them away.
                    ++reconnects;
                    if (fd >= 0 && !sendAll(fd, head)) {
                        ::close(fd);
                        fd = -1;
                    }
                }
            }
            // The type is spelled out because `most` is an atomic and max could not deduce one
            // type from both arguments. The folder is sampled once a pass, so a shorter peak
            // between passes goes unseen.
            most = std::max<std::uintmax_t>(most, spooledBytes(dir.path()));
            for (int k = 0; k < 5 && !stop; ++k) std::this_thread::sleep_for(milliseconds(20));
        }
    });
    std::this_thread::sleep_for(seconds(1));
    SaveAndState besideUploads = measureSaveAndState(port, token, 30, serial);
    stop = true;
    trickle.join();
    for (int fd : uploads)
        if (fd >= 0) ::close(fd);
    printBeside("the uploads", alone, besideUploads);
    std::printf("  connections made: %d; most bytes of their bodies in the data folder at once: %llu\n",
                reconnects.load(), static_cast<unsigned long long>(most.load()));
}

// ---- the program as its own process ----

struct Child {
    // -1 means no process; stopProgram puts it back, so that stopping twice does no harm.
    pid_t pid = -1;
    int port = 0;
};

// The address is bound with port 0, for which the kernel picks a free port, and getsockname reads
// back which one. The socket is closed again so that the program can bind that port itself.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Forks and runs the program as a process of its own, so its memory and I/O can be read from /proc
// without the benchmark's, and so it can be killed. The caller must end it with stopProgram.
Child startProgram(const std::string& dataDir) {
    Child c;
    c.port = freePort();
    c.pid = ::fork();
    // In the child: the environment is changed here, after the fork, so the benchmark's own stays
    // as it was. If the program cannot be run, _exit leaves without flushing the copied stdio
    // buffers, which would print the parent's pending output twice.
    if (c.pid == 0) {
        ::setenv("QMK_DATA_DIR", dataDir.c_str(), 1);
        ::setenv("QMK_LISTEN", ("127.0.0.1:" + std::to_string(c.port)).c_str(), 1);
        ::setenv("QMK_NO_OPEN", "1", 1);
        ::setenv("QMK_TEST_MODE", "1", 1);
        // Silences standard error, descriptor 2; standard output stays shared with the benchmark.
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execl(QMK_BINARY, QMK_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits until the program answers: up to 200 tries 20 ms apart, about 4 seconds of sleep plus
    // the tries themselves. The child is returned even if none succeeded, so later requests show
    // the failure.
    for (int i = 0; i < 200 && timedGet(c.port, "/api/bootstrap") < 0; ++i) std::this_thread::sleep_for(milliseconds(20));
    return c;
}

// Waits for the process to be gone before returning. Callers rely on this: the data folder no
// longer changes when they read it or start another program on it, and no zombie is left.
void stopProgram(Child& c, int sig = SIGTERM) {
    if (c.pid <= 0) return;
    ::kill(c.pid, sig);
    ::waitpid(c.pid, nullptr, 0);
    c.pid = -1;
}

// `field` must carry its colon, as in "VmRSS:". One character after it is skipped, atol passes
// over the padding and stops at the unit: "VmRSS:   51200 kB" gives 51200. If the process or the
// field is gone the result is -1.
long statusKiB(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field) + 1);
    return -1;
}

// Reads the token the program hands out in its bootstrap reply, which startProgram's environment
// turns on for these runs. No reply, unreadable JSON or a missing field gives "".
std::string testToken(int port) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/api/bootstrap");
    if (!r) return "";
    auto v = json::parse(r->body);
    return v && v->contains("testToken") ? (*v)["testToken"].get<std::string>() : "";
}

// To be called once for a new data folder, before requests that need the company and its user. The
// reply is not checked.
void setUp(int port) {
    httplib::Client c("127.0.0.1", port);
    c.Post("/api/setup",
           R"({"company":{"name":"Acme","address":"Mill Road"},"adminName":"Asha","username":"owner","password":"Owner123"})",
           "application/json");
}

// Bytes in the files under `dir`.
std::uint64_t folderBytes(const std::string& dir) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != decltype(it)(); it.increment(ec))
        if (it->is_regular_file(ec)) total += it->file_size(ec);
    return total;
}

// What one push brought back. The growth figures are the highest sample minus the value at the
// start, so a peak between two samples is missed and memory already in use does not count.
struct Pushed {
    std::string reply;
    std::size_t bodySent = 0;    // after the first `headBytes`
    double residentGrewMiB = 0;  // peak over the start
    double folderGrewMiB = 0;    // peak over the start, when a folder is watched
};

// Sends `out`, topped up by `more` (false: nothing more) to 4 MiB ahead, on a
// non-blocking connection while reading the reply, until the server closes,
// `wait` passes, or (with `untilReply`) a reply's head has come.
Pushed pushBody(const Child& c, std::string out, std::size_t headBytes, const std::function<bool(std::string&)>& more,
                seconds wait, bool untilReply, const std::string& folder = "") {
    Pushed r;
    // Both starting values are taken before connecting, so whatever the connection itself costs
    // the server is part of the growth.
    const long rssBefore = statusKiB(c.pid, "VmRSS:");
    const std::uint64_t folderBefore = folder.empty() ? 0 : folderBytes(folder);
    long rssPeak = rssBefore;
    std::uint64_t folderPeak = folderBefore;
    int fd = connectTo(c.port);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    // `sent` is the offset into the present buffer and goes back to 0 when the buffer is trimmed;
    // `totalSent` covers the whole connection.
    std::size_t sent = 0, totalSent = 0;
    bool open = true, going = true;
    const auto start = SteadyClock::now();
    for (int tick = 1; open && SteadyClock::now() - start < wait; ++tick) {
        if (untilReply && r.reply.find("\r\n\r\n") != std::string::npos) break;
        // Refills when less than 4 MiB is unsent. With 4.5 MiB in the buffer and 1 MiB of it sent,
        // 3.5 MiB remain: the sent part is dropped and one 1 MiB piece added. A body of 1 GiB thus
        // costs the benchmark a few MiB. Once `more` returns false it is not asked again, but what
        // it left in the buffer still goes out.
        if (going && out.size() - sent < (4u << 20)) {
            out.erase(0, sent);
            sent = 0;
            going = more(out);
        }
        // Both directions are watched because the server may refuse a body long before its end; a
        // client that only wrote would not see that reply while the sending was stuck.
        pollfd p{fd, POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, 100) < 0) break;
        if (p.revents & POLLIN) {
            char buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) open = false;
            else r.reply.append(buf, static_cast<std::size_t>(n));
        }
        if (open && (p.revents & POLLOUT) && sent < out.size()) {
            ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            // EAGAIN says that the socket buffer is full for now, which is normal on a
            // non-blocking connection. Other errors mean that the server has gone.
            if (n < 0 && errno != EAGAIN) open = false;
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                totalSent += static_cast<std::size_t>(n);
            }
        }
        if (p.revents & (POLLHUP | POLLERR)) open = false;
        rssPeak = std::max(rssPeak, statusKiB(c.pid, "VmRSS:"));
        // Walking the folder costs much more than reading one /proc file, so it is done on every
        // 16th turn; ticks count from 1, so the first walk is at turn 16.
        if (!folder.empty() && tick % 16 == 0) folderPeak = std::max(folderPeak, folderBytes(folder));
    }
    ::close(fd);
    // A last look, so that a push ending in fewer than 16 turns has been measured at least once.
    if (!folder.empty()) folderPeak = std::max(folderPeak, folderBytes(folder));
    // Bytes up to `headBytes` are the caller's preamble and not body. The rest includes chunk size
    // lines, and was accepted by the kernel, of which the server may have read less.
    r.bodySent = totalSent > headBytes ? totalSent - headBytes : 0;
    r.residentGrewMiB = static_cast<double>(rssPeak - rssBefore) / 1024;
    r.folderGrewMiB = static_cast<double>(folderPeak - folderBefore) / (1 << 20);
    return r;
}

// The status line, up to the first line end; a reply cut off before one is returned whole.
std::string statusOf(const std::string& reply) {
    return reply.empty() ? "(no reply)" : reply.substr(0, reply.find("\r\n"));
}

// ---- 4: 1 GiB bodies ----

void gibibyteBodies() {
    std::printf("\nA 1 GiB body, sent as fast as the server takes it (the program in its own process)\n");
    testing::TempDir dir;
    Child c = startProgram(dir.path());
    setUp(c.port);
    const std::string token = testToken(c.port);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(c.port) + "\r\n";
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    const std::string gib = "Content-Length: 1073741824\r\n";
    const std::string json = "Content-Type: application/json\r\n";
    const std::string multipart = "Content-Type: multipart/form-data; boundary=b0undary\r\n";
    // The routes are tried with a declared length and, for three of them, also chunked, where no
    // number in the head warns the server of the size.
    struct Case {
        const char* name;
        std::string head;
        bool chunked;
    } cases[] = {
        {"POST /api/login", "POST /api/login HTTP/1.1\r\n" + host + json + gib + "\r\n", false},
        {"POST /api/login, chunked", "POST /api/login HTTP/1.1\r\n" + host + json + "Transfer-Encoding: chunked\r\n\r\n", true},
        {"POST /api/bootstrap (takes no body)", "POST /api/bootstrap HTTP/1.1\r\n" + host + json + gib + "\r\n", false},
        {"GET /api/state, no session", "GET /api/state HTTP/1.1\r\n" + host + gib + "\r\n", false},
        {"POST /api/login, another host", "POST /api/login HTTP/1.1\r\nHost: evil.example\r\n" + json + gib + "\r\n", false},
        {"POST /api/save/documents", "POST /api/save/documents HTTP/1.1\r\n" + host + auth + json + gib + "\r\n", false},
        {"POST /api/save/documents, chunked",
         "POST /api/save/documents HTTP/1.1\r\n" + host + auth + json + "Transfer-Encoding: chunked\r\n\r\n", true},
        {"POST /api/import/salary", "POST /api/import/salary HTTP/1.1\r\n" + host + auth + multipart + gib + "\r\n", false},
        {"POST /api/import/salary, chunked",
         "POST /api/import/salary HTTP/1.1\r\n" + host + auth + multipart + "Transfer-Encoding: chunked\r\n\r\n" ,true},
    };
    const std::string piece(1u << 20, 'a');
    char sizeLine[32];
    // A chunk's size is written in hexadecimal: 1 MiB becomes "100000". The finished chunk is
    // built once and appended again for each piece.
    std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", piece.size());
    const std::string chunk = std::string(sizeLine) + piece + "\r\n";
    const std::string formStart =
        "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.csv\"\r\n\r\n";
    // One process serves all the cases, so each growth figure is relative to what the earlier
    // cases left behind.
    for (const auto& k : cases) {
        std::string out = k.head;
        // The salary cases are the multipart ones and need a part opened before the filler. In the
        // chunked form that opening is a chunk of its own.
        if (std::string_view(k.name).find("salary") != std::string_view::npos) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", formStart.size());
            out += k.chunked ? size + formStart + "\r\n" : formStart;
        }
        // Taken after the part's opening was added, so "body bytes taken" counts the filler and
        // not the form's own head.
        const std::size_t headBytes = out.size();
        std::size_t queued = 0;
        Pushed r = pushBody(c, std::move(out), headBytes, [&](std::string& more) {
            more += k.chunked ? chunk : piece;
            queued += piece.size();
            // The piece is queued before the test, so the 1,024th call brings the total to exactly
            // 1 GiB and ends the supply.
            return queued < (1ull << 30);
        }, seconds(30), false);
        std::printf("  %-38s %-36s body bytes taken %7.1f MiB   resident memory grew %6.1f MiB\n", k.name,
                    statusOf(r.reply).c_str(), static_cast<double>(r.bodySent) / (1 << 20), r.residentGrewMiB);
    }
    stopProgram(c);
}

// ---- 4b: hostile forms, chunked ----

long ioBytes(pid_t pid, const char* field) {
    // These counters run from the start of the process, so callers subtract an earlier reading.
    // Matching at the start of the line keeps "cancelled_write_bytes:" from being taken for
    // "write_bytes:".
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field) + 1);
    return -1;
}

// Chunked multipart bodies that no length announces: many large file parts,
// and many large text fields, to the import routes.
void hostileForms() {
    std::printf("\nChunked forms that pass the limits (the program in its own process)\n");
    testing::TempDir dir;
    Child c = startProgram(dir.path());
    setUp(c.port);
    const std::string token = testToken(c.port);
    const std::string head = "Host: 127.0.0.1:" + std::to_string(c.port) + "\r\nAuthorization: Bearer " + token +
                             "\r\nContent-Type: multipart/form-data; boundary=b0undary\r\nTransfer-Encoding: chunked\r\n\r\n";
    // partBytes is the content of each part: 8 parts of 170 MiB make a form of 1,360 MiB, and 200
    // fields of 1 MiB one of 200 MiB. `files` decides whether the parts carry a file name or are
    // plain text fields.
    struct Form {
        const char* name;
        int parts;
        std::size_t partBytes;
        bool files;
    } forms[] = {
        {"1 file part of 170 MiB", 1, std::size_t(170) << 20, true},
        {"8 file parts of 170 MiB", 8, std::size_t(170) << 20, true},
        {"200 text fields of 1 MiB", 200, std::size_t(1) << 20, false},
    };
    const char* routes[] = {"/api/import/salary", "/api/audit/import/bank"};
    const std::string piece(1u << 20, 'a');
    for (const char* route : routes) {
        for (const auto& f : forms) {
            // The form as pieces of at most 1 MiB, each sent as one chunk.
            int part = 0;
            std::size_t partLeft = 0;
            bool ended = false;
            // Makes the form on demand: at a part's border the delimiter and part head, then as
            // much content as fits, then the closing delimiter once, then "" on later calls.
            // `part`, `partLeft` and `ended` hold the place between calls and start afresh for
            // each form.
            auto nextPiece = [&]() -> std::string {
                std::string out;
                if (partLeft == 0) {
                    if (part == f.parts) {
                        if (ended) return "";
                        ended = true;
                        return "\r\n--b0undary--\r\n";
                    }
                    // The line end before a delimiter belongs to the delimiter, not to the content
                    // before it; the first part has nothing to end.
                    if (part > 0) out += "\r\n";
                    out += "--b0undary\r\nContent-Disposition: form-data; name=\"" +
                           (f.files ? "file" + (f.parts == 1 ? std::string() : std::to_string(part)) + "\"; filename=\"f.csv\"" : "v" + std::to_string(part) + "\"") +
                           "\r\n\r\n";
                    ++part;
                    partLeft = f.partBytes;
                }
                // The part's head counts towards the 1 MiB, so the first piece holds a little less
                // content and a part of 170 MiB takes 171 pieces.
                const std::size_t n = std::min(partLeft, piece.size() - out.size());
                out.append(piece, 0, n);
                partLeft -= n;
                return out;
            };
            const std::uint64_t formBytes = static_cast<std::uint64_t>(f.parts) * f.partBytes;
            const long writtenBefore = ioBytes(c.pid, "write_bytes:");
            std::string out = "POST " + std::string(route) + " HTTP/1.1\r\n" + head;
            const std::size_t headBytes = out.size();
            Pushed r = pushBody(c, std::move(out), headBytes, [&](std::string& more) {
                std::string p = nextPiece();
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", p.size());
                // A chunk of size zero ends a chunked body, so it is written just once, when
                // nextPiece has run out; false then stops pushBody asking.
                more += p.empty() ? std::string("0\r\n\r\n") : size + p + "\r\n";
                return !p.empty();
            }, seconds(60), true, dir.path());
            std::printf("  %-24s %-26s form %7.1f MiB  %-28s sent %7.1f MiB  resident grew %6.1f MiB  "
                        "written %7.1f MiB  data folder peak +%6.1f MiB\n",
                        route, f.name, static_cast<double>(formBytes) / (1 << 20), statusOf(r.reply).c_str(),
                        static_cast<double>(r.bodySent) / (1 << 20), r.residentGrewMiB,
                        static_cast<double>(ioBytes(c.pid, "write_bytes:") - writtenBefore) / (1 << 20),
                        r.folderGrewMiB);
        }
    }
    stopProgram(c);
}

// ---- 4c: one large file part, just under the route's limit ----

// Incompressible bytes, the same for the same offset.
void noise(std::uint64_t at, char* out, std::size_t n) {
    // Each byte depends on nothing but its offset: byte 13 is byte 5 of the word made from 13 / 8
    // = 1, shifted down by 40 bits. However a range is cut into pieces it comes out the same,
    // which lets StoredZip take the CRC in one pass and send the bytes in another.
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t x = (at + i) / 8 * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        out[i] = static_cast<char>(x >> (8 * ((at + i) % 8)));
    }
}

// A ZIP of stored entries, made piece by piece as it is sent: a large
// archive is never whole in memory. An entry is its text, or noise.
class StoredZip {
public:
    // The caller gives the name and either a text or a number of noise bytes. The constructor
    // fills in crc, and next() sets offset when the entry's turn comes.
    struct Entry {
        std::string name, text;
        std::uint64_t noiseBytes = 0;
        uLong crc = 0;
        std::uint64_t offset = 0;
    };
    // Runs through all the noise once just for the CRCs, because an entry's header goes out before
    // its data and must already hold the sum. For a large archive this takes time, but before any
    // sending starts.
    explicit StoredZip(std::vector<Entry> entries) : entries_(std::move(entries)) {
        std::string piece(1u << 20, '\0');
        for (auto& e : entries_) {
            // With a null buffer crc32 returns its starting value, to which the text and then the
            // noise are added.
            e.crc = crc32(0L, Z_NULL, 0);
            e.crc = crc32(e.crc, reinterpret_cast<const Bytef*>(e.text.data()), static_cast<uInt>(e.text.size()));
            for (std::uint64_t at = 0; at < e.noiseBytes; at += piece.size()) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), e.noiseBytes - at));
                noise(at, piece.data(), n);
                e.crc = crc32(e.crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(n));
            }
        }
    }
    // Must agree to the byte with what next() puts out, since it becomes the Content-Length. 30
    // and 46 are the fixed parts of the local and central headers, each followed by the name, and
    // 22 is the end record: one entry "a.bin" with 100 noise bytes is 22 + 76 + 10 + 100 = 208.
    std::uint64_t size() const {
        std::uint64_t n = 22;
        for (const auto& e : entries_) n += 30 + 46 + 2 * e.name.size() + e.text.size() + e.noiseBytes;
        return n;
    }
    // Appends up to about `most` more bytes; false once all is out.
    bool next(std::string& out, std::size_t most) {
        const std::size_t old = out.size();
        // With all entries out, one call adds the central directory and the end record; the call
        // after that returns false and adds nothing.
        if (entry_ == entries_.size()) {
            if (ended_) return false;
            ended_ = true;
            std::string dir;
            for (const auto& e : entries_) dir += header(e, true);
            // The directory begins where the entries ended, so written_ is its offset. Counts have
            // 16 bits and sizes and offsets 32, so an archive must stay under 4 GiB and 65,536
            // entries.
            out += dir + "PK\x05\x06" + u16(0) + u16(0) + u16(entries_.size()) + u16(entries_.size()) + u32(dir.size()) +
                   u32(written_) + u16(0);
            return true;
        }
        Entry& e = entries_[entry_];
        // Start of an entry. Its offset is noted before written_ moves on, because the central
        // directory needs it later. Header and text come on top of `most`. An entry without noise
        // is also finished in this same call, so its header is not written twice.
        if (at_ == 0) {
            e.offset = written_;
            out += header(e, false) + e.text;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(most, e.noiseBytes - at_));
        const std::size_t before = out.size();
        out.resize(before + n);
        noise(at_, out.data() + before, n);
        at_ += n;
        if (at_ == e.noiseBytes) {
            ++entry_;
            at_ = 0;
        }
        written_ += out.size() - old;
        return true;
    }

private:
    // ZIP numbers are stored low byte first: 0x21 becomes the bytes 21 00. u32 is two of these,
    // the low half first.
    static std::string u16(std::uint64_t v) { return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
    static std::string u32(std::uint64_t v) { return u16(v & 0xffff) + u16((v >> 16) & 0xffff); }
    // Both kinds of header share a middle part. The central one has another signature and an extra
    // version field in front, and comment length, disk, attributes and the entry's offset behind.
    // The offset must therefore be set before the central form is made.
    static std::string header(const Entry& e, bool central) {
        const std::uint64_t size = e.text.size() + e.noiseBytes;
        std::string h = central ? std::string("PK\x01\x02") + u16(20) : std::string("PK\x03\x04");
        // Version 2.0, no flags, stored, 1980-01-01.
        h += u16(20) + u16(0) + u16(0) + u16(0) + u16(0x21) + u32(e.crc) + u32(size) + u32(size) + u16(e.name.size()) + u16(0);
        if (central) h += u16(0) + u16(0) + u16(0) + u32(0) + u32(e.offset);
        return h + e.name;
    }
    std::vector<Entry> entries_;
    std::size_t entry_ = 0;
    // at_ is the position within the current entry's noise; written_ is the archive's length so
    // far, without the directory.
    std::uint64_t at_ = 0, written_ = 0;
    bool ended_ = false;
};

void largeParts() {
    std::printf("\nOne large file part just under the route's limit (the program in its own process)\n");
    testing::TempDir dir;
    Child c = startProgram(dir.path());
    setUp(c.port);
    const std::string token = testToken(c.port);
    // Read after setUp, so the restore archive carries the store that this very program has just
    // written.
    const std::string mainStore = testing::readFile(dir.path() + "/quillmark_data.json");
    const std::string head = "Host: 127.0.0.1:" + std::to_string(c.port) + "\r\nAuthorization: Bearer " + token +
                             "\r\nContent-Type: multipart/form-data; boundary=b0undary\r\n";
    const std::uint64_t mib = 1u << 20;
    // Makes a filler of `bytes` letters. The inner lambda keeps its own position, hence `mutable`;
    // it follows the same contract as StoredZip::next: append up to `most` and return true, or
    // append nothing and return false.
    auto cell = [](std::uint64_t bytes) {
        return [bytes, at = std::uint64_t(0)](std::string& out, std::size_t most) mutable {
            if (at == bytes) return false;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(most, bytes - at));
            out.append(n, 'a');
            at += n;
            return true;
        };
    };
    using Maker = std::function<bool(std::string&, std::size_t)>;
    // One upload: form fields before the file part, then the file as `before`, generated bytes and
    // `after`. `file` makes the generator when the case starts, and fileBytes is the size of all
    // three together.
    struct Case {
        std::string name, route, fields, fileName, before, after;
        std::function<Maker()> file;
        std::uint64_t fileBytes;
    };
    std::vector<Case> cases;
    const std::string salaryHead = "Name,Month,Basic\nAsha Rao,2025-03,\"", statementHead = "Txn Date,Description,Debit\n01/04/2024,\"";
    const std::string statementFields = "--b0undary\r\nContent-Disposition: form-data; name=\"accountId\"\r\n\r\n1\r\n"
                                        "--b0undary\r\nContent-Disposition: form-data; name=\"month\"\r\n\r\n2024-04\r\n";
    // Both tuples must have the same type to stand in one braced list, so the empty fields are a
    // std::string() and not a literal.
    for (auto [route, fields, csvHead] : {std::tuple{"/api/import/salary", std::string(), salaryHead},
                                          std::tuple{"/api/audit/import/bank", statementFields, statementHead}}) {
        cases.push_back({"CSV, one cell of 170 MiB", route, fields, "f.csv", "", "", [&] { return Maker(cell(170 * mib)); },
                         170 * mib});
        // csvHead ends with an open quote, which `after` closes; its four characters (quote,
        // comma, 1, newline) are the 4 in the size.
        cases.push_back({"CSV, one quoted cell of 150 MB", route, fields, "f.csv", csvHead, "\",1\n",
                         [&] { return Maker(cell(150000000)); }, 150000000 + csvHead.size() + 4});
    }
    auto zipCase = [&](std::string name, std::string route, std::vector<StoredZip::Entry> entries) {
        // Shared because std::function copies what it holds, and copies must go on reading the
        // same archive. The archive keeps its place, so it can be sent once.
        auto zip = std::make_shared<StoredZip>(std::move(entries));
        const std::uint64_t bytes = zip->size();
        cases.push_back({std::move(name), std::move(route), "", "p.zip", "", "",
                         [zip] { return Maker([zip](std::string& out, std::size_t most) { return zip->next(out, most); }); },
                         bytes});
    };
    zipCase("restore, 1000 MiB attachment", "/api/restore",
            {{"quillmark_data.json", mainStore}, {"attachments/big.bin", "", 1000 * mib}});
    zipCase("GST pack, 590 MiB, no manifest", "/api/audit/import-gst-pack", {{"padding.bin", "", 590 * mib}});
    zipCase("letter pack, 118 MiB, no manifest", "/api/audit/import-letter-pack", {{"padding.bin", "", 118 * mib}});
    for (auto& k : cases) {
        const std::string partHead = k.fields + "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                                     k.fileName + "\"\r\n\r\n" + k.before;
        const std::string tail = k.after + "\r\n--b0undary--\r\n";
        const std::uint64_t fileBytes = k.fileBytes;
        // k.before and k.after are the file's too.
        const std::uint64_t length = partHead.size() + (fileBytes - k.before.size() - k.after.size()) + tail.size();
        std::string out = "POST " + k.route + " HTTP/1.1\r\n" + head + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
        const std::size_t headBytes = out.size();
        // Added after headBytes was taken, so the form's fields and the part's head count as body
        // here.
        out += partHead;
        Maker file = k.file();
        bool tailSent = false;
        const long writtenBefore = ioBytes(c.pid, "write_bytes:");
        const auto start = SteadyClock::now();
        // First the file in pieces of about 1 MiB, then the tail once. Clearing `file` matters:
        // the test before the call keeps an ended generator from being asked again. False goes
        // back together with the tail, and pushBody still sends what is in its buffer.
        Pushed r = pushBody(c, std::move(out), headBytes, [&](std::string& more) {
            if (file && file(more, 1u << 20)) return true;
            file = nullptr;
            if (tailSent) return false;
            more += tail;
            tailSent = true;
            return false;
        }, seconds(300), true, dir.path());
        std::printf("  %-30s %-34s part %7.1f MiB  %-28s %5.1f s  resident grew %6.1f MiB  written %7.1f MiB  "
                    "data folder peak +%7.1f MiB\n",
                    k.route.c_str(), k.name.c_str(), static_cast<double>(fileBytes) / mib, statusOf(r.reply).c_str(),
                    duration<double>(SteadyClock::now() - start).count(), r.residentGrewMiB,
                    static_cast<double>(ioBytes(c.pid, "write_bytes:") - writtenBefore) / mib, r.folderGrewMiB);
        // pushBody stops once the reply's head has come, so this prints up to 160 characters of as
        // much of the body as had arrived by then.
        if (const auto end = r.reply.find("\r\n\r\n"); end != std::string::npos)
            std::printf("    %s\n", std::string(trimSpace(std::string_view(r.reply).substr(end + 4, 160))).c_str());
    }
    stopProgram(c);
}

// ---- 5: kill -9 during concurrent saves ----

std::multiset<std::string> storedSubjects(const std::string& dataDir) {
    // A multiset, so that a record stored twice shows up as two. If the store cannot be parsed or
    // has no array of documents the set is empty, and all acknowledged saves then count as lost.
    std::multiset<std::string> out;
    auto v = json::parse(testing::readFile(dataDir + "/quillmark_data.json"));
    if (!v || !(*v)["documents"].is_array()) return out;
    for (const auto& d : (*v)["documents"]) out.insert(d.value("subject", ""));
    return out;
}

void killDuringSaves() {
    std::printf("\nkill -9 during saves from 8 clients at once (3 rounds, the program in its own process)\n");
    testing::TempDir dir;
    // Kept across the rounds: a save acknowledged in round 1 must still be there after the kills
    // of rounds 2 and 3.
    std::set<std::string> acknowledged;
    std::mutex ackMu;
    for (int round = 1; round <= 3; ++round) {
        Child c = startProgram(dir.path());
        // The data folder is carried from round to round, so the company is set up once; the token
        // is asked for after each start.
        if (round == 1) setUp(c.port);
        const std::string token = testToken(c.port);
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int t = 0; t < 8; ++t) {
            clients.emplace_back([&, t] {
                httplib::Client cl("127.0.0.1", c.port);
                cl.set_keep_alive(true);
                httplib::Headers h = {{"Authorization", "Bearer " + token}};
                for (int n = 0; !stop; ++n) {
                    // Round, client and counter make each subject unique, as in r2-c5-17, so a
                    // subject found twice on disk means a doubled save and not two alike.
                    std::string subject = "r" + std::to_string(round) + "-c" + std::to_string(t) + "-" + std::to_string(n);
                    auto r = cl.Post("/api/save/documents", h, "{\"subject\":\"" + subject + "\"}", "application/json");
                    // No reply means that the program has been killed. That save is not counted as
                    // acknowledged but may still have reached the disk, so there can be more
                    // records than acknowledgements.
                    if (!r) return;
                    if (r->status == 200) {
                        std::lock_guard lock(ackMu);
                        acknowledged.insert(subject);
                    }
                }
            });
        }
        // The kill comes after 1,750, 2,000 and 2,250 ms, at a different point in each round.
        std::this_thread::sleep_for(milliseconds(1500 + 250 * round));
        // Killed before `stop` is set, so the clients are still saving when it happens. The call
        // also waits for the process to end, so the store read below has stopped changing.
        stopProgram(c, SIGKILL);
        stop = true;
        for (auto& t : clients) t.join();
        auto stored = storedSubjects(dir.path());
        std::size_t lost = 0, doubled = 0;
        // Lost is an acknowledged subject that is not on disk. Doubled counts stored records, so a
        // subject found twice adds 2.
        for (const auto& s : acknowledged) lost += stored.count(s) == 0;
        for (const auto& s : stored) doubled += stored.count(s) > 1;
        // The restarted program must load what the kill left.
        Child again = startProgram(dir.path());
        const bool loads = timedGet(again.port, "/api/bootstrap") >= 0;
        stopProgram(again);
        std::printf("  round %d: %zu saves acknowledged so far, %zu records on disk, %zu acknowledged lost, "
                    "%zu doubled, store loads after the kill: %s\n",
                    round, acknowledged.size(), stored.size(), lost, doubled, loads ? "yes" : "no");
    }
}

}  // namespace

// With names given (idle, slow-save, trickling, passwords, gibibyte, forms,
// parts, kill, strangers), only those cases run.
int main(int argc, char** argv) {
    // The names accepted on the command line with their cases; they run in this order, whatever
    // the order of the arguments.
    const std::pair<const char*, void (*)()> cases[] = {
        {"idle", idleAndTrickling},     {"slow-save", slowSaveBody}, {"trickling", tricklingUploadsAndReaders},
        {"passwords", wrongPasswords}, {"gibibyte", gibibyteBodies}, {"forms", hostileForms},
        {"parts", largeParts},          {"kill", killDuringSaves},      {"strangers", strangers},
    };
    for (const auto& [name, run] : cases) {
        // Without arguments all cases run. A name given twice still runs its case once, and a name
        // that matches nothing is passed over silently.
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i) wanted |= std::string_view(argv[i]) == name;
        if (wanted) run();
    }
    return 0;
}
