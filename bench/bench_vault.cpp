// A large vault (20,000 documents with 2 KB of read text each) behind the
// real server: the state read, the first state read after a change (which
// encodes the reply again), one document save, and the vault store's own
// save.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "bench/bench_support.h"
#include "core/text.h"
#include "tests/support/test_server.h"
#include "vault/store.h"

using namespace qmk;

namespace {

using bench::kToken;

constexpr int kDocuments = 20000;
constexpr std::size_t kTextBytes = 2048;

std::string vaultStore() {
    VaultStore s;
    s.version = kVaultStoreVersion;
    s.rules = defaultVaultRules();
    s.seq["rule"] = 4;
    s.preferences = defaultVaultPreferences();
    const char* categories[] = {"Certificates & Licences", "EPFO Challans", "GST Purchase Bills", "Balance Sheets",
                                "Land & Property"};
    std::string text;
    while (text.size() < kTextBytes) text += "GST invoice number 4711 dated 01-04-2025 taxable value 12,500.00 ";
    text.resize(kTextBytes);
    for (int i = 1; i <= kDocuments; ++i) {
        VaultDocument d;
        d.id = ++s.seq["document"];
        d.category = categories[i % 5];
        d.subcategory = "Monthly Challan";
        d.title = "Document number " + std::to_string(i);
        d.documentNo = "DOC/" + zeroPad(i, 6);
        d.financialYear = "2024-25";
        d.periodMonth = "2025-" + zeroPad(1 + i % 12, 2);
        d.partyName = "Supplier " + std::to_string(i % 400);
        d.amount = 1250.5 + i;
        d.expiryDate = i % 3 == 0 ? "2026-0" + std::to_string(1 + i % 9) + "-15" : "";
        d.status = "Stored";
        d.confidentiality = "Internal";
        d.tags = "gst,bill";
        d.attachment = zeroPad(i, 16) + "_Invoice " + std::to_string(i) + ".pdf";
        d.originalName = "Invoice " + std::to_string(i) + ".pdf";
        d.folderPath = "GST/Bills";
        d.sha256 = std::string(64, 'a');
        d.pages = 2;
        d.extractedText = text;
        d.aiSummary = "GST purchase bill with an invoice number, a date and an amount.";
        d.source = "ZIP Import: Bench pack";
        d.importedAt = "2025-03-01T10:15:00+05:30";
        d.updatedAt = "2025-03-" + zeroPad(1 + i % 28, 2) + "T10:15:00+05:30";
        s.documents.push_back(std::move(d));
    }
    return *json::encodeIndented(s);
}

struct Fixture {
    testing::TempDir dir;
    std::unique_ptr<testing::TestServer> server;
    std::size_t vaultBytes = 0;

    Fixture() {
        std::string vault = vaultStore();
        vaultBytes = vault.size();
        testing::writeFile(dir.path() + "/" + kVaultStoreFile, vault);
        server = testing::serverOverStore(dir, *json::encodeIndented(testing::storeWithAdmin()), kToken);
        std::printf("vault store: %d documents, %.1f MiB\n", kDocuments, static_cast<double>(vaultBytes) / (1 << 20));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_VaultState(benchmark::State& state) {
    Fixture& f = fixture();
    bench::timeRead(state, *f.server, "/api/vault/state");
}

// The read right after a change; the change itself is not timed.
void BM_VaultStateAfterSave(benchmark::State& state) {
    Fixture& f = fixture();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string body = R"({"id":20000,"title":"Renamed )" + std::to_string(++round) +
                           R"(","category":"GST Purchase Bills"})";
        bench::checkStatus(state, f.server->post("/api/vault/save/document", body, kToken), 200);
        state.ResumeTiming();
        bench::checkStatus(state, f.server->get("/api/vault/state", kToken), 200);
    }
}

void BM_VaultDocumentSave(benchmark::State& state) {
    Fixture& f = fixture();
    int round = 0;
    for (auto _ : state) {
        // An edit of a document in the middle of the list, different each time.
        std::string body = R"({"id":10000,"title":"Edited )" + std::to_string(++round) +
                           R"(","category":"GST Purchase Bills","expiryDate":"2026-01-31"})";
        bench::checkStatus(state, f.server->post("/api/vault/save/document", body, kToken), 200);
    }
    state.counters["file_MiB"] = static_cast<double>(f.vaultBytes) / (1 << 20);
}

// The whole-file write alone, as every vault change ends with it.
void BM_VaultSaveLocked(benchmark::State& state) {
    Fixture& f = fixture();
    VaultManager& vault = *f.server->server().stores().vault;
    std::unique_lock lock(vault.mu);
    for (auto _ : state)
        if (!vault.saveLocked()) state.SkipWithError("save failed");
}

}  // namespace

BENCHMARK(BM_VaultState)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_VaultStateAfterSave)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_VaultDocumentSave)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_VaultSaveLocked)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
