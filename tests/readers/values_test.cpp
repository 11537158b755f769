/*
 * Pins how raw cell text becomes comparable values: header keys, amounts, ISO dates, invoice keys
 * and GSTIN keys. Each test walks a table of input and wanted output and prints the input on a
 * mismatch, so a new form is covered by adding a row. The functions take text and report
 * unreadable input in different ways: parseMoney gives 0, readAmount gives a kind, and parseDate
 * hands the trimmed text back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "readers/readers.h"

namespace qmk {
namespace {

// The key is the trimmed, lower-cased header with "&" spelled as "and" and spaces, punctuation and
// the rupee sign dropped. "Cess & Others" thus becomes "cessandothers".
TEST(NormHeader, Keys) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"GST No.", "gstno"},
        {"Taxable Value (\u20B9)", "taxablevalue"},
        {"Cess & Others", "cessandothers"},
        {"  Invoice_Date/Time-IST ", "invoicedatetimeist"},
        {"\u00A0Bank A/C\u00A0", "bankac"},       // Unicode white space is trimmed
        {"\u00C9TAT", "\u00E9tat"},              // lower case beyond ASCII
        {"a&&b", "aandandb"},                    // replacements are not rescanned
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normHeader(c.in), c.want) << c.in;
}

// This is the strict reader: it takes the rupee sign, commas and enclosing parentheses, but "Rs 5"
// and "1,000 Cr" give 0 here although readAmount reads both kinds of text. A closing parenthesis
// alone does not negate, so "500)" is 500.
TEST(ParseMoney, Amounts) {
    struct Case {
        const char* in;
        double want;
    } cases[] = {
        {"(12.50)", -12.5},
        {"\u20B9 1,250", 1250},
        {"Rs 5", 0},
        {"1,000 Cr", 0},
        {"", 0},
        {"(500)", -500},
        {"500)", 500},
        {"  -3.25e2 ", -325},
        {"+7", 7},
        {".5", 0.5},
        {"5.", 5},
        {"1,23,456.78", 123456.78},
        {"nan", 0},
        {"inf", 0},
        {"Infinity", 0},
        {"0x10", 0},
        {"1e400", 0},
        {"1e", 0},
        {"--5", 0},
        {"5 5", 0},
        {"((5))", 0},
    };
    for (const auto& c : cases) {
        double got = parseMoney(c.in);
        EXPECT_DOUBLE_EQ(got, c.want) << c.in;
        EXPECT_FALSE(std::isnan(got)) << c.in;
        // Only text that reads as 0 is an amount of 0.
        const auto read = readMoney(c.in);
        // No row holds a readable zero, so a want of 0 marks text that must give no value. A row
        // such as "0.00" would break this shortcut.
        EXPECT_EQ(read.has_value(), c.want != 0) << c.in;
    }
}

// Amounts as offices and banks write them: each reads as a person reads it,
// and text that is no amount is unreadable, never a silent 0.
TEST(ReadAmount, TheFormsPeopleWrite) {
    using K = Amount::Kind;
    using S = AmountSide;
    // The defaults let a row leave out side and nil when it expects neither.
    struct Case {
        const char* in;
        K kind;
        double value;
        S side = S::none;
        bool nil = false;
    } cases[] = {
        {"14,500/-", K::amount, 14500},
        {"Rs. 1,601", K::amount, 1601},
        {"Rs.1,601", K::amount, 1601},
        {"rs 5", K::amount, 5},
        {"INR 1,601.00", K::amount, 1601},
        {"1601 INR", K::amount, 1601},
        {"\u20B9 1,601.00", K::amount, 1601},
        {"\u20B91,601.00/-", K::amount, 1601},
        {"1,23,456.78", K::amount, 123456.78},
        {"(500)", K::amount, -500},
        {"-2,000.50", K::amount, -2000.5},
        {"\u2212 75", K::amount, -75},
        {"1,234.00-", K::amount, -1234},
        {"12,345.00 Cr", K::amount, 12345, S::credit},
        {"12,345.00Dr", K::amount, 12345, S::debit},
        {"500.00 DR.", K::amount, 500, S::debit},
        {"5.01235E+11", K::amount, 501235000000},
        {"+7", K::amount, 7},
        {"0.00", K::amount, 0},
        {"Nil", K::amount, 0, S::none, true},
        {"NIL", K::amount, 0, S::none, true},
        {"-", K::amount, 0, S::none, true},
        {"\u2014", K::amount, 0, S::none, true},
        {"N/A", K::amount, 0, S::none, true},
        {"", K::empty, 0},
        {"   ", K::empty, 0},
        {"abc", K::unreadable, 0},
        {"Dr", K::unreadable, 0},
        {"CROMA", K::unreadable, 0},
        {"Rsx 5", K::unreadable, 0},
        {"5 5", K::unreadable, 0},
        {"1,,2", K::unreadable, 0},
        {",5", K::unreadable, 0},
        {"--5", K::unreadable, 0},
        {"((5))", K::unreadable, 0},
        {"nan", K::unreadable, 0},
        {"1e400", K::unreadable, 0},
        {"Total", K::unreadable, 0},
    };
    for (const auto& c : cases) {
        const Amount a = readAmount(c.in);
        // Empty and unreadable text both carry the value 0, so only the kind tells them from a
        // real zero.
        EXPECT_EQ(a.kind, c.kind) << c.in;
        EXPECT_DOUBLE_EQ(a.value, c.value) << c.in;
        // The side is kept apart from the sign: "12,345.00 Cr" is plus 12345 with credit, not a
        // negative amount.
        EXPECT_EQ(a.side, c.side) << c.in;
        // "Nil" and "0.00" agree in kind and value; this flag alone separates them.
        EXPECT_EQ(a.nil, c.nil) << c.in;
        // Negative zero compares equal to 0, so the value check above would let it through.
        EXPECT_FALSE(a.value == 0 && std::signbit(a.value)) << c.in << ": -0";
    }
}

// The order of layouts decides ambiguous dates. "05/03/2024" fits the two-digit day-first layout
// and is 5 March, while "5/3/2024" falls through to the loose month-first one and is 3 May. The
// whole text must match, so "105/03/2024" and "2024-03-05x" stay as they are.
TEST(ParseDate, Layouts) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"2024-03-05", "2024-03-05"},
        {"05-03-2024", "2024-03-05"},
        {"05/03/2024", "2024-03-05"},   // day first in the two-digit layout
        {"05-Mar-2024", "2024-03-05"},
        {"05-mAR-2024", "2024-03-05"},
        {"05 Mar 2024", "2024-03-05"},
        {"5/3/2024", "2024-05-03"},     // month first in the loose layout
        {"05/13/2024", "2024-05-13"},   // month 13 fails layout 3, layout 6 reads it
        {"12/31/2024", "2024-12-31"},
        {"31/12/2024", "2024-12-31"},
        {"3-7-2024", "2024-03-07"},
        {"2024/03/05", "2024-03-05"},
        {"  2024-03-05\t", "2024-03-05"},
        {"29/02/2024", "2024-02-29"},
        {"31-02-2024", "31-02-2024"},   // no such date in any layout
        {"1 May 2025", "2025-05-01"},   // as banks write them
        {"9-Apr-2025", "2025-04-09"},
        {"01/04/25", "2025-04-01"},
        {"30-04-25", "2025-04-30"},
        {"18-Apr-25", "2025-04-18"},    // as accounting packages export them
        {"5 Jun 25", "2025-06-05"},
        {"31/04/25", "31/04/25"},
        {"1/4/25", "1/4/25"},           // a short year only with two-digit day and month
        {"29/02/2023", "29/02/2023"},
        {"00/01/2024", "00/01/2024"},
        {"05.03.2024", "05.03.2024"},   // dots are no layout
        {"05  Mar 2024", "05  Mar 2024"},
        {"05 March 2024", "05 March 2024"},
        {"2024-3-5", "2024-3-5"},
        {"105/03/2024", "105/03/2024"},
        {"2024-03-05x", "2024-03-05x"},
        {"", ""},
        {"   ", ""},
        {"next week", "next week"},
    };
    // Text that fits no layout comes back trimmed, so three spaces give an empty string.
    for (const auto& c : cases) EXPECT_EQ(parseDate(c.in), c.want) << c.in;
}

// A number strictly between 20000 and 80000 is taken as an Excel day serial and its fraction, the
// time of day, is dropped without rounding: 45291.5 is still 2023-12-31. Exponent form is read, so
// 4.5292e4 is 45292. Hexadecimal is not: 0x1p15 would be 32768, inside the window, yet stays text.
TEST(ParseDate, ExcelSerials) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"45292", "2024-01-01"},
        {"45292.99", "2024-01-01"},
        {"45291.5", "2023-12-31"},
        {"20001", "1954-10-04"},
        {"79999", "2119-01-10"},
        {"20000", "20000"},             // the window excludes its ends
        {"80000", "80000"},
        {"19999.9", "19999.9"},
        {"4.5292e4", "2024-01-01"},
        {"0x1p15", "0x1p15"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDate(c.in), c.want) << c.in;
}

// Letters are upper-cased, all but A-Z and digits is dropped, and zeros go only from the front: "
// 00-7 / b " gives "7B", but "A-0001" keeps its zeros as "A0001". A number of zeros alone ends as
// the same empty key as empty input.
TEST(NormalizeInvoice, Keys) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"inv/0012", "INV0012"},
        {"000123", "123"},
        {"0000", ""},
        {"A-0001", "A0001"},
        {" 00-7 / b ", "7B"},
        {"\u00E9t\u00E90", "T0"},       // letters outside A-Z are dropped
        {"\u0131nv1", "INV1"},          // dotless i upper-cases to I, as the key always did
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeInvoice(c.in), c.want) << c.in;
}

// The ends are trimmed and letters upper-cased. A tab inside stays, so such a value does not match
// its clean form.
TEST(NormalizeGSTIN, Keys) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {" 27aapfu0939f1zv ", "27AAPFU0939F1ZV"},
        {"27 AAP FU0939F1ZV", "27AAPFU0939F1ZV"},
        {"27AAP\tFU0939", "27AAP\tFU0939"},  // only spaces are removed inside
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeGSTIN(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace qmk
