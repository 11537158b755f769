// Salary import figures: a workbook of ten blocks under section lines (a
// title row, totals rows) read on its own, and imported over HTTP into a
// store of as many employees, whose names it matches; each beside the store
// write the import ends with, measured in the same run. At 10,000 rows and
// employees and at 100,000.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <mutex>
#include <string>

#include "bench/bench_support.h"
#include "core/clock.h"
#include "records/store.h"
#include "core/text.h"
#include "records/salary_sheet.h"
#include "tests/support/test_server.h"
// Has to stand above the include of zip_builder.h for that header to see it.
#define QMK_READER_FIXTURES ""
#include "tests/readers/zip_builder.h"

using namespace qmk;

namespace {

using bench::kToken;

// People are split by whole division: 10,000 give 1,000 a block, while 10,005 would leave 5 out of
// the sheet.
constexpr int kBlocks = 10;

// Both the sheet and the store take their names from here, which is what lets the import match
// them.
std::string personName(int i) { return "Employee Number " + std::to_string(i); }

// One sheet as LibreOffice writes it: strings shared, numbers inline.
std::string buildWorkbook(int people) {
    std::vector<std::string> strings;
    // Adds the string to the shared table and returns a cell holding its index: the first call
    // gives 0, the next 1. Repeats get a new entry each time. The cell carries the placeholder A1
    // until at() places it.
    auto text = [&](const std::string& s) {
        strings.push_back(s);
        return "<c r=\"A1\" t=\"s\"><v>" + std::to_string(strings.size() - 1) + "</v></c>";
    };
    // Swaps the first A1, which is the cell's reference, for the real place: column B and row 7
    // give B7. The column is a single letter, so A to Z.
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
    int person = people;  // the sheet lists them in the reverse of store order
    for (int b = 0; b < kBlocks; ++b) {
        sheet += "<row>" + at(text("PLANT STAFF " + std::to_string(b + 1) + " - MARCH 2025"), 'C', ++r) + "</row>";
        ++r;
        sheet += "<row>";
        for (int c = 0; c < 11; ++c) sheet += at(text(headers[c]), static_cast<char>('A' + c), r);
        sheet += "</row>";
        // k starts again in each block and numbers its rows from 1, while person runs on down
        // across the blocks.
        for (int k = 0; k < people / kBlocks; ++k, --person) {
            ++r;
            // For person 10000, first in the sheet, basic is 12000 and gross 15500; k is 0, so the
            // advance is 1000 and net is 12947.5. An advance falls on every seventh row of a
            // block, starting with its first.
            double basic = 12000 + person % 500, hra = 3000, other = 500, pf = 1440, esi = 112.5, adv = k % 7 ? 0 : 1000;
            double gross = basic + hra + other, net = gross - pf - esi - adv;
            sheet += "<row>" + num(k + 1, 'A', r) + at(text(personName(person)), 'B', r) + num(31, 'C', r) +
                     num(basic, 'D', r) + num(hra, 'E', r) + num(other, 'F', r) + num(pf, 'G', r) + num(esi, 'H', r) +
                     num(adv, 'I', r) + num(gross, 'J', r) + num(net, 'K', r) + "</row>";
        }
        ++r;
        // A row with a label in the name column and no person behind it; its amount is a constant,
        // not the sum of the block.
        sheet += "<row>" + at(text("Total"), 'B', r) + num(1.5e7, 'D', r) + "</row>";
    }
    sheet += "</sheetData></worksheet>";
    std::string sst = "<sst>";
    // Written in table order, since cells refer to strings by position. Nothing is escaped, so the
    // texts must stay free of XML's special characters.
    for (const auto& s : strings) sst += "<si><t>" + s + "</t></si>";
    sst += "</sst>";
    return testing::buildZip({
        {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Plant" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/sharedStrings.xml", sst},
    });
}

Store buildStore(int people) {
    Store s = testing::storeWithAdmin();
    WorkLocation w;
    // Ids come from the store's own sequences, so records added later carry on after them.
    w.id = ++s.seq["work-location"];
    w.code = "UNIT001";
    w.name = "Plant";
    w.active = true;
    s.workLocations.push_back(w);
    for (int i = 1; i <= people; ++i) {
        Employee e;
        e.id = ++s.seq["employee"];
        e.code = "EMP" + zeroPad(i, 4);
        // Written differently from the sheet, so matching goes through the key.
        e.name = toUpperASCII(personName(i));
        e.department = "Plant";
        // The id of the location above, and the locationId that figures() sends with the import.
        e.workLocationId = 1;
        e.employmentType = "Permanent";
        e.monthlySalary = 15000;
        e.status = "Active";
        e.createdAt = e.updatedAt = "2025-01-01T10:00:00+05:30";
        s.employees.push_back(std::move(e));
    }
    // Relies on employee ids running from 1 to people. The month is the one before the sheet's
    // March 2025, so the first import finds no March records here.
    for (int i = 1; i <= people; ++i) {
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

using Steady = std::chrono::steady_clock;

double since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// Sorts its own copy and takes the middle: the third of five values, or the upper of the two
// middle ones for an even count. The list must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void figures(int people) {
    testing::TempDir dir;
    auto server = testing::serverOverStore(dir, *json::encodeIndented(buildStore(people)), kToken);
    const std::string workbook = buildWorkbook(people);

    std::vector<double> reads;
    std::size_t rows = 0;
    // Parsing alone, with no server or store involved.
    for (int i = 0; i < 5; ++i) {
        auto t = Steady::now();
        auto up = parseSalaryUpload("plant_march_2025.xlsx", workbook, "");
        reads.push_back(since(t));
        // The count from the last read, 0 if it failed.
        rows = up ? up->rows.size() : 0;
    }
    httplib::MultipartFormDataItems items = {
        {"file", workbook, "plant_march_2025.xlsx", "application/octet-stream"},
        {"locationId", "1", "", ""},
    };
    // The first import adds a month of payroll; the next ones replace it, so
    // the store they write keeps its size.
    std::vector<double> imports;
    std::string last;
    for (int i = 0; i < 6; ++i) {
        // The client is made before the clock starts, so s covers only the request and its reply.
        auto c = server->client();
        auto t = Steady::now();
        auto r = c.Post("/api/import/salary", {{"Authorization", "Bearer " + kToken}}, items);
        double s = since(t);
        // r is empty when no reply came, so it is tested before its status. A failure ends this
        // size only; main goes on to the next.
        if (!r || r->status != 200) {
            std::printf("import failed: %s\n", r ? r->body.c_str() : "no reply");
            return;
        }
        if (i > 0) imports.push_back(s);
        last = r->body;
    }
    // Read after the imports, so the plain write is timed on a file that already holds the
    // imported month.
    const std::string bytes = server->storeBytes();
    std::vector<double> writes;
    for (int i = 0; i < 5; ++i) {
        auto t = Steady::now();
        if (!writeFileDurably(dir.path() + "/copy.json", bytes)) std::abort();
        writes.push_back(since(t));
    }
    double read = median(reads), import = median(imports), write = median(writes);
    std::printf("\n-- %d rows into %d employees (workbook %.0f KiB, store file %.1f MiB)\n", static_cast<int>(rows),
                people, workbook.size() / 1024.0, bytes.size() / 1048576.0);
    std::printf("read the workbook:       %.3f s\n", read);
    // Seconds times 1e6 over rows is milliseconds per 1,000 rows: 0.5 s for 10,000 rows gives 50.
    std::printf("import over HTTP:        %.3f s   the store write it ends with: %.3f s   -> %.2fx   (%.2f ms per 1,000 rows)\n",
                import, write, import / write, import * 1e6 / static_cast<double>(rows));
    std::printf("last reply: %s", last.c_str());
}

}  // namespace

int main() {
    // The load line is a courtesy: if uptime can't be run or prints nothing, it is left out and
    // the figures still follow.
    FILE* up = ::popen("uptime", "r");
    char line[256] = "";
    if (up && std::fgets(line, sizeof line, up)) std::printf("machine load (uptime): %s", line);
    if (up) ::pclose(up);
    figures(10000);
    figures(100000);
    return 0;
}
