// What the benchmarks share: the records they build and their checks on
// the real server's replies.
#pragma once

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/server.h"
#include "app/stores.h"
#include "core/text.h"
#include "tests/support/test_server.h"

namespace qmk::bench {

// The session token the benchmarks' admin is signed in under.
inline const std::string kToken = "bench-token";

// The time the built records say they were made and changed.
inline const std::string kStamp = "2025-03-01T10:15:00+05:30";

// Supplier number `supplier`'s GSTIN, the same in every store a benchmark
// builds, so its bills, invoices and return lines name one supplier alike.
inline std::string gstinOf(int supplier) {
    return "27AAAC" + zeroPad(supplier, 4) + "K1Z" + std::to_string(supplier % 10);
}

using Steady = std::chrono::steady_clock;

inline double since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// A command's standard output.
inline std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// A reply with another status ends the benchmark with its text: a figure
// of failed requests would measure nothing.
inline void checkStatus(benchmark::State& state, const testing::Reply& r, int want) {
    if (r.status != want) state.SkipWithError(("status " + std::to_string(r.status) + ": " + r.body).c_str());
}

// Times GET `path` as the admin, with the size of its reply.
inline void timeRead(benchmark::State& state, const testing::TestServer& server, const std::string& path) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        testing::Reply r = server.get(path, kToken);
        checkStatus(state, r, 200);
        bytes = r.body.size();
    }
    state.counters["reply_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

}  // namespace qmk::bench
