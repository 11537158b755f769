// A large HR store (20,000 employees, 50,000 payroll records) behind the real
// server: one employee save over HTTP, the state read, and the store's own
// encode and decode.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "core/clock.h"
#include "records/store.h"
#include "core/text.h"
#include "tests/support/test_server.h"

using namespace qmk;

namespace {

constexpr int kEmployees = 20000;
constexpr int kPayroll = 50000;
constexpr int kLocations = 40;
const std::string kToken = "bench-token";

Store buildStore() {
    Store s;
    s.initialized = true;
    s.version = kStoreVersion;
    s.company.name = "Acme Traders";
    s.company.address = "Main Road";
    s.settings = defaultAppSettings();
    User admin;
    admin.id = ++s.seq["user"];
    admin.fullName = "Bench Admin";
    admin.username = "admin";
    admin.role = "Super Admin";
    admin.active = true;
    s.users.push_back(admin);
    for (int i = 1; i <= kLocations; ++i) {
        WorkLocation w;
        w.id = ++s.seq["work-location"];
        w.code = "UNIT" + zeroPad(i, 3);
        w.name = "Site " + std::to_string(i);
        w.type = "Project Site";
        w.active = true;
        s.workLocations.push_back(w);
    }
    for (int i = 1; i <= kEmployees; ++i) {
        Employee e;
        e.id = ++s.seq["employee"];
        e.code = "EMP" + zeroPad(i, 4);
        e.name = "Employee Number " + std::to_string(i);
        e.designation = "Senior Accounts Assistant";
        e.department = "Finance & Accounts";
        e.workLocationId = 1 + i % kLocations;
        e.employmentType = "Permanent";
        e.joiningDate = "2021-04-01";
        e.phone = "98765" + std::to_string(10000 + i % 90000);
        e.email = "employee" + std::to_string(i) + "@example.in";
        e.bankAccount = "0012345678901";
        e.ifsc = "SBIN0001234";
        e.pan = "ABCDE1234F";
        e.uan = "100200300400";
        e.monthlySalary = 21500.5 + i % 100;
        e.status = "Active";
        e.createdAt = e.updatedAt = "2025-03-01T10:15:00+05:30";
        s.employees.push_back(std::move(e));
    }
    for (int i = 1; i <= kPayroll; ++i) {
        Payroll p;
        p.id = ++s.seq["payroll"];
        p.employeeId = 1 + i % kEmployees;
        p.monthYear = "2025-" + zeroPad(1 + (i / kEmployees) % 12, 2);
        p.totalDays = 31;
        p.payableDays = 30.5;
        p.basic = 15000 + i % 1000;
        p.hra = 5000.25;
        p.allowance = 1200;
        p.pf = 1800;
        p.professionalTax = 200;
        p.netPay = p.basic + p.hra + p.allowance - p.pf - p.professionalTax;
        p.sentStatus = "Not Sent";
        p.source = "Excel Import";
        p.sourceFile = "salary_march.xlsx";
        p.sourceSheet = "Sheet1";
        p.generatedAt = "2025-03-01T10:15:00+05:30";
        s.payroll.push_back(std::move(p));
    }
    return s;
}

struct Fixture {
    testing::TempDir dir;
    std::unique_ptr<testing::TestServer> server;
    std::size_t fileBytes = 0;

    Fixture() {
        std::string bytes = *json::encodeIndented(buildStore());
        fileBytes = bytes.size();
        server = testing::serverOverStore(dir, bytes, kToken);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void checkStatus(benchmark::State& state, const testing::Reply& r, int want) {
    if (r.status != want) state.SkipWithError(("status " + std::to_string(r.status) + ": " + r.body).c_str());
}

void BM_SaveEmployee(benchmark::State& state) {
    Fixture& f = fixture();
    int round = 0;
    for (auto _ : state) {
        // An edit of an employee in the middle of the list, different each time.
        std::string body = R"({"id":10000,"code":"EMP10000","name":"Edited )" + std::to_string(++round) +
                           R"(","workLocationId":7,"monthlySalary":30000,"status":"Active"})";
        checkStatus(state, f.server->post("/api/save/employees", body, kToken), 200);
    }
    state.counters["file_MiB"] = static_cast<double>(f.fileBytes) / (1 << 20);
}

void BM_UnknownKind(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) checkStatus(state, f.server->post("/api/save/nothing", "{}", kToken), 404);
}

void BM_State(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        testing::Reply r = f.server->get("/api/state", kToken);
        if (r.status == 404) {
            state.SkipWithError("GET /api/state is not registered yet");
            break;
        }
        checkStatus(state, r, 200);
        bytes = r.body.size();
    }
    state.counters["reply_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

void BM_StoreEncode(benchmark::State& state) {
    Fixture& f = fixture();
    App& app = f.server->app();
    std::shared_lock lock(app.mu);
    for (auto _ : state) benchmark::DoNotOptimize(json::encodeIndented(app.data));
}

// The whole-file write alone, as every save ends with it.
void BM_SaveLocked(benchmark::State& state) {
    Fixture& f = fixture();
    App& app = f.server->app();
    std::unique_lock lock(app.mu);
    for (auto _ : state)
        if (!app.saveLocked()) state.SkipWithError("save failed");
}

void BM_WriteDurably(benchmark::State& state) {
    Fixture& f = fixture();
    std::string bytes = f.server->storeBytes();
    std::string path = f.dir.path() + "/copy.json";
    for (auto _ : state)
        if (!writeFileDurably(path, bytes)) state.SkipWithError("write failed");
}

void BM_StoreDecode(benchmark::State& state) {
    Fixture& f = fixture();
    std::string bytes = f.server->storeBytes();
    for (auto _ : state) {
        Store s;
        if (!json::decode(bytes, s, json::Lenient)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(s.payroll.size());
    }
}

}  // namespace

BENCHMARK(BM_SaveEmployee)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_UnknownKind)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_State)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StoreEncode)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SaveLocked)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WriteDurably)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StoreDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
