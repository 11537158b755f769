// Statement import figures, each from request to reply (upload, reading,
// the importer, reconciliation and the store write): a purchase register of
// 50,000 rows and 12 columns, as CSV and as XLSX, into a store that already
// holds 50,000 bills of the unit, once as new bills and once with every row
// a duplicate of a stored bill; a bank CSV of 50,000 lines likewise; and the
// register at 25,000, 50,000 and 100,000 rows into a store of as many
// bills, whose time per row shows whether the import stays linear. The
// reading alone and the importer alone are measured beside them, and a
// statement of 50,000 lines into a large store beside the durable write of
// the file it leaves.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audit/import_file.h"
#include "audit/importers.h"
#include "audit/reconcile.h"
#include "audit/store.h"
#include "bench/audit_server.h"
#include "bench/bench_support.h"
#include "bench/large_store.h"
#include "core/store_file.h"
#include "core/text.h"
#include "records/store.h"
#include "tests/support/test_server.h"
#define QMK_READER_FIXTURES ""
#include "tests/readers/zip_builder.h"

using namespace qmk;

namespace {

using bench::gstinOf;
using bench::kToken;

constexpr int kStored = 50000;
constexpr int kSuppliers = 2000;
const char* kStoredMonth = "2025-04";

std::string supplierName(int supplier) { return "Supplier Number " + std::to_string(supplier) + " Traders"; }
std::string invoiceOf(int i) { return "INV/2025/" + zeroPad(i, 6); }

// One register row as the template's twelve columns hold it.
std::vector<std::string> registerRow(int i) {
    const int sup = i % kSuppliers;
    const double taxable = 10000 + i % 977;
    const double cgst = taxable * 0.09;
    return {"2025-04-" + zeroPad(1 + i % 28, 2), supplierName(sup), gstinOf(sup), invoiceOf(i), "PV" + std::to_string(i),
            formatFloatJSON(taxable), "0", formatFloatJSON(cgst), formatFloatJSON(cgst), "0", "0",
            formatFloatJSON(taxable + 2 * cgst)};
}

const std::vector<std::string> kRegisterHeader = {"Invoice Date", "Party Name", "Supplier GSTIN", "Invoice No",
                                                  "Voucher No", "Taxable Value", "IGST", "CGST", "SGST", "Cess",
                                                  "Round Off", "Total Amount"};

std::string csvLine(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) line += ',';
        line += cells[i];
    }
    return line + "\n";
}

std::string registerCSV(int rows) {
    std::string out = csvLine(kRegisterHeader);
    for (int i = 0; i < rows; ++i) out += csvLine(registerRow(i));
    return out;
}

// One sheet as LibreOffice writes it: texts shared, numbers inline.
std::string registerXLSX(int rows) {
    std::vector<std::string> strings;
    auto column = [](std::size_t c) { return std::string(1, static_cast<char>('A' + c)); };
    auto text = [&](const std::string& s, std::size_t c, int r) {
        strings.push_back(s);
        return "<c r=\"" + column(c) + std::to_string(r) + "\" t=\"s\"><v>" + std::to_string(strings.size() - 1) +
               "</v></c>";
    };
    std::string sheet = "<worksheet><sheetData>";
    int r = 0;
    sheet += "<row>" + text("Sharma Traders Private Limited", 0, ++r) + "</row>";
    sheet += "<row>" + text("Purchase Register", 0, ++r) + "</row>";
    sheet += "<row>";
    ++r;
    for (std::size_t c = 0; c < kRegisterHeader.size(); ++c) sheet += text(kRegisterHeader[c], c, r);
    sheet += "</row>";
    for (int i = 0; i < rows; ++i) {
        const auto cells = registerRow(i);
        sheet += "<row>";
        ++r;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c < 5) {
                sheet += text(cells[c], c, r);
            } else {
                sheet += "<c r=\"" + column(c) + std::to_string(r) + "\" t=\"n\"><v>" + cells[c] + "</v></c>";
            }
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    std::string sst = "<sst>";
    for (const auto& s : strings) sst += "<si><t>" + s + "</t></si>";
    sst += "</sst>";
    return testing::buildZip({
        {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Purchase Register" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/sharedStrings.xml", sst},
    });
}

struct BankLine {
    std::string date, description, reference;
    double debit, credit, balance;
};
BankLine bankLine(int i) {
    BankLine l;
    l.date = "2025-04-" + zeroPad(1 + i % 28, 2);
    l.description = "NEFT-" + toUpperASCII(supplierName(i % kSuppliers)) + "-PAYMENT";
    l.reference = i % 5 ? "UTR" + std::to_string(5000000 + i) : "";  // some lines without one
    l.debit = i % 3 ? 11800 + i % 500 : 0;
    l.credit = i % 3 ? 0 : 25000 + i % 300;
    l.balance = 5000000 + i;
    return l;
}

std::string bankCSV(int rows) {
    std::string out = "Txn Date,Description,Ref No,Debit,Credit,Balance\n";
    for (int i = 0; i < rows; ++i) {
        BankLine l = bankLine(i);
        out += csvLine({l.date, l.description, l.reference, l.debit ? formatFixed(l.debit, 2) : "",
                        l.credit ? formatFixed(l.credit, 2) : "", formatFixed(l.balance, 2)});
    }
    return out;
}

// Bills of unit 1 and the stored month, one per register row, and bank
// lines of account 1, one per statement line: the files' rows are all
// duplicates when imported for that month and account.
AuditStore buildStore(int bills, int bankLines) {
    AuditStore s;
    s.version = kStoreVersion;
    s.preferences = defaultAuditPreferences();
    GSTUnit unit;
    unit.id = ++s.seq["gstUnit"];
    unit.code = "GST01";
    unit.legalName = "Sharma Traders Private Limited";
    unit.gstin = "27AAACS1234K1Z5";
    unit.active = true;
    s.gstUnits.push_back(unit);
    for (int a = 1; a <= 2; ++a) {
        BankAccount acc;
        acc.id = ++s.seq["bankAccount"];
        acc.gstUnitId = 1;
        acc.bankName = "State Bank of India";
        acc.accountNo = "0011223344556" + std::to_string(a);
        acc.active = true;
        s.bankAccounts.push_back(acc);
    }
    for (int i = 0; i < kSuppliers; ++i) {
        GSTSupplier sup;
        sup.id = ++s.seq["supplier"];
        sup.gstUnitId = 1;
        sup.gstin = gstinOf(i);
        sup.name = supplierName(i);
        sup.lastUsedMonth = kStoredMonth;
        s.suppliers.push_back(std::move(sup));
    }
    for (int i = 0; i < bills; ++i) {
        const auto row = registerRow(i);
        PurchaseBill b;
        b.id = ++s.seq["purchaseBill"];
        b.gstUnitId = 1;
        b.bookMonth = kStoredMonth;
        b.vendorGSTIN = row[2];
        b.vendorName = row[1];
        b.invoiceNo = row[3];
        b.invoiceDate = row[0];
        b.taxableValue = *parseDecimal(row[5]);
        b.cgst = b.sgst = *parseDecimal(row[7]);
        b.totalValue = *parseDecimal(row[11]);
        b.voucherNo = row[4];
        b.sourceBatchId = 1;
        s.purchaseBills.push_back(std::move(b));
    }
    for (int i = 0; i < bankLines; ++i) {
        BankLine l = bankLine(i);
        BankTransaction t;
        t.id = ++s.seq["bankTxn"];
        t.bankAccountId = 1;
        t.month = kStoredMonth;
        t.txnDate = l.date;
        t.description = l.description;
        t.reference = l.reference;
        t.debit = l.debit;
        t.credit = l.credit;
        t.balance = l.balance;
        t.verificationStatus = i % 4 ? "Verified" : "Pending";
        t.rawLine = l.date + " | " + l.description;
        s.bankTransactions.push_back(std::move(t));
    }
    return s;
}

struct Running : bench::AuditServer {
    Running(int bills, int bankLines) : AuditServer(buildStore(bills, bankLines), kToken) {}
};

struct Files {
    std::string registerCSV = ::registerCSV(kStored);
    std::string registerXLSX = ::registerXLSX(kStored);
    std::string bankCSV = ::bankCSV(kStored);
};
Files& files() {
    static Files f;
    return f;
}

// One import through the route; the reply's row count, or -1 on a failure.
long importFile(testing::TestServer& server, const std::string& kind, const std::string& name,
                const std::string& bytes, const std::string& month, const std::string& account = "") {
    httplib::MultipartFormDataItems items = {
        {"file", bytes, name, "application/octet-stream"},
        {"gstUnitId", "1", "", ""},
        {"month", month, "", ""},
    };
    if (!account.empty()) items.push_back({"accountId", account, "", ""});
    auto c = server.client();
    c.set_read_timeout(120, 0);
    auto r = c.Post("/api/audit/import/" + kind, {{"Authorization", "Bearer " + kToken}}, items);
    if (!r || r->status != 200) {
        std::fprintf(stderr, "import failed: %s\n", r ? r->body.c_str() : httplib::to_string(r.error()).c_str());
        return -1;
    }
    auto reply = json::parse(r->body);
    return reply ? (*reply)["rows"].get<long>() : -1;
}

void perRow(benchmark::State& state, long rows, std::size_t fileBytes) {
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["file_MiB"] = static_cast<double>(fileBytes) / (1 << 20);
    state.counters["per_row"] = benchmark::Counter(static_cast<double>(rows),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

const std::string& registerFile(int xlsx) { return xlsx ? files().registerXLSX : files().registerCSV; }
std::string registerName(int xlsx) { return xlsx ? "register.xlsx" : "register.csv"; }

// The reading alone, before the lock: CSV or XLSX to rows, header found.
void BM_ReadRegister(benchmark::State& state) {
    const int xlsx = static_cast<int>(state.range(0));
    registerFile(xlsx);  // made before the clock runs
    std::size_t rows = 0;
    for (auto _ : state) {
        auto read = parseImportFile(registerName(xlsx), registerFile(xlsx), "purchases");
        if (!read) state.SkipWithError(read.error().c_str());
        rows = read ? read->rows.size() : 0;
    }
    perRow(state, static_cast<long>(rows), registerFile(xlsx).size());
}

// 50,000 new bills (another month) into a store of 50,000: a fresh server
// each time, its start outside the figure.
void BM_RegisterNewBills(benchmark::State& state) {
    const int xlsx = static_cast<int>(state.range(0));
    registerFile(xlsx);
    long rows = 0;
    std::size_t storeBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto running = std::make_unique<Running>(kStored, 0);
        storeBytes = running->storeBytes;
        state.ResumeTiming();
        rows = importFile(*running->server, "purchases", registerName(xlsx), registerFile(xlsx), "2025-05");
        state.PauseTiming();
        if (rows < 0) state.SkipWithError("import failed");
        std::shared_lock lock(running->audit().mu);
        state.counters["bills_after"] = static_cast<double>(running->audit().data.purchaseBills.size());
        lock.unlock();
        running.reset();
        state.ResumeTiming();
    }
    perRow(state, rows, registerFile(xlsx).size());
    state.counters["store_MiB_before"] = static_cast<double>(storeBytes) / (1 << 20);
}

// Every row a duplicate of a stored bill: 50,000 updates, the store's size
// unchanged, so one server serves every round.
void BM_RegisterAllDuplicates(benchmark::State& state) {
    const int xlsx = static_cast<int>(state.range(0));
    registerFile(xlsx);
    static Running* running = new Running(kStored, kStored);
    long rows = 0;
    for (auto _ : state) {
        rows = importFile(*running->server, "purchases", registerName(xlsx), registerFile(xlsx), kStoredMonth);
        if (rows < 0) state.SkipWithError("import failed");
    }
    std::shared_lock lock(running->audit().mu);
    state.counters["bills_after"] = static_cast<double>(running->audit().data.purchaseBills.size());
    perRow(state, rows, registerFile(xlsx).size());
}

// 50,000 statement lines: into the other account of the store (all new),
// and into the account that holds them already (all duplicates).
void BM_BankCSV(benchmark::State& state) {
    const bool duplicates = state.range(0) != 0;
    files();
    long rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto running = std::make_unique<Running>(0, kStored);
        state.ResumeTiming();
        rows = importFile(*running->server, "bank", "statement.csv", files().bankCSV, kStoredMonth,
                          duplicates ? "1" : "2");
        state.PauseTiming();
        if (rows < 0) state.SkipWithError("import failed");
        std::shared_lock lock(running->audit().mu);
        state.counters["lines_after"] = static_cast<double>(running->audit().data.bankTransactions.size());
        lock.unlock();
        running.reset();
        state.ResumeTiming();
    }
    perRow(state, rows, files().bankCSV.size());
}

// N new rows into a store of N bills: the time per row should not grow
// with N.
void BM_RegisterScale(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string csv = registerCSV(n);
    long rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto running = std::make_unique<Running>(n, 0);
        state.ResumeTiming();
        rows = importFile(*running->server, "purchases", "register.csv", csv, "2025-05");
        state.PauseTiming();
        if (rows < 0) state.SkipWithError("import failed");
        running.reset();
        state.ResumeTiming();
    }
    perRow(state, rows, csv.size());
}

// The importer alone, its rows planned and applied, without the upload,
// the file's reading or the write: N rows that each duplicate one of the N
// stored bills, every look-up a hit. The time per row should not grow with N.
void BM_ImporterAllDuplicates(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto rows = parseImportFile("register.csv", registerCSV(n), "purchases");
    testing::TempDir dir;
    AuditManager audit(dir.path());
    audit.data = buildStore(n, 0);
    std::int64_t taken = 0;
    std::unique_lock lock(audit.mu);
    for (auto _ : state) {
        auto apply = preparePurchases(rows->rows, 1, kStoredMonth);
        if (!apply) state.SkipWithError(apply.error().message.c_str());
        taken = apply ? (*apply)(audit, 2) : 0;
    }
    state.counters["bills_after"] = static_cast<double>(audit.data.purchaseBills.size());
    perRow(state, static_cast<long>(taken), 0);
}

// Processor time of every thread of this process (the server's too), in
// seconds: on a loaded machine it moves less than the wall clock does.
double processSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// A statement of 50,000 lines into a store of 20,000 bills, 20,000 GSTR-2B
// lines and 10,000 bank lines, beside the durable write of the file the
// import leaves: what the import costs past the write it must make.
void BM_StatementBesideItsWrite(benchmark::State& state) {
    files();
    double imported = 0, written = 0, importCPU = 0, writeCPU = 0;
    long rows = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // As the server leaves a store: every change reconciles it before
        // it is written, so its match fields are those the matching gives.
        AuditStore built = bench::buildLargeAuditStore({});
        reconcileAllLocked(built);
        auto running = std::make_unique<bench::AuditServer>(built, kToken);
        // An office that has worked since the start: its first save matched
        // every unit and kept the file's pieces.
        if (state.range(0) &&
            running->server->post("/api/audit/save/contractors", R"({"id":1,"gstUnitId":1,"name":"Contractor"})", kToken)
                    .status != 200)
            state.SkipWithError("first save failed");
        // The files the set-up wrote go to the disk now, not during the
        // import, whose own save waits for the disk.
        ::sync();
        state.ResumeTiming();
        auto started = bench::Steady::now();
        double cpu = processSeconds();
        rows = importFile(*running->server, "bank", "statement.csv", files().bankCSV, kStoredMonth, "1");
        imported += bench::since(started);
        importCPU += processSeconds() - cpu;
        state.PauseTiming();
        if (rows < 0) state.SkipWithError("import failed");
        const std::string stored = testing::readFile(running->audit().file);
        bytes = stored.size();
        ::sync();
        started = bench::Steady::now();
        cpu = processSeconds();
        if (!writeFileDurably(running->dir.path() + "/copy.json", stored)) state.SkipWithError("write failed");
        written += bench::since(started);
        writeCPU += processSeconds() - cpu;
        running.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["import_s"] = imported / n;
    state.counters["final_write_s"] = written / n;
    state.counters["store_MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["x_write"] = written > 0 ? imported / written : 0;
    state.counters["import_cpu_s"] = importCPU / n;
    state.counters["write_cpu_s"] = writeCPU / n;
    state.counters["rows"] = static_cast<double>(rows);
}

// The heap in use (glibc's count of what malloc hands out), in bytes.
std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A register of 100,000 rows into a store of as many bills, every row a
// duplicate (the store the same size after) or every row new: how far the
// heap grows while the import runs, sampled every millisecond, and what it
// keeps after, beside the file's size. Freed pages are handed back before
// each count.
void BM_RegisterMemory(benchmark::State& state) {
    const bool duplicates = state.range(0) != 0;
    constexpr int kRows = 100000;
    const std::string csv = registerCSV(kRows);
    double peak = 0, kept = 0;
    long rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto running = std::make_unique<Running>(kRows, 0);
        malloc_trim(0);
        const std::size_t before = heapInUse();
        std::atomic<bool> done{false};
        std::atomic<std::size_t> highest{before};
        std::thread sampler([&] {
            while (!done.load()) {
                std::size_t now = heapInUse();
                if (now > highest.load()) highest.store(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        state.ResumeTiming();
        rows = importFile(*running->server, "purchases", "register.csv", csv, duplicates ? kStoredMonth : "2025-05");
        state.PauseTiming();
        done.store(true);
        sampler.join();
        if (rows < 0) state.SkipWithError("import failed");
        malloc_trim(0);
        peak = std::max(peak, static_cast<double>(highest.load() - before));
        kept = static_cast<double>(heapInUse()) - static_cast<double>(before);
        running.reset();
        state.ResumeTiming();
    }
    state.counters["file_MiB"] = static_cast<double>(csv.size()) / (1 << 20);
    state.counters["peak_growth_MiB"] = peak / (1 << 20);
    state.counters["kept_MiB"] = kept / (1 << 20);
    state.counters["x_file_peak"] = peak / static_cast<double>(csv.size());
    state.counters["rows"] = static_cast<double>(rows);
}

// Where the register import's memory goes before the lock: the heap held by
// the rows read from the 100,000-row CSV, and by the plan made of them.
void BM_RegisterMemoryParts(benchmark::State& state) {
    const std::string csv = registerCSV(100000);
    double rowsMiB = 0, planMiB = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = static_cast<double>(heapInUse());
        auto read = parseImportFile("register.csv", csv, "purchases");
        if (!read) state.SkipWithError(read.error().c_str());
        const double afterRead = static_cast<double>(heapInUse());
        auto apply = preparePurchases(read->rows, 1, kStoredMonth);
        if (!apply) state.SkipWithError(apply.error().message.c_str());
        const double afterPlan = static_cast<double>(heapInUse());
        rowsMiB = (afterRead - before) / (1 << 20);
        planMiB = (afterPlan - afterRead) / (1 << 20);
    }
    state.counters["file_MiB"] = static_cast<double>(csv.size()) / (1 << 20);
    state.counters["rows_MiB"] = rowsMiB;
    state.counters["plan_MiB"] = planMiB;
}

}  // namespace

// The server does the work on its own threads: wall-clock time throughout.
BENCHMARK(BM_ReadRegister)->ArgName("xlsx")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RegisterNewBills)->ArgName("xlsx")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RegisterAllDuplicates)
    ->ArgName("xlsx")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_BankCSV)->ArgName("duplicates")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RegisterScale)
    ->ArgName("rows")
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_StatementBesideItsWrite)->ArgName("after_a_save")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RegisterMemory)->ArgName("duplicates")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RegisterMemoryParts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ImporterAllDuplicates)
    ->ArgName("rows")
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK_MAIN();
