// The enterprise office with a large store: 20,000 purchase invoices, each
// with 2 KB of bill text, and 5,000 audit events holding an invoice before
// and after; 20,000
// GSTR-2B lines in the audit store. The matching alone, the reconciliation
// route, saves and the state read behind the real server.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

#include "audit/store.h"
#include "bench/bench_support.h"
#include "bench/large_store.h"
#include "bench/enterprise_server.h"
#include "core/text.h"
#include "enterprise/reconcile.h"
#include "enterprise/store.h"
#include "records/store.h"
#include "tests/support/test_server.h"

using namespace qmk;

namespace {

using bench::gstinOf;
using bench::kStamp;
using bench::kToken;

constexpr bench::LargeEnterpriseShape kShape;
constexpr int kUnits = kShape.units;
constexpr int kSuppliers = kShape.suppliers;
constexpr int kInvoices = kShape.invoices;
constexpr int kLines = 20000;


std::vector<GSTR2BLine> linesOf(const AuditStore& audit) { return copyGSTR2BLinesLocked(audit); }

AuditStore buildAuditStore() {
    AuditStore s;
    s.version = kStoreVersion;
    s.preferences = defaultAuditPreferences();
    for (int u = 1; u <= kUnits; ++u) {
        GSTUnit unit;
        unit.id = ++s.seq["gstUnit"];
        unit.legalName = "Unit " + std::to_string(u);
        unit.gstin = "27AAACU" + zeroPad(u, 4) + "K1Z5";
        unit.active = true;
        s.gstUnits.push_back(unit);
    }
    for (int i = 0; i < kLines; ++i) {
        // Most lines are of an invoice (some in a later month), the rest of
        // bills the office never received.
        const int of = i % 10 == 9 ? kInvoices + i : i;
        const int supplier = of % kSuppliers;
        GSTR2BEntry e;
        e.id = ++s.seq["gstr2b"];
        e.gstUnitId = 1 + supplier % kUnits;
        e.returnMonth = "2025-" + zeroPad(1 + (of + (i % 13 == 0)) % 12, 2);
        e.vendorGSTIN = gstinOf(supplier);
        e.vendorName = "Supplier Number " + std::to_string(supplier) + " Traders";
        e.invoiceNo = "INV/" + std::to_string(100000 + of);
        e.invoiceDate = "2025-" + zeroPad(1 + of % 12, 2) + "-15";
        e.taxableValue = 10000 + of % 977;
        e.cgst = e.sgst = e.taxableValue * 0.09;
        e.totalValue = e.taxableValue + e.cgst + e.sgst;
        s.gstr2bEntries.push_back(std::move(e));
    }
    return s;
}

EnterpriseStore buildEnterpriseStore() { return bench::buildLargeEnterpriseStore(kShape); }

using Fixture = bench::EnterpriseServer;

Fixture& fixture() {
    static Fixture f(buildEnterpriseStore(), kToken, buildAuditStore());
    return f;
}

// The matching alone: the index over the copied lines and every invoice
// looked up in it.
void BM_ReconcileMatching(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<GSTR2BLine> lines;
    {
        std::shared_lock lock(f.audit().mu);
        lines = linesOf(f.audit().data);
    }
    json::List<EnterprisePurchaseInvoice> invoices;
    {
        std::shared_lock lock(f.enterprise().mu);
        invoices = f.enterprise().data.purchaseInvoices;
    }
    ReconcileCounts counts;
    for (auto _ : state) counts = reconcilePurchaseInvoices(invoices, lines, kStamp);
    state.counters["invoices"] = static_cast<double>(invoices.size());
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["matched"] = static_cast<double>(counts.matched);
    state.counters["issues"] = static_cast<double>(counts.issues);
}

// The copy of the lines under the audit read lock: how long audit writers
// wait for a run.
void BM_CopyGSTR2BLines(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::shared_lock lock(f.audit().mu);
        benchmark::DoNotOptimize(linesOf(f.audit().data));
    }
}

// The whole route: copy, matching, log entry and the file written.
void BM_ReconcileRoute(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) bench::checkStatus(state, f.server->post("/api/enterprise/reconcile", "", kToken), 200);
}

// Reads with no change between them share one reply.
void BM_EnterpriseState(benchmark::State& state) {
    Fixture& f = fixture();
    bench::timeRead(state, *f.server, "/api/enterprise/state");
    state.counters["file_MiB"] = static_cast<double>(f.fileBytes) / (1 << 20);
}

// The read the interface makes after every change: the reply is made anew.
void BM_EnterpriseStateAfterChange(benchmark::State& state) {
    Fixture& f = fixture();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string body = R"({"id":4,"name":"Licences )" + std::to_string(++round) + R"(","active":true})";
        bench::checkStatus(state, f.server->post("/api/enterprise/save/category", body, kToken), 200);
        state.ResumeTiming();
        bench::checkStatus(state, f.server->get("/api/enterprise/state", kToken), 200);
    }
}

void BM_SaveCategory(benchmark::State& state) {
    Fixture& f = fixture();
    int round = 0;
    for (auto _ : state) {
        std::string body = R"({"id":3,"name":"Tax Documents )" + std::to_string(++round) + R"(","active":true})";
        bench::checkStatus(state, f.server->post("/api/enterprise/save/category", body, kToken), 200);
    }
}

// An invoice edit: the duplicate test over every invoice and the re-sort
// by id come with it.
void BM_SavePurchase(benchmark::State& state) {
    Fixture& f = fixture();
    int round = 0;
    for (auto _ : state) {
        std::string body = R"({"id":500,"gstUnitId":1,"invoiceNumber":"INV/100499","supplierGSTIN":")" +
                           gstinOf(499) + R"(","taxableAmount":10000,"cgst":900,"sgst":900,"notes":"round )" +
                           std::to_string(++round) + R"("})";
        bench::checkStatus(state, f.server->post("/api/enterprise/save/purchase", body, kToken), 200);
    }
}

// The whole-file write alone, as every change ends with it.
void BM_EnterpriseSaveLocked(benchmark::State& state) {
    Fixture& f = fixture();
    EnterpriseManager& m = f.enterprise();
    std::unique_lock lock(m.mu);
    for (auto _ : state)
        if (!m.saveLocked()) state.SkipWithError("save failed");
}

void BM_OpenEnterpriseDB(benchmark::State& state) {
    Fixture& f = fixture();
    testing::TempDir copy;
    testing::writeFile(copy.path() + "/" + kEnterpriseStoreFile, testing::readFile(f.enterprise().file));
    for (auto _ : state) {
        auto opened = openEnterpriseDB(copy.path());
        if (!opened) state.SkipWithError(opened.error().message.c_str());
        benchmark::DoNotOptimize(opened);
    }
}

}  // namespace

BENCHMARK(BM_ReconcileMatching)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CopyGSTR2BLines)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReconcileRoute)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EnterpriseState)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_EnterpriseStateAfterChange)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SaveCategory)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SavePurchase)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_EnterpriseSaveLocked)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenEnterpriseDB)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
