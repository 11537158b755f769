// A large audit store (20,000 purchase bills, 20,000 GSTR-2B lines and
// 10,000 bank lines from 5,000 suppliers over 5 units): the open with its
// supplier refresh, the state read and single saves behind the real server.
// On a store of 30,000 records (12,000 bills and lines, 6,000 bank lines):
// the state read alone and while a writer holds the store (as an import
// applying its rows does), and a draft autosave beside an ordinary save.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audit/store.h"
#include "bench/audit_server.h"
#include "bench/bench_support.h"
#include "bench/large_store.h"
#include "core/text.h"
#include "records/store.h"
#include "tests/support/test_server.h"

using namespace qmk;

namespace {

using bench::gstinOf;
using bench::kStamp;
using bench::kToken;

AuditStore buildAuditStore() { return bench::buildLargeAuditStore({}); }

using Fixture = bench::AuditServer;

Fixture& fixture() {
    static Fixture f(buildAuditStore(), kToken);
    return f;
}

Fixture& fixture30k() {
    static Fixture f(bench::buildLargeAuditStore({.bills = 12000, .lines = 12000, .bankLines = 6000}), kToken);
    return f;
}

// Holds the audit store's write lock on a thread of its own until it goes,
// as a long import does while it applies its rows.
class WriterHoldingTheStore {
public:
    explicit WriterHoldingTheStore(AuditManager& audit) {
        thread_ = std::thread([this, &audit] {
            std::unique_lock held(audit.mu);
            std::unique_lock lock(mu_);
            holding_ = true;
            cv_.notify_all();
            cv_.wait(lock, [&] { return done_; });
        });
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return holding_; });
    }
    ~WriterHoldingTheStore() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool holding_ = false, done_ = false;
    std::thread thread_;
};

// /api/audit/state: arg 0 alone, arg 1 while a writer holds the store.
void BM_StateRead30k(benchmark::State& state) {
    Fixture& f = fixture30k();
    // The view is published once before the timing, as after any change.
    bench::checkStatus(state, f.server->get("/api/audit/state", kToken), 200);
    std::optional<WriterHoldingTheStore> writer;
    if (state.range(0) == 1) writer.emplace(f.audit());
    bench::timeRead(state, *f.server, "/api/audit/state");
}

// Arg 0: a GST entry draft as the page autosaves it while the user types
// (about 2 KB of form); arg 1: an ordinary save (a contractor), which
// reconciles and writes the whole store before it answers.
void BM_Save30k(benchmark::State& state) {
    Fixture& f = fixture30k();
    std::string form;
    for (int i = 0; i < 40; ++i) form += R"("field)" + std::to_string(i) + R"(":"value of the field )" + std::to_string(i) + R"(",)";
    int round = 0;
    for (auto _ : state) {
        ++round;
        if (state.range(0) == 0) {
            std::string body = R"({"gstUnitId":1,"financialYear":"2025-26","kind":"manual","payload":{)" + form +
                               R"("round":)" + std::to_string(round) + "}}";
            bench::checkStatus(state, f.server->post("/api/audit/save/gst-drafts", body, kToken), 200);
        } else {
            std::string body = R"({"id":1,"gstUnitId":1,"name":"Contractor )" + std::to_string(round) + R"("})";
            bench::checkStatus(state, f.server->post("/api/audit/save/contractors", body, kToken), 200);
        }
    }
    state.counters["store_MiB"] = static_cast<double>(f.storeBytes) / (1 << 20);
}

// The whole open over the file the server left: read, decode, corrections,
// supplier refresh and the save that every open ends with.
void BM_OpenAuditDB(benchmark::State& state) {
    Fixture& f = fixture();
    testing::TempDir copy;
    testing::writeFile(copy.path() + "/" + kAuditStoreFile, testing::readFile(f.audit().file));
    for (auto _ : state) {
        auto opened = openAuditDB(copy.path());
        if (!opened) state.SkipWithError(opened.error().message.c_str());
        benchmark::DoNotOptimize(opened);
    }
    state.counters["file_MiB"] = static_cast<double>(f.storeBytes) / (1 << 20);
}

// The decode alone, most of the open.
void BM_AuditDecode(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string bytes = testing::readFile(f.audit().file);
    for (auto _ : state) {
        AuditStore s;
        if (!json::decode(bytes, s, json::Lenient)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(s.purchaseBills.size());
    }
}

void BM_SupplierRefresh(benchmark::State& state) {
    Fixture& f = fixture();
    AuditManager& a = f.audit();
    std::unique_lock lock(a.mu);
    for (auto _ : state) rebuildSupplierMaster(a);
    state.counters["suppliers"] = static_cast<double>(a.data.suppliers.size());
}

void BM_AuditState(benchmark::State& state) {
    Fixture& f = fixture();
    bench::timeRead(state, *f.server, "/api/audit/state");
}

void BM_SaveContractor(benchmark::State& state) {
    Fixture& f = fixture();
    int round = 0;
    for (auto _ : state) {
        std::string body = R"({"id":1,"gstUnitId":1,"name":"Contractor )" + std::to_string(++round) + R"("})";
        bench::checkStatus(state, f.server->post("/api/audit/save/contractors", body, kToken), 200);
    }
}

// A bill save also refreshes its supplier through an index of all 5,000.
void BM_SaveManualBill(benchmark::State& state) {
    Fixture& f = fixture();
    int round = 0;
    for (auto _ : state) {
        std::string body = R"({"id":1,"gstUnitId":2,"billMonth":"2025-04","vendorGSTIN":")" + gstinOf(1) +
                           R"(","vendorName":"Supplier Number 1 Traders","invoiceNo":"INV/)" +
                           std::to_string(++round) + R"(","taxableValue":1000,"cgst":90,"sgst":90})";
        bench::checkStatus(state, f.server->post("/api/audit/save/manual-bills", body, kToken), 200);
    }
}

// The whole-file write alone, as every save ends with it.
void BM_AuditSaveLocked(benchmark::State& state) {
    Fixture& f = fixture();
    AuditManager& a = f.audit();
    std::unique_lock lock(a.mu);
    for (auto _ : state)
        if (!a.saveLocked()) state.SkipWithError("save failed");
}

}  // namespace

BENCHMARK(BM_OpenAuditDB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AuditDecode)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SupplierRefresh)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AuditState)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SaveContractor)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SaveManualBill)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AuditSaveLocked)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StateRead30k)->ArgName("writer_holds_lock")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_Save30k)->ArgName("ordinary")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

BENCHMARK_MAIN();
