// The large HR store the benchmarks measure against: employees spread over
// work locations, payroll records and attendance marks, with the fields an
// office fills in.
#pragma once

#include <string>

#include "core/text.h"
#include "records/store.h"
#include "tests/support/test_server.h"

namespace qmk::bench {

struct LargeStoreShape {
    int employees = 20000;
    int payroll = 50000;
    int locations = 40;
    int marks = 0;
};

inline Store buildLargeStore(const LargeStoreShape& shape) {
    Store s = testing::storeWithAdmin();
    s.company.name = "Acme Traders";
    s.company.address = "Main Road";
    for (int i = 1; i <= shape.locations; ++i) {
        WorkLocation w;
        w.id = ++s.seq["work-location"];
        w.code = "UNIT" + zeroPad(i, 3);
        w.name = "Site " + std::to_string(i);
        w.type = "Project Site";
        w.active = true;
        s.workLocations.push_back(w);
    }
    for (int i = 1; i <= shape.employees; ++i) {
        Employee e;
        e.id = ++s.seq["employee"];
        e.code = "EMP" + zeroPad(i, 4);
        e.name = "Employee Number " + std::to_string(i);
        e.designation = "Senior Accounts Assistant";
        e.department = "Finance & Accounts";
        e.workLocationId = 1 + i % shape.locations;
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
    for (int i = 1; i <= shape.payroll; ++i) {
        Payroll p;
        p.id = ++s.seq["payroll"];
        p.employeeId = 1 + i % shape.employees;
        p.monthYear = "2025-" + zeroPad(1 + (i / shape.employees) % 12, 2);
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
    for (int i = 1; i <= shape.marks; ++i) {
        Attendance a;
        a.id = ++s.seq["attendance"];
        a.employeeId = 1 + i % shape.employees;
        a.date = "2025-03-" + zeroPad(1 + (i / shape.employees) % 28, 2);
        a.status = i % 17 ? "Present" : "Absent";
        a.checkIn = "09:30";
        a.checkOut = "18:00";
        a.remarks = i % 50 ? "" : " late, bus";  // some fields need quotes in a CSV
        a.updatedAt = "2025-03-01T10:15:00+05:30";
        s.attendance.push_back(std::move(a));
    }
    return s;
}

// A party as an office keeps one after a CSV import: contact and address,
// working bank data with its snapshot, payment blocked.
inline Party benchParty(int i) {
    Party p;
    p.id = i;
    p.code = "PTY" + zeroPad(i, 5);
    p.partyType = "Vendor / Supplier";
    p.name = "Stored Party " + std::to_string(i);
    p.contactPerson = "Contact " + std::to_string(i);
    p.mobile = "9" + zeroPad(i, 9);
    p.email = "party" + std::to_string(i) + "@example.in";
    p.location = "Site " + std::to_string(i % 40);
    p.village = "Danapur";
    p.postOffice = "Danapur Cantt";
    p.policeStation = "Danapur";
    p.district = "Patna";
    p.state = "Bihar";
    p.pin = "801503";
    p.accountHolderName = p.name;
    p.accountNumber = "1000" + zeroPad(i, 8);
    p.ifsc = "SBIN0001234";
    p.bankName = "State Bank of India";
    p.branchName = "Danapur";
    p.pan = "ABCDE1234F";
    p.verification = "Manual Check Pending";
    p.status = "On Hold";
    p.sourceReference = "March register <p." + std::to_string(i % 50) + ">";
    p.importedAccountHolderName = p.accountHolderName;
    p.importedAccountNumber = p.accountNumber;
    p.importedIfsc = p.ifsc;
    p.importedBankName = p.bankName;
    p.importedBranchName = p.branchName;
    p.importedMobile = p.mobile;
    p.importedLocation = p.location;
    p.importSource = "CSV Import";
    p.verificationResult = "Manual bank verification is required before payment.";
    p.createdAt = p.updatedAt = "2025-03-01T10:15:00+05:30";
    return p;
}

}  // namespace qmk::bench
