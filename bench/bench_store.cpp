// The stores at scale, each figure beside its reference measured in the
// same run. First the four large stores together, as an office would have
// them: the program's start against python3's json.load of the same files,
// with the server's resident memory beside the files' size, and one save on
// each store (through its route, as the page makes it) against write +
// fdatasync + rename + folder sync of the same bytes in the same folder.
// Then the main store alone: load, one save and eight savers at once, at
// 20,000 employees (a 45 MB file) and at 100,000, to show how each figure
// grows with the file. `four` as the argument runs the first part alone.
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

using bench::run;
using bench::since;

template <class F>
double best(int runs, F f) {
    double b = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t = Steady::now();
        f();
        b = std::min(b, since(t));
    }
    return b;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A status line of /proc/self/status, in bytes.
std::size_t procBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::stoull(line.substr(std::strlen(key))) * 1024;
    return 0;
}

// Child mode: load the store in a fresh process and print the time, the
// memory before the load and the peak during it.
int loadOnly(const std::string& file) {
    std::size_t before = procBytes("VmRSS:");
    App app(std::filesystem::path(file).parent_path().string(), file, false);
    auto t = Steady::now();
    if (!app.load()) return 1;
    double s = since(t);
    std::printf("%.6f %zu %zu\n", s, before, procBytes("VmHWM:"));
    return 0;
}

// Child mode: start the program over the stores in `dir` and print the
// time to serving, the memory before, after and at its peak.
int startOnly(const std::string& dir) {
    const std::size_t before = procBytes("VmRSS:");
    auto t = Steady::now();
    testing::TestServer server({}, {}, dir);
    if (!server.ok()) return 1;
    const double s = since(t);
    std::printf("%.6f %zu %zu %zu\n", s, before, procBytes("VmRSS:"), procBytes("VmHWM:"));
    return 0;
}

double pythonLoadAll(const std::vector<std::string>& files) {
    std::string args;
    for (const std::string& f : files) args += " " + f;
    double b = 1e9;
    for (int i = 0; i < 3; ++i) {
        std::string out = run("python3 -c 'import json,sys,time; t=time.perf_counter(); "
                              "[json.load(open(f)) for f in sys.argv[1:]]; print(time.perf_counter()-t)'" + args);
        if (!out.empty()) b = std::min(b, std::stod(out));
    }
    return b;
}

void fourStores(const std::string& self) {
    testing::TempDir dir;
    const bench::LargeStoreFiles files = bench::writeLargeStores(dir.path());
    const double mib = 1048576.0;
    std::printf("\n-- the four large stores:");
    for (int i = 0; i < 4; ++i) std::printf(" %s %.1f MiB,", bench::kStoreChanges[i].store, files.bytes[i] / mib);
    std::printf(" %.1f MiB in all\n", files.total() / mib);

    double start = 1e9;
    std::size_t resident = 0, peak = 0;
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        std::size_t before = 0, after = 0, high = 0;
        if (std::sscanf(run(self + " --start " + dir.path()).c_str(), "%lf %zu %zu %zu", &s, &before, &after, &high) != 4)
            continue;
        start = std::min(start, s);
        resident = std::max(resident, after - before);
        peak = std::max(peak, high - before);
    }
    const double python = pythonLoadAll({std::begin(files.paths), std::end(files.paths)});
    std::printf("start with the four:      %.3f s   python3 json.load of the four: %.3f s   -> %.2fx faster\n", start,
                python, python / start);
    std::printf("server memory after start: %.0f MiB = %.2fx the files (peak during start %.0f MiB = %.2fx)\n",
                resident / mib, static_cast<double>(resident) / static_cast<double>(files.total()), peak / mib,
                static_cast<double>(peak) / static_cast<double>(files.total()));

    auto server = testing::serverOverStore(dir, testing::readFile(files.paths[0]), "bench-token");
    // Each store saved five times with every file encoded whole, then five
    // times from the kept pieces (the first of which keeps them).
    for (int s = 0; s < 4; ++s) {
        const bench::StoreChange& change = bench::kStoreChanges[s];
        std::vector<double> times[2], writes;
        for (int kept = 0; kept < 2; ++kept) {
            json::PieceCache::setEnabled(kept == 1);
            for (int i = 0; i < 5; ++i) {
                auto t = Steady::now();
                testing::Reply r = server->post(change.saveRoute, change.body(i + 5 * kept), "bench-token");
                times[kept].push_back(since(t));
                if (r.status != 200) std::printf("  %s save: %d %s\n", change.store, r.status, r.body.c_str());
            }
        }
        const std::string bytes = testing::readFile(files.paths[s]);
        for (int i = 0; i < 5; ++i) {
            auto t = Steady::now();
            if (!writeFileDurably(dir.path() + "/copy.json", bytes)) std::abort();
            writes.push_back(since(t));
        }
        const double whole = median(times[0]), one = median(times[1]), write = median(writes);
        std::printf("one save, %-11s %.3f s (encoded whole %.3f s; first from pieces %.3f s)   write+fdatasync+rename+"
                    "folder sync of its %.1f MiB: %.3f s   -> %.2fx (whole %.2fx)\n",
                    (std::string(change.store) + ":").c_str(), one, whole, times[1][0], bytes.size() / mib, write,
                    one / write, whole / write);
    }
}

// Every record of the store's lists fingerprinted, as a kept encode does.
struct PrintAll {
    std::size_t records = 0;
    template <class T>
    void operator()(std::string_view, T& member, unsigned = 0) {
        if constexpr (json::detail::IsList<T>::value) {
            if constexpr (json::detail::Record<typename T::value_type>)
                for (const auto& r : member.items) {
                    benchmark::DoNotOptimize(json::detail::fingerprint(r));
                    ++records;
                }
        }
    }
};

struct NullSink : json::TextSink {
    std::string take(std::string piece) override { return piece; }
    void takeShared(const json::SharedText&) override {}
};

// Where one save of the main store goes: the encode (whole, or from the
// kept pieces after one record changed), the fingerprints alone, the
// write and the sync.
void saveParts(App& app, const std::string& dir) {
    NullSink sink;
    auto encodeOnce = [&](json::PieceCache* pieces) {
        json::Encoder e(true, sink);
        if (pieces) e.keepPieces(*pieces);
        json::encodeValue(e, app.data);
        e.finish();
    };
    const double whole = best(3, [&] { encodeOnce(nullptr); });
    json::PieceCache pieces(app.data);
    encodeOnce(&pieces);
    std::int64_t round = 0;
    const double kept = best(5, [&] {
        app.data.employees[100].name = "Parts " + std::to_string(++round);
        encodeOnce(&pieces);
    });
    PrintAll walk;
    const double prints = best(3, [&] {
        walk.records = 0;
        describe(walk, app.data);
    });
    const std::string bytes = *json::encodeIndented(app.data);
    const std::string path = dir + "/parts.json";
    const double write = best(3, [&] {
        auto f = platform::OutputFile::create(path);
        if (!f || f->write(bytes.data(), bytes.size()) || f->close()) std::abort();
    });
    const double durable = best(3, [&] {
        if (!writeFileDurably(path, bytes)) std::abort();
    });
    std::printf("where a save goes:       encode whole %.3f s | from pieces after one edit %.3f s (fingerprints of %zu "
                "records alone %.3f s, %.1fx cheaper than the encode) | write %.3f s | sync+rename+folder sync %.3f s\n",
                whole, kept, walk.records, prints, whole / prints, write, durable - write);
}

struct LoadFigures {
    double seconds = 1e9;
    std::size_t peakGrowth = 0;
};

LoadFigures measureLoad(const std::string& self, const std::string& file) {
    LoadFigures f;
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        std::size_t before = 0, peak = 0;
        if (std::sscanf(run(self + " --load " + file).c_str(), "%lf %zu %zu", &s, &before, &peak) != 3) continue;
        f.seconds = std::min(f.seconds, s);
        f.peakGrowth = std::max(f.peakGrowth, peak - before);
    }
    return f;
}


// One employee edit and its activity entry, as a save makes them.
void change(App& app, std::int64_t index, const std::string& name) {
    Employee& e = app.data.employees[static_cast<std::size_t>(index)];
    e.name = name;
    e.updatedAt = nowISO();
    app.logLocked("Updated", "Employees", e.code + " - " + e.name, "Bench Admin");
}

void figures(const std::string& self, int employees, int payroll) {
    testing::TempDir dir;
    const std::string file = dir.path() + "/quillmark_data.json";
    std::string bytes = *json::encodeIndented(bench::buildLargeStore({employees, payroll}));
    testing::writeFile(file, bytes);
    const double mib = static_cast<double>(bytes.size()) / (1 << 20);
    std::printf("\n-- %d employees, %d payroll records: store file %.1f MiB\n", employees, payroll, mib);

    LoadFigures load = measureLoad(self, file);
    double python = pythonLoadAll({file});
    std::printf("start (load):            %.3f s   python3 json.load: %.3f s   -> %.1fx faster   (%.1f ms/MiB)\n",
                load.seconds, python, python / load.seconds, load.seconds * 1000 / mib);
    std::printf("peak memory during load: %.0f MiB = %.2fx the file\n", load.peakGrowth / 1048576.0,
                static_cast<double>(load.peakGrowth) / static_cast<double>(bytes.size()));

    App app(dir.path(), file, false);
    if (!app.load()) std::abort();
    const auto mid = static_cast<std::int64_t>(employees / 2);
    std::vector<double> saves;
    for (int i = 0; i < 9; ++i) {
        auto t = Steady::now();
        std::unique_lock lock(app.mu);
        change(app, mid, "Edited " + std::to_string(i));
        if (!app.save(lock)) std::abort();
        saves.push_back(since(t));
    }
    saveParts(app, dir.path());
    bytes = testing::readFile(file);
    std::vector<double> writes;
    for (int i = 0; i < 9; ++i) {
        auto t = Steady::now();
        if (!writeFileDurably(dir.path() + "/copy.json", bytes)) std::abort();
        writes.push_back(since(t));
    }
    double save = median(saves), write = median(writes);
    std::printf("one save (median of 9):  %.3f s   write+fdatasync+rename+folder sync: %.3f s   -> %.2fx   (%.1f ms/MiB)\n",
                save, write, save / write, save * 1000 / mib);

    // Eight savers at once, five saves each: every save's latency against
    // (saves already waiting + 1) times the single save.
    constexpr int kSavers = 8, kRounds = 5;
    std::atomic<int> inFlight{0};
    std::mutex mu;
    double worst = 0, worstLatency = 0;
    std::vector<std::thread> threads;
    auto t0 = Steady::now();
    for (int w = 0; w < kSavers; ++w)
        threads.emplace_back([&, w] {
            for (int r = 0; r < kRounds; ++r) {
                int waiting = inFlight++;
                auto t = Steady::now();
                std::unique_lock lock(app.mu);
                change(app, w, "Saver " + std::to_string(w) + " round " + std::to_string(r));
                if (!app.save(lock)) std::abort();
                double latency = since(t);
                --inFlight;
                std::lock_guard g(mu);
                worstLatency = std::max(worstLatency, latency);
                worst = std::max(worst, latency / ((waiting + 1) * save));
            }
        });
    for (auto& t : threads) t.join();
    double wall = since(t0);
    Store onDisk = *readStoreFile(file);
    int lost = 0;
    for (int w = 0; w < kSavers; ++w)
        if (onDisk.employees[static_cast<std::size_t>(w)].name != "Saver " + std::to_string(w) + " round " + std::to_string(kRounds - 1))
            ++lost;
    std::printf("8 savers x %d saves:      %.2f s in all (%.1f saves/s); worst latency %.3f s = %.2fx (waiting+1) x one save; "
                "lost: %d\n",
                kRounds, wall, kSavers * kRounds / wall, worstLatency, worst, lost);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--load") return loadOnly(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--start") return startOnly(argv[2]);
    // Encoding alone, for a profiler.
    if (argc == 3 && std::string(argv[1]) == "--encode") {
        App app(std::filesystem::path(argv[2]).parent_path().string(), argv[2], false);
        if (!app.load()) return 1;
        struct Null : json::TextSink {
            std::string take(std::string piece) override { return piece; }
        } sink;
        for (int i = 0; i < 20; ++i) {
            auto t = Steady::now();
            json::Encoder e(true, sink);
            json::encodeValue(e, app.data);
            e.finish();
            std::printf("%.4f\n", since(t));
        }
        return 0;
    }
    // The four large stores written to a folder, for a profiler of --start.
    if (argc == 3 && std::string(argv[1]) == "--write-four") {
        bench::writeLargeStores(argv[2]);
        return 0;
    }
    // The 45 MB store file alone, for a profiler.
    if (argc == 3 && std::string(argv[1]) == "--write") {
        testing::writeFile(argv[2], *json::encodeIndented(bench::buildLargeStore({})));
        return 0;
    }
    // Saves of one of the four stores (0-3) in a loop, for a profiler.
    if (argc == 3 && std::string(argv[1]) == "--saves") {
        testing::TempDir dir;
        const bench::LargeStoreFiles files = bench::writeLargeStores(dir.path());
        auto server = testing::serverOverStore(dir, testing::readFile(files.paths[0]), "bench-token");
        const bench::StoreChange& change = bench::kStoreChanges[std::atoi(argv[2]) % 4];
        for (int i = 0; i < 20; ++i) {
            auto t = Steady::now();
            testing::Reply r = server->post(change.saveRoute, change.body(i), "bench-token");
            std::printf("%d %.4f\n", r.status, since(t));
        }
        return 0;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::printf("machine load (uptime): %s", run("uptime").c_str());
    fourStores(self);
    if (argc == 2 && std::string(argv[1]) == "four") return 0;
    figures(self, 20000, 50000);
    figures(self, 100000, 250000);
    return 0;
}
