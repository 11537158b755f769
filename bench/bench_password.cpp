// Sign-in cost is the password key derivation: kPasswordRounds (600,000)
// rounds of HMAC-SHA256. OpenSSL's PBKDF2 should land near 100-300 ms per
// call here; a much slower figure means the derivation left the library
// path. Another user's save beside 64 guessing connections is measured by
// bench_connections (its "strangers" case).
#include <benchmark/benchmark.h>

#include <string>

#include "core/password.h"

namespace {

void BM_HashPassword(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qmk::hashPassword("Owner123"));
    state.SetLabel(std::to_string(qmk::kPasswordRounds) + " rounds, 16-byte salt, 32-byte key");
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
