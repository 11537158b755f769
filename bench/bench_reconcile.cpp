// The GST and TDS matching over a large store (N purchase bills, N physical
// bills and N GSTR-2B lines over 5 units and 2,000 suppliers, a tenth of
// the bills with an invoice number the portal spells differently, so left
// to the probable step), beside the pair-wise matching the tests keep.
#include <benchmark/benchmark.h>

#include <string>

#include "audit/reconcile.h"
#include "bench/bench_support.h"
#include "core/text.h"
#include "tests/audit/pairwise_reconcile.h"

using namespace qmk;

namespace {

using bench::gstinOf;

constexpr int kUnits = 5;
constexpr int kSuppliers = 2000;

AuditStore buildStore(int n) {
    AuditStore s;
    s.preferences.configured = true;
    s.preferences.enableProbableMatches = true;
    s.preferences.gstAmountTolerance = 1;
    s.preferences.gstCrossMonthWindow = 3;
    s.preferences.tdsAmountTolerance = 1;
    for (int i = 0; i < n; ++i) {
        const int sup = i % kSuppliers;
        const std::string month = "2025-" + zeroPad(1 + i % 12, 2);
        PurchaseBill b;
        b.id = i + 1;
        b.gstUnitId = 1 + sup % kUnits;
        b.bookMonth = month;
        b.vendorGSTIN = gstinOf(sup);
        b.invoiceNo = (i % 10 == 0 ? "PB-" : "INV/") + std::to_string(100000 + i);
        b.invoiceDate = month + "-15";
        b.taxableValue = 10000 + i % 977;
        b.cgst = b.sgst = b.taxableValue * 0.09;
        b.totalValue = b.taxableValue + b.cgst + b.sgst;
        s.purchaseBills.push_back(b);

        ManualPurchaseBill m;
        m.id = i + 1;
        m.gstUnitId = b.gstUnitId;
        m.billMonth = month;
        m.vendorGSTIN = b.vendorGSTIN;
        m.invoiceNo = "INV " + std::to_string(100000 + i);
        m.taxableValue = b.taxableValue, m.cgst = b.cgst, m.sgst = b.sgst, m.totalValue = b.totalValue;
        s.manualBills.push_back(m);

        GSTR2BEntry e;
        e.id = i + 1;
        e.gstUnitId = b.gstUnitId;
        e.returnMonth = i % 7 ? month : "2025-" + zeroPad(1 + (i + 1) % 12, 2);
        e.vendorGSTIN = b.vendorGSTIN;
        e.invoiceNo = "INV/" + std::to_string(100000 + i);
        e.invoiceDate = b.invoiceDate;
        e.taxableValue = b.taxableValue;
        e.igst = b.taxableValue * 0.18;
        e.totalValue = i % 13 ? b.totalValue : b.totalValue + 5;
        s.gstr2bEntries.push_back(e);
    }
    return s;
}

void BM_Reconcile(benchmark::State& state) {
    AuditStore s = buildStore(static_cast<int>(state.range(0)));
    for (auto _ : state) reconcileAllLocked(s);
    state.SetLabel("indexed");
}

void BM_ReconcilePairwise(benchmark::State& state) {
    AuditStore s = buildStore(static_cast<int>(state.range(0)));
    for (auto _ : state) testing::pairwiseReconcileGST(s);
    state.SetLabel("pair-wise");
}

}  // namespace

BENCHMARK(BM_Reconcile)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
// Pair-wise over 20,000 of each takes minutes: one run.
BENCHMARK(BM_ReconcilePairwise)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReconcilePairwise)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
