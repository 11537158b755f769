/*
 * Answers three read-only requests on the audit data: a follow-up message listing a supplier's
 * bills missing in GSTR-2B, a CSV holding only the header row of an import, and a CSV export of
 * one register. The message and the export check the user's right to the part of the data they
 * read, build the whole answer in memory under the shared lock, and send it once the lock is gone.
 * Templates come from a fixed table and need no lock. An export's kind is looked up twice, in
 * exportPart for the right it needs and in exportRows for its rows.
 */
#include "audit/reports.h"

#include <algorithm>
#include <shared_mutex>
#include <vector>

#include "audit/state.h"
#include "core/access.h"
#include "core/clock.h"
#include "core/csv.h"
#include "core/text.h"
#include "readers/readers.h"

namespace qmk {

namespace {

// Fixed names: the message never follows the process locale.
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// The exports use it for TDS rates and leave days as well as amounts, so these carry two decimals
// too: 2 days is written as 2.00.
std::string money(double v) { return formatFixed(v, 2); }

// Text that does not parse as a number gives 0. The exports that filter by unit take 0 as every
// unit; the vendor message compares it as it stands, so there it finds only bills whose gstUnitId
// is 0.
std::int64_t unitParam(const http::Request& req, const char* name) {
    return parseInt(req.query(name)).value_or(0);
}

struct MessageReply {
    std::string message;
};

template <class V>
void describe(V& v, json::RecordOf<MessageReply> auto& r) {
    v("message", r.message);
}

// Holds views and not copies: each points at a string literal in templates(), which lives as long
// as the program.
struct Template {
    std::string_view kind;
    std::vector<std::string_view> columns;
};

// Built on the first call and shared from then on; C++ runs the initialiser once even when the
// first requests arrive together. The kind is the last part of the request path, and the columns
// go out in the order written here.
const std::vector<Template>& templates() {
    static const std::vector<Template> all = {
        {"manual-purchases",
         {"Supplier GSTIN", "Vendor Name", "Invoice No", "Invoice Date", "Taxable Value", "IGST", "CGST", "SGST",
          "Cess", "Round Off", "Total Amount", "Received Date", "Received By"}},
        {"purchases",
         {"Supplier GSTIN", "Vendor Name", "Invoice No", "Invoice Date", "Taxable Value", "IGST", "CGST", "SGST",
          "Cess", "Round Off", "Total Amount", "Voucher No"}},
        {"gstr2b",
         {"Supplier GSTIN", "Vendor Name", "Invoice No", "Invoice Date", "Taxable Value", "IGST", "CGST", "SGST",
          "Cess", "Invoice Value"}},
        {"tds-deductions",
         {"Deductee Name", "PAN", "Section", "Bill No", "Bill Date", "Base Amount", "TDS Rate", "TDS Amount",
          "Voucher No"}},
        {"tds-deposits", {"Section", "Challan No", "BSR Code", "Deposit Date", "TDS Amount", "Receipt No"}},
        {"tds-receivables",
         {"Financial Year", "Quarter", "Deductor Name", "TAN", "PAN", "Section", "Transaction Date", "Base Amount",
          "TDS Amount", "Related Bill No"}},
        {"bank",
         {"Transaction Date", "Value Date", "Description", "Reference No", "Debit", "Credit", "Balance", "Party Name",
          "Ledger Name", "Voucher No"}},
    };
    return all;
}

// Whether a bill's month falls in the financial year named by fy; anything
// that cannot be read either way keeps the bill in.
bool inFinancialYear(std::string_view fy, std::string_view month) {
    if (fy.empty()) return true;
    auto dash = fy.find('-');
    // Exactly one dash is accepted: "2025-26" is read by its first half, 2025, while "2025" and
    // "2025-26-27" filter nothing. The second half is not compared with the first.
    if (dash == std::string_view::npos || fy.find('-', dash + 1) != std::string_view::npos) return true;
    auto first = parseInt(fy.substr(0, dash));
    if (!first) return true;
    int year, m;
    // Only the first seven characters count, so a full date such as 2025-04-10 is read as 2025-04.
    if (month.size() < 7 || !parseYearMonth(month.substr(0, 7), year, m)) return true;
    // Months are counted on one line, so the turn of the year needs no case of its own. For
    // "2025-26", from is 2025 * 12 + 3 = 24303 and the last month let in is 24314. April 2025
    // gives 24303 and March 2026 gives 24314, both in; April 2026 gives 24315 and is out.
    std::int64_t at = std::int64_t(year) * 12 + (m - 1);
    std::int64_t from = *first * 12 + 3;  // April
    return at >= from && at <= from + 11;
}

// The financial year as a file-name part: only letters, digits, "_" and
// "-" stay, so a query cannot reach the header's other parameters.
std::string fileNamePart(std::string_view fy) {
    std::string out;
    for (char c : fy) {
        // A dash becomes an underscore first and then passes the test below, so "2025-26" ends up
        // as "2025_26". The ranges are ASCII, so the bytes of any other letter are dropped.
        if (c == '-') c = '_';
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') out += c;
    }
    return out;
}

// Writes both sides of the purchase register into one table, manual bills first and Tally
// purchases after them, told apart by the Record Type column. Both must fill the same 19 columns:
// common writes the first fifteen and each loop adds its own last four.
void gstRows(const AuditStore& s, CSVWriter& csv, std::int64_t unit, const std::string& fy) {
    csv.row({"Record Type", "GST Company ID", "Financial Year", "Month", "Vendor GSTIN", "Vendor Name", "Invoice No",
             "Invoice Date", "Taxable", "IGST", "CGST", "SGST", "Cess", "Round Off", "Total", "Manual/Tally Status",
             "GSTR-2B Status", "Matched 2B Month", "Difference"});
    // Leaves the row open; the csv.row call after it adds the last cells and ends it. The month is
    // a parameter because the two bill types keep it under different names, billMonth and
    // bookMonth.
    auto common = [&](const char* type, const auto& b, const std::string& month) {
        csv.field(type);
        csv.number(std::to_string(b.gstUnitId));
        // The year as it was asked for, the same in every row and empty when none was given; it is
        // not worked out from the bill's month.
        csv.field(fy);
        csv.field(month);
        csv.field(b.vendorGSTIN);
        csv.field(b.vendorName);
        csv.field(b.invoiceNo);
        csv.field(b.invoiceDate);
        for (double v : {b.taxableValue, b.igst, b.cgst, b.sgst, b.cess, b.roundOff, b.totalValue}) csv.number(money(v));
    };
    for (const auto& b : s.manualBills) {
        // Unit 0 lets every company through. A bill whose month cannot be read passes the year
        // test, so it shows in the export instead of silently missing from it.
        if ((unit != 0 && b.gstUnitId != unit) || !inFinancialYear(fy, b.billMonth)) continue;
        common("Manual Bill", b, b.billMonth);
        csv.row({b.tallyMatchStatus, b.gstr2bStatus, b.matched2BMonth, CSVNumber{money(b.gstr2bDifference)}});
    }
    for (const auto& b : s.purchaseBills) {
        if ((unit != 0 && b.gstUnitId != unit) || !inFinancialYear(fy, b.bookMonth)) continue;
        common("Tally Purchase", b, b.bookMonth);
        // The Tally bill's own fields take the same places: manualMatchStatus goes under
        // Manual/Tally Status and matchStatus under GSTR-2B Status.
        csv.row({b.manualMatchStatus, b.matchStatus, b.matchedMonth, CSVNumber{money(b.difference)}});
    }
}

// Writes the export of `kind`, or answers false for a kind there is none of.
bool exportRows(const AuditStore& s, std::string_view kind, CSVWriter& csv, std::int64_t unit, const std::string& fy) {
    auto id = [](std::int64_t v) { return CSVNumber{std::to_string(v)}; };
    auto amount = [](double v) { return CSVNumber{money(v)}; };
    // In each branch the header and the cells are matched by position alone, so a column added to
    // one has to go in at the same place in the other.
    if (kind == "tds") {
        csv.row({"GST Company ID", "Month", "Deductee", "PAN", "Section", "Bill No", "Base Amount", "Rate",
                 "TDS Amount", "Deposit Status"});
        for (const auto& d : s.tdsDeductions)
            if (unit == 0 || d.gstUnitId == unit)
                csv.row({id(d.gstUnitId), d.month, d.deducteeName, d.pan, d.section, d.billNo, amount(d.baseAmount),
                         amount(d.rate), amount(d.tdsAmount), d.depositStatus});
    } else if (kind == "bank") {
        csv.row({"Account ID", "Month", "Date", "Value Date", "Description", "Reference", "Debit", "Credit", "Balance",
                 "Party", "Ledger", "Voucher", "Verification", "Issue", "Remarks"});
        for (const auto& t : s.bankTransactions)
            csv.row({id(t.bankAccountId), t.month, t.txnDate, t.valueDate, t.description, t.reference, amount(t.debit),
                     amount(t.credit), amount(t.balance), t.partyName, t.ledgerName, t.voucherNo, t.verificationStatus,
                     t.issue, t.remarks});
    } else if (kind == "leaves") {
        csv.row({"Employee ID", "Leave Type", "From", "To", "Days", "Reason", "Status", "Approved By", "Approved On",
                 "Remarks"});
        for (const auto& l : s.leaves)
            csv.row({id(l.employeeId), l.leaveType, l.fromDate, l.toDate, amount(l.days), l.reason, l.status,
                     l.approvedBy, l.approvedOn, l.remarks});
    } else if (kind == "letters") {
        csv.row({"GST Company ID", "File ID", "Contractor ID", "Letter No", "Date", "Direction", "Head", "Subject",
                 "Send Details", "Delivered By", "Receiving Person", "Receiving Date", "Status"});
        for (const auto& l : s.letters)
            csv.row({id(l.gstUnitId), id(l.documentFileId), id(l.contractorId), l.letterNo, l.letterDate, l.direction,
                     l.head, l.subject, l.sentDetails, l.deliveredBy, l.receivingPerson, l.receivingDate, l.status});
    } else if (kind == "tds-receivable") {
        csv.row({"GST Company ID", "FY", "Quarter", "Deductor", "TAN", "Section", "Date", "Base Amount", "TDS Amount",
                 "Related Bill", "Status"});
        for (const auto& r : s.tdsReceivables)
            if (unit == 0 || r.gstUnitId == unit)
                csv.row({id(r.gstUnitId), r.financialYear, r.quarter, r.deductorName, r.tan, r.section,
                         r.transactionDate, amount(r.baseAmount), amount(r.tdsAmount), r.relatedBillNo,
                         r.mappingStatus});
    } else if (kind == "gst-reconciliation") {
        gstRows(s, csv, unit, fy);
    } else {
        // No row has been written here. handleAuditExport does not look at the answer, since
        // exportPart has already turned such a kind away.
        return false;
    }
    return true;
}

// The part of the audit data an export holds; 0 for a kind there is none of.
unsigned exportPart(std::string_view kind) {
    struct Kind {
        std::string_view kind;
        unsigned part;
    };
    // The names must be spelled as in exportRows: a kind missing here is answered with 404, and
    // one missing there would be sent as a file without rows.
    static constexpr Kind kinds[] = {{"tds", kAuditTDS},         {"bank", kAuditBank},
                                     {"leaves", kAuditLeaves},   {"letters", kAuditLetters},
                                     {"tds-receivable", kAuditTDSReceivable}, {"gst-reconciliation", kAuditGST}};
    for (const Kind& k : kinds)
        if (kind == k.kind) return k.part;
    return 0;
}

}  // namespace

std::string prettyMonth(std::string_view month) {
    int year, m;
    if (!parseYearMonth(month, year, m)) return std::string(month);
    // The table starts at 0, so month 5 reads kMonthNames[4], May.
    return std::string(kMonthNames[m - 1]) + " " + std::string(month.substr(0, 4));
}

// Picks one vendor's bills in one unit that the matching left as "Missing in GSTR-2B" and lists
// them in a ready-made letter. The status is read as stored and nothing is matched here. When no
// bill is found the reply is still a 200, with a sentence saying so.
void handleVendorMessage(AuditManager& audit, http::Request& req, http::Response& res, const User& user) {
    if (!(auditPartsFor(user) & kAuditGST)) return http::writeError(res, 403, kPageRefusal);
    const std::int64_t unit = unitParam(req, "gstUnitId");
    // The stored GSTIN goes through the same normalising in the loop below, so a different way of
    // typing it does not hide a bill.
    const std::string gstin = normalizeGSTIN(req.query("vendorGSTIN"));
    const std::string month = req.query("month");
    MessageReply reply;
    {
        // The bill pointers and the store are used only inside this block. The reply owns its
        // text, so it can be sent after the lock is gone.
        std::shared_lock lock(audit.mu);
        const AuditStore& s = audit.data;
        std::string signature;
        for (const auto& u : s.gstUnits)
            if (u.id == unit) {
                signature = u.legalName;
                break;
            }
        std::vector<const PurchaseBill*> bills;
        for (const auto& b : s.purchaseBills)
            if (b.gstUnitId == unit && b.matchStatus == "Missing in GSTR-2B" && (month.empty() || b.bookMonth == month) &&
                normalizeGSTIN(b.vendorGSTIN) == gstin)
                bills.push_back(&b);
        if (bills.empty()) {
            reply.message = "No pending GSTR-2B bill for this vendor.";
        } else {
            std::string vendor;
            // A bill may be stored without a vendor name, so the first name found among them, in
            // stored order, serves for the letter.
            for (const auto* b : bills)
                if (!b->vendorName.empty()) {
                    vendor = b->vendorName;
                    break;
                }
            std::string& m = reply.message;
            m = "Dear " + vendor + ",\n\nOur GSTR-2B reconciliation for " + prettyMonth(month) +
                " shows the following purchase invoices are not reflecting in GSTR-2B:\n";
            int n = 0;
            for (const auto* b : bills) {
                // The GST figure is the sum of the four taxes without the round-off: 900 CGST and
                // 900 SGST on 10000 read as "taxable 10000.00, GST 1800.00".
                m += std::to_string(++n) + ". Invoice " + b->invoiceNo + " dated " + b->invoiceDate + ", taxable " +
                     money(b->taxableValue) + ", GST " + money(b->igst + b->cgst + b->sgst + b->cess) + ", total " +
                     money(b->totalValue) + "\n";
            }
            m += "\nPlease upload/correct these invoices in your GST return and confirm.\n\nRegards,\n" + signature;
        }
    }
    http::writeJSON(res, 200, reply);
}

void handleAuditTemplate(AuditManager&, http::Request& req, http::Response& res, const User&) {
    constexpr std::string_view prefix = "/api/audit/template/";
    std::string_view kind = req.path();
    // Cutting more than the text holds is undefined, so the cut stops at its length; a path
    // shorter than the prefix leaves an empty kind, which no template has.
    kind.remove_prefix(std::min(prefix.size(), kind.size()));
    for (const auto& t : templates()) {
        if (t.kind != kind) continue;
        CSVWriter csv(true);
        for (std::string_view c : t.columns) csv.field(c);
        csv.endRow();
        return writeCSV(res, std::string(kind) + "_template.csv", csv.take());
    }
    http::writeError(res, 404, "Unknown template");
}

void handleAuditExport(AuditManager& audit, http::Request& req, http::Response& res, const User& user) {
    constexpr std::string_view prefix = "/api/audit/export/";
    std::string_view kind = req.path();
    kind.remove_prefix(std::min(prefix.size(), kind.size()));
    const unsigned part = exportPart(kind);
    // The unknown kind goes first because its part is 0, which no user's rights could match:
    // without this test it would be refused as 403.
    if (!part) return http::writeError(res, 404, "Unknown export");
    if (!(auditPartsFor(user) & part)) return http::writeError(res, 403, kPageRefusal);
    const std::int64_t unit = unitParam(req, "gstUnitId");
    // Trimmed here once, so a year of nothing but blanks counts as none both in the file name and
    // in the filter.
    const std::string fy(trimSpace(req.query("financialYear")));

    // For kind tds, unit 3 and year 2025-26 on 1 May 2026 the name comes to
    // tds_GST_3_FY_2025_26_20260501.csv.
    std::string name(kind);
    if (unit != 0) name += "_GST_" + std::to_string(unit);
    if (!fy.empty()) name += "_FY_" + fileNamePart(fy);
    std::string today = todayISO();
    std::erase(today, '-');
    name += "_" + today + ".csv";

    // Built under the shared lock and sent after it, so that a slow
    // download never holds up a write.
    CSVWriter csv(true);
    {
        std::shared_lock lock(audit.mu);
        exportRows(audit.data, kind, csv, unit, fy);
    }
    writeCSV(res, name, csv.take());
}

}  // namespace qmk
