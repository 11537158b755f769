// The vendor message, the import templates and the register exports
// through the real server.
#include <gtest/gtest.h>

#include <string>

#include "audit/reports.h"
#include "tests/audit/audit_fixture.h"

namespace qmk::testing {
namespace {

// Runs the report routes over HTTP against one small set of seeded records and compares whole
// replies: the letter text for a vendor, the header-only CSV templates and the CSV exports with
// their download names. seedBills writes the records through the fixture's seed, get asks for a
// path as Super Admin, and the expected texts are spelled out from those same records, so a
// changed seed row changes several expectations. prettyMonth is called directly, without the
// server. CSV bodies are expected to start with the UTF-8 byte order mark held here.
const std::string kBOM = "\xEF\xBB\xBF";

class AuditReports : public AuditAPI {
protected:
    Reply get(const std::string& path) { return server->get(path, tokens.at("Super Admin")); }

    // Each purchase bill differs from the first in something a test looks for. Unit 3 has a
    // GSTUnit record and so a legal name to sign with; unit 4 has a bill but no record, which is
    // how the message with an empty signature is reached.
    void seedBills() {
        seed([](AuditManager& a) {
            GSTUnit u;
            u.id = 3, u.legalName = "Quill Traders Pvt Ltd";
            a.data.gstUnits.push_back(u);
            // The amounts are the same for every bill, so the expected texts can share them: 100 +
            // 40 + 40 + 0.5 gives the GST of 180.50, and 1000 more gives the total of 1180.50. The
            // invoice date is built from the month, so the bill with an empty month is dated
            // "-10".
            auto bill = [](std::int64_t id, std::int64_t unit, std::string month, std::string gstin, std::string name,
                           std::string inv, std::string status) {
                PurchaseBill b;
                b.id = id, b.gstUnitId = unit, b.bookMonth = month, b.vendorGSTIN = gstin, b.vendorName = name;
                b.invoiceNo = inv, b.invoiceDate = month + "-10", b.taxableValue = 1000, b.igst = 100, b.cgst = 40;
                b.sgst = 40, b.cess = 0.5, b.totalValue = 1180.5, b.matchStatus = status;
                return b;
            };
            // Bills 1 and 2 share a GSTIN in different letter case, and the first has no name.
            // Bill 4 is already matched, bill 5 belongs to another unit, and bills 6 to 8 test the
            // year filter with an empty month, the first month of a year and a month with a stray
            // character.
            a.data.purchaseBills = {
                bill(1, 3, "2026-05", "27AAAAA0000A1Z5", "", "A/1", "Missing in GSTR-2B"),
                bill(2, 3, "2026-05", "27aaaaa0000a1z5", "Acme, \"Steel\"", "A/2", "Missing in GSTR-2B"),
                bill(3, 3, "2026-04", "27AAAAA0000A1Z5", "Acme", "A/3", "Missing in GSTR-2B"),
                bill(4, 3, "2026-05", "27AAAAA0000A1Z5", "Acme", "A/4", "Matched"),
                bill(5, 4, "2026-05", "27AAAAA0000A1Z5", "Acme", "A/5", "Missing in GSTR-2B"),
                bill(6, 3, "", "27AAAAA0000A1Z5", "Acme", "A/6", "Matched"),
                bill(7, 3, "2025-04", "27AAAAA0000A1Z5", "Acme", "A/7", "Matched"),
                bill(8, 3, "2026-03x", "27AAAAA0000A1Z5", "Acme", "A/8", "Matched"),
            };
            ManualPurchaseBill m;
            // The month 2025-13 does not exist, yet the 2025-26 export is expected to list this
            // bill. The leading space and the line break are there because a CSV field holding
            // either must come out in quotes.
            m.id = 9, m.gstUnitId = 3, m.billMonth = "2025-13", m.vendorName = " leading space";
            m.invoiceNo = "M\n1", m.gstr2bDifference = -3;
            // A power of two is exact in a double, so the export's 61 digits before the decimal
            // point can be compared literally.
            m.totalValue = -0x1p200;  // longer than a fixed-size buffer holds
            a.data.manualBills.push_back(m);
            OfficeLetter l1, l2;
            l1.id = 1, l1.gstUnitId = 3, l1.subject = "Plain";
            l2.id = 2, l2.gstUnitId = 5, l2.subject = "Other unit";
            a.data.letters = {l1, l2};
        });
    }
};

TEST_F(AuditReports, VendorMessage) {
    seedBills();
    // Starts with a line break of its own because each invoice line already ends in one; together
    // they make the blank line before the closing. The unit 4 case spells out its ending instead,
    // since no name follows "Regards,".
    const std::string closing =
        "\nPlease upload/correct these invoices in your GST return and confirm.\n\nRegards,\nQuill Traders Pvt Ltd";
    const std::string line = ", taxable 1000.00, GST 180.50, total 1180.50\n";
    // The vendor is found whatever the letter case of the GSTIN, and the greeting takes the first
    // name among the listed bills: bill 1 has none, so May greets with bill 2's. An empty month
    // lists bills of all months and leaves the month out of the sentence. A unit that is not a
    // number finds nothing.
    struct Case {
        const char* query;
        std::string message;
    } cases[] = {
        {"gstUnitId=3&vendorGSTIN=27AAAAA0000A1Z5&month=2026-05",
         "Dear Acme, \"Steel\",\n\nOur GSTR-2B reconciliation for May 2026 shows the following purchase invoices are "
         "not reflecting in GSTR-2B:\n1. Invoice A/1 dated 2026-05-10" +
             line + "2. Invoice A/2 dated 2026-05-10" + line + closing},
        {"gstUnitId=3&vendorGSTIN=27aaaaa0000a1z5&month=",
         "Dear Acme, \"Steel\",\n\nOur GSTR-2B reconciliation for  shows the following purchase invoices are not "
         "reflecting in GSTR-2B:\n1. Invoice A/1 dated 2026-05-10" +
             line + "2. Invoice A/2 dated 2026-05-10" + line + "3. Invoice A/3 dated 2026-04-10" + line + closing},
        {"gstUnitId=3&vendorGSTIN=27AAAAA0000A1Z5&month=2026-04",
         "Dear Acme,\n\nOur GSTR-2B reconciliation for April 2026 shows the following purchase invoices are not "
         "reflecting in GSTR-2B:\n1. Invoice A/3 dated 2026-04-10" +
             line + closing},
        {"gstUnitId=4&vendorGSTIN=27AAAAA0000A1Z5&month=2026-05",
         "Dear Acme,\n\nOur GSTR-2B reconciliation for May 2026 shows the following purchase invoices are not "
         "reflecting in GSTR-2B:\n1. Invoice A/5 dated 2026-05-10" +
             line + "\nPlease upload/correct these invoices in your GST return and confirm.\n\nRegards,\n"},
        {"gstUnitId=3&vendorGSTIN=27AAAAA0000A1Z5&month=2026-06", "No pending GSTR-2B bill for this vendor."},
        {"gstUnitId=x&vendorGSTIN=27AAAAA0000A1Z5&month=2026-05", "No pending GSTR-2B bill for this vendor."},
    };
    for (const auto& c : cases) {
        // Finding no pending bill is an ordinary answer with status 200 and a sentence in the
        // message, so the status check holds for every case.
        Reply r = get(std::string("/api/audit/vendor-message?") + c.query);
        ASSERT_EQ(r.status, 200) << c.query << r.body;
        EXPECT_EQ(r.json().value("message", std::string()), c.message) << c.query;
    }
    // A vendor whose bills carry no name is greeted by none.
    seed([](AuditManager& a) { a.data.purchaseBills[1].vendorName = ""; });
    // Bills 1 and 2 are now both nameless. Bill 4 has the same unit, GSTIN and month and is named
    // Acme, but it is matched, so its name must not be borrowed for the greeting.
    Reply r = get("/api/audit/vendor-message?gstUnitId=3&vendorGSTIN=27AAAAA0000A1Z5&month=2026-05");
    EXPECT_EQ(r.json().value("message", std::string()).substr(0, 7), "Dear ,\n");
}

// Text is rewritten when it is a year and a month from 01 to 12. Month 13, a leading space and an
// empty text come back unchanged, so a caller can pass whatever a record holds.
TEST(PrettyMonth, Forms) {
    EXPECT_EQ(prettyMonth("2026-01"), "January 2026");
    EXPECT_EQ(prettyMonth("2026-12"), "December 2026");
    EXPECT_EQ(prettyMonth("2026-13"), "2026-13");
    EXPECT_EQ(prettyMonth(" 2026-05"), " 2026-05");
    EXPECT_EQ(prettyMonth(""), "");
}

TEST_F(AuditReports, Templates) {
    struct Case {
        const char* kind;
        const char* header;
    } cases[] = {
        {"manual-purchases",
         "Supplier GSTIN,Vendor Name,Invoice No,Invoice Date,Taxable Value,IGST,CGST,SGST,Cess,Round Off,Total "
         "Amount,Received Date,Received By"},
        {"purchases",
         "Supplier GSTIN,Vendor Name,Invoice No,Invoice Date,Taxable Value,IGST,CGST,SGST,Cess,Round Off,Total "
         "Amount,Voucher No"},
        {"gstr2b",
         "Supplier GSTIN,Vendor Name,Invoice No,Invoice Date,Taxable Value,IGST,CGST,SGST,Cess,Invoice Value"},
        {"tds-deductions", "Deductee Name,PAN,Section,Bill No,Bill Date,Base Amount,TDS Rate,TDS Amount,Voucher No"},
        {"tds-deposits", "Section,Challan No,BSR Code,Deposit Date,TDS Amount,Receipt No"},
        {"tds-receivables",
         "Financial Year,Quarter,Deductor Name,TAN,PAN,Section,Transaction Date,Base Amount,TDS Amount,Related Bill "
         "No"},
        {"bank",
         "Transaction Date,Value Date,Description,Reference No,Debit,Credit,Balance,Party Name,Ledger Name,Voucher "
         "No"},
    };
    for (const auto& c : cases) {
        Reply r = get(std::string("/api/audit/template/") + c.kind);
        ASSERT_EQ(r.status, 200) << c.kind;
        // The whole body is compared, so a template is the mark, one header row and a line break,
        // with no sample rows. Column names and their order are part of what is checked.
        EXPECT_EQ(r.body, kBOM + c.header + "\n") << c.kind;
        EXPECT_EQ(r.header("Content-Type"), "text/csv; charset=utf-8");
        EXPECT_EQ(r.header("Content-Disposition"), std::string("attachment; filename=\"") + c.kind + "_template.csv\"");
    }
    // An unknown kind, no kind and a further path segment after a valid kind are refused alike.
    // The refusal must not carry a download header, or a browser would save the error as a file.
    for (const char* path : {"/api/audit/template/salary", "/api/audit/template/", "/api/audit/template/bank/x"}) {
        Reply r = get(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(error(r), "Unknown template") << path;
        EXPECT_EQ(r.header("Content-Disposition"), "") << path;
    }
}

TEST_F(AuditReports, Exports) {
    seedBills();
    {
        // The unit in the query goes into the file name, while the rows include the letter of unit
        // 5 as well.
        Reply r = get("/api/audit/export/letters?gstUnitId=3");
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=\"letters_GST_3_20250615.csv\"");
        EXPECT_EQ(r.body, kBOM +
                              "GST Company ID,File ID,Contractor ID,Letter No,Date,Direction,Head,Subject,Send "
                              "Details,Delivered By,Receiving Person,Receiving Date,Status\n"
                              "3,0,0,,,,,Plain,,,,,\n5,0,0,,,,,Other unit,,,,,\n");
    }
    {
        // The year is sent with an encoded space on each side; it is expected to be trimmed before
        // it filters the rows and names the file.
        Reply r = get("/api/audit/export/gst-reconciliation?gstUnitId=3&financialYear=%202025-26%20");
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Content-Type"), "text/csv; charset=utf-8");
        EXPECT_EQ(r.header("Content-Disposition"),
                  "attachment; filename=\"gst-reconciliation_GST_3_FY_2025_26_20250615.csv\"");
        // In column order: taxable, IGST, CGST, SGST, cess, round off and total. The round off was
        // never set and still prints as 0.00.
        const std::string amounts = "1000.00,100.00,40.00,40.00,0.50,0.00,1180.50";
        // Bills 1 to 4 fall in April and May 2026, the next financial year, and bill 5 is another
        // unit's. Bill 6 has no month and is kept. Its date "-10" gets an apostrophe, since a
        // spreadsheet would read text starting with a minus as a formula; the negative amounts are
        // numbers and stay bare.
        EXPECT_EQ(r.body,
                  kBOM +
                      "Record Type,GST Company ID,Financial Year,Month,Vendor GSTIN,Vendor Name,Invoice No,Invoice "
                      "Date,Taxable,IGST,CGST,SGST,Cess,Round Off,Total,Manual/Tally Status,GSTR-2B Status,Matched "
                      "2B Month,Difference\n"
                      "Manual Bill,3,2025-26,2025-13,,\" leading space\",\"M\n1\",,0.00,0.00,0.00,0.00,0.00,0.00,"
                      "-1606938044258990275541962092341162602522202993782792835301376.00,,,,-3.00\n"
                      "Tally Purchase,3,2025-26,,27AAAAA0000A1Z5,Acme,A/6,'-10," + amounts + ",,Matched,,0.00\n"
                      "Tally Purchase,3,2025-26,2025-04,27AAAAA0000A1Z5,Acme,A/7,2025-04-10," + amounts +
                      ",,Matched,,0.00\n"
                      "Tally Purchase,3,2025-26,2026-03x,27AAAAA0000A1Z5,Acme,A/8,2026-03x-10," + amounts +
                      ",,Matched,,0.00\n");
    }
    // The row count shows whether a filter applied. Year 2026-27 gives 6: bills 1 to 5 and the one
    // without a month. A year that is not a range, such as "2026" or "x-y", filters nothing and
    // gives all 8. In file names hyphens of the year become underscores, while line breaks,
    // quotes, colons, semicolons and spaces are dropped, so the query cannot break the header. A
    // unit that is not a number is left out of the name.
    struct Case {
        const char* query;
        const char* fileName;
        int tallyRows;
    } cases[] = {
        {"gst-reconciliation", "gst-reconciliation_20250615.csv", 8},
        {"gst-reconciliation?gstUnitId=4", "gst-reconciliation_GST_4_20250615.csv", 1},
        {"gst-reconciliation?financialYear=2026-27", "gst-reconciliation_FY_2026_27_20250615.csv", 6},
        {"gst-reconciliation?financialYear=2026", "gst-reconciliation_FY_2026_20250615.csv", 8},
        {"gst-reconciliation?financialYear=x-y", "gst-reconciliation_FY_x_y_20250615.csv", 8},
        {"gst-reconciliation?financialYear=25%0D%0AX-Y:%20z%3B%22", "gst-reconciliation_FY_25X_Yz_20250615.csv", 8},
        {"tds?gstUnitId=abc&financialYear=2025-26", "tds_FY_2025_26_20250615.csv", 0},
        {"tds-receivable?gstUnitId=3", "tds-receivable_GST_3_20250615.csv", 0},
    };
    for (const auto& c : cases) {
        Reply r = get(std::string("/api/audit/export/") + c.query);
        ASSERT_EQ(r.status, 200) << c.query;
        EXPECT_EQ(r.header("Content-Disposition"), std::string("attachment; filename=\"") + c.fileName + "\"") << c.query;
        int rows = 0;
        // Stepping one past each hit keeps find from returning the same row again. The comma in
        // the searched text ties it to the record type column.
        for (std::size_t at = 0; (at = r.body.find("Tally Purchase,", at)) != std::string::npos; ++at) ++rows;
        EXPECT_EQ(rows, c.tallyRows) << c.query;
    }
    // The export is called tds-receivable, while the template is tds-receivables; the plural must
    // not work here.
    for (const char* path : {"/api/audit/export/unknown", "/api/audit/export/tds-receivables", "/api/audit/export/"}) {
        Reply r = get(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(error(r), "Unknown export") << path;
        // An error reply without the mark shows that no part of a CSV was written before the kind
        // was refused.
        EXPECT_EQ(r.body.find(kBOM), std::string::npos) << path;
    }
}

}  // namespace
}  // namespace qmk::testing
