// The large stores the benchmarks measure against, with the fields an
// office fills in: the HR store (employees spread over work locations,
// payroll records and attendance marks), the audit store, the vault and
// the enterprise office.
#pragma once

#include <string>

#include "audit/store.h"
#include "bench/bench_support.h"
#include "core/text.h"
#include "enterprise/store.h"
#include "records/store.h"
#include "vault/store.h"
#include "tests/support/test_server.h"

namespace qmk::bench {

// The counts serve as divisors: `locations` must be above zero when there are employees, and
// `employees` when there are payroll records or marks. Attendance is left out unless asked for.
struct LargeStoreShape {
    int employees = 20000;
    int payroll = 50000;
    int locations = 40;
    int marks = 0;
};

// Builds locations, then employees, then the payroll and marks that refer to them. The references
// are computed as 1 + i % count instead of being looked up, so they rely on these counters
// starting at zero in the base store, which makes the ids run from 1 without gaps.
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
        // With 40 locations, employee 39 goes to location 40 and employee 40 to location 1, so the
        // result is always within the ids made above.
        e.workLocationId = 1 + i % shape.locations;
        e.employmentType = "Permanent";
        e.joiningDate = "2021-04-01";
        // The remainder keeps the last part at five digits, 10000 to 99999, so the number always
        // has ten: employee 1 gets 9876510001.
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
        // The month moves on once every employee has had a turn. With 20,000 employees, record
        // 19999 is employee 20000 in 2025-01 and record 20000 is employee 1 in 2025-02. An
        // employee's month first repeats after twelve such turns.
        p.monthYear = "2025-" + zeroPad(1 + (i / shape.employees) % 12, 2);
        p.totalDays = 31;
        p.payableDays = 30.5;
        p.basic = 15000 + i % 1000;
        p.hra = 5000.25;
        p.allowance = 1200;
        p.pf = 1800;
        p.professionalTax = 200;
        // Computed from the parts set above, so the record adds up: for record 1 it is 15001 +
        // 5000.25 + 1200 - 1800 - 200 = 19201.25.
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
        // The day advances like the payroll month, once per round of employees, and wraps after
        // 28. With 20,000 employees, 100,000 marks reach 2025-03-06, and nobody has two marks on
        // one day until 28 rounds are used up.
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
    // The id is the caller's number and no counter is touched, so a caller that puts parties in a
    // store must set the store's sequence itself.
    Party p;
    p.id = i;
    p.code = "PTY" + zeroPad(i, 5);
    p.partyType = "Vendor / Supplier";
    p.name = "Stored Party " + std::to_string(i);
    p.contactPerson = "Contact " + std::to_string(i);
    // Zero padding keeps the mobile at ten digits and the account number below at twelve: party 12
    // has account 100000000012.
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
    // The snapshot copies the working fields, so it has to come after all of them are set; the two
    // sets are then equal, as for a party nobody has edited since its import.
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

// The audit store at scale: bills, GSTR-2B lines and bank lines from many
// suppliers over a few units.
struct LargeAuditShape {
    // `units` and `suppliers` are divisors in the builder and must be above zero whenever records
    // that use them are asked for.
    int units = 5;
    int suppliers = 5000;
    int bills = 20000;
    int lines = 20000;
    int bankLines = 10000;
    // Physical bills (one for each of the first bills) and TDS deductions
    // with a deposit for every two.
    int manualBills = 0;
    // Both counts are zero by default, so a benchmark that needs these records has to ask for
    // them.
    int tdsDeductions = 0;
};

// Units and suppliers come first because the later records refer to them by computed number. Bills
// must also be complete before the physical bills, which copy their fields.
inline AuditStore buildLargeAuditStore(const LargeAuditShape& shape) {
    AuditStore s;
    s.version = kStoreVersion;
    s.preferences = defaultAuditPreferences();
    for (int u = 1; u <= shape.units; ++u) {
        GSTUnit unit;
        unit.id = ++s.seq["gstUnit"];
        unit.code = "GST" + zeroPad(u, 2);
        unit.legalName = "Unit " + std::to_string(u) + " Private Limited";
        unit.gstin = "27AAACU" + zeroPad(u, 4) + "K1Z5";
        unit.letterPrefix = "LTR";
        unit.active = true;
        unit.createdAt = unit.updatedAt = kStamp;
        s.gstUnits.push_back(unit);
        BankAccount a;
        a.id = ++s.seq["bankAccount"];
        // Each unit gets exactly one account in the same pass, so an account's id equals its
        // unit's id. The bank lines below depend on that.
        a.gstUnitId = u;
        a.bankName = "State Bank of India";
        a.accountNo = "00123456789" + std::to_string(u);
        a.active = true;
        s.bankAccounts.push_back(a);
    }
    for (int i = 0; i < shape.suppliers; ++i) {
        GSTSupplier sup;
        sup.id = ++s.seq["supplier"];
        // Supplier numbers start at 0 while ids start at 1. Bills and GSTR-2B lines derive their
        // unit from the supplier number by this same formula, which puts them in their supplier's
        // unit: with 5 units, supplier 3 is in unit 4.
        sup.gstUnitId = 1 + i % shape.units;
        sup.gstin = gstinOf(i);
        sup.name = "Supplier Number " + std::to_string(i) + " Traders";
        sup.lastUsedMonth = "2025-01";
        sup.lastUsedAt = sup.createdAt = sup.updatedAt = kStamp;
        s.suppliers.push_back(std::move(sup));
    }
    for (int i = 0; i < shape.bills; ++i) {
        // Bills go round the suppliers in turn. With 5,000 suppliers, bill 5003 belongs to
        // supplier 3, and 20,000 bills give each supplier four.
        const int sup = i % shape.suppliers;
        PurchaseBill b;
        b.id = ++s.seq["purchaseBill"];
        b.gstUnitId = 1 + sup % shape.units;
        b.bookMonth = "2025-" + zeroPad(1 + i % 12, 2);
        // Every tenth bill has no GSTIN, so the refresh also matches by name.
        if (i % 10 != 0) b.vendorGSTIN = gstinOf(sup);
        b.vendorName = "Supplier Number " + std::to_string(sup) + " Traders";
        b.invoiceNo = "INV/" + std::to_string(100000 + i);
        b.invoiceDate = "2025-" + zeroPad(1 + i % 12, 2) + "-15";
        b.taxableValue = 10000 + i % 977;
        // Half of 18% goes to each tax, so bill 0 has 10000 + 900 + 900 = 11800 in total.
        b.cgst = b.sgst = b.taxableValue * 0.09;
        b.totalValue = b.taxableValue + b.cgst + b.sgst;
        b.voucherNo = "PV" + std::to_string(i);
        b.entrySource = "Manual Tally Entry";
        b.manualMatchStatus = "Physical Bill Missing";
        b.matchStatus = i % 3 ? "Matched" : "Missing in GSTR-2B";
        b.matchedMonth = b.bookMonth;
        b.createdAt = b.updatedAt = kStamp;
        s.purchaseBills.push_back(std::move(b));
    }
    for (int i = 0; i < shape.lines; ++i) {
        const int sup = (i * 7) % shape.suppliers;
        GSTR2BEntry e;
        e.id = ++s.seq["gstr2b"];
        e.gstUnitId = 1 + sup % shape.units;
        e.returnMonth = "2025-" + zeroPad(1 + i % 12, 2);
        e.vendorGSTIN = gstinOf(sup);
        e.vendorName = "Supplier Number " + std::to_string(sup) + " Traders";
        e.invoiceNo = "INV/" + std::to_string(100000 + i);
        e.invoiceDate = "2025-" + zeroPad(1 + i % 12, 2) + "-15";
        e.taxableValue = 10000 + i % 977;
        // A single 18% tax comes to the same total as the two 9% halves on a bill: 10000 + 1800 =
        // 11800.
        e.igst = e.taxableValue * 0.18;
        e.totalValue = e.taxableValue + e.igst;
        e.matchStatus = "Matched";
        s.gstr2bEntries.push_back(std::move(e));
    }
    // The second bound stops at the last purchase bill, since each physical bill is copied from
    // the one at the same index.
    for (int i = 0; i < shape.manualBills && i < shape.bills; ++i) {
        const PurchaseBill& b = s.purchaseBills[static_cast<std::size_t>(i)];
        ManualPurchaseBill m;
        m.id = ++s.seq["manualBill"];
        m.gstUnitId = b.gstUnitId;
        m.billMonth = b.bookMonth;
        m.vendorGSTIN = b.vendorGSTIN;
        m.vendorName = b.vendorName;
        // The same number as on the purchase bill, spelt with a space where that one has a slash:
        // "INV 100003" beside "INV/100003".
        m.invoiceNo = "INV " + std::to_string(100000 + i);
        m.invoiceDate = b.invoiceDate;
        m.taxableValue = b.taxableValue, m.cgst = b.cgst, m.sgst = b.sgst, m.totalValue = b.totalValue;
        m.receivedDate = b.invoiceDate;
        m.createdAt = m.updatedAt = kStamp;
        s.manualBills.push_back(std::move(m));
    }
    for (int i = 0; i < shape.tdsDeductions; ++i) {
        TDSDeduction d;
        d.id = ++s.seq["tdsDeduction"];
        d.gstUnitId = 1 + i % shape.units;
        d.month = "2025-" + zeroPad(1 + i % 12, 2);
        d.deducteeName = "Contractor " + std::to_string(i % 300);
        d.section = i % 3 ? "194C" : "194J";
        d.billNo = "B" + std::to_string(i);
        d.baseAmount = 50000 + i % 311;
        d.rate = 2;
        // The factor repeats `rate` as a fraction, so the two must be changed together. Deduction
        // 0 gives 50000 * 0.02 = 1000, and its deposit is 2000.
        d.tdsAmount = d.baseAmount * 0.02;
        if (i % 2 == 0) {
            TDSDeposit p;
            p.id = ++s.seq["tdsDeposit"];
            p.gstUnitId = d.gstUnitId;
            p.month = d.month;
            p.section = d.section;
            p.challanNo = "C" + std::to_string(i);
            p.amount = 2 * d.tdsAmount;
            s.tdsDeposits.push_back(std::move(p));
        }
        // The deposit above reads the month, section and amount from the deduction, so the move
        // has to come last.
        s.tdsDeductions.push_back(std::move(d));
    }
    for (int i = 0; i < shape.bankLines; ++i) {
        BankTransaction t;
        t.id = ++s.seq["bankTxn"];
        // Uses the unit count because there is one account for each unit.
        t.bankAccountId = 1 + i % shape.units;
        t.month = "2025-" + zeroPad(1 + i % 12, 2);
        t.txnDate = t.month + "-10";
        t.description = "NEFT-SUPPLIER NUMBER " + std::to_string(i % shape.suppliers) + " TRADERS-PAYMENT";
        t.reference = "UTR" + std::to_string(5000000 + i);
        t.debit = 11800 + i % 500;
        t.balance = 1000000 - i;
        t.verificationStatus = i % 4 ? "Verified" : "Pending";
        // Joins the date, description and reference already set, so it must follow them.
        t.rawLine = t.txnDate + " | " + t.description + " | " + t.reference;
        s.bankTransactions.push_back(std::move(t));
    }
    return s;
}

// A vault of documents with 2 KB of read text each.
inline VaultStore buildLargeVaultStore(int documents) {
    // Everything is built in memory: the documents name attachments, but no such files are written
    // here.
    VaultStore s;
    s.version = kVaultStoreVersion;
    s.rules = defaultVaultRules();
    // The default rules come ready made instead of being numbered by a loop, so their counter is
    // set by hand.
    s.seq["rule"] = 4;
    s.preferences = defaultVaultPreferences();
    const char* categories[] = {"Certificates & Licences", "EPFO Challans", "GST Purchase Bills", "Balance Sheets",
                                "Land & Property"};
    std::string text;
    while (text.size() < 2048) text += "GST invoice number 4711 dated 01-04-2025 taxable value 12,500.00 ";
    // The loop overshoots by part of a sentence; the cut makes each document's text exactly 2,048
    // bytes, so the store's size depends only on the number of documents.
    text.resize(2048);
    for (int i = 1; i <= documents; ++i) {
        VaultDocument d;
        d.id = ++s.seq["document"];
        d.category = categories[i % 5];
        d.subcategory = "Monthly Challan";
        d.title = "Document number " + std::to_string(i);
        d.documentNo = "DOC/" + zeroPad(i, 6);
        d.financialYear = "2024-25";
        d.periodMonth = "2025-" + zeroPad(1 + i % 12, 2);
        d.partyName = "Supplier " + std::to_string(i % 400);
        d.amount = 1250.5 + i;
        // Every third document expires. The month is 1 to 9, so one written zero is enough to pad
        // it: document 3 gets 2026-04-15 and document 9 gets 2026-01-15.
        d.expiryDate = i % 3 == 0 ? "2026-0" + std::to_string(1 + i % 9) + "-15" : "";
        d.status = "Stored";
        d.confidentiality = "Internal";
        d.tags = "gst,bill";
        d.attachment = zeroPad(i, 16) + "_Invoice " + std::to_string(i) + ".pdf";
        d.originalName = "Invoice " + std::to_string(i) + ".pdf";
        d.folderPath = "GST/Bills";
        // Has the length of a SHA-256 in hex but is the same for every document, so it can't tell
        // them apart.
        d.sha256 = std::string(64, 'a');
        d.pages = 2;
        d.extractedText = text;
        d.aiSummary = "GST purchase bill with an invoice number, a date and an amount.";
        d.source = "ZIP Import: Bench pack";
        d.importedAt = "2025-03-01T10:15:00+05:30";
        d.updatedAt = "2025-03-" + zeroPad(1 + i % 28, 2) + "T10:15:00+05:30";
        s.documents.push_back(std::move(d));
    }
    return s;
}

// The enterprise office at scale: purchase invoices with 2 KB of bill text
// each, and audit events holding an invoice before and after.
struct LargeEnterpriseShape {
    // `units` and `suppliers` must be above zero for any invoice or event to be built. Keep
    // `events` at or below `invoices`, or the last events name invoices the store doesn't hold.
    int units = 5;
    int suppliers = 2000;
    int invoices = 20000;
    int events = 5000;
};

// About 2 KB of the kind of text a bill reads as.
inline std::string benchBillText(int i, const LargeEnterpriseShape& shape) {
    // The text always spells the number with "INV/" and gives one fixed date, whatever the
    // invoice's own fields say: invoice 5 is stored as "inv-100005" but reads "INV/100005" here.
    std::string text = "TAX INVOICE Supplier: Supplier Number " + std::to_string(i % shape.suppliers) +
                       " Traders GSTIN " + gstinOf(i % shape.suppliers) + " Invoice No: INV/" + std::to_string(100000 + i) +
                       " Invoice Date: 15/03/2025";
    while (text.size() < 2048) text += " Item description with HSN 4820 quantity 12 rate 150.00 amount 1,800.00";
    return text.substr(0, 2048);
}

// Depends only on its arguments, so the same `i` and shape give an equal record each time. The
// audit events use this to rebuild an invoice without searching the store. `i` counts from 0 and
// the id from 1.
inline EnterprisePurchaseInvoice benchInvoice(int i, const LargeEnterpriseShape& shape) {
    EnterprisePurchaseInvoice p;
    p.id = i + 1;
    const int supplier = i % shape.suppliers;
    p.gstUnitId = 1 + supplier % shape.units;
    // Every fifth invoice carries its number in another spelling; every
    // tenth has no GSTIN.
    if (i % 10 != 0) p.supplierGSTIN = gstinOf(supplier);
    p.invoiceNumber = (i % 5 ? "INV/" : "inv-") + std::to_string(100000 + i);
    p.invoiceDate = "2025-" + zeroPad(1 + i % 12, 2) + "-15";
    p.purchaseDate = p.invoiceDate;
    p.taxableAmount = 10000 + i % 977;
    p.cgst = p.sgst = p.taxableAmount * 0.09;
    p.totalTax = p.cgst + p.sgst;
    // Every seventh invoice is 5 above the sum of its parts: invoice 0 has 10000 + 1800 + 5 =
    // 11805, while invoice 1 adds up exactly to 11801.18.
    p.grandTotal = p.taxableAmount + p.totalTax + (i % 7 == 0 ? 5 : 0);
    p.bookMonth = "2025-" + zeroPad(1 + i % 12, 2);
    p.source = "PDF Upload";
    p.attachment = "20250301_101500.000_9f86d081884c.pdf";
    p.originalName = "bill " + std::to_string(i) + ".pdf";
    p.extractedText = benchBillText(i, shape);
    p.ocrConfidence = 100;
    p.reviewStatus = "Verified";
    p.reconciliation = "Not Reconciled";
    p.createdBy = "Bench Admin";
    p.createdAt = p.updatedAt = kStamp;
    return p;
}

inline EnterpriseStore buildLargeEnterpriseStore(const LargeEnterpriseShape& shape) {
    EnterpriseStore s = defaultEnterpriseStore();
    // Goes from the highest number down, so the list starts with the newest id. With no invoices
    // the loop starts at -1 and adds nothing.
    for (int i = shape.invoices - 1; i >= 0; --i) s.purchaseInvoices.push_back(benchInvoice(i, shape));
    s.seq["purchase"] = shape.invoices;
    // Saves of invoices, each logged with the record before and after.
    for (int i = 0; i < shape.events; ++i) {
        EnterpriseAuditEvent e;
        // Event ids also run downwards, but the invoices they name run upwards: with 5,000 events,
        // the first in the list is event 5000 on invoice 1.
        e.id = shape.events - i;
        e.user = "Bench Admin";
        e.action = "Save";
        e.module = "Purchase Invoice";
        e.recordId = i + 1;
        e.oldValue = auditValue(benchInvoice(i, shape));
        // Both sides hold the same full invoice, so each event carries the bill text twice, which
        // is what gives the log its weight.
        e.newValue = e.oldValue;
        e.computerInfo = "127.0.0.1:50123 | Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0";
        e.createdAt = kStamp;
        s.auditEvents.push_back(std::move(e));
    }
    s.seq["audit"] = shape.events;
    return s;
}

// One change a user makes on each of the four stores through its route
// (the audit's reconciles the store as every audit save does), with the
// store's state route; main, audit, vault, enterprise.
struct StoreChange {
    // `body` takes the round number and puts it in a name or title, so repeated saves each send a
    // different value.
    const char* store;
    const char* saveRoute;
    const char* stateRoute;
    std::string (*body)(int round);
};

// The order is the one writeLargeStores uses for its paths and sizes, so one index picks a store's
// routes and its file; reorder both or neither. The ids fit those sizes: employee 10 keeps its
// built code and location, 1 + 10 % 40 = 11, and document 6000 is in the middle of 12,000.
inline const StoreChange kStoreChanges[4] = {
    {"main", "/api/save/employees", "/api/state",
     [](int r) {
         return R"({"id":10,"code":"EMP0010","name":"Edited )" + std::to_string(r) +
                R"(","workLocationId":11,"status":"Active"})";
     }},
    {"audit", "/api/audit/save/contractors", "/api/audit/state",
     [](int r) { return R"({"id":1,"gstUnitId":1,"name":"Contractor )" + std::to_string(r) + R"("})"; }},
    {"vault", "/api/vault/save/document", "/api/vault/state",
     [](int r) { return R"({"id":6000,"title":"Edited )" + std::to_string(r) + R"(","category":"GST Purchase Bills"})"; }},
    {"enterprise", "/api/enterprise/save/category", "/api/enterprise/state",
     [](int r) { return R"({"id":3,"name":"Tax Documents )" + std::to_string(r) + R"(","active":true})"; }},
};

// The four stores at the sizes of a large office, written as their files in
// `dir`, in the order above: the main store of 20,000 employees, 50,000
// payroll records and 100,000 marks, and the audit, vault and enterprise
// stores beside it.
struct LargeStoreFiles {
    // Both arrays follow the order of kStoreChanges, and the sizes are those of the encoded text
    // in bytes.
    std::string paths[4];
    std::size_t bytes[4] = {};
    std::size_t total() const { return bytes[0] + bytes[1] + bytes[2] + bytes[3]; }
};

inline LargeStoreFiles writeLargeStores(const std::string& dir) {
    LargeStoreFiles f{{dir + "/quillmark_data.json", dir + "/" + kAuditStoreFile, dir + "/" + kVaultStoreFile,
                       dir + "/" + kEnterpriseStoreFile}};
    // Fields not named here keep their shape's defaults, such as the 20,000 employees and 50,000
    // payroll records of the main store. All four texts are held in memory together before the
    // first file is written.
    const std::string texts[4] = {
        *json::encodeIndented(buildLargeStore({.marks = 100000})),
        *json::encodeIndented(buildLargeAuditStore({.suppliers = 5000, .bills = 40000, .lines = 40000, .bankLines = 20000})),
        *json::encodeIndented(buildLargeVaultStore(12000)),
        *json::encodeIndented(buildLargeEnterpriseStore({.invoices = 20000, .events = 5000})),
    };
    for (int i = 0; i < 4; ++i) {
        testing::writeFile(f.paths[i], texts[i]);
        f.bytes[i] = texts[i].size();
    }
    return f;
}

}  // namespace qmk::bench
