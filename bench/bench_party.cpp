// The party CSV import behind the real server: 20,000 rows into a store that
// already holds 20,000 parties, some rows colliding with stored parties or
// with earlier rows of the file. Prints the figures of a few rounds, each
// over a fresh copy of the store.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "bench/large_store.h"
#include "core/text.h"
#include "records/store.h"
#include "tests/support/test_server.h"

using namespace qmk;
using Steady = std::chrono::steady_clock;

namespace {

using bench::kToken;

constexpr int kStored = 20000;
constexpr int kRows = 20000;
constexpr int kRounds = 3;

std::string storeFile() {
    Store s = bench::buildLargeStore({.employees = 0, .payroll = 0, .locations = 0});
    for (int i = 1; i <= kStored; ++i) s.parties.push_back(bench::benchParty(i));
    s.seq["party"] = kStored;
    return *json::encodeIndented(s);
}

// Every 100th row carries a stored party's account, every 150th repeats the
// account of the row before it, every 200th a stored party's mobile and name.
std::string csvFile() {
    std::string csv = "Party Name,Mobile,A/C No,IFSC Code,Bank,Branch,Village,District,State,Remarks\n";
    for (int i = 1; i <= kRows; ++i) {
        std::string name = "Imported Party " + std::to_string(i);
        std::string mobile = "7" + zeroPad(i, 9);
        std::string account = "2000" + zeroPad(i, 8);
        if (i % 100 == 0) account = "1000" + zeroPad(i % kStored + 1, 8);
        if (i % 150 == 0) account = "2000" + zeroPad(i - 1, 8);
        if (i % 200 == 0) {
            name = "STORED PARTY " + std::to_string(i / 2);
            mobile = "9" + zeroPad(i / 2, 9);
            account.clear();
        }
        csv += name + "," + mobile + "," + account + ",sbin0001234,State Bank of India,\"Danapur, Patna\",Bihta,"
               "Patna,Bihar,row " + std::to_string(i) + "\n";
    }
    return csv;
}

double seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
    const std::string store = storeFile();
    const std::string csv = csvFile();
    std::printf("party CSV import: %d rows into a store of %d parties (%.1f MiB store, %.1f MiB CSV)\n", kRows,
                kStored, static_cast<double>(store.size()) / (1 << 20), static_cast<double>(csv.size()) / (1 << 20));
    double best = 1e9;
    for (int round = 1; round <= kRounds; ++round) {
        testing::TempDir dir;
        auto server = testing::serverOverStore(dir, store, kToken);
        auto client = server->client();
        client.set_read_timeout(300, 0);
        auto started = Steady::now();
        auto r = client.Post("/api/import/parties", {{"Authorization", "Bearer " + kToken}},
                             httplib::MultipartFormDataItems{{"file", csv, "parties.csv", "text/csv"}});
        const double took = seconds(Steady::now() - started);
        if (!r || r->status != 200) {
            std::printf("round %d: import failed: %s\n", round, r ? r->body.c_str() : "no reply");
            return 1;
        }
        // One party save afterwards: the part of the import that is the store's own rewrite.
        started = Steady::now();
        auto one = server->post("/api/save/parties", R"({"name":"One more party"})", kToken);
        const double save = seconds(Steady::now() - started);
        best = std::min(best, took);
        std::string reply = r->body;
        if (!reply.empty() && reply.back() == '\n') reply.pop_back();
        std::printf("round %d: import %.3f s (%s); one save of the %d-party store afterwards %.3f s (status %d)\n",
                    round, took, reply.c_str(), kStored + kRows, save, one.status);
    }
    std::printf("best import: %.3f s (target under 2 s)\n", best);
    return 0;
}
