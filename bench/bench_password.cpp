// Sign-in cost is the password key derivation: 60,000 rounds of
// HMAC-SHA256. OpenSSL's PBKDF2 should land near 10-30 ms per call here; a
// much slower figure means the derivation left the library path.
#include <benchmark/benchmark.h>

#include "core/password.h"

namespace {

void BM_HashPassword(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qmk::hashPassword("Owner123"));
    state.SetLabel("60000 rounds, 16-byte salt, 32-byte key");
}
BENCHMARK(BM_HashPassword)->Unit(benchmark::kMillisecond);

void BM_VerifyPassword(benchmark::State& state) {
    const std::string hash = *qmk::hashPassword("Owner123");
    bool ok = true;
    for (auto _ : state) ok &= qmk::verifyPassword(hash, "Owner123");
    if (!ok) state.SkipWithError("password did not verify");
}
BENCHMARK(BM_VerifyPassword)->Unit(benchmark::kMillisecond);

void BM_SessionToken(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qmk::newSessionToken());
}
BENCHMARK(BM_SessionToken);

}  // namespace

BENCHMARK_MAIN();
