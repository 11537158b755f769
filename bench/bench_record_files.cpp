// Deletes, exports and attachments behind the real server:
// - an employee delete with its cascade against one employee save, in a
//   store of 20,000 employees, 50,000 payroll records and 100,000 marks;
// - the employee export (50,000 employees over 2,000 work locations) and the
//   attendance export (100,000 marks);
// - the resident memory a 25 MiB upload and its download add.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "bench/bench_support.h"
#include "bench/large_store.h"
#include "tests/support/test_server.h"

using namespace qmk;

namespace {

using bench::kToken;

using Ms = std::chrono::duration<double, std::milli>;

// A server running over its own temporary folder. Members are destroyed in reverse order, so the
// server goes before the folder it works in; keep dir declared first.
struct Fixture {
    testing::TempDir dir;
    std::unique_ptr<testing::TestServer> server;
    explicit Fixture(const bench::LargeStoreShape& shape) {
        server = testing::serverOverStore(dir, *json::encodeIndented(bench::buildLargeStore(shape)), kToken);
    }
};

// Built on the first call and kept until the program ends, so deletes made through it last.
// Callers fetch it before their timing loop, which keeps the building out of the figures.
Fixture& largeHR() {
    static Fixture f({.employees = 20000, .payroll = 50000, .locations = 40, .marks = 100000});
    return f;
}

// Shared by both export benchmarks, which only read it. It is separate from largeHR, so the
// deletes there do not change what is exported.
Fixture& exportStore() {
    static Fixture f({.employees = 50000, .payroll = 0, .locations = 2000, .marks = 100000});
    return f;
}

// SkipWithError marks the benchmark as failed and ends its loop, but it does not leave the current
// iteration: the statements after a failed check still run.
void check(benchmark::State& state, const testing::Reply& r, int want) {
    if (r.status != want) state.SkipWithError(("status " + std::to_string(r.status) + ": " + r.body).c_str());
}

// Each round: one employee save, then the delete of another employee with
// their marks and payroll; the two times side by side.
void BM_DeleteCascadeVsSave(benchmark::State& state) {
    Fixture& f = largeHR();
    double saveMs = 0, deleteMs = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        // The name changes every round, so each save carries a real edit. The rounds delete
        // employees 1, 2, 3 and so on, so the iteration count must stay below 10000, the id of the
        // employee saved here.
        std::string body = R"({"id":10000,"code":"EMP10000","name":"Edited )" + std::to_string(round) +
                           R"(","workLocationId":7,"monthlySalary":30000,"status":"Active"})";
        auto t0 = std::chrono::steady_clock::now();
        check(state, f.server->post("/api/save/employees", body, kToken), 200);
        auto t1 = std::chrono::steady_clock::now();
        check(state, f.server->request("DELETE", "/api/delete/employees/" + std::to_string(round), "", kToken), 200);
        auto t2 = std::chrono::steady_clock::now();
        saveMs += Ms(t1 - t0).count();
        deleteMs += Ms(t2 - t1).count();
    }
    // The framework's own time covers save and delete together, so the two are reported as
    // counters. The ratio is taken from the sums: 400 ms of saves and 600 ms of deletes give 1.5.
    state.counters["save_ms"] = saveMs / round;
    state.counters["delete_ms"] = deleteMs / round;
    state.counters["delete_per_save"] = deleteMs / saveMs;
}

void exportKind(benchmark::State& state, const std::string& kind) {
    Fixture& f = exportStore();
    std::size_t bytes = 0;
    for (auto _ : state) {
        testing::Reply r = f.server->get("/api/export/" + kind, kToken);
        check(state, r, 200);
        // Only the last reply's size is kept, as the store is the same in every iteration.
        bytes = r.body.size();
    }
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

void BM_ExportEmployees(benchmark::State& state) { exportKind(state, "employees"); }
void BM_ExportAttendance(benchmark::State& state) { exportKind(state, "attendance"); }

// Resident memory of this process (server and a client that streams both
// ways), sampled every millisecond while `work` runs; the peak above the
// figure before it.
std::size_t residentBytes() {
    // The first two fields of statm are the total and the resident size, both in pages, hence the
    // page size below: 2,560 pages of 4,096 bytes are 10 MiB.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

template <class Work>
double peakGrowthMiB(Work work) {
    // peak starts at base and only rises, so the unsigned subtraction at the end cannot wrap. It
    // needs no lock: while work runs only the sampler touches it, and this thread reads it after
    // the join.
    const std::size_t base = residentBytes();
    std::atomic<bool> done{false};
    std::size_t peak = base;
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak, residentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    sampler.join();
    // One more sample, for growth that came after the sampler's last look.
    peak = std::max(peak, residentBytes());
    return static_cast<double>(peak - base) / (1 << 20);
}

void BM_Attachment25MiB(benchmark::State& state) {
    testing::TempDir dir;
    Store s = bench::buildLargeStore({.employees = 1, .payroll = 0, .locations = 1});
    Document d;
    // The upload below names id=1, so this document has to be the first to draw a number from the
    // sequence.
    d.id = ++s.seq["document"];
    d.subject = "Scan";
    s.documents.push_back(d);
    auto server = testing::serverOverStore(dir, *json::encodeIndented(s), kToken);
    const httplib::Headers auth{{"Authorization", "Bearer " + kToken}};
    const std::string head =
        "--bench\r\nContent-Disposition: form-data; name=\"file\"; filename=\"scan.pdf\"\r\n"
        "Content-Type: application/pdf\r\n\r\n";
    const std::string tail = "\r\n--bench--\r\n";
    constexpr std::size_t kFile = 25u << 20;
    const std::string chunk(64 * 1024, 'p');
    double uploadMiB = 0, downloadMiB = 0;
    std::string stored;
    for (auto _ : state) {
        // Memory the allocator keeps after one round is already in the base of the next, so later
        // rounds may show little growth. The maximum keeps the largest one.
        uploadMiB = std::max(uploadMiB, peakGrowthMiB([&] {
            auto c = server->client();
            auto r = c.Post(
                "/api/attachment?module=documents&id=1", auth, head.size() + kFile + tail.size(),
                [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // The body is made as it is sent: the client holds none of it.
                    if (offset < head.size()) return sink.write(head.data() + offset, head.size() - offset);
                    // The provider is called with a rising offset until the announced length is
                    // sent. The smallest of the three sizes stops each write at the end of the
                    // file part: with 400 bytes of it left, 400 are written, and the next call
                    // starts the tail.
                    std::size_t inFile = offset - head.size();
                    if (inFile < kFile) return sink.write(chunk.data(), std::min({length, chunk.size(), kFile - inFile}));
                    std::size_t inTail = inFile - kFile;
                    return sink.write(tail.data() + inTail, tail.size() - inTail);
                },
                "multipart/form-data; boundary=bench");
            if (!r || r->status != 200) {
                state.SkipWithError("upload failed");
                return;
            }
            // The download asks for the file by the name the server returned, not by scan.pdf.
            stored = json::parse(r->body)->value("filename", std::string());
        }));
        std::size_t received = 0;
        downloadMiB = std::max(downloadMiB, peakGrowthMiB([&] {
            auto c = server->client();
            auto r = c.Get("/api/attachment/" + stored, auth, [&](const char*, std::size_t n) {
                // The bytes are counted and dropped, so the client adds no copy of the file to the
                // measured memory. The count also exposes a reply that was cut short.
                received += n;
                return true;
            });
            if (!r || r->status != 200 || received != kFile) state.SkipWithError("download failed");
        }));
    }
    state.counters["upload_rss_MiB"] = uploadMiB;
    state.counters["download_rss_MiB"] = downloadMiB;
}

}  // namespace

// The fixed count holds the deletes to employees 1 to 20; left to itself the framework would
// choose the number of rounds by time.
BENCHMARK(BM_DeleteCascadeVsSave)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ExportEmployees)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ExportAttendance)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Attachment25MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
