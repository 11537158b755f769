// The office and HR records of the main store, with their file form. Keys
// are written in the order the store file has always held them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"

namespace qmk {

// Plain record structs, each followed by a describe template that passes its members to a visitor
// under fixed JSON keys, so that template alone decides what a record's file form holds. The lists
// in Store own the top-level records; Renewal lives inside Certificate and PayLine inside Payroll.
// Records refer to each other by id: attendance, payroll and exits carry an employeeId, and an
// employee carries a workLocationId. Nothing here checks that such an id exists. Dates are kept as
// strings and ids start at 0. A new member needs its own call in describe, or the visitor never
// sees it.
struct Document {
    std::int64_t id = 0;
    std::string refNumber, category, subject, fromTo, date, priority, status, followUpDate, notes, attachment;
    std::string createdAt, updatedAt;
};

// The key strings stand apart from the member names. A member can be renamed freely, but changing
// its key would leave the values in saved files under a key that is no longer asked for.
template <class V>
void describe(V& v, json::RecordOf<Document> auto& d) {
    v("id", d.id);
    v("refNumber", d.refNumber);
    v("category", d.category);
    v("subject", d.subject);
    v("fromTo", d.fromTo);
    v("date", d.date);
    v("priority", d.priority);
    v("status", d.status);
    v("followUpDate", d.followUpDate);
    v("notes", d.notes);
    v("attachment", d.attachment);
    v("createdAt", d.createdAt);
    v("updatedAt", d.updatedAt);
}

// Both expiry dates are kept because the certificate itself holds only the current one, so the
// earlier date survives only here.
struct Renewal {
    std::string renewedOn, oldExpiry, newExpiry, remarks;
};

template <class V>
void describe(V& v, json::RecordOf<Renewal> auto& r) {
    v("renewedOn", r.renewedOn);
    v("oldExpiry", r.oldExpiry);
    v("newExpiry", r.newExpiry);
    v("remarks", r.remarks);
}

// The status depends on the day it is read: withCertStatus recomputes it for today on a copy, so
// the stored value may be out of date.
struct Certificate {
    std::int64_t id = 0;
    std::string name, number, type, issueDate, expiryDate, responsible, status, notes, attachment;
    json::List<Renewal> renewals;
    std::string createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<Certificate> auto& c) {
    v("id", c.id);
    v("name", c.name);
    v("number", c.number);
    v("type", c.type);
    v("issueDate", c.issueDate);
    v("expiryDate", c.expiryDate);
    v("responsible", c.responsible);
    v("status", c.status);
    v("notes", c.notes);
    v("attachment", c.attachment);
    v("renewals", c.renewals);
    v("createdAt", c.createdAt);
    v("updatedAt", c.updatedAt);
}

// Party and transporter are held as text with no id, so nothing links a dispatch to the party list
// and renaming a party does not change it.
struct Dispatch {
    std::int64_t id = 0;
    std::string dispatchNo, itemName;
    double quantity = 0;
    std::string unit, dispatchDate, partyName, destination, transportName, vehicleNo, trackingNo, status;
    std::string expectedDelivery, deliveredOn, remarks, createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<Dispatch> auto& d) {
    v("id", d.id);
    v("dispatchNo", d.dispatchNo);
    v("itemName", d.itemName);
    v("quantity", d.quantity);
    v("unit", d.unit);
    v("dispatchDate", d.dispatchDate);
    v("partyName", d.partyName);
    v("destination", d.destination);
    v("transportName", d.transportName);
    v("vehicleNo", d.vehicleNo);
    v("trackingNo", d.trackingNo);
    v("status", d.status);
    v("expectedDelivery", d.expectedDelivery);
    v("deliveredOn", d.deliveredOn);
    v("remarks", d.remarks);
    v("createdAt", d.createdAt);
    v("updatedAt", d.updatedAt);
}

// The workLocationId is what places an employee's pay under a unit. In the access test, employee 1
// with location 1 puts the 2025-03 payroll record under "Head office".
struct Employee {
    std::int64_t id = 0;
    std::string code, name, designation, department;
    std::int64_t workLocationId = 0;
    std::string employmentType, reportingManager, joiningDate, phone, email, bankAccount, ifsc, pan, uan;
    double monthlySalary = 0;
    std::string status, createdAt, updatedAt;
};

// The order of these calls is visible outside the file: the access test encodes an empty Employee
// and expects the full state reply to list the same keys in the same order.
template <class V>
void describe(V& v, json::RecordOf<Employee> auto& e) {
    v("id", e.id);
    v("code", e.code);
    v("name", e.name);
    v("designation", e.designation);
    v("department", e.department);
    v("workLocationId", e.workLocationId);
    v("employmentType", e.employmentType);
    v("reportingManager", e.reportingManager);
    v("joiningDate", e.joiningDate);
    v("phone", e.phone);
    v("email", e.email);
    v("bankAccount", e.bankAccount);
    v("ifsc", e.ifsc);
    v("pan", e.pan);
    v("uan", e.uan);
    v("monthlySalary", e.monthlySalary);
    v("status", e.status);
    v("createdAt", e.createdAt);
    v("updatedAt", e.updatedAt);
}

// A location built in code is inactive until someone sets the flag, since it defaults to false.
struct WorkLocation {
    std::int64_t id = 0;
    std::string code, name, type, zone, state, district, address, manager, phone;
    bool active = false;
    std::string createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<WorkLocation> auto& w) {
    v("id", w.id);
    v("code", w.code);
    v("name", w.name);
    v("type", w.type);
    v("zone", w.zone);
    v("state", w.state);
    v("district", w.district);
    v("address", w.address);
    v("manager", w.manager);
    v("phone", w.phone);
    v("active", w.active);
    v("createdAt", w.createdAt);
    v("updatedAt", w.updatedAt);
}

// A mark belongs to one employee on one date, but the struct does not enforce that the pair is
// unique.
struct Attendance {
    std::int64_t id = 0;
    std::int64_t employeeId = 0;
    std::string date, status, checkIn, checkOut, remarks, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<Attendance> auto& a) {
    v("id", a.id);
    v("employeeId", a.employeeId);
    v("date", a.date);
    v("status", a.status);
    v("checkIn", a.checkIn);
    v("checkOut", a.checkOut);
    v("remarks", a.remarks);
    v("updatedAt", a.updatedAt);
}

// An earning or deduction a sheet names that the record has no field for
// ("DA", "Conveyance", "LWF"): paid under its own name on the slip.
struct PayLine {
    // The line does not say whether it adds or subtracts; that follows only from which of
    // Payroll's two vectors holds it.
    std::string name;
    double amount = 0;
};

template <class V>
void describe(V& v, json::RecordOf<PayLine> auto& l) {
    v("name", l.name);
    v("amount", l.amount);
}

// The net pay is a stored value, not one worked out when read: the access test sets 17500 with
// every earning left at 0 and still gets 17500 back in the unit totals.
struct Payroll {
    std::int64_t id = 0;
    std::int64_t employeeId = 0;
    // Written year first, as in "2025-03", so comparing the strings also orders the months.
    std::string monthYear;
    double totalDays = 0, payableDays = 0;
    // Earnings.
    double basic = 0, hra = 0, allowance = 0, bonus = 0, overtime = 0, incentive = 0, arrears = 0;
    // Deductions.
    double pf = 0, esi = 0, tds = 0, advance = 0, loan = 0, professionalTax = 0, otherDeduction = 0;
    // Plain vectors, unlike the json::List used for Certificate's renewals, so they have no null
    // state apart from being empty.
    std::vector<PayLine> namedEarnings, namedDeductions;
    double netPay = 0;
    std::string sentStatus, source, sourceFile, sourceSheet, generatedAt;

    // Neither sum has a key in describe, so they exist only while the program runs and are not
    // part of the file form.
    double earnings() const;
    double deductions() const;
};

template <class V>
void describe(V& v, json::RecordOf<Payroll> auto& p) {
    v("id", p.id);
    v("employeeId", p.employeeId);
    v("monthYear", p.monthYear);
    v("totalDays", p.totalDays);
    v("payableDays", p.payableDays);
    v("basic", p.basic);
    v("hra", p.hra);
    v("allowance", p.allowance);
    v("bonus", p.bonus);
    v("overtime", p.overtime);
    v("incentive", p.incentive);
    v("arrears", p.arrears);
    v("pf", p.pf);
    v("esi", p.esi);
    v("tds", p.tds);
    v("advance", p.advance);
    v("loan", p.loan);
    v("professionalTax", p.professionalTax);
    v("otherDeduction", p.otherDeduction);
    // These two keys are marked to be omitted when empty, so a record without specially named
    // lines does not carry them; the other keys have no such mark.
    v("namedEarnings", p.namedEarnings, json::OmitEmpty);
    v("namedDeductions", p.namedDeductions, json::OmitEmpty);
    v("netPay", p.netPay);
    v("sentStatus", p.sentStatus);
    v("source", p.source);
    v("sourceFile", p.sourceFile);
    v("sourceSheet", p.sourceSheet);
    v("generatedAt", p.generatedAt);
}

// Only the ids and the notice period are numbers. Clearance, dues and returned assets are free
// text, so code that needs a yes or no must interpret the string.
struct EmployeeExit {
    std::int64_t id = 0;
    std::int64_t employeeId = 0;
    std::string exitType, resignationDate;
    std::int64_t noticePeriodDays = 0;
    std::string lastWorkingDate, exitReason, handoverTo, clearanceStatus, fullFinalStatus, assetsReturned;
    std::string duesOutstanding, exitInterview, conduct, rehireEligibility, approvedBy;
    std::string experienceLetterNo, relievingLetterNo, status, notes, resignationAttachment;
    std::string createdAt, updatedAt;
};

template <class V>
void describe(V& v, json::RecordOf<EmployeeExit> auto& x) {
    v("id", x.id);
    v("employeeId", x.employeeId);
    v("exitType", x.exitType);
    v("resignationDate", x.resignationDate);
    v("noticePeriodDays", x.noticePeriodDays);
    v("lastWorkingDate", x.lastWorkingDate);
    v("exitReason", x.exitReason);
    v("handoverTo", x.handoverTo);
    v("clearanceStatus", x.clearanceStatus);
    v("fullFinalStatus", x.fullFinalStatus);
    v("assetsReturned", x.assetsReturned);
    v("duesOutstanding", x.duesOutstanding);
    v("exitInterview", x.exitInterview);
    v("conduct", x.conduct);
    v("rehireEligibility", x.rehireEligibility);
    v("approvedBy", x.approvedBy);
    v("experienceLetterNo", x.experienceLetterNo);
    v("relievingLetterNo", x.relievingLetterNo);
    v("status", x.status);
    v("notes", x.notes);
    v("resignationAttachment", x.resignationAttachment);
    v("createdAt", x.createdAt);
    v("updatedAt", x.updatedAt);
}

}  // namespace qmk
