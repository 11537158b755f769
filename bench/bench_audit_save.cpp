// One audit save at scale, each figure beside the durable write (write +
// fdatasync + rename + folder sync) of the same bytes in the same run:
// where a save's time goes (the GST and TDS matching, the fingerprints that
// find the units a change touched, the encode from the kept pieces, the
// write), then saves through the real server's routes with every unit
// matched again (as before the memo) and with only the changed ones. At
// 30,000 records as the GST page is measured, 30,000 with physical bills
// and TDS, and the audit store of the four large stores (100,000).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "audit/reconcile.h"
#include "audit/store.h"
#include "bench/audit_server.h"
#include "bench/bench_support.h"
#include "bench/large_store.h"

using namespace qmk;
using bench::Steady;

namespace {

using bench::since;

template <class F>
double median(int runs, F f) {
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        auto t = Steady::now();
        f(i);
        v.push_back(since(t));
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct NullSink : json::TextSink {
    std::string take(std::string piece) override { return piece; }
    void takeShared(const json::SharedText&) override {}
};

struct Size {
    const char* name;
    bench::LargeAuditShape shape;
};

// A change through a save route, `round` making each one differ.
struct Change {
    const char* what;
    const char* route;
    std::string (*body)(int round);
};

const Change kChanges[] = {
    {"a contractor (no match input)", "/api/audit/save/contractors",
     [](int r) { return R"({"id":1,"gstUnitId":1,"name":"Contractor )" + std::to_string(r) + R"("})"; }},
    // The second bill the store builds: unit 2, supplier 1, February.
    {"a Tally bill (one unit of 5)", "/api/audit/save/purchase-bills",
     [](int r) {
         return R"({"id":2,"gstUnitId":2,"bookMonth":"2025-02","vendorGSTIN":")" + bench::gstinOf(1) +
                R"(","vendorName":"Supplier Number 1 Traders","invoiceNo":"INV/100001","invoiceDate":"2025-02-15",)"
                R"("taxableValue":)" +
                std::to_string(10001 + r % 7) + R"(,"cgst":900,"sgst":900})";
     }},
};

void figures(const Size& size) {
    bench::AuditServer f(bench::buildLargeAuditStore(size.shape), bench::kToken);
    AuditManager& a = f.audit();
    const double mib = 1048576.0;
    auto save = [&](const Change& c, int round) {
        testing::Reply r = f.server->post(c.route, c.body(round), bench::kToken);
        if (r.status != 200) std::printf("  save: %d %s\n", r.status, r.body.c_str());
    };
    // The first save after the start matches every unit and keeps the
    // file's pieces, as any first save does.
    save(kChanges[0], 0);
    const std::string bytes = testing::readFile(a.file);
    std::printf("\n-- %s: file %.1f MiB\n", size.name, bytes.size() / mib);

    double gst, tds, unchanged, oneBill, encode, write, durable, stored;
    {
        std::unique_lock lock(a.mu);
        gst = median(5, [&](int) { reconcileGSTLocked(a.data); });
        tds = median(5, [&](int) { reconcileTDSLocked(a.data); });
        a.reconcileLocked();
        unchanged = median(5, [&](int) { a.reconcileLocked(); });
        oneBill = median(5, [&](int i) {
            a.data.purchaseBills[1].totalValue = 12000 + i;
            a.reconcileLocked();
        });
        NullSink sink;
        json::PieceCache pieces(a.data);
        auto encodeOnce = [&] {
            json::Encoder e(true, sink);
            e.keepPieces(pieces);
            json::encodeValue(e, a.data);
            e.finish();
        };
        encodeOnce();
        encode = median(5, [&](int i) {
            a.data.contractors[0].name = "Parts " + std::to_string(i);
            encodeOnce();
        });
        write = median(5, [&](int) {
            auto out = platform::OutputFile::create(f.dir.path() + "/parts.json");
            if (!out || out->write(bytes.data(), bytes.size()) || out->close()) std::abort();
        });
        durable = median(5, [&](int) {
            if (!writeFileDurably(f.dir.path() + "/parts.json", bytes)) std::abort();
        });
        stored = median(5, [&](int i) {
            a.data.contractors[0].name = "Stored " + std::to_string(i);
            if (!a.saveLocked()) std::abort();
        });
    }
    std::printf("where a save goes: match GST %.3f s | match TDS %.3f s | nothing changed, the units' fingerprints "
                "alone %.3f s | one bill changed %.3f s | encode from pieces after one edit %.3f s | write %.3f s | "
                "sync+rename+folder sync %.3f s | the store's own write of a change, encode and all %.3f s\n",
                gst, tds, unchanged, oneBill, encode, write, durable - write, stored);

    int round = 1;
    for (const Change& c : kChanges) {
        double took[2];
        for (int changedOnly = 0; changedOnly < 2; ++changedOnly) {
            ReconcileMemo::setEnabled(changedOnly == 1);
            save(c, round++);  // the memo filled again, when it is on
            took[changedOnly] = median(7, [&](int) { save(c, round++); });
        }
        const std::string now = testing::readFile(a.file);
        const double reference = median(7, [&](int) {
            if (!writeFileDurably(f.dir.path() + "/copy.json", now)) std::abort();
        });
        std::printf("one save, %-30s every unit matched %.3f s, changed units only %.3f s   durable write of its "
                    "%.1f MiB %.3f s   -> %.2fx (every unit %.2fx)\n",
                    (std::string(c.what) + ":").c_str(), took[0], took[1], now.size() / mib, reference,
                    took[1] / reference, took[0] / reference);
    }
}

}  // namespace

int main() {
    std::printf("machine load (uptime): %s", bench::run("uptime").c_str());
    const Size sizes[] = {
        {"30,000 records: 12,000 Tally bills, 12,000 GSTR-2B lines, 6,000 bank lines",
         {.bills = 12000, .lines = 12000, .bankLines = 6000}},
        {"30,000 records: 8,000 Tally bills, 8,000 physical bills, 8,000 GSTR-2B lines, 3,000 TDS, 3,000 bank lines",
         {.bills = 8000, .lines = 8000, .bankLines = 3000, .manualBills = 8000, .tdsDeductions = 2000}},
        {"100,000 records, as among the four large stores: 40,000 Tally bills, 40,000 GSTR-2B lines, 20,000 bank lines",
         {.bills = 40000, .lines = 40000, .bankLines = 20000}},
    };
    for (const Size& s : sizes) figures(s);
    std::printf("\nmachine load at the end: %s", bench::run("uptime").c_str());
    return 0;
}
