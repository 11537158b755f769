// A large HR store (20,000 employees, 50,000 payroll records) behind the real
// server: one employee save over HTTP, the state read, and the store's own
// encode and decode.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "bench/bench_support.h"
#include "bench/large_store.h"
#include "core/clock.h"
#include "core/text.h"
#include "records/store.h"
#include "tests/support/test_server.h"

using namespace qmk;

namespace {

using bench::kToken;

// BM_SaveEmployee edits id 10000 of these 20,000, so a smaller count has to keep that id in the
// list.
constexpr int kEmployees = 20000;
constexpr int kPayroll = 50000;
constexpr int kLocations = 40;

// One server for every benchmark here. dir is declared before server, so the server is destroyed
// first, while its folder still stands.
struct Fixture {
    testing::TempDir dir;
    std::unique_ptr<testing::TestServer> server;
    std::size_t fileBytes = 0;

    Fixture() {
        std::string bytes = *json::encodeIndented(bench::buildLargeStore({kEmployees, kPayroll, kLocations}));
        // The size as first written; later saves don't update it.
        fileBytes = bytes.size();
        server = testing::serverOverStore(dir, bytes, kToken);
    }
};

// Built on the first call, outside any timed loop, then shared, so edits made by one benchmark are
// still there for the next.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SaveEmployee(benchmark::State& state) {
    Fixture& f = fixture();
    int round = 0;
    for (auto _ : state) {
        // An edit of an employee in the middle of the list, different each time.
        std::string body = R"({"id":10000,"code":"EMP10000","name":"Edited )" + std::to_string(++round) +
                           R"(","workLocationId":7,"monthlySalary":30000,"status":"Active"})";
        bench::checkStatus(state, f.server->post("/api/save/employees", body, kToken), 200);
    }
    // Bytes over 1048576, so 47185920 bytes show as 45.
    state.counters["file_MiB"] = static_cast<double>(f.fileBytes) / (1 << 20);
}

// A post answered 404, so this is an HTTP round trip without a successful save, to set beside
// BM_SaveEmployee.
void BM_UnknownKind(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) bench::checkStatus(state, f.server->post("/api/save/nothing", "{}", kToken), 404);
}

void BM_State(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        testing::Reply r = f.server->get("/api/state", kToken);
        if (r.status == 404) {
            // SkipWithError doesn't end a range-for loop, hence the break.
            state.SkipWithError("GET /api/state is not registered yet");
            break;
        }
        bench::checkStatus(state, r, 200);
        bytes = r.body.size();
    }
    state.counters["reply_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

void BM_StoreEncode(benchmark::State& state) {
    Fixture& f = fixture();
    App& app = f.server->app();
    // Taken once before the loop, so locking isn't timed. A request that needs the exclusive lock
    // would wait until this function returns.
    std::shared_lock lock(app.mu);
    for (auto _ : state) benchmark::DoNotOptimize(json::encodeIndented(app.data));
}

// The whole-file write alone, as every save ends with it.
void BM_SaveLocked(benchmark::State& state) {
    Fixture& f = fixture();
    App& app = f.server->app();
    // The caller holds mu exclusively across all the saves; the data doesn't change between them.
    std::unique_lock lock(app.mu);
    for (auto _ : state)
        if (!app.saveLocked()) state.SkipWithError("save failed");
}

void BM_WriteDurably(benchmark::State& state) {
    Fixture& f = fixture();
    // Read once, ahead of the timing; the copy goes beside the store file under another name,
    // leaving the store itself alone.
    std::string bytes = f.server->storeBytes();
    std::string path = f.dir.path() + "/copy.json";
    for (auto _ : state)
        if (!writeFileDurably(path, bytes)) state.SkipWithError("write failed");
}

void BM_StoreDecode(benchmark::State& state) {
    Fixture& f = fixture();
    std::string bytes = f.server->storeBytes();
    for (auto _ : state) {
        // A fresh Store each round, so no decode starts from the last one's records; building and
        // freeing it is timed too.
        Store s;
        if (!json::decode(bytes, s, json::Lenient)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(s.payroll.size());
    }
}

}  // namespace

// Fixed iteration counts keep the library from choosing its own for such slow steps.
BENCHMARK(BM_SaveEmployee)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_UnknownKind)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_State)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StoreEncode)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SaveLocked)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WriteDurably)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StoreDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
