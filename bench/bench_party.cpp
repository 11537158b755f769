// The party CSV import behind the real server: 20,000 rows into a store that
// already holds 20,000 parties, some rows colliding with stored parties or
// with earlier rows of the file. Prints the figures of a few rounds, each
// over a fresh copy of the store; then another user's party save while such
// an import runs, against the same save with no import.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// A second user (Accounts) signed in beside the bench's own.
std::string signInAccounts(testing::TestServer& server) {
    App& app = server.app();
    std::unique_lock lock(app.mu);
    auto tokens = testing::signInEveryRole(app);
    if (auto w = app.saveLocked(); !w) std::printf("sign-in save failed: %s\n", w.error().message.c_str());
    return tokens["Accounts"];
}

double saveOnce(testing::TestServer& server, const std::string& token, int n) {
    const auto started = Steady::now();
    auto r = server.post("/api/save/parties", R"({"name":"Other user party )" + std::to_string(n) + R"("})", token);
    if (r.status != 200) std::printf("  other save: %d %s\n", r.status, r.body.c_str());
    return seconds(Steady::now() - started);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Another user's save started at several moments of an import, each over a
// fresh store: how long it takes while the import runs, against the median
// of the same save alone over the store before and after an import.
void saveDuringImport(const std::string& store, const std::string& csv) {
    std::printf("another user's party save during the %d-row import:\n", kRows);
    double alone = 0, aloneAfter = 0, worst = 0;
    for (int delayMs : {0, 150, 300, 500, 800, 1200}) {
        testing::TempDir dir;
        auto server = testing::serverOverStore(dir, store, kToken);
        const std::string other = signInAccounts(*server);
        if (alone == 0) {
            std::vector<double> v;
            for (int i = 0; i < 5; ++i) v.push_back(saveOnce(*server, other, -1 - i));
            alone = median(v);
        }
        std::atomic<bool> importing = true;
        Steady::time_point importEnd;
        std::thread importer([&] {
            auto client = server->client();
            client.set_read_timeout(300, 0);
            client.Post("/api/import/parties", {{"Authorization", "Bearer " + kToken}},
                        httplib::MultipartFormDataItems{{"file", csv, "parties.csv", "text/csv"}});
            importEnd = Steady::now();
            importing = false;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const bool began = importing;
        const auto started = Steady::now();
        const double took = saveOnce(*server, other, delayMs);
        importer.join();
        // Only a save that began before the import ended waited on it.
        const bool overlapped = began && started < importEnd;
        if (overlapped) worst = std::max(worst, took);
        std::printf("  save begun %4d ms into the import: %.3f s%s\n", delayMs, took,
                    overlapped ? "" : " (the import had ended)");
        if (aloneAfter == 0) {
            std::vector<double> v;
            for (int i = 0; i < 5; ++i) v.push_back(saveOnce(*server, other, 100 + i));
            aloneAfter = median(v);
        }
    }
    std::printf("the same save alone: %.3f s over the store before the import, %.3f s after it\n", alone,
                aloneAfter);
    std::printf("longest save during an import: %.3f s = %.1fx the save alone before it, %.1fx after it "
                "(goal within 2x)\n",
                worst, alone > 0 ? worst / alone : 0.0, aloneAfter > 0 ? worst / aloneAfter : 0.0);
}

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
        // The counts, not the thousands of refusal lines.
        const std::string reply = r->body.substr(0, r->body.find(",\"rowErrors\"")) + "}";
        std::printf("round %d: import %.3f s (%s); one save of the %d-party store afterwards %.3f s (status %d)\n",
                    round, took, reply.c_str(), kStored + kRows, save, one.status);
    }
    std::printf("best import: %.3f s (target under 2 s)\n", best);
    saveDuringImport(store, csv);
    return 0;
}
