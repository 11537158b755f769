// Data pack figures, each from request to reply: a GST data pack of 10,000
// bills and 10,000 GSTR-2B entries (no vouchers) into a store that already
// holds 50,000 bills, reconciliation and both store writes included; the
// same pack again, every record a duplicate; and a letter pack of 5,000
// letters with one small scan each into an empty register.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "audit/store.h"
#include "bench/audit_server.h"
#include "bench/bench_support.h"
#include "core/text.h"
#include "records/store.h"
#include "tests/support/test_server.h"
// The define has to stand before the include, since a header sees just the macros defined above
// it. This bench builds its archives in memory and names no fixture file.
#define QMK_READER_FIXTURES ""
#include "tests/readers/zip_builder.h"

using namespace qmk;

namespace {

using bench::gstinOf;
using bench::kToken;

// Suppliers are picked by remainder, so each of the 2,000 has 25 stored bills and 5 more in the
// pack.
constexpr int kStoredBills = 50000;
constexpr int kPackBills = 10000;
constexpr int kLetters = 5000;
constexpr int kSuppliers = 2000;

// The unit's code and GSTIN are the ones the GST manifest names; change them in both places
// together.
AuditStore buildStore() {
    AuditStore s;
    GSTUnit u;
    u.id = 1;
    u.code = "GST01";
    u.gstin = "27AAACS1234K1Z5";
    u.active = true;
    s.gstUnits.push_back(u);
    for (int i = 1; i <= kStoredBills; ++i) {
        PurchaseBill b;
        b.id = i;
        b.gstUnitId = 1;
        b.bookMonth = "2025-04";
        b.vendorGSTIN = gstinOf(i % kSuppliers);
        // Stored bills are numbered OLD/ and dated in April, pack bills PK/ and dated in May, so
        // no pack bill shares an invoice number with a stored one and the first import meets new
        // records throughout.
        b.invoiceNo = "OLD/" + zeroPad(i, 6);
        b.invoiceDate = "2025-04-" + zeroPad(1 + i % 28, 2);
        b.totalValue = 1000 + i % 977;
        s.purchaseBills.push_back(std::move(b));
    }
    s.seq["gstUnit"] = 1;
    s.seq["purchaseBill"] = kStoredBills;
    return s;
}

std::string gstManifest() {
    std::string bills, lines;
    for (int i = 0; i < kPackBills; ++i) {
        // The part shared by a bill and its GSTR-2B entry is built once, so both carry the same
        // GSTIN, invoice number, date and amounts and each bill has a counterpart to reconcile
        // with. For i = 0 that is PK/000000, 2025-05-01 and a total of 1180. In the raw strings
        // the closing parenthesis and quote end the C++ literal and are not part of the JSON.
        const std::string common = R"("vendorGSTIN": ")" + gstinOf(i % kSuppliers) + R"(", "vendorName": "Supplier )" +
                                   std::to_string(i % kSuppliers) + R"(", "invoiceNo": "PK/)" + zeroPad(i, 6) +
                                   R"(", "invoiceDate": "2025-05-)" + zeroPad(1 + i % 28, 2) +
                                   R"(", "taxableValue": 1000, "cgst": 90, "sgst": 90, "totalValue": )" +
                                   std::to_string(1180 + i % 50);
        bills += std::string(i ? "," : "") + R"({"bookMonth": "2025-05", )" + common + R"(, "sourcePage": )" +
                 std::to_string(i + 1) + "}";
        lines += std::string(i ? "," : "") + R"({"returnMonth": "2025-05", )" + common + "}";
    }
    return R"({"format": "quillmark-gst-pack", "name": "bench", "gstUnit": {"code": "GST01", "gstin": "27AAACS1234K1Z5"},)"
           R"("certificate": {"name": "GST Registration", "number": "27AAACS1234K1Z5"}, "purchaseBills": [)" +
           bills + R"(], "gstr2bEntries": [)" + lines + "]}";
}

std::string letterPack() {
    testing::Entries entries;
    std::string letters;
    for (int i = 0; i < kLetters; ++i) {
        const std::string scan = "scans/L-" + std::to_string(i) + ".pdf";
        // The letter's index inside the text makes the bytes of each scan different, so no two are
        // the same file by content. Together the scans come to a little over 10 MB before zipping.
        entries.push_back({scan, "%PDF-1.4\n% letter " + std::to_string(i) + "\n" + std::string(2048, 'x')});
        letters += std::string(i ? "," : "") + R"({"letterNo": "L-)" + std::to_string(i) +
                   R"(", "letterDate": "2024-04-01", "gstUnitCode": "GST01", "subject": "Letter", "attachment": ")" +
                   scan + "\"}";
    }
    // Added last, once the loop has listed all the letters; each attachment value there is the
    // exact entry name of its scan.
    entries.push_back({"letter_pack_manifest.json",
                       R"({"format": "Quillmark-LetterDataPack", "packName": "bench", "letters": [)" + letters + "]}"});
    return testing::buildZip(entries);
}

struct Running : bench::AuditServer {
    Running() : AuditServer(buildStore(), kToken) {}
};

// Sends the pack as a multipart upload and waits up to 300 seconds for data, as the reply follows
// the import. A failed connection, a status other than 200 or a body that doesn't parse gives a
// null value, which callers test for before reading counts.
json::Value post(testing::TestServer& server, const std::string& route, const std::string& pack) {
    auto c = server.client();
    c.set_read_timeout(300, 0);
    auto r = c.Post(route, {{"Authorization", "Bearer " + kToken}},
                    httplib::MultipartFormDataItems{{"file", pack, "pack.zip", "application/zip"}});
    if (!r || r->status != 200) {
        std::fprintf(stderr, "import failed: %s\n", r ? r->body.c_str() : httplib::to_string(r.error()).c_str());
        return {};
    }
    auto v = json::parse(r->body);
    return v ? *v : json::Value();
}

// Zipped on the first call and kept, so each import sends the same bytes.
const std::string& gstPack() {
    static const std::string pack = testing::buildZip({{"manifest.json", gstManifest()}});
    return pack;
}

// 10,000 new bills and entries into a store of 50,000 bills: a fresh server
// each time, its start outside the figure.
void BM_GSTPackNew(benchmark::State& state) {
    // Builds the pack before the loop; otherwise the first timed pass would include making it.
    gstPack();
    for (auto _ : state) {
        state.PauseTiming();
        auto running = std::make_unique<Running>();
        state.ResumeTiming();
        json::Value r = post(*running->server, "/api/audit/import-gst-pack", gstPack());
        state.PauseTiming();
        if (r.is_null()) state.SkipWithError("import failed");
        else {
            state.counters["bills_added"] = r["purchaseImported"].get<double>();
            state.counters["entries_added"] = r["gstr2bImported"].get<double>();
        }
        // The server is shut down while the timer is stopped. Left to the end of the scope, that
        // would happen after the timer resumes and be counted.
        running.reset();
        state.ResumeTiming();
    }
}

// The same pack into a store that holds it already: every record skipped.
void BM_GSTPackAllDuplicates(benchmark::State& state) {
    // The first import runs once, before the loop, and fills the store that the timed passes then
    // meet. The server stays up for the rest of the process.
    static Running* running = [] {
        auto* r = new Running();
        post(*r->server, "/api/audit/import-gst-pack", gstPack());
        return r;
    }();
    for (auto _ : state) {
        json::Value r = post(*running->server, "/api/audit/import-gst-pack", gstPack());
        if (r.is_null()) state.SkipWithError("import failed");
        else state.counters["bills_skipped"] = r["purchaseSkipped"].get<double>();
    }
}

void BM_LetterPack(benchmark::State& state) {
    static const std::string pack = letterPack();
    state.counters["pack_MiB"] = static_cast<double>(pack.size()) / (1 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        // A new store and server for each pass, so letters from the pass before can't turn up as
        // duplicates. It holds just the unit GST01, which each letter in the pack refers to by
        // code.
        AuditStore s;
        GSTUnit u;
        u.id = 1;
        u.code = "GST01";
        s.gstUnits.push_back(u);
        s.seq["gstUnit"] = 1;
        auto running = std::make_unique<bench::AuditServer>(s, kToken);
        state.ResumeTiming();
        json::Value r = post(*running->server, "/api/audit/import-letter-pack", pack);
        state.PauseTiming();
        if (r.is_null()) state.SkipWithError("import failed");
        else state.counters["letters_added"] = r["imported"].get<double>();
        running.reset();
        state.ResumeTiming();
    }
}

}  // namespace

// Wall clock time is reported because the posting thread mostly waits for the reply, and its own
// CPU time would miss the import.
BENCHMARK(BM_GSTPackNew)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_GSTPackAllDuplicates)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LetterPack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
