// A large vault (20,000 documents with 2 KB of read text each) behind the
// real server: the state read, the first state read after a change (which
// encodes the reply again), one document save, and the vault store's own
// save.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "bench/bench_support.h"
#include "bench/large_store.h"
#include "core/text.h"
#include "tests/support/test_server.h"
#include "vault/store.h"

using namespace qmk;

namespace {

using bench::kToken;

constexpr int kDocuments = 20000;

std::string vaultStore() { return *json::encodeIndented(bench::buildLargeVaultStore(kDocuments)); }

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
