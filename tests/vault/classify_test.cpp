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

TEST(ClassifyVaultPath, Cascade) {
    struct Case {
        const char* path;
        const char* category;
        const char* subcategory;
        const char* status;
        const char* financialYear = "";
        const char* periodMonth = "";
        const char* tags = "";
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
        {"GST/Returns/GSTR3B.pdf", "Other Documents", "", "Stored"},
        {"Stock/Register.xlsx", "Registers & Data", "", "Stored"},
        {"Stock/Register.XLS", "Registers & Data", "", "Stored"},
        {"Stock/Register.csv", "Other Documents", "", "Stored"},
        {"Stock.xls/Register", "Other Documents", "", "Stored"},
        // Keywords and month names begin words (short ones are whole words),
        // and whole dates are dates, not financial years.
        {"ESIC/Summary Apr 2024.pdf", "ESIC Challans", "Monthly Challan", "Filed", "", "2024-04"},
        {"ESI Challan Marketing Staff Jul 2024.pdf", "ESIC Challans", "Monthly Challan", "Filed", "", "2024-07"},
        {"ECR Challan Summary Aug 2024.pdf", "Other Documents", "", "Stored"},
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
        EXPECT_EQ(d.path, c.path);
        EXPECT_EQ(d.category, c.category) << c.path;
        EXPECT_EQ(d.subcategory, c.subcategory) << c.path;
        EXPECT_EQ(d.status, c.status) << c.path;
        EXPECT_EQ(d.financialYear, c.financialYear) << c.path;
        EXPECT_EQ(d.periodMonth, c.periodMonth) << c.path;
        EXPECT_EQ(d.tags, c.tags) << c.path;
        EXPECT_EQ(d.confidentiality, c.confidentiality) << c.path;
        EXPECT_EQ(d.documentNo + d.documentDate + d.partyName + d.partyGSTIN + d.issueDate + d.expiryDate + d.dueDate +
                      d.notes,
                  "")
            << c.path;
        EXPECT_EQ(d.amount, 0) << c.path;
    }
}

TEST(ClassifyVaultPath, TitleIsTheTrimmedStem) {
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

TEST(VaultSubtypes, KeywordTablesInOrder) {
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

TEST(VaultDates, FinancialYearAndMonthFromTheStem) {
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

class VaultStatus : public ::testing::Test {
protected:
    void TearDown() override { setClockForTest(std::nullopt); }
};

TEST_F(VaultStatus, ExpiryThenCategory) {
    setClockForTest(sys_days(year{2025} / June / 15) + hours(12));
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
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    platform::setEnv("TZ", "America/New_York");
    ::tzset();
    setClockForTest(sys_days(year{2025} / March / 2) + minutes(30));  // 19:30 on 1 March, local
    EXPECT_EQ(vaultDocumentStatus("2025-03-31", ""), "Expiring Soon");  // 30 days, 29 days and 23 hours of them
    EXPECT_EQ(vaultDocumentStatus("2025-04-01", ""), "Active");
    for (const char* date : {"2025-02-28", "2025-03-01", "2025-03-31", "2025-04-01", "2025-04-02"})
        EXPECT_EQ(vaultDocumentStatus(date, ""), certificateStatus(date)) << date;
    if (saved)
        platform::setEnv("TZ", *saved);
    else
        platform::unsetEnv("TZ");
    ::tzset();
}

TEST(VaultNames, CleanVaultName) {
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
        EXPECT_TRUE(validUTF8(got)) << c.in;
    }
}

TEST(VaultNames, SupportedExtensionsAndBaseNames) {
    for (const char* name : {"a.pdf", "A.PDF", "x/y.Doc", "b.docx", "c.xls", "d.XLSX", "e.csv", "f.txt", "g.jpg",
                             "h.JPEG", "i.png", "dir\\j.pdf"})
        EXPECT_TRUE(supportedVaultExt(name)) << name;
    for (const char* name : {"a.exe", "pdf", "a.pdf.zip", "a.", "", "a.htm", "a.pdf/", "a.tif", "manifest.json"})
        EXPECT_FALSE(supportedVaultExt(name)) << name;
    struct Case {
        const char* in;
        const char* base;
    } bases[] = {{"", "."}, {"a/b/", "b"}, {"//", "/"}, {"a\\b", "b"}, {"..", ".."}, {"x", "x"}};
    for (const auto& c : bases) EXPECT_EQ(vaultBaseName(c.in), c.base) << c.in;
}

}  // namespace
}  // namespace qmk
