/*
 * Writes the record lists as CSV downloads, one writer function per list. handleExport checks the
 * kind and the user's right to read it, has exportCSVLocked build the whole text under the read
 * lock, and sends it under a dated file name once the lock is released. exportCSVLocked picks the
 * writer: parties and the reduced staff and payroll forms depend on the reader and are chosen
 * first, the rest come from a table of functions. The writers only read the store and rely on the
 * caller's lock.
 */
#include "records/export.h"

#include <algorithm>
#include <shared_mutex>
#include <unordered_map>

#include "core/access.h"
#include "core/clock.h"
#include "core/csv.h"
#include "core/text.h"
#include "records/access.h"

namespace qmk {

namespace {

// Amounts get two decimals, so 1234.5 is written as 1234.50. The CSVNumber type lets the writer
// tell a number from free text.
CSVNumber two(double v) { return {formatFixed(v, 2)}; }
CSVNumber whole(std::int64_t v) { return {std::to_string(v)}; }

// Header and values are matched by position alone, here and in the writers below, so a new column
// must go in the same place in both rows.
void documents(const Store& s, CSVWriter& csv) {
    csv.row({"Reference No", "Date", "Category", "Subject", "From/To", "Priority", "Status", "Follow Up"});
    for (const Document& d : s.documents)
        csv.row({d.refNumber, d.date, d.category, d.subject, d.fromTo, d.priority, d.status, d.followUpDate});
}

void certificates(const Store& s, CSVWriter& csv) {
    csv.row({"Certificate", "Number", "Type", "Issue Date", "Expiry Date", "Status", "Responsible"});
    // The status as of today: a stored one may date from before the expiry passed.
    for (const Certificate& c : s.certificates)
        csv.row({c.name, c.number, c.type, c.issueDate, c.expiryDate, certificateStatus(c.expiryDate), c.responsible});
}

// Cleans up a "code - name" label when one half is missing: "U1 - " gives "U1", " - Depot" gives
// "Depot", and " - " gives an empty view. Dashes inside the text stay. Once a first character to
// keep is found, the search from the end finds one too.
std::string_view trimBlanksAndDashes(std::string_view s) {
    const auto first = s.find_first_not_of(" -");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" -") - first + 1);
}

// Built once: a search of the locations for every row would grow with both
// lists.
class LocationNames {
public:
    // Keeps pointers into the store's list, so the object must not outlive the read lock under
    // which it was made.
    explicit LocationNames(const Store& s) {
        byId_.reserve(s.workLocations.size());
        for (const WorkLocation& w : s.workLocations) byId_.emplace(w.id, &w);  // the first with an id wins
    }
    // The view points into text_, which the next call overwrites, so use each result before asking
    // for another; the writers ask once per row. An id with no location gives an empty cell,
    // because text_ is cleared first.
    std::string_view operator()(std::int64_t id) {
        text_.clear();
        if (auto it = byId_.find(id); it != byId_.end()) text_ = it->second->code + " - " + it->second->name;
        return trimBlanksAndDashes(text_);
    }

private:
    std::unordered_map<std::int64_t, const WorkLocation*> byId_;
    std::string text_;
};

// The full form, with phone, email and salary. exportCSVLocked must turn away readers limited to
// staff names before it gets here.
void employees(const Store& s, CSVWriter& csv) {
    csv.row({"Code", "Name", "Designation", "Department", "Work Location ID", "Employment Type", "Reporting Manager",
             "Joining Date", "Phone", "Email", "Salary", "Status"});
    LocationNames location(s);
    for (const Employee& e : s.employees)
        csv.row({e.code, e.name, e.designation, e.department, location(e.workLocationId), e.employmentType,
                 e.reportingManager, e.joiningDate, e.phone, e.email, two(e.monthlySalary), e.status});
}

// For the roles whose pages only name the staff: what those pages draw.
void staffNames(const Store& s, CSVWriter& csv) {
    // Leaves out employment type, manager, joining date, phone, email and salary, and keeps the
    // other columns in the order of the full form.
    csv.row({"Code", "Name", "Designation", "Department", "Work Location ID", "Status"});
    LocationNames location(s);
    for (const Employee& e : s.employees)
        csv.row({e.code, e.name, e.designation, e.department, location(e.workLocationId), e.status});
}

void attendance(const Store& s, CSVWriter& csv) {
    csv.row({"Date", "Employee ID", "Status", "Check In", "Check Out", "Remarks"});
    for (const Attendance& a : s.attendance)
        csv.row({a.date, whole(a.employeeId), a.status, a.checkIn, a.checkOut, a.remarks});
}

void payroll(const Store& s, CSVWriter& csv) {
    csv.row({"Month", "Employee ID", "Payable Days", "Basic", "HRA", "Allowance", "Bonus", "PF", "ESI", "TDS",
             "Other Deduction", "Net Pay", "Status"});
    // Net pay is the stored figure; it is not added up again from the other columns.
    for (const Payroll& p : s.payroll)
        csv.row({p.monthYear, whole(p.employeeId), two(p.payableDays), two(p.basic), two(p.hra), two(p.allowance),
                 two(p.bonus), two(p.pf), two(p.esi), two(p.tds), two(p.otherDeduction), two(p.netPay),
                 p.sentStatus});
}

// For the roles without the payroll page: the unit page's counts.
void unitPayrollCounts(const Store& s, CSVWriter& csv) {
    // Rows come in unitPayroll's order, by unit id and then month, although the month is the first
    // column. Only the payroll of active employees is counted.
    csv.row({"Month", "Work Location ID", "Salary Records", "Net Pay"});
    LocationNames location(s);
    for (const UnitPayroll& u : unitPayroll(s.employees, s.payroll))
        csv.row({u.monthYear, location(u.workLocationId), whole(u.records), two(u.netPay)});
}

void dispatches(const Store& s, CSVWriter& csv) {
    csv.row({"Dispatch No", "Date", "Party", "Item", "Quantity", "Unit", "Destination", "Transport", "LR/Tracking",
             "Status"});
    // Quantities keep two decimals as amounts do, so 3 is written as 3.00.
    for (const Dispatch& d : s.dispatches)
        csv.row({d.dispatchNo, d.dispatchDate, d.partyName, d.itemName, two(d.quantity), d.unit, d.destination,
                 d.transportName, d.trackingNo, d.status});
}

void employeeExits(const Store& s, CSVWriter& csv) {
    csv.row({"Employee ID", "Exit Type", "Resignation Date", "Last Working Date", "Notice Days", "Clearance",
             "Full & Final", "Status", "Experience Letter No", "Relieving Letter No", "Approved By"});
    for (const EmployeeExit& x : s.employeeExits)
        csv.row({whole(x.employeeId), x.exitType, x.resignationDate, x.lastWorkingDate, whole(x.noticePeriodDays),
                 x.clearanceStatus, x.fullFinalStatus, x.status, x.experienceLetterNo, x.relievingLetterNo,
                 x.approvedBy});
}

// Inactive locations are listed too, and the active flag is written as a word.
void workLocations(const Store& s, CSVWriter& csv) {
    csv.row({"Code", "Location / Unit", "Type", "Zone", "State", "District", "Manager", "Phone", "Status"});
    for (const WorkLocation& w : s.workLocations)
        csv.row({w.code, w.name, w.type, w.zone, w.state, w.district, w.manager, w.phone,
                 w.active ? "Active" : "Inactive"});
}

// The snapshot of a bank field, or the working value when none was taken.
std::string_view importedOr(const std::string& imported, const std::string& working) {
    // A snapshot of blanks alone counts as none, but one that is used is written untrimmed. Each
    // field is decided by itself, so a row can mix snapshot and working values. The view refers to
    // the argument chosen, which must outlive it.
    return trimSpace(imported).empty() ? working : imported;
}

std::string_view yesNo(bool b) { return b ? "true" : "false"; }

// Roles that do not keep parties get the account numbers masked.
void parties(const Store& s, CSVWriter& csv, bool fullAccountNumbers) {
    // Applied after importedOr has chosen, so a working number that fills in for a missing
    // snapshot is masked as well. The manual account number goes through it too.
    auto number = [fullAccountNumbers](std::string_view n) {
        return fullAccountNumbers ? std::string(n) : maskAccountNumber(n);
    };
    csv.row({"Party Code", "Party Type", "Party Name", "Contact Person", "Mobile", "Alternate Mobile", "Email",
             "Location", "Village", "Post Office", "Police Station", "District", "State", "PIN",
             "Imported Account Holder", "Imported Account Number", "Imported IFSC", "Imported Bank",
             "Imported Branch", "Manual Account Holder", "Manual Account Number", "Manual IFSC", "Manual Bank",
             "Manual Branch", "Verification", "Verification Result", "Payment Allowed", "Final Submitted",
             "Verified By", "Verified At", "Status", "Source Reference", "Notes"});
    for (const Party& p : s.parties)
        csv.row({p.code, p.partyType, p.name, p.contactPerson, p.mobile, p.alternateMobile, p.email, p.location,
                 p.village, p.postOffice, p.policeStation, p.district, p.state, p.pin,
                 importedOr(p.importedAccountHolderName, p.accountHolderName),
                 number(importedOr(p.importedAccountNumber, p.accountNumber)), importedOr(p.importedIfsc, p.ifsc),
                 importedOr(p.importedBankName, p.bankName), importedOr(p.importedBranchName, p.branchName),
                 p.manualAccountHolderName, number(p.manualAccountNumber), p.manualIfsc, p.manualBankName,
                 p.manualBranchName, p.verification, p.verificationResult, yesNo(p.paymentAllowed),
                 yesNo(p.finalSubmitted), p.verifiedBy, p.verifiedAt, p.status, p.sourceReference, p.notes});
}

// The writers in the table get no reader, so a list whose content depends on the reader needs its
// own branch in exportCSVLocked.
struct Export {
    std::string_view kind;
    void (*write)(const Store&, CSVWriter&);
};

// Holds the full forms only; the reduced staff and payroll writers are deliberately reached by
// another way.
constexpr Export kExports[] = {
    {"documents", documents},   {"certificates", certificates},     {"employees", employees},
    {"attendance", attendance}, {"payroll", payroll},               {"dispatches", dispatches},
    {"employee-exits", employeeExits}, {"work-locations", workLocations},
};

// Reads nothing from the store, so it can run before the lock is taken. It has to accept the same
// kinds as exportCSVLocked; parties is named apart because its writer takes a third argument and
// does not fit the table.
bool isExportKind(std::string_view kind) {
    return kind == "parties" || std::ranges::any_of(kExports, [kind](const Export& e) { return e.kind == kind; });
}

// The kind's file (byte order mark, header row, one row per record in store
// order) as the reader may see it, or nullopt for a kind without one. The
// caller holds the read lock.
std::optional<std::string> exportCSVLocked(const App& app, std::string_view kind, const User& reader) {
    CSVWriter csv(true);
    if (kind == "parties") {
        parties(app.data, csv, seesFullAccountNumbers(reader));
        return csv.take();
    }
    // This test and the next must stay ahead of the table, which also holds "employees" and
    // "payroll" and would hand these readers salaries and single payroll lines.
    if (kind == "employees" && seesStaffNamesOnly(reader)) {
        staffNames(app.data, csv);
        return csv.take();
    }
    if (kind == "payroll" && seesPayrollCountsOnly(reader)) {
        unitPayrollCounts(app.data, csv);
        return csv.take();
    }
    for (const Export& e : kExports) {
        if (e.kind != kind) continue;
        e.write(app.data, csv);
        return csv.take();
    }
    return std::nullopt;
}

}  // namespace

// An unknown kind gets 404 before any right is checked; a known one that the user's pages do not
// show gets 403.
void handleExport(App& app, http::Request& req, http::Response& res, const User& user) {
    constexpr std::string_view kPrefix = "/api/export/";
    std::string_view kind = req.path();
    kind.remove_prefix(std::min(kind.size(), kPrefix.size()));
    if (!isExportKind(kind)) return http::writeError(res, 404, "Unknown export");
    if (!mayReadRecords(user, kind)) return http::writeError(res, 403, kPageRefusal);
    std::optional<std::string> body;
    {
        // Built whole under the read lock and sent after it, so a slow reader holds up no save.
        std::shared_lock lock(app.mu);
        // The user goes along because the right to read a list does not settle which form of it is
        // written.
        body = exportCSVLocked(app, kind, user);
    }
    if (!body) return http::writeError(res, 404, "Unknown export");
    const std::string date = todayISO();
    // Drops the dashes of a YYYY-MM-DD date by position, so a payroll export is named
    // payroll_YYYYMMDD.csv.
    const std::string stamp = date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2);
    writeCSV(res, std::string(kind) + "_" + stamp + ".csv", std::move(*body));
}

}  // namespace qmk
