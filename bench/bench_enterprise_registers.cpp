// The registers with 20,000 letters and 20,000 documents stored (and 20,000
// purchase bills): each export behind the real server, the numbering scan
// alone, and saving a new letter, whose number scans every letter.
#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>
#include <string>

#include "bench/bench_support.h"
#include "bench/enterprise_server.h"
#include "core/text.h"
#include "enterprise/exports.h"
#include "enterprise/letters.h"
#include "enterprise/store.h"
#include "records/store.h"
#include "tests/support/test_server.h"

using namespace qmk;

namespace {

using bench::kStamp;
using bench::kToken;

constexpr int kLetters = 20000;
constexpr int kDocuments = 20000;
constexpr int kInvoices = 20000;

// Letters and invoices go in from the highest id down, documents from the lowest up. Ids are given
// by hand here, so the counters are set to match at the end.
EnterpriseStore buildStore() {
    EnterpriseStore s = defaultEnterpriseStore();
    for (int i = kLetters; i >= 1; --i) {
        EnterpriseLetter l;
        l.id = i;
        l.direction = i % 2 ? "Outward" : "Inward";
        // Odd ids are Outward and even ones Inward: id 1 gives OUT/2025/00001, id 2 IN/2025/00002,
        // id 3 OUT/2025/00002 and id 19999 OUT/2025/10000. No number repeats within a direction.
        l.letterNumber = (i % 2 ? "OUT/2025/" : "IN/2025/") + zeroPad(i / 2 + 1, 5);
        l.subject = "Subject of letter " + std::to_string(i) + ", with a comma";
        l.senderName = "Sender " + std::to_string(i % 300);
        l.receiverName = "Receiver " + std::to_string(i % 500);
        l.department = "Accounts";
        l.letterDate = "2025-03-01";
        l.status = "Open";
        l.ocrText = std::string(1500, 'x');
        l.createdAt = l.updatedAt = kStamp;
        s.letters.push_back(std::move(l));
    }
    for (int i = 1; i <= kDocuments; ++i) {
        EnterpriseDocument d;
        d.id = i;
        d.title = "Document " + std::to_string(i);
        d.category = "Licences";
        d.documentNumber = "DOC-" + std::to_string(i);
        d.expiryDate = "2026-01-" + zeroPad(1 + i % 28, 2);
        d.status = "Active";
        d.ocrStatus = "OCR/Text Extracted";
        d.extractedText = std::string(1500, 'y');
        for (int v = 1; v <= 1 + i % 3; ++v) {
            EnterpriseDocumentVersion ver;
            // A document has one to three versions, so steps of 4 keep version ids unique across
            // documents: document 1 gets 5 and 6, document 2 gets 9, 10 and 11, document 3 gets
            // 13.
            ver.id = i * 4 + v;
            ver.version = v;
            ver.attachment = "20250301_101500.000_9f86d081884c.pdf";
            d.versions.push_back(ver);
        }
        s.documents.push_back(std::move(d));
    }
    for (int i = kInvoices; i >= 1; --i) {
        EnterprisePurchaseInvoice p;
        p.id = i;
        p.gstUnitId = 1 + i % 5;
        p.supplierName = "Supplier " + std::to_string(i % 2000);
        p.invoiceNumber = "INV/" + std::to_string(100000 + i);
        p.taxableAmount = 10000 + i % 977 + 0.25;
        p.cgst = p.sgst = p.taxableAmount * 0.09;
        p.grandTotal = p.taxableAmount * 1.18;
        p.reconciliation = "Not Reconciled";
        s.purchaseInvoices.push_back(std::move(p));
    }
    // Each counter is moved to the highest id in use, so that a record taking the next value gets
    // 20001 and not an id already stored.
    s.seq["letter"] = kLetters;
    s.seq["document"] = kDocuments;
    s.seq["purchase"] = kInvoices;
    return s;
}

using Fixture = bench::EnterpriseServer;

// Built on the first call and shared from then on, so letters added by one benchmark are there for
// those that run later. Callers fetch it before their timed loop, which keeps the build and the
// server start out of the figures.
Fixture& fixture() {
    static Fixture f(buildStore(), kToken);
    return f;
}

void BM_Export(benchmark::State& state, const char* kind) {
    Fixture& f = fixture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        testing::Reply r = f.server->get(std::string("/api/enterprise/export/") + kind, kToken);
        bench::checkStatus(state, r, 200);
        bytes = r.body.size();
    }
    state.counters["csv_KiB"] = static_cast<double>(bytes) / 1024;
}

// The numbering scan alone, under the read lock.
void BM_NextLetterNumber(benchmark::State& state) {
    Fixture& f = fixture();
    // Held for the whole loop, so taking the lock is not in the figure; the numbering function is
    // handed the bare store and leaves locking to its caller.
    std::shared_lock lock(f.enterprise().mu);
    for (auto _ : state) benchmark::DoNotOptimize(nextLetterNumberLocked(f.enterprise().data, "Outward"));
}

// A new letter: the numbering scan, the re-sort by id, the log entry and
// the file written.
void BM_SaveNewLetter(benchmark::State& state) {
    Fixture& f = fixture();
    int round = 0;
    for (auto _ : state) {
        // The body carries neither an id nor a letter number, so each pass adds a letter and the
        // register grows by one; the round number keeps the subjects distinct.
        std::string body = R"({"direction":"Outward","subject":"Bench letter )" + std::to_string(++round) + R"("})";
        bench::checkStatus(state, f.server->post("/api/enterprise/save/letter", body, kToken), 200);
    }
    state.counters["file_MiB"] = static_cast<double>(f.fileBytes) / (1 << 20);
}

// The whole-file write alone, which every save ends with: what is left of
// a letter save is the numbering, the sort and the request.
void BM_SaveLocked(benchmark::State& state) {
    Fixture& f = fixture();
    EnterpriseManager& m = f.enterprise();
    // The exclusive lock is held across all passes, so a request that needs this lock must not be
    // made from inside the loop: it would wait for good.
    std::unique_lock lock(m.mu);
    for (auto _ : state)
        if (!m.saveLocked()) state.SkipWithError("save failed");
}

}  // namespace

// Benchmarks run in the order they are registered, so the exports and the numbering scan come
// before the saves and see the letters as built.
BENCHMARK_CAPTURE(BM_Export, letters, "letters")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Export, documents, "documents")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Export, purchases, "purchases")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Export, audit, "audit")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_NextLetterNumber)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SaveNewLetter)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SaveLocked)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
