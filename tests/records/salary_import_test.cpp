// POST /api/import/salary against the real server: matching and creating
// employees, the payroll upsert, the refusals and the reply.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "core/clock.h"
#include "records/store.h"
#include "tests/readers/zip_builder.h"
#include "tests/records/api_fixture.h"

namespace qmk {
namespace {

using testing::Reply;
using Json = json::Value;

using testing::kRoles;
const Clock::time_point kSalaryNow = testing::kTestNow;

std::string fixture(const std::string& name) {
    return testing::readFile((std::filesystem::path(QMK_SALARY_FIXTURES) / name).string());
}

struct Upload {
    std::string fileName;
    std::string bytes;
    std::string month;
    std::string locationId;
    std::string role = "Super Admin";
};

class SalaryImportAPI : public testing::RecordsAPI {
protected:
    void SetUp() override {
        RecordsAPI::SetUp();
        seed([](App& app) {
            WorkLocation unit;
            unit.id = app.nextIDLocked("work-location");
            unit.code = "UNIT001";
            unit.name = "Mill";
            unit.active = true;
            app.data.workLocations.push_back(unit);
        });
    }

    Reply upload(const Upload& u) {
        testing::Form items;
        if (!u.fileName.empty()) items.push_back({"file", u.bytes, u.fileName, "application/octet-stream"});
        if (!u.month.empty()) items.push_back({"month", u.month, "", ""});
        if (!u.locationId.empty()) items.push_back({"locationId", u.locationId, "", ""});
        return server->postForm("/api/import/salary", items, tokens.at(u.role));
    }
    Json importOK(const Upload& u) {
        Reply r = upload(u);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json()["result"];
    }
    static Employee employee(std::int64_t id, std::string name) {
        Employee e;
        e.id = id;
        e.code = "E" + std::to_string(id);
        e.name = std::move(name);
        e.status = "Active";
        e.updatedAt = "2024-01-01T00:00:00Z";
        return e;
    }
    // Employees of the store file by name (the last of a name wins).
    std::map<std::string, Json> employeesByName() {
        std::map<std::string, Json> out;
        const Json store = server->store();
        for (const Json& e : store["employees"]) out[e["name"].get<std::string>()] = e;
        return out;
    }
    Json payrollOf(std::int64_t employeeId, const std::string& month) {
        const Json store = server->store();
        for (const Json& p : store["payroll"])
            if (p["employeeId"] == employeeId && p["monthYear"] == month) return p;
        return Json();
    }
    Json payrollOfName(const std::string& name, const std::string& month) {
        return payrollOf(employeesByName()[name]["id"].get<std::int64_t>(), month);
    }
};

TEST_F(SalaryImportAPI, WorkbookCreatesEmployeesAndPayroll) {
    Reply r = upload({"unit_salary.xlsx", fixture("unit_salary.xlsx"), "2020-01", "1"});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body,
              "{\"ok\":true,\"result\":{\"payrollImported\":7,\"employeesCreated\":6,\"employeesMatched\":1,"
              "\"employeeOnly\":0,\"skipped\":4,\"files\":1,\"warnings\":null}}\n");

    Json store = server->store();
    ASSERT_EQ(store["employees"].size(), 6u);
    Json ramesh = store["employees"][0];
    EXPECT_EQ(ramesh["id"], 1);
    EXPECT_EQ(ramesh["code"], "EMP0001");
    EXPECT_EQ(ramesh["name"], "Ramesh Kumar");
    EXPECT_EQ(ramesh["department"], "Mill Unit");
    EXPECT_EQ(ramesh["designation"], "");  // the month's title is no staff group
    EXPECT_EQ(ramesh["workLocationId"], 1);
    EXPECT_EQ(ramesh["employmentType"], "Permanent");
    EXPECT_EQ(ramesh["status"], "Active");
    EXPECT_EQ(ramesh["monthlySalary"], 12500);
    EXPECT_EQ(ramesh["createdAt"], stamp);
    EXPECT_EQ(ramesh["updatedAt"], stamp);
    EXPECT_EQ(ramesh["phone"], "");
    EXPECT_EQ(employeesByName()["Mohan Lal"]["designation"], "MILLING STAFF");

    ASSERT_EQ(store["payroll"].size(), 7u);
    Json march = payrollOf(1, "2025-03");
    EXPECT_EQ(march["netPay"], 11000);
    EXPECT_EQ(march["allowance"], 500);
    EXPECT_EQ(march["otherDeduction"], 300);
    EXPECT_EQ(march["totalDays"], 31);
    EXPECT_EQ(march["payableDays"], 31);
    EXPECT_EQ(march["sentStatus"], "Not Sent");
    EXPECT_EQ(march["source"], "Excel Import");
    EXPECT_EQ(march["sourceFile"], "unit_salary.xlsx");
    EXPECT_EQ(march["sourceSheet"], "Mill Unit");
    EXPECT_EQ(march["generatedAt"], stamp);
    EXPECT_EQ(payrollOf(1, "2025-04")["netPay"], 11600);
    EXPECT_EQ(payrollOf(1, "2025-04")["sourceSheet"], "Office");

    Json entry = store["activity"][0];
    EXPECT_EQ(entry["action"], "Imported");
    EXPECT_EQ(entry["module"], "Payroll");
    EXPECT_EQ(entry["details"], "7 salary records from unit_salary.xlsx");
    EXPECT_EQ(entry["user"], "Super Admin person");
    EXPECT_EQ(store["activity"].size(), 1u);  // no entries for the records themselves
}

TEST_F(SalaryImportAPI, MatchesByNameKeyAndFillsOnlyBlanks) {
    seed([](App& app) {
        Employee first = employee(app.nextIDLocked("employee"), "RAMESH KUMAR");
        first.designation = "Fitter";
        Employee second = employee(app.nextIDLocked("employee"), "Ramesh-Kumar");
        second.department = "Stores";
        Employee paid = employee(app.nextIDLocked("employee"), "Sita Devi");
        paid.department = "Office";
        paid.workLocationId = 7;
        paid.monthlySalary = 9000;
        app.data.employees.push_back(first);
        app.data.employees.push_back(second);
        app.data.employees.push_back(paid);
        // Names without letters A-Z: each is its own person.
        app.data.employees.push_back(employee(app.nextIDLocked("employee"), "\u0930\u093E\u092E"));
        app.data.employees.push_back(employee(app.nextIDLocked("employee"), " \u0936\u094D\u092F\u093E\u092E "));
    });
    const std::string csv =
        "Employee Name,Month,Department,Designation,Basic\n"
        "Ramesh  Kumar,2025-03,Mill Unit,Operator,10000\n"
        "Sita Devi,2025-03,Mill Unit,Helper,8000\n"
        "\u0936\u094D\u092F\u093E\u092E,2025-03,Mill Unit,,7000\n"
        "\u0917\u0940\u0924\u093E,2025-03,Mill Unit,,6000\n";
    Json result = importOK({"march.csv", csv, "", "1"});
    EXPECT_EQ(result["employeesMatched"], 3);
    EXPECT_EQ(result["employeesCreated"], 1);
    EXPECT_EQ(result["payrollImported"], 4);

    auto byName = employeesByName();
    Json ramesh = byName["RAMESH KUMAR"];
    EXPECT_EQ(ramesh["department"], "Mill Unit");  // was blank
    EXPECT_EQ(ramesh["designation"], "Fitter");    // was set
    EXPECT_EQ(ramesh["workLocationId"], 1);
    EXPECT_EQ(ramesh["monthlySalary"], 10000);
    EXPECT_EQ(ramesh["updatedAt"], "2024-01-01T00:00:00Z");
    EXPECT_EQ(byName["Ramesh-Kumar"]["department"], "Stores");  // the first in store order won
    Json sita = byName["Sita Devi"];
    EXPECT_EQ(sita["department"], "Office");
    EXPECT_EQ(sita["designation"], "Helper");
    EXPECT_EQ(sita["workLocationId"], 7);
    EXPECT_EQ(sita["monthlySalary"], 9000);

    EXPECT_TRUE(payrollOf(1, "2025-03").is_object());
    EXPECT_TRUE(payrollOf(2, "2025-03").is_null());
    EXPECT_TRUE(payrollOf(4, "2025-03").is_null());  // not the first letterless name
    EXPECT_EQ(payrollOf(5, "2025-03")["basic"], 7000);
    Json geeta = byName["\u0917\u0940\u0924\u093E"];
    EXPECT_EQ(geeta["id"], 6);
    EXPECT_EQ(payrollOf(6, "2025-03")["basic"], 6000);
}

TEST_F(SalaryImportAPI, CreatedEmployeesTakeOnlyPlausibleSalaries) {
    seed([](App& app) { app.data.employees.push_back(employee(app.nextIDLocked("employee"), "Old Hand")); });
    const std::string csv =
        "Name,Month,Basic,HRA\n"
        "Big Boss,2025-03,600000,0\n"
        "Top Manager,2025-03,400000,100000\n"
        "Only Rent,2025-03,0,1500\n"
        "Old Hand,2025-03,550000,0\n";
    Json result = importOK({"march.csv", csv});
    EXPECT_EQ(result["employeesCreated"], 3);
    EXPECT_EQ(result["employeesMatched"], 1);
    EXPECT_EQ(result["payrollImported"], 4);
    EXPECT_EQ(result["employeeOnly"], 0);  // HRA alone is pay, as in a workbook
    auto byName = employeesByName();
    EXPECT_EQ(byName["Big Boss"]["monthlySalary"], 0);
    EXPECT_EQ(byName["Top Manager"]["monthlySalary"], 500000);
    EXPECT_EQ(byName["Only Rent"]["monthlySalary"], 1500);
    EXPECT_EQ(byName["Old Hand"]["monthlySalary"], 0);
    EXPECT_EQ(byName["Only Rent"]["workLocationId"], 0);
}

TEST_F(SalaryImportAPI, AutoCreateOffSkipsAndWarnsOncePerName) {
    seed([](App& app) {
        app.data.settings.salaryAutoCreateEmployee = false;
        app.data.employees.push_back(employee(app.nextIDLocked("employee"), "Known Person"));
    });
    const std::string csv =
        "Name,Month,Basic\n"
        "Stranger One,2025-03,100\n"
        "Known Person,2025-03,200\n"
        "Stranger One,2025-04,100\n"
        "Stranger Two,2025-03,100\n"
        "stranger  one,2025-05,100\n";
    Reply r = upload({"march.csv", csv});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body,
              "{\"ok\":true,\"result\":{\"payrollImported\":1,\"employeesCreated\":0,\"employeesMatched\":1,"
              "\"employeeOnly\":0,\"skipped\":4,\"files\":1,\"warnings\":[\"Employee not found: Stranger One\","
              "\"Employee not found: Stranger Two\",\"Employee not found: stranger one\"]}}\n");
    EXPECT_EQ(server->store()["employees"].size(), 1u);
    EXPECT_EQ(server->store()["payroll"].size(), 1u);
}

// A cell longer than an import takes, or an amount beyond any salary, is a
// row error; the other rows go in.
TEST_F(SalaryImportAPI, OverlongCellsAndImpossibleAmountsAreRowErrors) {
    const std::string huge(70000, 'N');
    const std::string csv = "Name,Month,Basic,Department\n"
                            "Asha Rao,2025-03,100,Mill\n" +
                            huge + ",2025-03,100,Mill\n"
                            "Ravi Kumar,2025-03,100," + huge + "\n"
                            "Big Pay,2025-03,1e308,Mill\n"
                            "Big Debt,2025-03,-1e308,Mill\n"
                            "Just Over,2025-03,10000000000001,Mill\n";
    Reply r = upload({"march.csv", csv});
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
    Json result = r.json()["result"];
    EXPECT_EQ(result["payrollImported"], 1);
    EXPECT_EQ(result["warnings"],
              Json::parse(R"(["Row 3 of CSV in march.csv: a cell is longer than 64 KiB; the row was not imported",)"
                          R"("Row 4 of CSV in march.csv: a cell is longer than 64 KiB; the row was not imported",)"
                          R"("Row 5 of CSV in march.csv: an amount is beyond 10^13 rupees; the row was not imported",)"
                          R"("Row 6 of CSV in march.csv: an amount is beyond 10^13 rupees; the row was not imported",)"
                          R"("Row 7 of CSV in march.csv: an amount is beyond 10^13 rupees; the row was not imported"])"));
    Json store = server->store();
    ASSERT_EQ(store["employees"].size(), 1u);
    EXPECT_EQ(store["employees"][0]["name"], "Asha Rao");

    // Nothing left to import: the first row error is the reply.
    Reply none = upload({"april.csv", "Name,Month,Basic\n" + huge + ",2025-04,100\n"});
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(none.json()["error"], "Row 2 of CSV in april.csv: a cell is longer than 64 KiB; the row was not imported");

    // A cell past what the reader reads ends the file's reading there: the
    // file is refused, and nothing of it is kept.
    const std::string before = server->storeBytes();
    Reply refused = upload({"may.csv", "Name,Month,Basic\nAsha Rao,2025-05," + std::string(3u << 20, '9') + "\n"});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["error"], "Row 2: a cell is longer than 1 MiB");
    EXPECT_EQ(server->storeBytes(), before);
}

TEST_F(SalaryImportAPI, ReimportReplacesAndNeverDoubles) {
    const Upload bundle{"salary_bundle.zip", fixture("salary_bundle.zip"), "", "1"};
    Json first = importOK(bundle);
    EXPECT_EQ(first["files"], 2);
    EXPECT_EQ(first["warnings"], Json::parse(R"(["broken.xlsx: Invalid XLSX file"])"));
    // Workbook: 6 new, Ramesh again; CSV: Kavita, Deepak, Geeta new, Ramesh again.
    EXPECT_EQ(first["employeesCreated"], 9);
    EXPECT_EQ(first["employeesMatched"], 2);
    EXPECT_EQ(first["payrollImported"], 11);
    EXPECT_EQ(first["employeeOnly"], 0);
    EXPECT_EQ(first["skipped"], 5);  // the workbook's four totals lines, the CSV's GRAND TOTAL

    Json before = server->store();
    seed([](App& app) {
        app.data.payroll[0].sentStatus = "Sent";
        Payroll other;
        other.id = app.nextIDLocked("payroll");
        other.employeeId = 1;
        other.monthYear = "2025-01";
        other.source = "manual";
        app.data.payroll.push_back(other);
    });
    Json second = importOK(bundle);
    EXPECT_EQ(second["employeesCreated"], 0);
    EXPECT_EQ(second["employeesMatched"], 11);
    EXPECT_EQ(second["payrollImported"], 11);

    Json after = server->store();
    EXPECT_EQ(after["employees"], before["employees"]);
    ASSERT_EQ(after["payroll"].size(), 12u);
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(after["payroll"][i]["id"], before["payroll"][i]["id"]);
        EXPECT_EQ(after["payroll"][i]["sentStatus"], "Not Sent");
    }
    EXPECT_EQ(after["payroll"][11]["source"], "manual");
    EXPECT_EQ(after["seq"]["payroll"], 12);
    EXPECT_EQ(after["activity"].size(), 2u);
}

// A workbook as an office keeps it (office_salary.py): unit sheets in tab
// order that is not the names' order, a two-row merged header, department
// lines, subtotals, a GRAND TOTAL and signature lines, amounts written
// "14,500/-", "Rs. 1,601", "Nil" and "-", namesakes in two scripts, codes
// on one sheet and none on another. Every stored field against the sheet,
// and the reply's counts against the store; then LibreOffice's CSV of the
// first sheet, which must read the same.
TEST_F(SalaryImportAPI, OfficeWorkbookStoresEveryCellWhereItBelongs) {
    struct Line {
        const char* name;
        const char* code;  // "" for an auto-made one
        const char* department;
        const char* sheet;
        double payable, basic, hra, allowance, bonus, pf, esi, tds, professionalTax, advance, net;
        const char* earnings;    // named lines, as JSON
        const char* deductions;
    };
    const Line lines[] = {
        {"Ram \u0915\u0941\u092E\u093E\u0930", "R001", "Rice Mill Unit", "Rice Mill Unit", 31, 14500, 1601, 0, 0,
         1740, 0, 0, 0, 0, 16351, R"([{"name":"DA","amount":1200},{"name":"Conveyance","amount":800}])",
         R"([{"name":"LWF","amount":10}])"},
        {"Ram \u0936\u0930\u094D\u092E\u093E", "R002", "Rice Mill Unit", "Rice Mill Unit", 30, 12000, 1601, 0, 0,
         1440, 90, 0, 0, 0, 13661, R"([{"name":"DA","amount":1000},{"name":"Conveyance","amount":600}])",
         R"([{"name":"LWF","amount":10}])"},
        {"Sita Devi", "r003", "Rice Mill Unit", "Rice Mill Unit", 29.5, 9000, 900, 0, 250, 1080, 68, 0, 0, 0, 9892,
         R"([{"name":"DA","amount":500},{"name":"Conveyance","amount":400}])", R"([{"name":"LWF","amount":10}])"},
        {"Mohan Lal", "R004", "Rice Mill Unit", "Rice Mill Unit", 26, 8000, 800, 0, 1250, 960, 60, 0, 0, 0, 9720,
         R"([{"name":"DA","amount":400},{"name":"Conveyance","amount":300}])", R"([{"name":"LWF","amount":10}])"},
        // The second Sita Devi of the file is a second person.
        {"Sita Devi", "", "Head Office", "Head Office", 31, 20000, 8000, 0, 0, 2400, 0, 1000, 200, 0, 27850,
         R"([{"name":"Dearness Allowance","amount":2000},{"name":"Conveyance Allowance","amount":1600}])",
         R"([{"name":"Canteen Deduction","amount":150}])"},
        {"Kavita Singh", "", "Head Office", "Head Office", 28, 15000, 6000, 0, 0, 1800, 0, 0, 200, 0, 22100,
         R"([{"name":"Dearness Allowance","amount":1500},{"name":"Conveyance Allowance","amount":1600}])", "[]"},
        {"Deepak Yadav", "", "Godown", "Godown", 29.5, 7500, 0, 0, 0, 0, 0, 0, 0, 500, 7000, "[]", "[]"},
        {"\u0930\u093E\u092E \u0915\u0941\u092E\u093E\u0930", "", "Godown", "Godown", 31, 7000, 0, 0, 0, 0, 0, 0, 0,
         0, 7000, "[]", "[]"},
    };
    auto checkStore = [&](const char* file, const char* sheetOf1) {
        const Json store = server->store();
        ASSERT_EQ(store["employees"].size(), std::size(lines)) << file;
        ASSERT_EQ(store["payroll"].size(), std::size(lines)) << file;
        for (std::size_t i = 0; i < std::size(lines); ++i) {
            const Line& l = lines[i];
            const Json& e = store["employees"][i];
            SCOPED_TRACE(std::string(file) + ": " + l.name);
            EXPECT_EQ(e["name"], l.name);
            if (*l.code) {
                EXPECT_EQ(e["code"], l.code);
            }
            EXPECT_EQ(e["department"], l.department);
            const Json p = payrollOf(e["id"].get<std::int64_t>(), "2025-03");
            ASSERT_TRUE(p.is_object());
            EXPECT_EQ(p["sourceSheet"], i < 4 ? sheetOf1 : l.sheet);
            EXPECT_EQ(p["totalDays"], 31);
            EXPECT_EQ(p["payableDays"], l.payable);
            EXPECT_EQ(p["basic"], l.basic);
            EXPECT_EQ(p["hra"], l.hra);
            EXPECT_EQ(p["allowance"], l.allowance);
            EXPECT_EQ(p["bonus"], l.bonus);
            for (const char* none : {"overtime", "incentive", "arrears", "loan", "otherDeduction"})
                EXPECT_EQ(p[none], 0) << none;
            EXPECT_EQ(p["pf"], l.pf);
            EXPECT_EQ(p["esi"], l.esi);
            EXPECT_EQ(p["tds"], l.tds);
            EXPECT_EQ(p["professionalTax"], l.professionalTax);
            EXPECT_EQ(p["advance"], l.advance);
            // Left out of the file while empty.
            auto named = [&p](const char* key) { return p.contains(key) ? p[key] : Json::array(); };
            EXPECT_EQ(named("namedEarnings"), Json::parse(l.earnings));
            EXPECT_EQ(named("namedDeductions"), Json::parse(l.deductions));
            EXPECT_EQ(p["netPay"], l.net);
        }
    };
    Json first = importOK({"office_salary.xlsx", fixture("office_salary.xlsx"), "2025-03", "1"});
    EXPECT_EQ(first["employeesCreated"], 8);
    EXPECT_EQ(first["employeesMatched"], 0);
    EXPECT_EQ(first["payrollImported"], 8);
    // Production Department, Sub Total, Total - Packing, GRAND TOTAL,
    // Prepared by; Total, Approved by; Total.
    EXPECT_EQ(first["skipped"], 8);
    EXPECT_EQ(first["warnings"], Json());
    checkStore("xlsx", "Rice Mill Unit");

    // Again: every row finds its own employee, nothing doubles.
    Json again = importOK({"office_salary.xlsx", fixture("office_salary.xlsx"), "2025-03", "1"});
    EXPECT_EQ(again["employeesCreated"], 0);
    EXPECT_EQ(again["employeesMatched"], 8);
    EXPECT_EQ(again["payrollImported"], 8);
    checkStore("xlsx again", "Rice Mill Unit");

    // LibreOffice's CSV of the first sheet replaces its four records with the same figures.
    Json csv = importOK({"office_salary.csv", fixture("office_salary.csv"), "2025-03", "1"});
    EXPECT_EQ(csv["employeesMatched"], 4);
    EXPECT_EQ(csv["employeesCreated"], 0);
    EXPECT_EQ(csv["payrollImported"], 4);
    EXPECT_EQ(csv["skipped"], 5);
    checkStore("csv", "CSV");
}

// Amounts a person can read are read; a cell nobody can read refuses its row
// with the cell named, never a silent 0. One code twice in a month is a
// fault of the sheet; two namesakes without codes are two people.
TEST_F(SalaryImportAPI, UnreadableCellsAndRepeatedCodesAreRowErrors) {
    const std::string csv =
        "Emp Code,Name,Month,Basic,PF,Net Pay\n"
        "A1,Asha Rao,2025-03,\"14,500/-\",Nil,14500\n"
        "A2,Ravi Kumar,2025-03,ten thousand,100,9900\n"
        "A1,Asha Again,2025-03,100,0,100\n"
        ",Mohan Lal,2025-03,Rs. 900,-,900\n"
        ",Mohan Lal,2025-03,800,0,800\n";
    Reply r = upload({"march.csv", csv});
    ASSERT_EQ(r.status, 200) << r.body;
    Json result = r.json()["result"];
    EXPECT_EQ(result["payrollImported"], 3);
    EXPECT_EQ(result["employeesCreated"], 3);
    EXPECT_EQ(result["skipped"], 1);
    EXPECT_EQ(result["warnings"],
              Json::parse(R"(["Row 3 of CSV in march.csv: \"ten thousand\" under Basic is not an amount; the row was not imported",)"
                          R"("Row 4 of CSV in march.csv: employee code A1 appears again for 2025-03; the row was not imported"])"));
    const Json store = server->store();
    ASSERT_EQ(store["employees"].size(), 3u);
    EXPECT_EQ(store["employees"][0]["code"], "A1");
    EXPECT_EQ(payrollOf(1, "2025-03")["basic"], 14500);
    EXPECT_EQ(payrollOf(1, "2025-03")["pf"], 0);
    EXPECT_EQ(payrollOf(2, "2025-03")["basic"], 900);
    EXPECT_EQ(payrollOf(3, "2025-03")["basic"], 800);
    EXPECT_EQ(store["payroll"].size(), 3u);
}

TEST_F(SalaryImportAPI, MonthsRoundingAndRowsWithoutMonth) {
    seed([](App& app) { app.data.settings.salaryRoundNet = true; });
    const std::string csv = "Name,Basic,PF\nHalf Rupee,100.5,0\nNegative,0,2.5\n";
    Json dated = importOK({"wages.csv", csv, "  2025-07 ", "abc"});
    EXPECT_EQ(dated["payrollImported"], 2);
    EXPECT_EQ(payrollOf(1, "2025-07")["netPay"], 101);
    EXPECT_EQ(payrollOf(1, "2025-07")["totalDays"], 31);
    EXPECT_EQ(payrollOf(2, "2025-07")["netPay"], -3);
    EXPECT_EQ(employeesByName()["Half Rupee"]["workLocationId"], 0);  // not a number: no location

    // No month anywhere: the employee is matched, no payroll record is made.
    Json undated = importOK({"wages.csv", csv});
    EXPECT_EQ(undated["payrollImported"], 0);
    EXPECT_EQ(undated["employeeOnly"], 2);
    EXPECT_EQ(undated["employeesMatched"], 2);
    EXPECT_EQ(server->store()["payroll"].size(), 2u);
}

TEST_F(SalaryImportAPI, NegativeNetPayPrintsTheRupeesItShows) {
    importOK({"negative_net.xlsx", fixture("negative_net.xlsx")});
    struct Case {
        const char* name;
        const char* figure;
        const char* words;
    } cases[] = {
        {"Ravi Das", "₹-100.00", "Minus Rupees One Hundred Only"},
        {"Kiran Bala", "₹-2.40", "Minus Rupees Two Only"},
    };
    for (const auto& c : cases) {
        Json p = payrollOfName(c.name, "2025-05");
        ASSERT_TRUE(p.is_object()) << c.name;
        Reply slip = server->get("/api/print/salary/" + std::to_string(p["id"].get<std::int64_t>()),
                                tokens.at("HR"));
        ASSERT_EQ(slip.status, 200) << slip.body;
        EXPECT_NE(slip.body.find(c.figure), std::string::npos) << c.name;
        EXPECT_NE(slip.body.find(c.words), std::string::npos) << c.name;
    }
}

TEST_F(SalaryImportAPI, LoneNetColumnIsTheStoredNet) {
    importOK({"lone_total.xlsx", fixture("lone_total.xlsx"), "2025-05"});
    struct Case {
        const char* name;
        double net;
    } cases[] = {
        {"Asha Rani", 5000},    // Basic, PF, Net Pay
        {"Bhola Nath", 12250},  // Basic, Deduction, Net Payable
        {"Chetan Rao", 9000},   // PF and Net Pay only
        {"Devika Sen", 8500},   // a lone Total is the gross
    };
    for (const auto& c : cases) {
        Json p = payrollOfName(c.name, "2025-05");
        ASSERT_TRUE(p.is_object()) << c.name;
        EXPECT_DOUBLE_EQ(p["netPay"].get<double>(), c.net) << c.name;
    }
    EXPECT_EQ(payrollOfName("Bhola Nath", "2025-05")["otherDeduction"], 250);
}

TEST_F(SalaryImportAPI, CSVMonthsMeetTheSameMonthInAnotherFile) {
    // Deepak Verma is 2025-03 in one file and Mar-2025 in the other: one record.
    importOK({"csv_months.csv", fixture("csv_months.csv")});
    importOK({"staff-may-2025.csv", fixture("staff-may-2025.csv")});
    const Json store = server->store();
    const auto deepak = employeesByName()["Deepak Verma"]["id"].get<std::int64_t>();
    int records = 0;
    for (const Json& p : store["payroll"])
        if (p["employeeId"] == deepak) ++records;
    EXPECT_EQ(records, 1);
    Json p = payrollOfName("Deepak Verma", "2025-03");
    EXPECT_EQ(p["sourceFile"], "staff-may-2025.csv");
    EXPECT_EQ(p["totalDays"], 31);
    EXPECT_EQ(p["basic"], 7500);
}

TEST_F(SalaryImportAPI, RefusalsChangeNothing) {
    const std::string before = server->storeBytes();
    auto zipOf = [](const std::string& name, const std::string& data) { return testing::buildZip({{name, data}}); };
    // A few KiB that unpack past the floor of 32 MiB: 40 entries over one
    // stream, a workbook whose 40 sheets name one part, and that workbook in a ZIP.
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("staff" + std::to_string(i) + ".csv");
    const std::string sheetsBomb = testing::sheetsOverOnePart(40, 1 << 20);
    const std::string unpacked = "The uploaded file unpacks to more than 32 MiB, the limit for a file of its size";
    struct Case {
        const char* what;
        Upload upload;
        int status;
        std::string message;
    } cases[] = {
        {"role", {"a.csv", "Name,Basic\nA,1\n", "", "", "Management"}, 403, "Payroll access required"},
        {"dispatch role", {"a.csv", "Name,Basic\nA,1\n", "", "", "Store / Dispatch"}, 403, "Payroll access required"},
        {"no file", {"", "", "2025-03"}, 400, "Select salary Excel or ZIP file"},
        {"location", {"a.csv", "Name,Basic\nA,1\n", "", "99"}, 400, "Selected work location / unit was not found"},
        {"kind", {"a.xls", "Name,Basic\nA,1\n"}, 400, "Supported salary files: XLSX, CSV or ZIP"},
        {"zip", {"a.zip", "not a zip"}, 400, "Invalid salary ZIP file"},
        {"empty zip", {"a.zip", zipOf("readme.txt", "hello")}, 400, "No XLSX/CSV salary files found inside ZIP"},
        {"workbook", {"a.xlsx", "not a workbook"}, 400, "Invalid XLSX file"},
        {"csv rows", {"a.csv", "Name,Basic\n"}, 400, "Salary CSV has no data rows"},
        {"csv name", {"a.csv", "Person,Basic\nA,1\n"}, 400, "Employee Name column is required"},
        {"csv month", {"csv_bad_month.csv", fixture("csv_bad_month.csv")}, 400,
         "Salary CSV row 3: \"Marc\" is not a month (write it as 2025-03 or Mar-2025)"},
        {"nothing", {"a.csv", "Name,Basic\nGRAND TOTAL,5\n,4\n"}, 400, "No salary rows were recognized in this file"},
        {"no block", {"a.zip", zipOf("b.xlsx", zipOf("xl/workbook.xml", "<workbook><sheets/></workbook>"))}, 400,
         "No salary rows were recognized in this file"},
        {"overflow", {"a.csv", "Name,Basic,HRA\nBig,1e308,1e308\n", "2025-03"}, 400,
         "Row 2 of CSV in a.csv: an amount is beyond 10^13 rupees; the row was not imported"},
        {"entries over one stream", {"a.zip", testing::overlappingZip({}, names, 1 << 20, '\n')}, 400, unpacked},
        {"sheets over one part", {"a.xlsx", sheetsBomb}, 400, unpacked},
        {"workbook in a zip", {"a.zip", zipOf("b.xlsx", sheetsBomb)}, 400, unpacked},
    };
    for (const auto& c : cases) {
        Reply r = upload(c.upload);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(error(r), c.message) << c.what;
    }

    auto c = server->client();
    auto auth = httplib::Headers{{"Authorization", "Bearer " + tokens.at("HR")}};
    auto get = c.Get("/api/import/salary", auth);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    auto plain = c.Post("/api/import/salary", auth, "{}", "application/json");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 400);
    EXPECT_EQ(plain->body, "{\"error\":\"Invalid salary import file\"}\n");
    EXPECT_EQ(c.Post("/api/import/salary", httplib::MultipartFormDataItems{})->status, 401);

    EXPECT_EQ(server->storeBytes(), before);
}

TEST_F(SalaryImportAPI, FileOverTheLimitIsRefusedWhole) {
    const std::string before = server->storeBytes();
    // One byte more than the limit of blank lines after a valid start, sent
    // by its length and chunked.
    for (bool chunked : {false, true}) {
        Reply r = server->postLongFile("/api/import/salary", tokens.at("HR"), {{"month", "2025-03"}}, "big.csv",
                                       "Name,Basic\nAsha,100\n", (180u << 20) + 1, chunked);
        EXPECT_EQ(r.status, 400) << r.body << " chunked: " << chunked;
        EXPECT_EQ(r.body, "{\"error\":\"Salary file is larger than the 180 MiB limit\"}\n") << chunked;
    }
    EXPECT_EQ(server->storeBytes(), before);
}

// The file is spooled inside the data folder: the system's temporary folder
// is never needed (here it does not exist) and nothing is left behind.
TEST_F(SalaryImportAPI, SpoolsInsideTheDataFolder) {
    testing::ScopedEnv noTemp({{"TMPDIR", server->dataDir() + "/no-such-folder"}, {"TMP", ""}, {"TEMP", ""}});
    Json result = importOK({"salary.csv", "Name,Basic\nAsha,100\n", "2025-03"});
    EXPECT_EQ(result["payrollImported"], 1) << result;
    for (const auto& e : std::filesystem::directory_iterator(server->dataDir()))
        EXPECT_FALSE(e.path().filename().string().starts_with("upload-")) << e.path();
}

}  // namespace
}  // namespace qmk
