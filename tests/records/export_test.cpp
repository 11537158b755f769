// GET /api/export/<kind> against the real server: the file's bytes for each
// kind, its headers, and the kinds it refuses.
#include <gtest/gtest.h>

#include <string>

#include "tests/records/api_fixture.h"

namespace qmk {
namespace {

using testing::Reply;

// Checks exported files byte for byte: a test seeds records, fetches a kind and compares the whole
// text, so column order, number format, quoting and line ends are pinned together. Most tests go
// through body(), which insists on these three bytes of the UTF-8 byte order mark and cuts them
// off; the header test compares them as part of the file. Seeding has to come before the fetch,
// and rows are expected in the order the records were stored.
const std::string kBOM = "\xEF\xBB\xBF";

// Adds the two fetch helpers to the shared fixture. Tests that look at headers or at refusals use
// exportKind() for the full reply, while those about file content use body().
class ExportAPI : public testing::RecordsAPI {
protected:
    // The kind is appended as it stands, so an empty string asks for the bare route and "payroll/"
    // keeps its slash.
    Reply exportKind(const std::string& kind, const std::string& role = "Admin") {
        return server->get("/api/export/" + kind, tokens.at(role));
    }
    // The file's text after the byte order mark, which must be there.
    std::string body(const std::string& kind) {
        // The checks are EXPECT and not ASSERT, because a gtest ASSERT returns without a value and
        // cannot be used in a function that returns a string.
        Reply r = exportKind(kind);
        EXPECT_EQ(r.status, 200) << kind << ": " << r.body;
        EXPECT_TRUE(r.body.starts_with(kBOM)) << kind;
        // substr() throws when the start lies past the end. With the smaller of the two sizes, a
        // reply shorter than the mark gives an empty string and an ordinary test failure.
        return r.body.substr(std::min(r.body.size(), kBOM.size()));
    }
};

TEST_F(ExportAPI, EachKindHasItsHeaderRowAndColumns) {
    // One record for each of the eight kinds, linked through employee 12 and location 7. Fields
    // set to values that must not appear, such as the document's notes, are there so that a column
    // added by mistake breaks the exact comparison.
    seed([](Store& s) {
        Document d;
        d.refNumber = "LTR/2025/00001";
        d.date = "2025-06-01";
        d.category = "Outward";
        // The comma forces quotes around this field, and only this field, in the expected row.
        d.subject = "Rent, June";
        d.fromTo = "Landlord";
        d.priority = "High";
        d.status = "Sent";
        d.followUpDate = "2025-06-10";
        d.notes = "not exported";
        s.documents.push_back(d);
        Certificate c;
        c.name = "Trade Licence";
        c.number = "TL-9";
        c.type = "Licence";
        c.issueDate = "2024-06-01";
        c.expiryDate = "2030-01-01";
        c.status = "Expired";  // stale: today's status is written
        c.responsible = "Ravi";
        s.certificates.push_back(c);
        WorkLocation w;
        w.id = 7;
        w.code = "UNIT001";
        w.name = "Main Mill";
        w.type = "Factory";
        w.zone = "West";
        w.state = "Maharashtra";
        w.district = "Pune";
        w.manager = "Meera";
        w.phone = "020 1234";
        // Written as the word Inactive in the Status column, not as a true or false.
        w.active = false;
        s.workLocations.push_back(w);
        Employee e;
        e.id = 12;
        e.code = "EMP0012";
        e.name = "Asha Menon";
        e.designation = "Accountant";
        e.department = "Accounts";
        // The employee row shows this link as "UNIT001 - Main Mill", even though its column is
        // headed Work Location ID. Attendance, payroll and exit rows keep the bare employee number
        // 12.
        e.workLocationId = 7;
        e.employmentType = "Permanent";
        e.reportingManager = "Ravi";
        e.joiningDate = "2021-04-01";
        e.phone = "98765";
        e.email = "asha@example.in";
        e.monthlySalary = 1500;
        e.status = "Active";
        s.employees.push_back(e);
        Attendance a;
        a.date = "2025-06-02";
        a.employeeId = 12;
        a.status = "Present";
        a.checkIn = "09:30";
        a.checkOut = "18:00";
        a.remarks = " late bus";
        s.attendance.push_back(a);
        Payroll p;
        p.monthYear = "2025-05";
        p.employeeId = 12;
        // Amounts and day counts get two decimals whatever was stored: 29.5 becomes 29.50 and
        // 30000 becomes 30000.00. Plain counts do not, so the exit's notice period stays 30.
        p.payableDays = 29.5;
        p.basic = 30000;
        p.hra = 8000.5;
        p.allowance = 3000;
        p.bonus = 1000;
        p.overtime = 777;  // not exported
        p.pf = 1800;
        p.esi = 300;
        p.tds = 1200.25;
        p.otherDeduction = 100;
        // Agrees with the exported columns: 30000 + 8000.50 + 3000 + 1000 is 42000.50, less
        // deductions of 3400.25 gives 38600.25. The overtime of 777 is not part of it.
        p.netPay = 38600.25;
        p.sentStatus = "Sent";
        s.payroll.push_back(p);
        Dispatch x;
        x.dispatchNo = "DSP/2025/00001";
        x.dispatchDate = "2025-06-03";
        // Quotes inside a field are doubled and the field is wrapped, so this comes out as "Sharma
        // ""Bros""" in the file.
        x.partyName = "Sharma \"Bros\"";
        x.itemName = "Cement";
        x.quantity = 12.5;
        x.unit = "bags";
        x.destination = "Nashik";
        x.transportName = "VRL";
        x.trackingNo = "LR-55";
        x.status = "Pending";
        s.dispatches.push_back(x);
        EmployeeExit ex;
        ex.employeeId = 12;
        ex.exitType = "Resignation";
        ex.resignationDate = "2025-05-01";
        ex.lastWorkingDate = "2025-05-31";
        ex.noticePeriodDays = 30;
        ex.clearanceStatus = "Cleared";
        ex.fullFinalStatus = "Settled";
        ex.status = "Closed";
        ex.experienceLetterNo = "EXP/2025/00001";
        ex.relievingLetterNo = "REL/2025/00001";
        ex.approvedBy = "Director";
        s.employeeExits.push_back(ex);
    });
    struct Case {
        const char* kind;
        const char* header;
        const char* row;
    } cases[] = {
        {"documents", "Reference No,Date,Category,Subject,From/To,Priority,Status,Follow Up",
         "LTR/2025/00001,2025-06-01,Outward,\"Rent, June\",Landlord,High,Sent,2025-06-10"},
        {"certificates", "Certificate,Number,Type,Issue Date,Expiry Date,Status,Responsible",
         "Trade Licence,TL-9,Licence,2024-06-01,2030-01-01,Active,Ravi"},
        {"employees",
         "Code,Name,Designation,Department,Work Location ID,Employment Type,Reporting Manager,Joining Date,Phone,"
         "Email,Salary,Status",
         "EMP0012,Asha Menon,Accountant,Accounts,UNIT001 - Main Mill,Permanent,Ravi,2021-04-01,98765,asha@example.in,"
         "1500.00,Active"},
        {"attendance", "Date,Employee ID,Status,Check In,Check Out,Remarks",
         "2025-06-02,12,Present,09:30,18:00,\" late bus\""},
        {"payroll",
         "Month,Employee ID,Payable Days,Basic,HRA,Allowance,Bonus,PF,ESI,TDS,Other Deduction,Net Pay,Status",
         "2025-05,12,29.50,30000.00,8000.50,3000.00,1000.00,1800.00,300.00,1200.25,100.00,38600.25,Sent"},
        {"dispatches", "Dispatch No,Date,Party,Item,Quantity,Unit,Destination,Transport,LR/Tracking,Status",
         "DSP/2025/00001,2025-06-03,\"Sharma \"\"Bros\"\"\",Cement,12.50,bags,Nashik,VRL,LR-55,Pending"},
        {"employee-exits",
         "Employee ID,Exit Type,Resignation Date,Last Working Date,Notice Days,Clearance,Full & Final,Status,"
         "Experience Letter No,Relieving Letter No,Approved By",
         "12,Resignation,2025-05-01,2025-05-31,30,Cleared,Settled,Closed,EXP/2025/00001,REL/2025/00001,Director"},
        {"work-locations", "Code,Location / Unit,Type,Zone,State,District,Manager,Phone,Status",
         "UNIT001,Main Mill,Factory,West,Maharashtra,Pune,Meera,020 1234,Inactive"},
    };
    const std::string today = todayISO();
    // Takes year, month and day out of YYYY-MM-DD and drops the hyphens at positions 4 and 7, so
    // 2025-06-01 would give 20250601.
    const std::string stamp = today.substr(0, 4) + today.substr(5, 2) + today.substr(8, 2);
    for (const auto& c : cases) {
        Reply r = exportKind(c.kind);
        ASSERT_EQ(r.status, 200) << c.kind;
        EXPECT_EQ(r.header("Content-Type"), "text/csv; charset=utf-8");
        // The file name uses the kind as spelled in the URL, hyphen included, followed by the
        // stamp.
        EXPECT_EQ(r.header("Content-Disposition"), std::string("attachment; filename=\"") + c.kind + "_" + stamp + ".csv\"");
        EXPECT_EQ(r.body, kBOM + c.header + "\n" + c.row + "\n") << c.kind;
    }
}

// An empty list is a normal export, not an error: body() still demands status 200 and the byte
// order mark.
TEST_F(ExportAPI, EmptyListIsTheHeaderRowOnly) {
    EXPECT_EQ(body("documents"), "Reference No,Date,Category,Subject,From/To,Priority,Status,Follow Up\n");
    EXPECT_EQ(body("work-locations"), "Code,Location / Unit,Type,Zone,State,District,Manager,Phone,Status\n");
}

// Text is written as stored and quoted only where a spreadsheet needs it;
// records end with a line feed alone, even around fields holding CR LF.
TEST_F(ExportAPI, FieldsAreQuotedOnlyWhereNeeded) {
    // One value per rule. A comma, a quote, a line break or a leading blank brings quotes, and a
    // no-break space counts as a blank; a trailing blank or an empty field does not. A field that
    // is exactly \. is quoted as well. The values starting with a tab or an equals sign also gain
    // an apostrophe in front, which makes a spreadsheet take =1+1 as text and not as a formula.
    const char* subjects[] = {
        "plain",        "a,b",        "say \"hi\"", "two\nlines", "cr\r\nlf", " leading blank",
        "\xC2\xA0nbsp", "\ttab",      "trailing ",  "",           "\\.",      "=1+1",
    };
    seed([&](Store& s) {
        for (const char* subject : subjects) {
            Document d;
            d.subject = subject;
            s.documents.push_back(d);
        }
    });
    const std::string rows = body("documents");
    // The subject is the fourth column, hence three commas before it and four after. The line
    // breaks inside quotes come back exactly as stored, CR LF included.
    EXPECT_EQ(rows,
              "Reference No,Date,Category,Subject,From/To,Priority,Status,Follow Up\n"
              ",,,plain,,,,\n"
              ",,,\"a,b\",,,,\n"
              ",,,\"say \"\"hi\"\"\",,,,\n"
              ",,,\"two\nlines\",,,,\n"
              ",,,\"cr\r\nlf\",,,,\n"
              ",,,\" leading blank\",,,,\n"
              ",,,\"\xC2\xA0nbsp\",,,,\n"
              ",,,\"'\ttab\",,,,\n"
              ",,,trailing ,,,,\n"
              ",,,,,,,\n"
              ",,,\"\\.\",,,,\n"
              ",,,'=1+1,,,,\n");
}

TEST_F(ExportAPI, CertificateStatusIsRecomputedForToday) {
    seed([](Store& s) {
        // The stored status disagrees with the expiry in all four rows, so copying it would fail
        // each of them. The expected words depend on the fixture's day lying between 2025-01-31
        // and 2025-07-01, near enough to the latter to count as soon.
        struct Case {
            const char* stored;
            const char* expiry;
        } cases[] = {
            {"Active", "2025-01-31"},       // passed since it was saved
            {"Expired", "2025-07-01"},      // renewed in the file by hand
            {"Active", ""},                 // expiry cleared
            {"Active", "31/12/2025"},       // not a date
        };
        for (const auto& c : cases) {
            Certificate cert;
            cert.name = "C";
            cert.status = c.stored;
            cert.expiryDate = c.expiry;
            s.certificates.push_back(cert);
        }
    });
    EXPECT_EQ(body("certificates"),
              "Certificate,Number,Type,Issue Date,Expiry Date,Status,Responsible\n"
              "C,,,,2025-01-31,Expired,\n"
              "C,,,,2025-07-01,Expiring Soon,\n"
              "C,,,,,Expiry Not Set,\n"
              "C,,,,31/12/2025,Review Required,\n");
    // The export only reads: the stored statuses stay as they were.
    EXPECT_EQ(list("certificates")[0]["status"], "Active");
}

TEST_F(ExportAPI, WorkLocationIsCodeAndNameTrimmed) {
    seed([](Store& s) {
        struct Loc {
            std::int64_t id;
            const char* code;
            // Code and name are joined with " - ", then blanks and hyphens are trimmed from both
            // ends. An empty name leaves "UNIT002", an empty code leaves "Depot" and two empties
            // leave nothing. "-A-" with " B " joins to "-A- -  B " and trims to "A- -  B", so the
            // inner hyphens and double blank survive. Id 1 occurs twice, and the first record
            // wins.
            const char* name;
        } locations[] = {
            {1, "UNIT002", ""}, {2, "", "Depot"}, {3, "", ""}, {4, "-A-", " B "}, {1, "DUP", "Second with id 1"},
        };
        for (const auto& l : locations) {
            WorkLocation w;
            w.id = l.id;
            w.code = l.code;
            w.name = l.name;
            s.workLocations.push_back(w);
        }
        // Ids 0 and 99 belong to no location, and the export leaves the cell empty for them
        // instead of failing or printing the number.
        for (std::int64_t at : {1, 2, 3, 4, 0, 99}) {
            Employee e;
            e.code = "E" + std::to_string(at);
            e.workLocationId = at;
            s.employees.push_back(e);
        }
    });
    const std::string rows = body("employees");
    // Drops the header row, which another test covers. The salary was not set on these employees
    // and still prints as 0.00.
    EXPECT_EQ(rows.substr(rows.find('\n') + 1),
              "E1,,,,UNIT002,,,,,,0.00,\n"
              "E2,,,,Depot,,,,,,0.00,\n"
              "E3,,,,,,,,,,0.00,\n"
              "E4,,,,A- -  B,,,,,,0.00,\n"
              "E0,,,,,,,,,,0.00,\n"
              "E99,,,,,,,,,,0.00,\n");
}

// Which roles export which kind is the route x role table's (tests/app).
TEST_F(ExportAPI, KindIsComparedExactlyAndAnyMethodMayExport) {
    // Near misses of a real kind, in letter case or by a trailing slash, are refused like unknown
    // words, and so are company and users, which exist but have no export. Admin is used so that
    // the reply is about the kind and not about rights.
    for (const char* kind : {"Payroll", "payroll/", "nothing", "", "company", "users"}) {
        Reply r = exportKind(kind, "Admin");
        EXPECT_EQ(r.status, 404) << kind;
        EXPECT_EQ(r.body, "{\"error\":\"Unknown export\"}\n") << kind;
        EXPECT_EQ(r.header("Content-Type"), "application/json") << kind;
        // A refusal must not carry the download header, or a browser would save the error as a
        // file. header() gives an empty string for a header that is absent.
        EXPECT_EQ(r.header("Content-Disposition"), "") << kind;
    }
    // Unlike the delete and renew routes, this one has no method check, so a POST with a body
    // downloads the file too. A token is still required, as the next call shows.
    EXPECT_EQ(server->request("POST", "/api/export/payroll", "{}", tokens.at("HR")).status, 200);
    EXPECT_EQ(server->get("/api/export/payroll").status, 401);
}

}  // namespace
}  // namespace qmk
