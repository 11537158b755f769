// The large HR store the benchmarks measure: 20,000 employees and 50,000
// payroll records make a 45 MB store file; five times both make the
// 100,000-employee store.
#pragma once

#include <string>

#include "core/text.h"
#include "records/store.h"

namespace qmk::bench {

// Must stay above zero, because employees are spread over the locations by remainder.
inline constexpr int kBenchLocations = 40;

// A set-up store with its Super Admin (user 1), as the benchmarks sign in.
inline Store setUpStore() {
    Store s;
    s.initialized = true;
    s.version = kStoreVersion;
    s.settings = defaultAppSettings();
    User admin;
    // Raising the counter before use makes the first id 1 and leaves the counter at the last id
    // given; the loops in buildHRStore number their records the same way.
    admin.id = ++s.seq["user"];
    admin.fullName = "Bench Admin";
    admin.username = "admin";
    admin.role = "Super Admin";
    admin.active = true;
    s.users.push_back(admin);
    return s;
}

// Needs employees above zero whenever payroll is, since the payroll loop divides by it.
inline Store buildHRStore(int employees = 20000, int payroll = 50000) {
    Store s = setUpStore();
    s.company.name = "Acme Traders";
    s.company.address = "Main Road";
    for (int i = 1; i <= kBenchLocations; ++i) {
        WorkLocation w;
        w.id = ++s.seq["work-location"];
        w.code = "UNIT" + zeroPad(i, 3);
        w.name = "Site " + std::to_string(i);
        w.type = "Project Site";
        w.active = true;
        s.workLocations.push_back(w);
    }
    for (int i = 1; i <= employees; ++i) {
        Employee e;
        e.id = ++s.seq["employee"];
        e.code = "EMP" + zeroPad(i, 4);
        e.name = "Employee Number " + std::to_string(i);
        e.designation = "Senior Accounts Assistant";
        e.department = "Finance & Accounts";
        // Gives ids 1 to 40, all made by the loop above: employee 1 goes to location 2, employee
        // 40 to location 1.
        e.workLocationId = 1 + i % kBenchLocations;
        e.employmentType = "Permanent";
        e.joiningDate = "2021-04-01";
        // The added part runs from 10000 to 99999, so the number keeps ten digits; it repeats
        // after 90,000 employees.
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
    for (int i = 1; i <= payroll; ++i) {
        Payroll p;
        p.id = ++s.seq["payroll"];
        p.employeeId = 1 + i % employees;
        // Each full round over the employees moves on a month, so no employee has two records for
        // one month until payroll passes twelve times employees. With 20,000 employees, record
        // 19,999 is employee 20,000 in 2025-01 and record 20,000 is employee 1 in 2025-02.
        p.monthYear = "2025-" + zeroPad(1 + (i / employees) % 12, 2);
        p.totalDays = 31;
        p.payableDays = 30.5;
        p.basic = 15000 + i % 1000;
        p.hra = 5000.25;
        p.allowance = 1200;
        p.pf = 1800;
        p.professionalTax = 200;
        // For record 1 this is 15001 + 5000.25 + 1200 - 1800 - 200 = 19201.25.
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

}  // namespace qmk::bench
