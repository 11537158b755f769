// Filing by path, the subtype tables, the year and month readers, the status
// rule, and the stored names of files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "core/access.h"
#include "core/clock.h"
#include "core/text.h"
#include "vault/classify.h"
#include "vault/files.h"
#include "platform/env.h"

namespace qmk {
namespace {

using namespace std::chrono;

// The rules form a cascade, so their order is part of the contract. "Land Paper/Certificates/LPC
// Certificate 2019.pdf" is land because that rule comes before certificates, and a spreadsheet
// becomes a register only when no earlier rule has taken it. GST alone decides nothing:
// "GST/Summary.pdf" stays in Other Documents, while a Returns or Bills folder settles it. When
// adding a rule, check which of these rows it would now catch first.
TEST(ClassifyVaultPath, Cascade) {
    // A row names just the fields that differ from the defaults, so a default also asserts: a row
    // without a month demands that no month was read.
    struct Case {
        const char* path;
        const char* category;
        const char* subcategory;
        // This status comes from the path alone and is not interchangeable with
        // vaultDocumentStatus: a challan is Filed here, while that function gives Stored for EPFO
        // Challans without an expiry date.
        const char* status;
        // Needs a pair of years or a whole date. "HDFC RS 2024" has a single year and gives none,
        // while "SBI FD 2023-24" gives 2023-24.
        const char* financialYear = "";
        // Needs both a month and a year in the name: "ECR Challan Mar" gives none, "ECR Challan
        // Mar 2024" gives 2024-03.
        const char* periodMonth = "";
        const char* tags = "";
        // Identity papers of directors are the one category in this table that must come out
        // Restricted.
        const char* confidentiality = "Internal";
    } cases[] = {
        // Balance sheets first, whatever else the path holds; the year only from the file's stem.
        {"Balance Sheet/2023-24/BS Audited.pdf", "Balance Sheets", "Audited Financial Statements", "Archived", "", "",
         "finance,audit,balance sheet"},
        {"Accounts/Balance Sheet 2023-24.pdf", "Balance Sheets", "Audited Financial Statements", "Archived", "2023-24",
         "", "finance,audit,balance sheet"},
        {"old/blance sheet fy22-23 EPFO.pdf", "Balance Sheets", "Audited Financial Statements", "Archived", "2022-23",
         "", "finance,audit,balance sheet"},
        {"Director ID/Pan Card.jpg", "Director KYC", "Identity Document", "Active", "", "", "director,kyc,identity",
         "Restricted"},
        {"Land Paper/Certificates/LPC Certificate 2019.pdf", "Land & Property", "Lpc Certificate", "Active", "", "",
         "land,property,bank"},
        {"Land Paper/Khata 12.pdf", "Land & Property", "Land Record", "Active", "", "", "land,property,bank"},
        {"Loan/HDFC RS 2024.pdf", "Loans & Banking", "Repayment Schedule", "Active", "", "", "loan,bank,finance"},
        {"Bank/loan/SBI FD 2023-24.pdf", "Loans & Banking", "Fixed Deposit Statement", "Active", "2023-24", "",
         "loan,bank,finance"},
        {"Loans/HDFC FD.pdf", "Other Documents", "", "Stored"},
        {"Bank/Loan.pdf", "Other Documents", "", "Stored"},
        {"Certificates/Factory Licence.pdf", "Certificates & Licences", "Factory Licence", "Active", "", "",
         "certificate,licence,compliance"},
        {"Certificates/Registration.pdf", "Certificates & Licences", "Certificate / Licence", "Active", "", "",
         "certificate,licence,compliance"},
        {"EPFO/ECR Challan Mar 2024.pdf", "EPFO Challans", "Monthly Challan", "Filed", "", "2024-03"},
        {"EPFO/ECR Challan Mar.pdf", "EPFO Challans", "Monthly Challan", "Filed"},
        {"Challans/PF Challan June 2024.pdf", "EPFO Challans", "Monthly Challan", "Filed", "", "2024-06"},
        {"ESIC/Contribution Jan 2025.pdf", "ESIC Challans", "Monthly Challan", "Filed", "", "2025-01"},
        {"Monthly/ESI Challan.pdf", "ESIC Challans", "Monthly Challan", "Filed"},
        {"Electricity/Bill Feb 2024.pdf", "Electricity Bills", "Electricity Document", "Stored", "", "2024-02"},
        {"Misc/Power Bill.pdf", "Electricity Bills", "Electricity Document", "Stored"},
        {"GST/Bills/Purchase 001.pdf", "GST Purchase Bills", "Purchase Invoice", "Stored"},
        {"GST/Returns/GSTR3B.pdf", "Tax Returns & TDS", "GST Return", "Filed", "", "", "tax,return,compliance"},
        {"GST/Returns/Summary.pdf", "Tax Returns & TDS", "GST Return", "Filed", "", "", "tax,return,compliance"},
        {"GST/Summary.pdf", "Other Documents", "", "Stored"},
        {"Stock/Register.xlsx", "Registers & Data", "", "Stored"},
        {"Stock/Register.XLS", "Registers & Data", "", "Stored"},
        {"Stock/Register.csv", "Other Documents", "", "Stored"},
        {"Stock.xls/Register", "Other Documents", "", "Stored"},
        // Keywords and month names are whole words (or their plurals), and
        // whole dates are dates, not financial years.
        {"ESIC/Summary Apr 2024.pdf", "ESIC Challans", "Monthly Challan", "Filed", "", "2024-04"},
        {"ESI Challan Marketing Staff Jul 2024.pdf", "ESIC Challans", "Monthly Challan", "Filed", "", "2024-07"},
        {"ECR Challan Summary Aug 2024.pdf", "EPFO Challans", "Monthly Challan", "Filed", "", "2024-08"},
        {"EPFO/ECR Challan Summary Aug 2024.pdf", "EPFO Challans", "Monthly Challan", "Filed", "", "2024-08"},
        {"Balance Sheet 31-03-2024.pdf", "Balance Sheets", "Audited Financial Statements", "Archived", "2023-24", "",
         "finance,audit,balance sheet"},
        {"Balance Sheet 2023-2024.pdf", "Balance Sheets", "Audited Financial Statements", "Archived", "2023-24", "",
         "finance,audit,balance sheet"},
        {"Loan/Members List.pdf", "Loans & Banking", "Loan Document", "Active", "", "", "loan,bank,finance"},
        {"Certificates/Oleic Acid Test.pdf", "Certificates & Licences", "Certificate / Licence", "Active", "", "",
         "certificate,licence,compliance"},
        {"Oleic Acid Test.pdf", "Other Documents", "", "Stored"},
        {"Scans/Uncertificated.pdf", "Other Documents", "", "Stored"},
        // Upper case for ASCII letters only: the long s is no S.
        {"Balance \xc5\xbfheet/x.pdf", "Other Documents", "", "Stored"},
    };
    for (const auto& c : cases) {
        const VaultPackDocument d = classifyVaultPath(c.path);
        // The path must come back exactly as given, since it is what ties the result to its entry.
        EXPECT_EQ(d.path, c.path);
        EXPECT_EQ(d.category, c.category) << c.path;
        EXPECT_EQ(d.subcategory, c.subcategory) << c.path;
        EXPECT_EQ(d.status, c.status) << c.path;
        EXPECT_EQ(d.financialYear, c.financialYear) << c.path;
        EXPECT_EQ(d.periodMonth, c.periodMonth) << c.path;
        EXPECT_EQ(d.tags, c.tags) << c.path;
        EXPECT_EQ(d.confidentiality, c.confidentiality) << c.path;
        // A path cannot tell these eight fields, so they must stay empty. Their concatenation is
        // empty just when each of them is, which makes one check do for all, though a failure does
        // not say which field was filled.
        EXPECT_EQ(d.documentNo + d.documentDate + d.partyName + d.partyGSTIN + d.issueDate + d.expiryDate + d.dueDate +
                      d.notes,
                  "")
            << c.path;
        EXPECT_EQ(d.amount, 0) << c.path;
    }
}

// File names as an office keeps them, filed as a person files them: words
// split at case changes, digits and separators and compared whole, with
// the names offices give each category's papers.
TEST(ClassifyVaultPath, NamesAnOfficeKeeps) {
    // Taken before the spreadsheet rule, so "balance-sheet-fy24-25.xlsx" lands here and not among
    // the registers. The words may be joined, hyphenated, plural or misspelt as BLANCE, but both
    // are needed: "Trial Balance Mar 2024.xlsx" is a register.
    const char* const BS = "Balance Sheets";
    // Needs a director together with an identity word, in folder or file name. "Company/PAN Card
    // Company.pdf" has no director and "Directorship list" no identity word, so both fall through.
    const char* const KYC = "Director KYC";
    // The Land Paper folder, singular or plural, decides, and its papers stay here even when the
    // name holds Certificate or Register. "Property/Lease Deed Godown.pdf" is outside such a
    // folder and falls through.
    const char* const LAND = "Land & Property";
    // The folder must be Loan: a Loans folder, or a file named Loan, is not enough. Inside it,
    // "HDFC RS 2024" is a repayment schedule, but "Rs 5900" and "Rs.5900" are sums of money and
    // must give the plain Loan Document.
    const char* const LOAN = "Loans & Banking";
    // The word certificate, licence or license in any part of the path is enough, even in a folder
    // of another subject: "TDS/TDS Certificates received.pdf" comes here and not under tax. Words
    // that merely contain it do not count, as with Uncertificated. Where no keyword names the
    // kind, the subcategory is the general "Certificate / Licence".
    const char* const CERT = "Certificates & Licences";
    // Comes before the tax returns, so "PF/PF Return 2024-25.pdf" stays here despite the word
    // Return. PF, EPF, ECR and Provident Fund count as whole words, which keeps "Epfl Conference
    // Poster" out.
    const char* const EPF = "EPFO Challans";
    // "ESI/Return May 2025.pdf" stays here in the same way. Whole words matter above all for so
    // short a key: the letters esi also stand inside Designation.
    const char* const ESI = "ESIC Challans";
    // Bill alone is not enough, as the water, telephone and canteen bills show. It takes a word
    // for electricity, a supplier such as MSEDCL or BESCOM, or a pair such as Light Bill.
    // Electrician, Electrical, Electronics, Powerhouse and Powerpoint must not match.
    const char* const ELEC = "Electricity Bills";
    // Found by the names of forms and statements, such as GSTR, 26AS, ITR or 24Q, which also
    // choose the subcategory. Tax, Return and Challan on their own do not lead here: professional
    // tax, property tax and the annual return of a company all go to Other Documents.
    const char* const TAX = "Tax Returns & TDS";
    // Needs GST and a word for a bill or invoice, which may stand in different parts of the path,
    // as in "GST/Invoices/KST-0457.pdf". "Sales/Invoice 0012.pdf" lacks the first and "Ledger GST
    // Input 2024-25.xlsx" the second.
    const char* const GSTB = "GST Purchase Bills";
    // Decided by the file's extension, xls, xlsx or xlsm, and not by the word Register; a csv does
    // not count. It is tried late, so "GST/GSTR 2B Jul 2024.xlsx" is still a tax return.
    const char* const REG = "Registers & Data";
    // The fallback. Many of its rows are near misses that hold a keyword inside a longer word,
    // like Gstaad or Billboard, and guard against a return to plain substring search.
    const char* const OTHER = "Other Documents";
    // The path and the category are required. The subcategory is given where the category has
    // several kinds to tell apart.
    struct Case {
        const char* path;
        const char* category;
        const char* subcategory = nullptr;  // checked when given
    } cases[] = {
        {"Accounts/Balance Sheet FY 2022-23.pdf", BS},
        {"Accounts/BalanceSheet_2023-24.pdf", BS},
        {"Audit/Balance Sheets 2021-22 signed.pdf", BS},
        {"Audit/Audited Balance Sheet 31.03.2024.pdf", BS},
        {"Finance/balance-sheet-fy24-25.xlsx", BS},
        {"Old/BLANCE SHEET 2019-20.pdf", BS},
        {"Accounts/Provisional Balance Sheet Sep 2024.pdf", BS},
        {"Audit/Tax Audit Report 3CD 2023-24.pdf", OTHER},
        {"Accounts/Profit and Loss 2023-24.pdf", OTHER},
        {"Accounts/Trial Balance Mar 2024.xlsx", REG},
        {"Director ID/Aadhaar Ramesh.jpg", KYC},
        {"Director ID/PAN Sunita.pdf", KYC},
        {"Directors/Director KYC 2024.pdf", KYC},
        {"Directors/DIR-3 KYC Ramesh 2024.pdf", KYC},
        {"KYC/DirectorIDs/passport.pdf", KYC},
        {"Directors/Directorship list.pdf", OTHER},
        {"Land Paper/Sale Deed 1998.pdf", LAND, "Sale Deed"},
        {"Land Paper/Mutation Certificate.pdf", LAND, "Mutation Certificate"},
        {"Land Papers/Khasra 221.pdf", LAND, "Land Record"},
        {"Land Paper/Land Revenue Receipt 2023.pdf", LAND, "Land Revenue Receipt"},
        {"Land Paper/Jamabandi Register 2020.pdf", LAND, "Jamabandi Register"},
        {"Land Paper/Record of Rights.pdf", LAND, "Record Of Rights"},
        {"Land Paper/Genealogical Table.pdf", LAND, "Genealogical Table"},
        {"Property/Lease Deed Godown.pdf", OTHER},
        {"Loan/HDFC RS 2024.pdf", LOAN, "Repayment Schedule"},
        {"Loan/SBI Repayment Schedule.pdf", LOAN, "Repayment Schedule"},
        {"Loan/Sanction Letter SBI.pdf", LOAN, "Loan Document"},
        {"Loan/FD Receipt 2023-24.pdf", LOAN, "Fixed Deposit Statement"},
        {"Bank/Loan/Term Loan Statement.pdf", LOAN, "Loan Document"},
        {"Loan/Processing fee Rs 5900.pdf", LOAN, "Loan Document"},
        {"Loan/Rs.5900 stamp duty.pdf", LOAN, "Loan Document"},
        {"Loan/Members List.pdf", LOAN, "Loan Document"},
        {"Loans/HDFC FD.pdf", OTHER},
        {"Bank/Loan.pdf", OTHER},
        {"Certificates/Factory Licence 2024.pdf", CERT, "Factory Licence"},
        {"Certificates/FSSAI Licence.pdf", CERT, "FSSAI Licence"},
        {"Certificates/GST Registration Certificate.pdf", CERT, "GST Registration"},
        {"Certificates/GSTRegistration.pdf", CERT, "GST Registration"},
        {"Certificates/GSTIN Certificate.pdf", CERT, "GST Registration"},
        {"Certificates/LEICertificate.pdf", CERT, "LEI Registration"},
        {"Certificates/LEI-2024.pdf", CERT, "LEI Registration"},
        {"Certificates/Pollution Consent to Operate.pdf", CERT, "Pollution Consent"},
        {"Certificates/Fire NOC 2025.pdf", CERT, "Fire Certificate"},
        {"Certificates/Fireworks Storage.pdf", CERT, "Certificate / Licence"},
        {"Certificates/Firewall Audit.pdf", CERT, "Certificate / Licence"},
        {"Certificates/Udyam Registration.pdf", CERT, "Udyam Registration"},
        {"Certificates/Trade Mark Class 9.pdf", CERT, "Trademark"},
        {"Certificates/Trademark Certificate.pdf", CERT, "Trademark"},
        {"Certificates/Dharm Kanta Verification.pdf", CERT, "Legal Metrology"},
        {"Certificates/Electric Agreement.pdf", CERT, "Electricity Agreement"},
        {"Certificates/Electrical Contractor Licence.pdf", CERT, "Certificate / Licence"},
        {"Certificates/Power Distribution Deposit.pdf", CERT, "Power Security Deposit"},
        {"Certificates/Mukhiya NOC.pdf", CERT, "NOC"},
        {"Certificates/CRISIL Rating 2024.pdf", CERT, "Credit Rating"},
        {"Certificates/Brantol Completion.pdf", CERT, "Completion Certificate"},
        {"Certificates/ISO 9001 Certificate.pdf", CERT, "Certificate / Licence"},
        {"Licences/Shop Act Licence.pdf", CERT, "Certificate / Licence"},
        {"Licenses/Trade License 2024.pdf", CERT, "Certificate / Licence"},
        {"Scans/Uncertificated.pdf", OTHER},
        {"Certification/ISO audit.pdf", CERT, "Certificate / Licence"},
        {"EPFO/ECR Challan Mar 2024.pdf", EPF},
        {"EPFO/ECR Challan Mar.pdf", EPF},
        {"PF/ECR May 2024.pdf", EPF},
        {"PF/ECR_June_2024.pdf", EPF},
        {"PF/ECRJuly2024.pdf", EPF},
        {"PF Challan/Aug 2024.pdf", EPF},
        {"Payroll/PF Challan Sep 2024.pdf", EPF},
        {"Payroll/EPF Contribution Oct 2024.pdf", EPF},
        {"Payroll/Provident Fund Nov 2024.pdf", EPF},
        {"EPFO/TRRN 1234567 Dec 2024.pdf", EPF},
        {"EPFO/Summary Jan 2025.pdf", EPF},
        {"PF/PF Return 2024-25.pdf", EPF},
        {"Monthly/ECR Feb 2025.pdf", EPF},
        {"ESIC/Contribution Jan 2025.pdf", ESI},
        {"ESIC/ESIC Challan Feb 2025.pdf", ESI},
        {"Monthly/ESI Challan Mar 2025.pdf", ESI},
        {"Payroll/ESI Contribution Apr 2025.pdf", ESI},
        {"ESI/Return May 2025.pdf", ESI},
        {"Payroll/ESIC_Challan_June2025.pdf", ESI},
        {"Payroll/Designation list.pdf", OTHER},
        {"Electricity/Bill Feb 2024.pdf", ELEC},
        {"Electricity Bills/Mar 2024.pdf", ELEC},
        {"Bills/MSEDCL Apr 2024.pdf", ELEC},
        {"Bills/BESCOM May 2024.pdf", ELEC},
        {"Bills/Light Bill June 2024.pdf", ELEC},
        {"Bills/Power Bill July 2024.pdf", ELEC},
        {"Bills/TNEB Aug 2024.pdf", ELEC},
        {"Bills/Tata Power Sep 2024.pdf", ELEC},
        {"Bills/Electric Bill Oct 2024.pdf", ELEC},
        {"Utilities/ElectricityBill_Nov2024.pdf", ELEC},
        {"Contracts/Electrician AMC Invoice Dec 2026.pdf", OTHER},
        {"Contracts/Electrical Works Quote.pdf", OTHER},
        {"Misc/Power Bill.pdf", ELEC},
        {"Misc/Powerhouse Photos.pdf", OTHER},
        {"GST/Bills/Purchase 001.pdf", GSTB},
        {"GST/Purchase Bills/Kaveri 0457.pdf", GSTB},
        {"GST/Invoices/KST-0457.pdf", GSTB},
        {"GST Bills/April 2025/Bill 101.pdf", GSTB},
        {"Purchase/GST Invoice Sahyadri May 2025.pdf", GSTB},
        {"GSTBills/June2025.pdf", GSTB},
        {"GST/Returns/GSTR3B.pdf", TAX, "GST Return"},
        {"GST/Returns/GSTR-3B May 2024.pdf", TAX, "GST Return"},
        {"GST/GSTR1 June 2024.pdf", TAX, "GST Return"},
        {"GST/GSTR-9 2023-24.pdf", TAX, "GST Return"},
        {"GST/GSTR 2B Jul 2024.xlsx", TAX, "GST Return"},
        {"GST/GST Return Aug 2024.pdf", TAX, "GST Return"},
        {"GST/PMT-06 Challan Sep 2024.pdf", TAX, "Tax Challan"},
        {"Income Tax/Form 16 Ramesh 2023-24.pdf", TAX, "TDS Certificate"},
        {"Income Tax/Form16 2024-25.pdf", TAX, "TDS Certificate"},
        {"TDS/Form 16A Q1 2024-25.pdf", TAX, "TDS Certificate"},
        {"TDS/26AS 2023-24.pdf", TAX, "Tax Credit Statement"},
        {"TDS/Form 26AS FY 2022-23.pdf", TAX, "Tax Credit Statement"},
        {"Income Tax/AIS 2023-24.pdf", TAX, "Tax Credit Statement"},
        {"Income Tax/ITR-V 2023-24.pdf", TAX, "Income Tax Return"},
        {"Income Tax/ITRV_AY2024-25.pdf", TAX, "Income Tax Return"},
        {"Income Tax/ITR 6 Acknowledgement.pdf", TAX, "Income Tax Return"},
        {"Income Tax/Income Tax Return 2022-23.pdf", TAX, "Income Tax Return"},
        {"TDS/24Q Q2 2024-25.pdf", TAX, "TDS Return"},
        {"TDS/26Q Q3.pdf", TAX, "TDS Return"},
        {"TDS/TDS Return Q4 2023-24.pdf", TAX, "TDS Return"},
        {"TDS/ITNS 281 Challan May 2024.pdf", TAX, "Tax Challan"},
        {"TDS/TDS Challan June 2024.pdf", TAX, "Tax Challan"},
        {"Income Tax/Advance Tax Sep 2024.pdf", TAX, "Tax Challan"},
        {"TDS/TDS Certificates received.pdf", CERT, "Certificate / Licence"},
        {"Stock/Register.xlsx", REG},
        {"Stock/Register.XLS", REG},
        {"Stock/Register.csv", OTHER},
        {"Stock.xls/Register", OTHER},
        {"Registers/Attendance Register Jan 2025.xlsx", REG},
        {"Registers/Visitor Book.xls", REG},
        {"Registers/Dispatch Register.xlsm", REG},
        {"HR/Employee Master.xlsx", REG},
        {"HR/Offer Letter Anil.docx", OTHER},
        {"HR/Appointment Letter Priya.pdf", OTHER},
        {"HR/Leave Policy.pdf", OTHER},
        {"HR/Salary Sheet Jan 2025.xlsx", REG},
        {"HR/Appraisal Forms 2024.docx", OTHER},
        {"Legal/Rent Agreement 2024.pdf", OTHER},
        {"Legal/Notice from Municipal Corporation.pdf", OTHER},
        {"Legal/Court Order 2023.pdf", OTHER},
        {"Insurance/Fire Insurance Policy 2024.pdf", OTHER},
        {"Insurance/Vehicle Insurance MH12.pdf", OTHER},
        {"Insurance/Group Mediclaim.pdf", OTHER},
        {"Vehicles/RC Book MH12AB1234.pdf", OTHER},
        {"Vehicles/PUC Certificate MH12.pdf", CERT, "Certificate / Licence"},
        {"Bank/Statement Apr 2024.pdf", OTHER},
        {"Bank/Cheque Book Request.pdf", OTHER},
        {"Bank/Bank Guarantee 2024.pdf", OTHER},
        {"Circulars/Holiday List 2025.pdf", OTHER},
        {"Circulars/Notice Diwali.pdf", OTHER},
        {"Misc/Scan 001.pdf", OTHER},
        {"Misc/IMG_20240405_101112.jpg", OTHER},
        {"Misc/WhatsApp Image 2024-04-05 at 10.11.12.jpeg", OTHER},
        {"Misc/Document (1).pdf", OTHER},
        {"Misc/New Microsoft Word Document.docx", OTHER},
        {"Misc/Book1.xlsx", REG},
        {"Quotations/Quotation Furniture.pdf", OTHER},
        {"Purchase Orders/PO-7781.pdf", OTHER},
        {"Purchase/Quotation Kaveri.pdf", OTHER},
        {"Sales/Invoice 0012.pdf", OTHER},
        {"Sales/Sales Register 2024-25.xlsx", REG},
        {"Contracts/Housekeeping AMC 2024.pdf", OTHER},
        {"Contracts/Security Agreement.pdf", OTHER},
        {"Company/MOA AOA.pdf", OTHER},
        {"Company/Certificate of Incorporation.pdf", CERT, "Certificate / Licence"},
        {"Company/PAN Card Company.pdf", OTHER},
        {"Company/Board Resolution 2024.pdf", OTHER},
        {"Company/Annual Return MGT-7 2023-24.pdf", OTHER},
        {"Company/AOC-4 2023-24.pdf", OTHER},
        {"Minutes/AGM Minutes 2024.pdf", OTHER},
        {"Minutes/Board Meeting Sep 2024.docx", OTHER},
        {"Photos/Office Opening.jpg", OTHER},
        {"Letters/Inward/Letter from Bank.pdf", OTHER},
        {"Letters/Outward/Reply to Notice.docx", OTHER},
        {"Rent/Rent Receipt Apr 2024.pdf", OTHER},
        {"Water/Water Bill Apr 2024.pdf", OTHER},
        {"Telephone/Airtel Bill May 2024.pdf", OTHER},
        {"Internet/Broadband Invoice Jun 2024.pdf", OTHER},
        {"Courier/Blue Dart Receipts.pdf", OTHER},
        {"Transport/LR Copy 4411.pdf", OTHER},
        {"Transport/E-way Bill 1234.pdf", OTHER},
        {"Canteen/Menu.docx", OTHER},
        {"Canteen/Canteen Bills Jul 2024.pdf", OTHER},
        {"Petty Cash/Vouchers Aug 2024.pdf", OTHER},
        {"Petty Cash/Cash Book Aug 2024.xlsx", REG},
        {"Training/Fire Safety Training.pdf", OTHER},
        {"Training/First Aid Training Certificate.pdf", CERT, "Certificate / Licence"},
        {"Safety/Fire Extinguisher Refill.pdf", OTHER},
        {"Safety/Fire Audit Certificate.pdf", CERT, "Fire Certificate"},
        {"Safety/Lift Licence 2024.pdf", CERT, "Certificate / Licence"},
        {"Factory/Factory Plan.pdf", OTHER},
        {"Factory/Boiler Certificate 2024.pdf", CERT, "Certificate / Licence"},
        {"Labour/Contract Labour Licence.pdf", CERT, "Certificate / Licence"},
        {"Labour/Muster Roll Jan 2025.xlsx", REG},
        {"Labour/Wage Register Feb 2025.xls", REG},
        {"Labour/Bonus Register 2023-24.xlsx", REG},
        {"Labour/Gratuity Nomination.pdf", OTHER},
        {"Labour/Form 11 Declaration.pdf", OTHER},
        {"Labour/Form 2 Nomination.pdf", OTHER},
        {"Professional Tax/PT Challan Apr 2024.pdf", OTHER},
        {"Professional Tax/PTRC Return 2023-24.pdf", OTHER},
        {"Municipal/Property Tax Receipt 2024-25.pdf", OTHER},
        {"Municipal/Trade Licence Renewal 2025.pdf", CERT, "Certificate / Licence"},
        {"Audit/Stock Audit Report.pdf", OTHER},
        {"Audit/Internal Audit Q1.pdf", OTHER},
        {"Audit/Statutory Audit Letter.pdf", OTHER},
        {"Budget/Budget 2024-25.xlsx", REG},
        {"Tenders/Tender Document NIT 12.pdf", OTHER},
        {"Tenders/EMD Receipt.pdf", OTHER},
        {"Pdfs/Brochure.pdf", OTHER},
        {"Misc/Summary.pdf", OTHER},
        {"Misc/Marketing Plan Mar 2024.pdf", OTHER},
        {"Misc/Electronics Catalogue.pdf", OTHER},
        {"Misc/Gesture Drawing.pdf", OTHER},
        {"Misc/Digest.pdf", OTHER},
        {"Misc/Billboard Design.pdf", OTHER},
        {"Misc/Reprints.pdf", OTHER},
        {"Misc/Cert Holder Photo.jpg", CERT, "Certificate / Licence"},
        {"Accounts/Bills Receivable.xlsx", REG},
        {"Accounts/Ledger GST Input 2024-25.xlsx", REG},
        {"Accounts/GST Input Bills Apr 2024.pdf", GSTB},
        // Names of the kind a clerk files month by month, beside words
        // that only look like a category's.
        {"PF/ECR_Challan_Apr-2025.pdf", EPF},
        {"ESIC/ESIC Receipt May 2025.pdf", ESI},
        {"Electricity/MSEDCL Jun-2025.pdf", ELEC},
        {"Bills/Light Bill Office Jul 2025.pdf", ELEC},
        {"GST/GSTR1 Jun 2025.pdf", TAX, "GST Return"},
        {"GST/GSTR-9 FY 2023-24.pdf", TAX, "GST Return"},
        {"Income Tax/ITR-V AY 2024-25.pdf", TAX, "Income Tax Return"},
        {"TDS/Form16A_Q2_2024-25.pdf", TAX, "TDS Certificate"},
        {"TDS/26Q Q3 2024-25.pdf", TAX, "TDS Return"},
        {"Tax/Advance Tax Challan Q3.pdf", TAX, "Tax Challan"},
        {"Purchase/GST Invoice Kaveri Stationers Apr 2025.pdf", GSTB},
        {"Certificates/Udyam Registration Certificate.pdf", CERT, "Udyam Registration"},
        {"Certificates/FSSAI Licence 2025.pdf", CERT, "FSSAI Licence"},
        {"Directors/DIR-3 KYC Ramesh.pdf", KYC},
        {"Registers/Stock Register 2024-25.xlsx", REG},
        {"Misc/Fire Drill Report.pdf", OTHER},
        {"Misc/Powerpoint Deck.pdf", OTHER},
        {"Tenders/GeM Bid Document.pdf", OTHER},
        {"Misc/Gstaad Trip Photos.pdf", OTHER},
        {"Misc/Epfl Conference Poster.pdf", OTHER},
    };
    // Keeps the table from shrinking unnoticed. As an ASSERT it ends the test before any row is
    // tried.
    ASSERT_GE(std::size(cases), 200u);
    for (const auto& c : cases) {
        const VaultPackDocument d = classifyVaultPath(c.path);
        EXPECT_EQ(d.category, c.category) << c.path;
        // A null pointer means the row makes no claim about the subcategory, and it must not reach
        // the comparison, which would read it as a C string.
        if (c.subcategory) {
            EXPECT_EQ(d.subcategory, c.subcategory) << c.path;
        }
    }
    // The month of an EPFO challan filed as ECR, and of one whose name
    // runs its words together.
    EXPECT_EQ(classifyVaultPath("PF/ECR May 2024.pdf").periodMonth, "2024-05");
    // The name has no separators. The split runs ECR, July, 2024: the last capital of a run
    // belongs to the word that follows it, and the change from letter to digit ends a word.
    EXPECT_EQ(classifyVaultPath("PF/ECRJuly2024.pdf").periodMonth, "2024-07");
    // The digits of the form's own name, 26, must not be taken for part of the year.
    EXPECT_EQ(classifyVaultPath("TDS/26AS 2023-24.pdf").financialYear, "2023-24");
    // Tax returns carry a month as well as the challans, and the 3 of "3B" does not disturb it.
    EXPECT_EQ(classifyVaultPath("GST/Returns/GSTR-3B May 2024.pdf").periodMonth, "2024-05");
    // An electrician's bill is no electricity bill, so it files no month.
    EXPECT_EQ(classifyVaultPath("Contracts/Electrician AMC Invoice Dec 2026.pdf").periodMonth, "");
}

// The title is the last part of the path, after either kind of slash, without its last extension
// and then trimmed: " Scan 01 .PDF" gives "Scan 01". Trimming also removes the no-break space, the
// bytes C2 A0. A dot in a folder name is no extension, and ".pdf" leaves an empty title, which a
// caller has to expect.
TEST(ClassifyVaultPath, TitleIsTheTrimmedStem) {
    // In the no-break space row the literal is split before "Deed" because D and e are hex digits,
    // and the escape \xa0 would otherwise swallow them.
    struct Case {
        const char* path;
        const char* title;
    } cases[] = {
        {"Director ID/Pan Card.jpg", "Pan Card"},
        {"a\\b\\ Scan 01 .PDF", "Scan 01"},
        {"Folder/\xc2\xa0" "Deed\xc2\xa0.pdf", "Deed"},
        {"no extension", "no extension"},
        {"archive.tar.gz", "archive.tar"},
        {"dir.v2/readme", "readme"},
        {".pdf", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyVaultPath(c.path).title, c.title) << c.path;
}

// Where a stem holds two keywords the earlier table row wins, not the word that comes first:
// "Record of Rights and Sale Deed" is a Sale Deed, and "HDFC RS FD" a Repayment Schedule. So a new
// keyword's place in its table matters.
TEST(VaultSubtypes, KeywordTablesInOrder) {
    // The function is part of the row, so one loop serves the three tables. Land names come out
    // with each word capitalised and the rest in lower case, which is why LPC becomes "Lpc". Short
    // keys are matched as whole words: RS is not found in Members, FD not in Fdr and LEI not in
    // Oleic.
    struct Case {
        std::string (*fn)(std::string_view);
        const char* stem;
        const char* subtype;
    } cases[] = {
        {landSubtype, "sale deed 1998", "Sale Deed"},
        {landSubtype, "Mutation Certificate", "Mutation Certificate"},
        {landSubtype, "LPC CERTIFICATE", "Lpc Certificate"},
        {landSubtype, "land revenue receipt 2020", "Land Revenue Receipt"},
        {landSubtype, "Jamabandi Register", "Jamabandi Register"},
        {landSubtype, "Genealogical Table", "Genealogical Table"},
        {landSubtype, "record of rights", "Record Of Rights"},
        {landSubtype, "Record of Rights and Sale Deed", "Sale Deed"},
        {landSubtype, "Khata", "Land Record"},
        {loanSubtype, "Repayment plan", "Repayment Schedule"},
        {loanSubtype, "HDFC RS 2024", "Repayment Schedule"},
        {loanSubtype, "HDFC RS FD", "Repayment Schedule"},
        {loanSubtype, "HDFC fd", "Fixed Deposit Statement"},
        {loanSubtype, "HDFC RS", "Repayment Schedule"},
        {loanSubtype, "Members List", "Loan Document"},
        {loanSubtype, "Offer Fdr", "Loan Document"},
        {loanSubtype, "Sanction", "Loan Document"},
        {certificateSubtype, "GST FSSAI", "GST Registration"},
        {certificateSubtype, "fssai licence", "FSSAI Licence"},
        {certificateSubtype, "Factory Licence", "Factory Licence"},
        {certificateSubtype, "Pollution NOC", "Pollution Consent"},
        {certificateSubtype, "Fire NOC", "Fire Certificate"},
        {certificateSubtype, "Udyam", "Udyam Registration"},
        {certificateSubtype, "Trade Mark Class 9", "Trademark"},
        {certificateSubtype, "Tradrs Marks", "Trademark"},
        {certificateSubtype, "LEI", "LEI Registration"},
        {certificateSubtype, "Dharm Kanta", "Legal Metrology"},
        {certificateSubtype, "Electric agreement", "Electricity Agreement"},
        {certificateSubtype, "Power Distribution", "Power Security Deposit"},
        {certificateSubtype, "Mukhiya", "NOC"},
        {certificateSubtype, "Crisil", "Credit Rating"},
        {certificateSubtype, "Brantol", "Completion Certificate"},
        {certificateSubtype, "Registration", "Certificate / Licence"},
        {certificateSubtype, "Fire and Electric", "Fire Certificate"},
        {certificateSubtype, "Oleic Acid Test", "Certificate / Licence"},
        {certificateSubtype, "LEI-2024", "LEI Registration"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.stem), c.subtype) << c.stem;
}

// A financial year runs from April to March, so 31-03-2024 belongs to 2023-24 and 01.04.2024 to
// 2024-25. A written pair of years comes before a date: "FY 2022-23 filed 15-09-2023" gives
// 2022-23, although the date alone would give 2023-24.
TEST(VaultDates, FinancialYearAndMonthFromTheStem) {
    // The two years must follow each other, so the 12-05 of an invoice is no pair. They may be
    // joined by a hyphen, underscore or slash, with blanks around it, but not by a dot: "FY 23.24"
    // gives none. Of several pairs the first counts, and the result has the form 2023-24 however
    // the years were written.
    struct FY {
        const char* stem;
        const char* year;
    } years[] = {
        {"FY 2023-24", "2023-24"},  {"2023_24", "2023-24"},       {"23/24", "2023-24"},
        {"fy23 - 24", "2023-24"},   {"BS FY2021-22 final", "2021-22"}, {"22-23 and 24-25", "2022-23"},
        {"2023-2024", "2023-24"},   {"Balance 2023", ""},          {"FY 23.24", ""},
        {"", ""},                   {"31-03-2024", "2023-24"},     {"as on 01.04.2024", "2024-25"},
        {"2024-03-31 audited", "2023-24"}, {"FY 2022-23 filed 15-09-2023", "2022-23"}, {"Invoice 12-05", ""},
        {"Unit 2019-20", "2019-20"},
    };
    for (const auto& c : years) EXPECT_EQ(extractFY(c.stem), c.year) << c.stem;

    // The month is looked for in calendar order, not in the order of the text: "may-apr 2024" and
    // "APR-MAY 2024" both give April. Of two years the first counts, and 1999 is not accepted as
    // one. The letters mar inside Summary or Marketing must not be read as March. The long s
    // literal is split because the e that follows is a hex digit and would join the escape.
    struct Month {
        const char* stem;
        const char* month;
    } months[] = {
        {"ECR MARCH 2024", "2024-03"}, {"APR-MAY 2024", "2024-04"}, {"may-apr 2024", "2024-04"},
        {"Dec 2019 2024", "2019-12"},  {"challan 2024", ""},         {"challan sep", ""},
        {"DEC2023", "2023-12"},        {"Jan 1999", ""},            {"\xc5\xbf" "ep 2024", ""},
        {"Summary Apr 2024", "2024-04"}, {"Marketing Staff Jul 2024", "2024-07"}, {"Sept 2024", "2024-09"},
        {"Summary 2024", ""},           {"January-2025", "2025-01"},
    };
    for (const auto& c : months) EXPECT_EQ(extractMonth(c.stem), c.month) << c.stem;
}

// The test clock is global state. TearDown resets it after each test, even one that failed, so
// that later tests in the same program see the real time again.
class VaultStatus : public ::testing::Test {
protected:
    void TearDown() override { setClockForTest(std::nullopt); }
};

TEST_F(VaultStatus, ExpiryThenCategory) {
    // Noon UTC, which is 15 June on the local calendar in zones less than 12 hours from UTC.
    setClockForTest(sys_days(year{2025} / June / 15) + hours(12));
    // A valid expiry date decides before the category does: a balance sheet past its date is
    // Expired, not Archived. Thirty days from 15 June is 15 July, still Expiring Soon, and 16 July
    // is Active. Text that is no date in the form year-month-day, such as 2025-02-30, 15-06-2025
    // or a date after a blank, counts as no expiry, and the category decides. Category names are
    // compared with their case: "balance sheets" gives Stored.
    struct Case {
        const char* expiry;
        const char* category;
        const char* status;
    } cases[] = {
        {"2025-06-14", "Balance Sheets", "Expired"},
        {"2025-06-15", "", "Expiring Soon"},  // its midnight lies 12 hours back: not yet a whole day
        {"2025-06-16", "", "Expiring Soon"},
        {"2025-07-05", "", "Expiring Soon"},
        {"2025-07-15", "", "Expiring Soon"},
        {"2025-07-16", "", "Active"},
        {"2025-07-25", "Certificates & Licences", "Active"},
        {"", "Balance Sheets", "Archived"},
        {"", "Certificates & Licences", "Active"},
        {"", "EPFO Challans", "Stored"},
        {"", "balance sheets", "Stored"},
        {"2025-02-30", "Balance Sheets", "Archived"},
        {"15-06-2025", "Certificates", "Active"},
        {" 2025-06-14", "Other", "Stored"},
        {"9999-12-31", "", "Active"},
        {"0001-01-01", "", "Expired"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vaultDocumentStatus(c.expiry, c.category), c.status) << c.expiry << " / " << c.category;
}

// Calendar days, the count of the certificate tracker, in any zone: across
// the change to summer time too.
TEST_F(VaultStatus, ThirtyDaysAreWholeDaysInAnyZone) {
    // The value is copied into a string at once, because the pointer from getenv may become
    // invalid when the environment is changed. The optional keeps an unset TZ apart from an empty
    // one.
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    // The C library takes up the new zone only once tzset has run, so each change of TZ in this
    // test is followed by that call.
    platform::setEnv("TZ", "America/New_York");
    ::tzset();
    // At this moment UTC already has 2 March. New York changes to summer time on 9 March 2025,
    // inside the thirty days counted here.
    setClockForTest(sys_days(year{2025} / March / 2) + minutes(30));  // 19:30 on 1 March, local
    EXPECT_EQ(vaultDocumentStatus("2025-03-31", ""), "Expiring Soon");  // 30 days, 29 days and 23 hours of them
    // Counted from the local 1 March this is 31 days. Counted from the UTC date it would be 30 and
    // come out as Expiring Soon, so this line shows that the local day is used.
    EXPECT_EQ(vaultDocumentStatus("2025-04-01", ""), "Active");
    // Yesterday, today, and 30, 31 and 32 days ahead: the vault and the certificate tracker must
    // draw their limits at the same day, or one paper would show two statuses.
    for (const char* date : {"2025-02-28", "2025-03-01", "2025-03-31", "2025-04-01", "2025-04-02"})
        EXPECT_EQ(vaultDocumentStatus(date, ""), certificateStatus(date)) << date;
    // TZ belongs to the whole process, so it is put back for later tests. The checks above are
    // EXPECT and not ASSERT, so a failed one does not return before this point.
    if (saved)
        platform::setEnv("TZ", *saved);
    else
        platform::unsetEnv("TZ");
    ::tzset();
}

// Cleaning drops the folders, turns reserved and control characters into one "_" each, and puts
// U+FFFD for a byte that is not valid UTF-8. U+0085 is two bytes but one character, so it gives a
// single "_". An empty name gives ".", which is no usable file name.
TEST(VaultNames, CleanVaultName) {
    // Lengths are in bytes. A name up to 180 is kept; past that the stem is cut to 150 and the
    // extension added, so 177 and ".pdf", 181 in all, become 154. With an extension of 41 bytes
    // the usual cut would give 191, so the stem shrinks to 180 - 41 = 139. An extension past 180
    // by itself leaves no stem, and the result is then longer than 180.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"bad:name?.PDF", "bad_name_.PDF"},
        {"<>:\"|?*.txt", "_______.txt"},
        {"dir/sub\\file.pdf", "file.pdf"},
        {"trailing/", "trailing"},
        {"", "."},
        {"tab\there\x7f\xc2\x85.pdf", "tab_here__.pdf"},
        {"bad\xff.pdf", "bad\xef\xbf\xbd.pdf"},
        {std::string(180, 'x'), std::string(180, 'x')},
        {std::string(176, 'x') + ".pdf", std::string(176, 'x') + ".pdf"},
        {std::string(177, 'x') + ".pdf", std::string(150, 'x') + ".pdf"},
        {std::string(300, 'x'), std::string(150, 'x')},
        // The cut never splits a character: 'a' and 100 two-byte letters cut
        // before the one that would cross 150 bytes.
        {"a" + [] { std::string s; for (int i = 0; i < 100; ++i) s += "\xc3\xa9"; return s; }() + ".pdf",
         "a" + [] { std::string s; for (int i = 0; i < 74; ++i) s += "\xc3\xa9"; return s; }() + ".pdf"},
        // An extension too long for the usual cut survives whole.
        {std::string(160, 'n') + "." + std::string(40, 'e'), std::string(139, 'n') + "." + std::string(40, 'e')},
        {"n." + std::string(200, 'e'), "." + std::string(200, 'e')},
    };
    for (const auto& c : cases) {
        const std::string got = cleanVaultName(c.in);
        EXPECT_EQ(got, c.out) << c.in;
        // Checked for each row, since both the replacement of bad bytes and the cut by length
        // could otherwise leave broken UTF-8.
        EXPECT_TRUE(validUTF8(got)) << c.in;
    }
}

TEST(VaultNames, SupportedExtensionsAndBaseNames) {
    for (const char* name : {"a.pdf", "A.PDF", "x/y.Doc", "b.docx", "c.xls", "d.XLSX", "e.csv", "f.txt", "g.jpg",
                             "h.JPEG", "i.png", "dir\\j.pdf"})
        EXPECT_TRUE(supportedVaultExt(name)) << name;
    for (const char* name : {"a.exe", "pdf", "a.pdf.zip", "a.", "", "a.htm", "a.pdf/", "a.tif", "manifest.json"})
        EXPECT_FALSE(supportedVaultExt(name)) << name;
    // Both slashes separate, and trailing ones are dropped first. The results ".", "/" and ".."
    // are possible and do not name a file, so a caller that builds a path from the result has to
    // deal with them.
    struct Case {
        const char* in;
        const char* base;
    } bases[] = {{"", "."}, {"a/b/", "b"}, {"//", "/"}, {"a\\b", "b"}, {"..", ".."}, {"x", "x"}};
    for (const auto& c : bases) EXPECT_EQ(vaultBaseName(c.in), c.base) << c.in;
}

}  // namespace
}  // namespace qmk
