// Salary import figures: a 10,000-row workbook (ten blocks under section
// lines, a title row, totals rows) read on its own, and imported over HTTP
// into a store of 10,000 employees whose names it matches.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "core/clock.h"
#include "records/store.h"
#include "core/text.h"
#include "records/salary_sheet.h"
#include "tests/support/test_server.h"
#define QMK_READER_FIXTURES ""
#include "tests/readers/zip_builder.h"

using namespace qmk;

namespace {

constexpr int kEmployees = 10000;
constexpr int kRows = 10000;
constexpr int kBlocks = 10;
const std::string kToken = "bench-token";

std::string personName(int i) { return "Employee Number " + std::to_string(i); }

// One sheet as LibreOffice writes it: strings shared, numbers inline.
std::string buildWorkbook() {
    std::vector<std::string> strings;
    auto text = [&](const std::string& s) {
        strings.push_back(s);
        return "<c r=\"A1\" t=\"s\"><v>" + std::to_string(strings.size() - 1) + "</v></c>";
    };
    auto at = [](std::string cell, char col, int row) {
        return cell.replace(cell.find("A1"), 2, std::string(1, col) + std::to_string(row));
    };
    auto num = [](double v, char col, int row) {
        return "<c r=\"" + std::string(1, col) + std::to_string(row) + "\" t=\"n\"><v>" + formatFloatJSON(v) +
               "</v></c>";
    };
    const char* headers[] = {"S.No.", "Employee Name", "No. of Days", "Basic Salary", "HRA", "Other Allowance",
                             "E.P.F.", "ESIC", "Advance", "Total Salary", "Net Payable"};
    std::string sheet = "<worksheet><sheetData>";
    int r = 0;
    sheet += "<row>" + at(text("Salary for the month of March 2025"), 'A', ++r) + "</row>";
    int person = kEmployees;  // the sheet lists them in the reverse of store order
    for (int b = 0; b < kBlocks; ++b) {
        sheet += "<row>" + at(text("PLANT STAFF " + std::to_string(b + 1) + " - MARCH 2025"), 'C', ++r) + "</row>";
        ++r;
        sheet += "<row>";
        for (int c = 0; c < 11; ++c) sheet += at(text(headers[c]), static_cast<char>('A' + c), r);
        sheet += "</row>";
        for (int k = 0; k < kRows / kBlocks; ++k, --person) {
            ++r;
            double basic = 12000 + person % 500, hra = 3000, other = 500, pf = 1440, esi = 112.5, adv = k % 7 ? 0 : 1000;
            double gross = basic + hra + other, net = gross - pf - esi - adv;
            sheet += "<row>" + num(k + 1, 'A', r) + at(text(personName(person)), 'B', r) + num(31, 'C', r) +
                     num(basic, 'D', r) + num(hra, 'E', r) + num(other, 'F', r) + num(pf, 'G', r) + num(esi, 'H', r) +
                     num(adv, 'I', r) + num(gross, 'J', r) + num(net, 'K', r) + "</row>";
        }
        ++r;
        sheet += "<row>" + at(text("Total"), 'B', r) + num(1.5e7, 'D', r) + "</row>";
    }
    sheet += "</sheetData></worksheet>";
    std::string sst = "<sst>";
    for (const auto& s : strings) sst += "<si><t>" + s + "</t></si>";
    sst += "</sst>";
    return testing::buildZip({
        {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Plant" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/sharedStrings.xml", sst},
    });
}

Store buildStore() {
    Store s = testing::storeWithAdmin();
    WorkLocation w;
    w.id = ++s.seq["work-location"];
    w.code = "UNIT001";
    w.name = "Plant";
    w.active = true;
    s.workLocations.push_back(w);
    for (int i = 1; i <= kEmployees; ++i) {
        Employee e;
        e.id = ++s.seq["employee"];
        e.code = "EMP" + zeroPad(i, 4);
        // Written differently from the sheet, so matching goes through the key.
        e.name = toUpperASCII(personName(i));
        e.department = "Plant";
        e.workLocationId = 1;
        e.employmentType = "Permanent";
        e.monthlySalary = 15000;
        e.status = "Active";
        e.createdAt = e.updatedAt = "2025-01-01T10:00:00+05:30";
        s.employees.push_back(std::move(e));
    }
    for (int i = 1; i <= kEmployees; ++i) {
        Payroll p;
        p.id = ++s.seq["payroll"];
        p.employeeId = i;
        p.monthYear = "2025-02";
        p.basic = 12000;
        p.netPay = 12000;
        p.sentStatus = "Sent";
        s.payroll.push_back(std::move(p));
    }
    return s;
}

struct Fixture {
    testing::TempDir dir;
    std::unique_ptr<testing::TestServer> server;
    std::string workbook = buildWorkbook();

    Fixture() {
        server = testing::serverOverStore(dir, *json::encodeIndented(buildStore()), kToken);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ReadWorkbook(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto up = parseSalaryUpload("plant_march_2025.xlsx", f.workbook, "");
        if (!up) state.SkipWithError(up.error().c_str());
        rows = up ? up->rows.size() : 0;
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["file_KiB"] = static_cast<double>(f.workbook.size()) / 1024;
}

// Upload, read, match 10,000 names, replace or add 10,000 payroll records and
// write the store file: what the user waits for.
void BM_ImportRoute(benchmark::State& state) {
    Fixture& f = fixture();
    httplib::MultipartFormDataItems items = {
        {"file", f.workbook, "plant_march_2025.xlsx", "application/octet-stream"},
        {"locationId", "1", "", ""},
    };
    std::string last;
    for (auto _ : state) {
        auto c = f.server->client();
        auto r = c.Post("/api/import/salary", {{"Authorization", "Bearer " + kToken}}, items);
        if (!r || r->status != 200) {
            state.SkipWithError(r ? r->body.c_str() : "no reply");
            break;
        }
        last = r->body;
    }
    App& app = f.server->app();
    std::shared_lock lock(app.mu);
    state.counters["employees"] = static_cast<double>(app.data.employees.size());
    state.counters["payroll"] = static_cast<double>(app.data.payroll.size());
    std::printf("last reply: %s", last.c_str());
}

}  // namespace

BENCHMARK(BM_ReadWorkbook)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportRoute)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
