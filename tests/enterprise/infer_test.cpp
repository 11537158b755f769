// Reading a bill: text and confidence from real files (a groff PDF, a
// LibreOffice DOCX, a photographed bill through tesseract), the field
// patterns with their known weaknesses, the date and number parsers and
// the completeness score.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "enterprise/files.h"
#include "enterprise/infer.h"
#include "tests/enterprise/enterprise_api.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

using testing::enterpriseFixture;

// A text and the value one field takes from it.
struct TextField {
    const char* text;
    std::string EnterprisePurchaseInvoice::*field;
    const char* want;
};
struct AmountField {
    const char* text;
    double EnterprisePurchaseInvoice::*field;
    double want;
};

EnterprisePurchaseInvoice inferred(const std::string& text) {
    EnterprisePurchaseInvoice p;
    p.extractedText = text;
    inferInvoiceFields(p);
    return p;
}

TEST(FlexibleDate, LayoutsDayFirst) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"05/03/2024", "2024-03-05"}, {"5/3/2024", "2024-03-05"},   {"05-03-2024", "2024-03-05"},
        {"5-3-2024", "2024-03-05"},   {"2024-03-05", "2024-03-05"}, {"05.03.2024", "2024-03-05"},
        {"5.3.2024", "2024-03-05"},   {"15/3/2024", "2024-03-15"},  {" 5/3/2024\t", "2024-03-05"},
        {"29/02/2024", "2024-02-29"}, {"29/02/2023", ""},           {"31/04/2024", ""},
        {"1/13/2024", ""},            {"0/1/2024", ""},             {"05/03/24", ""},
        {"05/03/02024", ""},          {"5/3-2024", ""},             {"2024/03/05", ""},
        {"005/03/2024", ""},          {"5/3/2024x", ""},            {"2024-3-5", ""},
        {"", ""},
        // A month by name, as billing programs print it.
        {"05-Apr-2025", "2025-04-05"}, {"5 april 2025", "2025-04-05"}, {"05/SEP/2025", "2025-09-05"},
        {"5.Sept.2025", "2025-09-05"}, {"31-Apr-2025", ""},           {"05-Apr 2025", ""},
        {"05-Aprl-2025", ""},          {"April 5 2025", "2025-04-05"}, {"Apr 31 2025", ""},
        // With the month named a two-digit year is this century's.
        {"5-Apr-25", "2025-04-05"},    {"05 APR 25", "2025-04-05"},  {"5-Apr-025", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFlexibleDate(c.in), c.out) << c.in;
    const EnterprisePurchaseInvoice bill = inferred("Tax Invoice No: TI/88 Invoice Date : 05-Apr-2025 Grand Total 100");
    EXPECT_EQ(bill.invoiceDate, "2025-04-05");
    EXPECT_EQ(bill.purchaseDate, "2025-04-05");
    EXPECT_EQ(bill.bookMonth, "2025-04");
}

TEST(NumberLoose, DropsWhatIsNotANumber) {
    struct Case {
        std::string in;
        double out;
    } cases[] = {
        // The point of "Rs." stays: ".1234.50" does not read.
        {"1,18,000.00", 118000}, {"Rs. 1,234.50", 0},     {"\xe2\x82\xb9 99", 99}, {"-12.5", -12.5},
        {".5", 0.5},             {"5.", 5},                {"1.2.3", 0},           {"1-2", 0},
        {"-", 0},                {"", 0},                  {"abc", 0},             {"9 %", 9},
        // Too many digits for a finite number: 0, never infinity.
        {std::string(400, '9'), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parseNumberLoose(c.in), c.out) << c.in;
}

// Each pattern on texts as bills write them, weaknesses included: people
// correct these on the review form.
TEST(InferFields, ThePatternsAsTheyRead) {
    const TextField texts[] = {
        {"GSTIN: 27aapfu0939f1zv dated", &EnterprisePurchaseInvoice::supplierGSTIN, "27AAPFU0939F1ZV"},
        {"id 127AAPFU0939F1ZV", &EnterprisePurchaseInvoice::supplierGSTIN, ""},  // no word boundary
        {"27AAPFU0939F0ZV", &EnterprisePurchaseInvoice::supplierGSTIN, ""},      // 0 is not a state entity digit
        {"Invoice No: INV/2024/0042 Date", &EnterprisePurchaseInvoice::invoiceNumber, "INV/2024/0042"},
        {"invoice#A-12", &EnterprisePurchaseInvoice::invoiceNumber, "A-12"},
        {"BILL NUMBER - 77_B", &EnterprisePurchaseInvoice::invoiceNumber, "77_B"},
        {"Bill No. 55", &EnterprisePurchaseInvoice::invoiceNumber, "55"},
        {"Invoice Date: 5/3/2024", &EnterprisePurchaseInvoice::invoiceDate, "2024-03-05"},
        {"Dated 07.11.2024", &EnterprisePurchaseInvoice::invoiceDate, "2024-11-07"},
        {"Bill Date: 05/03/24", &EnterprisePurchaseInvoice::invoiceDate, ""},
        {"Invoice Date: 05/03/24", &EnterprisePurchaseInvoice::purchaseDate, ""},
        {"Dated 07.11.2024", &EnterprisePurchaseInvoice::purchaseDate, "2024-11-07"},
        {"Supplier: Shree Ganesh Traders", &EnterprisePurchaseInvoice::supplierName, "Shree Ganesh Traders"},
        {"Vendor Name - acme & sons (P) ltd.", &EnterprisePurchaseInvoice::supplierName, "acme & sons (P) ltd."},
        {"From: Abc", &EnterprisePurchaseInvoice::supplierName, ""},  // four characters at least
        // A name on a line of its own ends at the next label or GSTIN.
        {"Supplier: Shree Ganesh Traders GSTIN 27AAPFU0939F1ZV Invoice No: SGT/2024/0042",
         &EnterprisePurchaseInvoice::supplierName, "Shree Ganesh Traders"},
        {"Supplier: Kaveri Office Supplies, gstin: 29AABCK1234L1Z5", &EnterprisePurchaseInvoice::supplierName,
         "Kaveri Office Supplies"},
        {"From: Acme Pvt. Ltd. 29AABCK1234L1Z5", &EnterprisePurchaseInvoice::supplierName, "Acme Pvt. Ltd."},
        {"Vendor: Acme Traders (GST No 29)", &EnterprisePurchaseInvoice::supplierName, "Acme Traders"},
        {"Supplier: Update Systems Phone 98", &EnterprisePurchaseInvoice::supplierName, "Update Systems"},
        {"Supplier: Sapno & Co EMAIL", &EnterprisePurchaseInvoice::supplierName, "Sapno & Co"},
        {"Supplier: State Bank of India Bill Date", &EnterprisePurchaseInvoice::supplierName, "State Bank of India"},
        {"Supplier: Abc, Date: 5/3/2024", &EnterprisePurchaseInvoice::supplierName, ""},
        {"PO No: PO-7781", &EnterprisePurchaseInvoice::purchaseOrderNo, "PO-7781"},
        {"Purchase Order # 4411", &EnterprisePurchaseInvoice::purchaseOrderNo, "4411"},
        {"Monthly Report", &EnterprisePurchaseInvoice::purchaseOrderNo, ""},
    };
    for (const auto& c : texts) EXPECT_EQ(inferred(c.text).*(c.field), c.want) << c.text;

    const AmountField amounts[] = {
        {"Taxable Value: Rs. 1,00,000.00", &EnterprisePurchaseInvoice::taxableAmount, 100000},
        {"taxable amount \xe2\x82\xb9 25,000.50", &EnterprisePurchaseInvoice::taxableAmount, 25000.5},
        // A rate before the amount is stepped over; a rate alone is no amount.
        {"CGST @ 9%: 9,000.00", &EnterprisePurchaseInvoice::cgst, 9000},
        {"SGST @ 2.5 %: 250", &EnterprisePurchaseInvoice::sgst, 250},
        {"IGST 18% 4,500.09", &EnterprisePurchaseInvoice::igst, 4500.09},
        {"Cess (1%) 10", &EnterprisePurchaseInvoice::cess, 10},
        {"CGST 9,000.00", &EnterprisePurchaseInvoice::cgst, 9000},
        {"CGST: \xe2\x82\xb9 9,000.00", &EnterprisePurchaseInvoice::cgst, 9000},
        {"CGST 9,000.00 (9%)", &EnterprisePurchaseInvoice::cgst, 9000},
        {"IGST 18%", &EnterprisePurchaseInvoice::igst, 0},
        {"CGST 9% SGST 9%", &EnterprisePurchaseInvoice::cgst, 0},
        {"IGST 18% on the value of goods 4,500", &EnterprisePurchaseInvoice::igst, 0},
        {"SGST: 450.25", &EnterprisePurchaseInvoice::sgst, 450.25},
        {"IGST 1,800", &EnterprisePurchaseInvoice::igst, 1800},
        {"Cess - 12.5", &EnterprisePurchaseInvoice::cess, 12.5},
        {"SGSTIN 99", &EnterprisePurchaseInvoice::sgst, 0},
        {"Grand Total: Rs. 1,18,000.00", &EnterprisePurchaseInvoice::grandTotal, 118000},
        {"Net Amount 2,360", &EnterprisePurchaseInvoice::grandTotal, 2360},
        {"Invoice Value: 10.5", &EnterprisePurchaseInvoice::grandTotal, 10.5},
    };
    for (const auto& c : amounts) EXPECT_EQ(inferred(c.text).*(c.field), c.want) << c.text;
}

// The labels as billing programs print them, a header row above its
// values, and label words that are never values.
TEST(InferFields, LabelsAsBillingProgramsPrintThem) {
    using P = EnterprisePurchaseInvoice;
    const TextField texts[] = {
        {"Invoice No.: KST/0457 Date", &P::invoiceNumber, "KST/0457"},
        {"Bill No. 1187 Dated: 5-Apr-25", &P::invoiceNumber, "1187"},
        {"Inv No: DPW/24-25/0917", &P::invoiceNumber, "DPW/24-25/0917"},
        {"Inv. No. 44", &P::invoiceNumber, "44"},
        {"Document No. SOF/2025/0031", &P::invoiceNumber, "SOF/2025/0031"},
        {"Invoice No | Bill Date KST/0457 | 05/04/2025", &P::invoiceNumber, "KST/0457"},
        {"Invoice Date Invoice No 05/04/2025 KST/0457", &P::invoiceNumber, "KST/0457"},
        {"Invoice No Bill Date Place of Supply", &P::invoiceNumber, ""},  // label words only
        {"Invoice No: Bill Date: 05/04/2025", &P::invoiceNumber, ""},
        {"Invoice Number Pending", &P::invoiceNumber, ""},
        {"Date: 05/04/2025", &P::invoiceDate, "2025-04-05"},
        {"Inv Date: 2025-04-05", &P::invoiceDate, "2025-04-05"},
        {"Dated: 5-Apr-25", &P::invoiceDate, "2025-04-05"},
        {"Invoice Date : 5 April 2025", &P::invoiceDate, "2025-04-05"},
        {"Date: April 5, 2025", &P::invoiceDate, "2025-04-05"},
        {"Invoice No Bill Date KST/0457 05/04/2025", &P::invoiceDate, "2025-04-05"},
        // Another date's label is not the bill's.
        {"Due Date: 20/04/2025 Invoice Date: 05/04/2025", &P::invoiceDate, "2025-04-05"},
        {"Due Date: 20/04/2025", &P::invoiceDate, ""},
        {"PO Date 01/04/2025 Date 05/04/2025", &P::invoiceDate, "2025-04-05"},
        {"Document No. Document Date PO No SOF/31 07-Apr-2025 PO-7781", &P::purchaseOrderNo, "PO-7781"},
        {"P.O. No. 4411", &P::purchaseOrderNo, "4411"},
        // The heading a bill opens with is the supplier's name.
        {"Kaveri Stationers 14, Laxmi Road, Pune Invoice No. 1", &P::supplierName, "Kaveri Stationers"},
        // A street printed without a number takes its name along.
        {"Godavari Hardware Mart Main Road, Nanded GSTIN", &P::supplierName, "Godavari Hardware Mart"},
        {"Sai Electricals Gandhi Chowk, Nashik", &P::supplierName, "Sai Electricals"},
        {"Ram Traders Station Road", &P::supplierName, "Ram Traders"},
        {"Ram Traders Pvt Ltd MG Road", &P::supplierName, "Ram Traders Pvt Ltd"},
        {"TAX INVOICE (Original for Recipient) SHREE GANESH TRADERS Plot 4", &P::supplierName, "SHREE GANESH TRADERS"},
        {"IRN: 5f1e7c0b9a3d2e4f6a8b0c1d2e3f4a5b Ack No: 1125 Ack Date: 07-04-2025 Sahyadri Pvt. Ltd. Survey 41",
         &P::supplierName, "Sahyadri Pvt. Ltd."},
        {"M/s. Ram & Co. Nashik", &P::supplierName, "Ram & Co."},
        {"Bill To: Quill Office Works GSTIN 27AAACQ1234F1Z5", &P::supplierName, ""},
        {"nothing to read here", &P::supplierName, ""},
        // "From:" stops where the address starts.
        {"From: Sai Electricals 22 Gandhi Chowk, Nashik", &P::supplierName, "Sai Electricals"},
        {"From: Sai Electricals, Shop 4, Nashik", &P::supplierName, "Sai Electricals"},
    };
    for (const auto& c : texts) EXPECT_EQ(inferred(c.text).*(c.field), c.want) << c.text;

    const AmountField amounts[] = {
        {"Grand Total: INR 5,900.00", &P::grandTotal, 5900},
        {"Amount Payable Rs. 2,360.00", &P::grandTotal, 2360},
        {"Total Amount (\xe2\x82\xb9) 11,800.00", &P::grandTotal, 11800},
        {"Total Amount (%) | 11,800.00", &P::grandTotal, 11800},  // "(₹)" as OCR reads it
        // The surer label wins wherever it stands.
        {"Total 5,000.00 CGST 450.00 Grand Total 5,900.00", &P::grandTotal, 5900},
        {"Sub Total 5,000.00", &P::grandTotal, 5000},
        {"Sub Total 8,400.00 CGST 756.00 SGST 756.00 Total 9,912.00", &P::grandTotal, 9912},
        // With no taxable value printed, the sum before tax.
        {"Sub Total 2,500.00 CGST @ 6% 150.00", &P::taxableAmount, 2500},
        {"Taxable Value 2,400.00 Sub Total 2,500.00", &P::taxableAmount, 2400},
        {"Taxable Value (\xe2\x82\xb9) 10,000.00", &P::taxableAmount, 10000},
        {"Taxable Amt. 2,000.00", &P::taxableAmount, 2000},
        {"Taxable Value (in Rs.) : 700", &P::taxableAmount, 700},
        {"UTGST @ 9% 90.00", &P::sgst, 90},
        // The HSN table: header above values, rates in their own columns.
        {"HSN/SAC Taxable Value CGST Rate Amount SGST Rate Amount Total 4802 5,000.00 9% 450.00 9% 450.00 900.00",
         &P::taxableAmount, 5000},
        {"HSN/SAC Taxable Value CGST Rate Amount SGST Rate Amount Total 4802 5,000.00 9 450.00 9 450.00 900.00",
         &P::sgst, 450},
        {"HSN Taxable Value IGST Rate Amount 8507 10,000.00 18% 1,800.00", &P::igst, 1800},
        {"HSN Taxable Value Central Tax State Tax Total Rate Amount Rate Amount 9403 40,000.00 9% 3,600.00 9% "
         "3,600.00 7,200.00",
         &P::cgst, 3600},
        // An items table with an HSN column is no tax table.
        {"Sr Item HSN Qty Amount 1 Paper 4802 10 2,500.00 IGST 18% 450", &P::taxableAmount, 0},
    };
    for (const auto& c : amounts) EXPECT_EQ(inferred(c.text).*(c.field), c.want) << c.text;
}

// The company's own GSTIN, printed in the buyer's block, is never the
// supplier's; a GSTIN of the buyer's block gives way to another.
TEST(InferFields, TheCompanysOwnGSTINIsNeverTheSuppliers) {
    const std::vector<std::string> own{"27AAACQ1234F1Z5", "29AAACQ1234F1ZX"};
    struct Case {
        const char* text;
        std::vector<std::string> own;
        const char* want;
    } cases[] = {
        {"Bill To: Quill GSTIN 27AAACQ1234F1Z5 Supplier GSTIN 27AAKFK4821M1Z2", own, "27AAKFK4821M1Z2"},
        {"Bill To: Quill GSTIN 27aaacq1234f1z5 Bill No. 101", own, ""},
        {"Buyer: Quill 29AAACQ1234F1ZX Seller GSTIN 29AAJFD7781K1ZQ", own, "29AAJFD7781K1ZQ"},
        // Without the registrations: the buyer's block still tells.
        {"Bill To: Quill GSTIN 27AAACQ1234F1Z5 Supplier GSTIN 27AAKFK4821M1Z2", {}, "27AAKFK4821M1Z2"},
        {"GSTIN 27AAKFK4821M1Z2 Bill To: Quill GSTIN 27AAACQ1234F1Z5", {}, "27AAKFK4821M1Z2"},
        {"Bill To: Quill GSTIN 27AAACQ1234F1Z5", {}, "27AAACQ1234F1Z5"},
    };
    for (const auto& c : cases) {
        EnterprisePurchaseInvoice p;
        p.extractedText = c.text;
        inferInvoiceFields(p, c.own);
        EXPECT_EQ(p.supplierGSTIN, c.want) << c.text;
    }    // A text of labels and GSTINs by the thousand (100,000 bytes, as an
    // upload keeps at most) is read to an end all the same.
    std::string many;
    while (many.size() < 100000) many += "Bill To: HSN Taxable Date Invoice No 27AAACQ1234F1Z5 ";
    EnterprisePurchaseInvoice p;
    p.extractedText = many;
    inferInvoiceFields(p, own);
    EXPECT_EQ(p.supplierGSTIN, "");
    EXPECT_EQ(p.invoiceNumber, "27AAACQ1234F1Z5");  // what the text calls it
}

TEST(InferFields, FillsOnlyWhatIsEmptyAndScoresTheRest) {
    const std::string full =
        "TAX INVOICE Supplier: Shree Ganesh Traders, GSTIN 27AAPFU0939F1ZV Invoice No: SGT/2024/0042 "
        "Invoice Date: 5/3/2024 Taxable Value: 1,000.00 CGST: 90 SGST: 90 Grand Total: Rs. 1,180.00";
    ASSERT_GT(full.size(), 100u);
    struct Case {
        const char* name;
        std::string text;
        std::int64_t score;
        const char* review;
    } cases[] = {
        {"every field, a long text", full, 100, "Review Extracted Data"},
        {"four fields, a short text", "GSTIN 27AAPFU0939F1ZV Invoice No: A1 Dated 5/3/2024 From: Acme Ltd", 60,
         "Review Extracted Data"},
        {"three fields", "GSTIN 27AAPFU0939F1ZV Invoice No: A1 Dated 5/3/2024", 45, "Manual Review Required"},
        {"nothing", "", 0, "Manual Review Required"},
    };
    for (const auto& c : cases) {
        EnterprisePurchaseInvoice p = inferred(c.text);
        EXPECT_EQ(p.ocrConfidence, c.score) << c.name;
        EXPECT_EQ(p.reviewStatus, c.review) << c.name;
    }
    EnterprisePurchaseInvoice p = inferred(full);
    EXPECT_EQ(p.totalTax, 180);
    EXPECT_EQ(p.grandTotal, 1180);
    EXPECT_EQ(p.bookMonth, "2024-03");

    // Fields already filled stay; the score counts them too.
    EnterprisePurchaseInvoice kept;
    kept.extractedText = full;
    kept.invoiceNumber = "OWN-1";
    kept.taxableAmount = 5;
    kept.cgst = 1;
    kept.bookMonth = "2024-04";
    inferInvoiceFields(kept);
    EXPECT_EQ(kept.invoiceNumber, "OWN-1");
    EXPECT_EQ(kept.taxableAmount, 5);
    EXPECT_EQ(kept.totalTax, 91);
    EXPECT_EQ(kept.bookMonth, "2024-04");
    EXPECT_EQ(kept.ocrConfidence, 100);

    // White space of any kind, no-break spaces too, counts as one blank.
    EnterprisePurchaseInvoice spaced = inferred("Invoice\xc2\xa0No:\n\tINV-7\xe2\x80\x83 Grand\xc2\xa0Total 50");
    EXPECT_EQ(spaced.invoiceNumber, "INV-7");
    EXPECT_EQ(spaced.grandTotal, 50);
}

// ---- text and confidence ----

class ExtractText : public ::testing::Test {
protected:
    std::string put(const std::string& name, const std::string& bytes) {
        const std::string path = dir.path() + "/" + name;
        testing::writeFile(path, bytes);
        return path;
    }
    testing::TempDir dir;
};

TEST_F(ExtractText, ConfidenceFollowsTheLengthOfTheCollapsedText) {
    struct Case {
        std::string bytes;
        std::size_t length;
        std::int64_t confidence;
        const char* status;
    } cases[] = {
        {std::string(50, 'x'), 50, 0, "Manual Review Required"},
        {std::string(51, 'x'), 51, 70, "OCR/Text Extracted"},
        // Blanks around and inside collapse before the length is taken.
        {"  \n" + std::string(25, 'x') + " \t\xc2\xa0 " + std::string(25, 'y') + "\r\n", 51, 70, "OCR/Text Extracted"},
        {std::string(500, 'x'), 500, 70, "OCR/Text Extracted"},
        {std::string(501, 'x'), 501, 90, "OCR/Text Extracted"},
        {"", 0, 0, "Manual Review Required"},
    };
    for (const auto& c : cases) {
        ExtractedText t = extractTextAndConfidence(put("bill.txt", c.bytes));
        EXPECT_EQ(t.text.size(), c.length) << c.bytes;
        EXPECT_EQ(t.confidence, c.confidence) << c.bytes;
        EXPECT_EQ(t.status, c.status) << c.bytes;
    }
}

TEST_F(ExtractText, LongAndInvalidTextIsCutAtACharacter) {
    // 99,999 ASCII bytes, then three-byte letters: the cut falls inside one.
    std::string bytes(99999, 'a');
    for (int i = 0; i < 100; ++i) bytes += "\xe0\xa4\xa8";
    ExtractedText t = extractTextAndConfidence(put("long.csv", bytes));
    EXPECT_EQ(t.text, std::string(99999, 'a'));
    EXPECT_EQ(t.confidence, 90);
    ExtractedText bad = extractTextAndConfidence(put("bad.TXT", "ok \xff\xfe done"));
    EXPECT_EQ(bad.text, "ok \xef\xbf\xbd\xef\xbf\xbd done");
}

TEST_F(ExtractText, UnreadableFilesGiveNoText) {
    // A scanned bill (a JPEG inside a PDF) has no text to read, not its image's bytes.
    const std::string scanned = put("scan.pdf", testing::readFile(enterpriseFixture("../readers/scan.pdf")));
    for (const std::string& path : {scanned, put("x.pdf", "not a pdf at all"), put("x.docx", "not a zip"),
                                    put("x.png", "not an image"), put("x.exe", std::string(600, 'x')),
                                    dir.path() + "/missing.txt"}) {
        ExtractedText t = extractTextAndConfidence(path);
        EXPECT_EQ(t.text, "") << path;
        EXPECT_EQ(t.confidence, 0) << path;
        EXPECT_EQ(t.status, "Manual Review Required") << path;
    }
}

// Real bills from real producers, read and inferred end to end.
TEST(ReadBills, RealFilesThroughTheReaders) {
    struct Case {
        const char* file;
        const char* gstin;
        const char* number;
        const char* date;
        const char* supplier;
        double taxable, grandTotal, cgst, sgst, igst;
        std::int64_t score;
    } cases[] = {
        {"bill.pdf", "27AAPFU0939F1ZV", "SGT/2024/0042", "2024-03-05", "Shree Ganesh Traders", 100000, 118000, 9000,
         9000, 0, 100},
        {"bill.docx", "29AABCK1234L1Z5", "KOS-889", "2024-11-07", "Kaveri Office Supplies", 25000.5, 29500.59, 0, 0,
         4500.09, 100},
        {"bill-photo.jpg", "27AAPFU0939F1ZV", "SGT/2024/0042", "2024-03-05", "Shree Ganesh Traders", 100000, 118000,
         9000, 9000, 0, 100},
        // LibreOffice Writer and Chromium PDFs (the reader fixtures).
        {"../readers/writer-bill.pdf", "24AAECN4321K1Z8", "NST/2025-26/0117", "2025-06-14", "Narmada Steel Traders",
         100000, 118000, 0, 0, 18000, 100},
        {"../readers/chromium-bill.pdf", "27AAKCS5678M1Z3", "SPI/0932", "2025-07-03", "Sahyadri Packaging Industries",
         42372.88, 50000, 3813.56, 3813.56, 0, 100},
    };
    for (const auto& c : cases) {
        ExtractedText t = extractTextAndConfidence(enterpriseFixture(c.file));
        EXPECT_EQ(t.confidence, 70) << c.file << ": " << t.text;
        EnterprisePurchaseInvoice p;
        p.extractedText = t.text;
        inferInvoiceFields(p);
        EXPECT_EQ(p.supplierGSTIN, c.gstin) << c.file << ": " << t.text;
        EXPECT_EQ(p.invoiceNumber, c.number) << c.file;
        EXPECT_EQ(p.invoiceDate, c.date) << c.file;
        EXPECT_EQ(p.supplierName, c.supplier) << c.file;
        EXPECT_EQ(p.taxableAmount, c.taxable) << c.file;
        EXPECT_EQ(p.grandTotal, c.grandTotal) << c.file;
        EXPECT_EQ(p.cgst, c.cgst) << c.file;
        EXPECT_EQ(p.sgst, c.sgst) << c.file;
        EXPECT_EQ(p.igst, c.igst) << c.file;
        EXPECT_EQ(p.ocrConfidence, c.score) << c.file;
    }
}

// Bills as suppliers send them, in each form the intake meets: every
// field read, with the company's own GSTIN printed in the buyer's block.
TEST(ReadBills, EveryFormAsSuppliersSendThem) {
    const std::vector<std::string> own{"27AAACQ1234F1Z5"};
    struct Case {
        const char* file;
        const char* gstin;
        const char* number;
        const char* date;
        const char* supplier;
        const char* order;
        double taxable, cgst, sgst, igst, grandTotal;
    } cases[] = {
        // Heading name, "Invoice No.:", "Date:", the supplier's GSTIN after
        // the buyer's, the HSN table's header above its values, "INR".
        {"bills/kaveri.pdf", "27AAKFK4821M1Z2", "KST/0457", "2025-04-05", "Kaveri Stationers", "", 5000, 450, 450, 0,
         5900},
        {"bills/kaveri-photo.jpg", "27AAKFK4821M1Z2", "KST/0457", "2025-04-05", "Kaveri Stationers", "", 5000, 450,
         450, 0, 5900},
        // "Inv No:", "Inv Date:" in ISO form, "(₹)" after the labels, the
        // buyer's block after the supplier's; an FY-numbered bill.
        {"bills/deccan.pdf", "29AAJFD7781K1ZQ", "DPW/24-25/0917", "2025-03-28", "Deccan Power Works LLP", "", 10000, 0,
         0, 1800, 11800},
        {"bills/deccan-scan.png", "29AAJFD7781K1ZQ", "DPW/24-25/0917", "2025-03-28", "Deccan Power Works LLP", "",
         10000, 0, 0, 1800, 11800},
        // An e-invoice: IRN block above the name, "Document No." over its
        // value, a tax table of two header rows.
        {"bills/einvoice.pdf", "27AAGCS5566P1ZT", "SOF/2025/0031", "2025-04-07", "Sahyadri Office Furniture Pvt. Ltd.",
         "PO-7781", 40000, 3600, 3600, 0, 47200},
        // Writer: "GSTIN/UIN" in the letterhead, the own GSTIN first in "Bill
        // To", "Invoice No." and "Dated" as cells, a dotted date, "Add: CGST",
        // "Total Invoice Value".
        {"bills/godavari.pdf", "27AAHFG3344K1Z9", "GHM/2025/231", "2025-06-12", "Godavari Hardware Mart", "", 8400,
         756, 756, 0, 9912},
        {"bills/godavari-photo.jpg", "27AAHFG3344K1Z9", "GHM/2025/231", "2025-06-12", "Godavari Hardware Mart", "",
         8400, 756, 756, 0, 9912},
        // Writer, in Hindi and English: labels in both scripts, IGST.
        {"bills/balaji.pdf", "09AAQFS2211L1ZB", "SBT-0784", "2025-05-21", "Shri Balaji Traders", "", 12500, 0, 0,
         1500, 14000},
        // groff's PDF device: "Bill No. 101" and "Date: 3 May 2025" on one
        // line, a tbl table of items, "Sub Total", "Net Amount".
        {"bills/konkan.pdf", "27AAMFK9012B1Z4", "101", "2025-05-03", "Konkan Printers", "", 2500, 150, 150, 0, 2800},
        {"bills/konkan-scan.png", "27AAMFK9012B1Z4", "101", "2025-05-03", "Konkan Printers", "", 2500, 150, 150, 0,
         2800},
        // groff in Helvetica: "Invoice #:", "Inv. Dt.:", the HSN summary
        // with its header above the values, "Invoice Total Rs.".
        {"bills/vidarbha.pdf", "27AACFV6612H1ZX", "VE/25-26/0093", "2025-06-09", "Vidarbha Electricals", "", 6000, 540,
         540, 0, 7080},
        {"bills/vidarbha-scan.png", "27AACFV6612H1ZX", "VE/25-26/0093", "2025-06-09", "Vidarbha Electricals", "", 6000,
         540, 540, 0, 7080},
        // Word: "From:" running into the address, "Bill No.", "Dated: 5-Apr-25",
        // "Taxable Amt.", "Amount Payable Rs.".
        {"bills/sai.docx", "27ABCPS1234D1ZK", "1187", "2025-04-05", "Sai Electricals", "", 2000, 180, 180, 0, 2360},
        // A workbook: "Invoice No | Bill Date" over their cells, formulas, a
        // date cell.
        {"bills/narmada.xlsx", "24AAKFN7788Q1Z4", "NT/2025/118", "2025-09-04", "Narmada Traders", "", 5000, 0, 0, 900,
         5900},
    };
    for (const auto& c : cases) {
        ExtractedText t = extractTextAndConfidence(enterpriseFixture(c.file));
        EnterprisePurchaseInvoice p;
        p.extractedText = t.text;
        inferInvoiceFields(p, own);
        const std::string where = std::string(c.file) + ": " + t.text;
        EXPECT_EQ(p.supplierGSTIN, c.gstin) << where;
        EXPECT_EQ(p.invoiceNumber, c.number) << where;
        EXPECT_EQ(p.invoiceDate, c.date) << where;
        EXPECT_EQ(p.supplierName, c.supplier) << where;
        EXPECT_EQ(p.purchaseOrderNo, c.order) << where;
        EXPECT_EQ(p.taxableAmount, c.taxable) << where;
        EXPECT_EQ(p.cgst, c.cgst) << where;
        EXPECT_EQ(p.sgst, c.sgst) << where;
        EXPECT_EQ(p.igst, c.igst) << where;
        EXPECT_EQ(p.grandTotal, c.grandTotal) << where;
        EXPECT_EQ(p.ocrConfidence, 100) << where;
    }
}

}  // namespace
}  // namespace qmk
