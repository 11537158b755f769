// The GST and TDS matching on in-memory stores: a base office with one case
// of each kind, each variation one row; then the indexed matcher against
// the pair-wise one on seeded random stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "audit/reconcile.h"
#include "core/text.h"
#include "tests/audit/pairwise_reconcile.h"

namespace qmk {
namespace {

// Builds audit stores in memory, runs the matchers on them in place and reads the match fields
// written back to the records. The table tests begin each row with a fresh store, change it and
// compare statuses, links and differences with literal expectations. The random tests compare two
// ways of matching instead: the store is copied before either runs, because matching overwrites
// fields of its input. The last test carries one memo through a run of edits, so what a step finds
// depends on the steps before it.
const std::string kG = "27AAAAA0000A1Z5";
// Statuses are compared as whole strings, so this must hold the same em dash as the text the
// matcher writes; a hyphen would fail the rows that use it.
const std::string kProbable = "Probable Match \u2014 Invoice No Difference";

// The whole total goes into taxableValue, while bill() splits off 180 of tax: for 1180 a line has
// taxable 1180 and a bill 1000 plus 180. The rows that expect a difference of 0 therefore rest on
// totalValue, not on the taxable values agreeing.
GSTR2BEntry line(std::int64_t id, std::string month, std::string gstin, std::string inv, std::string date, double total,
                 std::int64_t unit = 1) {
    GSTR2BEntry l;
    l.id = id, l.gstUnitId = unit, l.returnMonth = month, l.vendorGSTIN = gstin, l.invoiceNo = inv;
    l.invoiceDate = date, l.taxableValue = total, l.igst = 0, l.totalValue = total;
    return l;
}
// The fixed IGST of 180 keeps a bill from counting as tax-free. It is taken out of the total, so
// 236 leaves a taxable value of 56, and a total below 180 would leave a negative one.
PurchaseBill bill(std::int64_t id, std::string month, std::string gstin, std::string inv, std::string date, double total,
                  std::int64_t unit = 1) {
    PurchaseBill p;
    p.id = id, p.gstUnitId = unit, p.bookMonth = month, p.vendorGSTIN = gstin, p.invoiceNo = inv;
    p.invoiceDate = date, p.taxableValue = total - 180, p.igst = 180, p.totalValue = total;
    return p;
}
// Unlike line() and bill(), this sets no invoice date. A test that depends on the date of a
// physical bill must set it afterwards, as FinancialYears does.
ManualPurchaseBill manual(std::int64_t id, std::string month, std::string gstin, std::string inv, double total,
                          std::int64_t unit = 1) {
    ManualPurchaseBill m;
    m.id = id, m.gstUnitId = unit, m.billMonth = month, m.vendorGSTIN = gstin, m.invoiceNo = inv;
    m.taxableValue = total - 180, m.igst = 180, m.totalValue = total;
    return m;
}

// One bill of each path: a key match, a probable match, a tax-free bill and
// a physical bill; GSTR-2B imported up to 2026-05.
AuditStore base() {
    AuditStore s;
    // The probable pair is 591 against 590, a gap of 1. A tolerance of 2 lets it through and the
    // row that lowers it to 0.5 does not, so changing this value or either total changes what
    // those rows test.
    s.preferences.gstAmountTolerance = 2;
    s.preferences.gstCrossMonthWindow = 18;
    s.preferences.enableProbableMatches = true;
    s.preferences.tdsAmountTolerance = 1;
    s.gstr2bEntries = {line(101, "2026-04", kG, "INV/001", "2026-04-10", 1180),
                       line(102, "2026-05", kG, "X-77", "2026-04-20", 590),
                       line(103, "2026-05", "29BBBBB1111B1Z1", "B-9", "", 236)};
    s.purchaseBills = {bill(11, "2026-04", kG, "inv001", "2026-04-10", 1180),
                       bill(12, "2026-04", kG, "INV-077", "2026-04-20", 591),
                       bill(13, "2026-04", "29BBBBB1111B1Z1", "B-9", "", 236)};
    s.purchaseBills[2].igst = 0.004;
    s.manualBills = {manual(21, "2026-04", kG, "INV 001", 1180)};
    return s;
}

struct Expect {
    std::vector<std::string> bills;  // matchStatus per purchase bill
    std::vector<std::string> lines;  // matchStatus per GSTR-2B line
    // Bill total minus line total, and 0 for a bill without a line. The lines have no list of
    // their own, because the loop below checks that a linked line holds the negated value.
    std::vector<double> differences; // per purchase bill
};

TEST(ReconcileGST, Table) {
    const std::string M = "Matched", Miss = "Missing in GSTR-2B", NoGST = "No GST / Not Applicable",
                      Not = "Not in Tally Purchase Register";
    struct Case {
        const char* name;
        std::function<void(AuditStore&)> change;
        // A linked pair carries one status on both sides, mismatches included. With 1185 against
        // 1180 the gap of 5 exceeds the tolerance of 2, so bill and line both read Amount Mismatch
        // but stay linked. A pair with equal totals and different dates reads Date Mismatch with a
        // difference of 0.
        Expect want;
    } cases[] = {
        {"base", [](AuditStore&) {}, {{M, kProbable, NoGST}, {M, kProbable, Not}, {0, 1, 0}}},
        {"probable off", [](AuditStore& s) { s.preferences.enableProbableMatches = false; },
         {{M, Miss, NoGST}, {M, Not, Not}, {0, 0, 0}}},
        {"tolerance below the probable gap",
         [](AuditStore& s) { s.preferences.gstAmountTolerance = 0.5; }, {{M, Miss, NoGST}, {M, Not, Not}, {0, 0, 0}}},
        {"negative tolerance counts as 0, exact amounts still match",
         [](AuditStore& s) { s.preferences.gstAmountTolerance = -3; }, {{M, Miss, NoGST}, {M, Not, Not}, {0, 0, 0}}},
        {"key match beyond tolerance",
         [](AuditStore& s) { s.purchaseBills[0].totalValue = 1185; },
         {{"Amount Mismatch", kProbable, NoGST}, {"Amount Mismatch", kProbable, Not}, {5, 1, 0}}},
        {"later month inside the window",
         [](AuditStore& s) { s.gstr2bEntries[0].returnMonth = "2026-05"; },
         {{"Matched in Later Month", kProbable, NoGST}, {"Matched in Later Month", kProbable, Not}, {0, 1, 0}}},
        {"line before the book month never matches",
         [](AuditStore& s) { s.gstr2bEntries[0].returnMonth = "2026-03"; },
         {{Miss, kProbable, NoGST}, {Not, kProbable, Not}, {0, 1, 0}}},
        {"window 1 shuts out a line two months on",
         [](AuditStore& s) { s.preferences.gstCrossMonthWindow = 1, s.gstr2bEntries[0].returnMonth = "2026-06"; },
         {{Miss, kProbable, NoGST}, {Not, kProbable, Not}, {0, 1, 0}}},
        {"window 0 has no limit",
         [](AuditStore& s) {
             // 2027-12 lies 20 months after 2026-04, beyond the base window of 18, so the match
             // shows that 0 lifts the limit. Both invoice dates stay at 2026-04-10, which keeps
             // the pair in one financial year.
             s.preferences.gstCrossMonthWindow = 0, s.gstr2bEntries[0].returnMonth = "2027-12";
             s.purchaseBills[0].bookMonth = "2026-04";
         },
         {{"Matched in Later Month", kProbable, NoGST}, {"Matched in Later Month", kProbable, Not}, {0, 1, 0}}},
        {"unreadable month counts as inside",
         [](AuditStore& s) { s.gstr2bEntries[0].returnMonth = "Apr-26"; },
         {{"Matched in Later Month", kProbable, NoGST}, {"Matched in Later Month", kProbable, Not}, {0, 1, 0}}},
        {"book month and invoice after the last import",
         [](AuditStore& s) { s.purchaseBills[0].bookMonth = "2026-06", s.purchaseBills[0].invoiceDate = "2026-06-02"; },
         {{"GSTR-2B Month Not Imported", kProbable, NoGST}, {Not, kProbable, Not}, {0, 1, 0}}},
        {"a unit without lines never waits for an import",
         [](AuditStore& s) { s.purchaseBills[0].bookMonth = "2026-06", s.purchaseBills[0].gstUnitId = 2; },
         {{Miss, kProbable, NoGST}, {Not, kProbable, Not}, {0, 1, 0}}},
        {"keys match within one unit only",
         [](AuditStore& s) { s.gstr2bEntries[0].gstUnitId = 2; }, {{Miss, kProbable, NoGST}, {Not, kProbable, Not}, {0, 1, 0}}},
        {"conflicting dates",
         [](AuditStore& s) { s.gstr2bEntries[0].invoiceDate = "2026-04-11"; },
         {{"Date Mismatch", kProbable, NoGST}, {"Date Mismatch", kProbable, Not}, {0, 1, 0}}},
        {"an empty date is no conflict",
         [](AuditStore& s) { s.purchaseBills[0].invoiceDate = ""; }, {{M, kProbable, NoGST}, {M, kProbable, Not}, {0, 1, 0}}},
        {"a date conflict stops the probable step",
         [](AuditStore& s) { s.purchaseBills[1].invoiceDate = "2026-04-21"; },
         {{M, Miss, NoGST}, {M, Not, Not}, {0, 0, 0}}},
        {"a deleted line", [](AuditStore& s) { s.gstr2bEntries.items.erase(s.gstr2bEntries.items.begin()); },
         {{Miss, kProbable, NoGST}, {kProbable, Not}, {0, 1, 0}}},
        {"two bills compete: the earlier in stored order wins on a tie",
         [](AuditStore& s) { s.purchaseBills.push_back(bill(14, "2026-04", kG, "INV001", "", 1180)); },
         {{M, kProbable, NoGST, Miss}, {M, kProbable, Not}, {0, 1, 0, 0}}},
        {"a bill of an earlier book month is served first",
         [](AuditStore& s) { s.purchaseBills.push_back(bill(14, "2026-03", kG, "INV001", "", 1181)); },
         {{Miss, kProbable, NoGST, "Matched in Later Month"}, {"Matched in Later Month", kProbable, Not}, {0, 1, 0, 1}}},
        {"pack verdict with its GSTIN links the closest line of that supplier",
         [](AuditStore& s) { s.purchaseBills[2].analysisStatus = "Matched (pack)"; },
         {{M, kProbable, "Matched (pack)"}, {M, kProbable, "Matched (pack)"}, {0, 1, 0}}},
        {"pack verdict with nothing to test links nothing",
         [](AuditStore& s) {
             // Without the GSTIN the verdict has no supplier, portal invoice or portal date to
             // test a line against. The verdict text is then dropped as well, and the bill gets
             // the ordinary tax-free status.
             s.purchaseBills[2].vendorGSTIN = "", s.purchaseBills[2].analysisStatus = "Matched (pack)";
         },
         {{M, kProbable, NoGST}, {M, kProbable, Not}, {0, 1, 0}}},
        {"pack verdict by portal invoice takes the line before the key step",
         [](AuditStore& s) {
             s.purchaseBills[2].vendorGSTIN = "", s.purchaseBills[2].analysisStatus = "Portal only";
             s.purchaseBills[2].analysisPortalInvoice = "inv-001";
         },
         {{Miss, kProbable, "Portal only"}, {"Portal only", kProbable, Not}, {0, 1, 236 - 1180}}},
        {"pack verdict by portal date with no such date links nothing",
         [](AuditStore& s) {
             // With the GSTIN cleared, the portal date is the only thing left to test. No line is
             // dated 2030-01-01, so the verdict finds nothing and the bill falls back to its
             // tax-free status.
             s.purchaseBills[2].vendorGSTIN = "", s.purchaseBills[2].analysisStatus = "Portal only";
             s.purchaseBills[2].analysisPortalDate = "2030-01-01";
         },
         {{M, kProbable, NoGST}, {M, kProbable, Not}, {0, 1, 0}}},
        {"pass-1 verdicts of a pack are ignored",
         [](AuditStore& s) { s.purchaseBills[0].analysisStatus = "Missing in GSTR-2B"; },
         {{M, kProbable, NoGST}, {M, kProbable, Not}, {0, 1, 0}}},
    };
    for (const auto& c : cases) {
        // Matching and the row's change both write to the store, so each row needs a new one; a
        // shared store would carry links and edits into the next row.
        AuditStore s = base();
        c.change(s);
        reconcileAllLocked(s);
        // Must stop the test on a wrong length, since the loop below indexes the expected lists by
        // the store's positions.
        ASSERT_EQ(s.purchaseBills.size(), c.want.bills.size()) << c.name;
        for (std::size_t i = 0; i < s.purchaseBills.size(); ++i) {
            EXPECT_EQ(s.purchaseBills[i].matchStatus, c.want.bills[i]) << c.name << " bill " << i;
            // Exact comparison of doubles is sound here because the amounts in these rows are
            // whole numbers, whose differences have no rounding.
            EXPECT_EQ(s.purchaseBills[i].difference, c.want.differences[i]) << c.name << " bill " << i;
        }
        ASSERT_EQ(s.gstr2bEntries.size(), c.want.lines.size()) << c.name;
        for (std::size_t i = 0; i < s.gstr2bEntries.size(); ++i) {
            const auto& l = s.gstr2bEntries[i];
            EXPECT_EQ(l.matchStatus, c.want.lines[i]) << c.name << " line " << i;
            // An id of 0 means no link. For a linked line the bill must exist and point back to
            // it, hold the negated difference and name the line's return month; this catches a
            // link written on one side only.
            if (l.matchedPurchaseId != 0) {
                auto p = std::find_if(s.purchaseBills.begin(), s.purchaseBills.end(),
                                      [&](auto& b) { return b.id == l.matchedPurchaseId; });
                ASSERT_NE(p, s.purchaseBills.end());
                EXPECT_EQ(p->matched2BId, l.id) << c.name;
                EXPECT_EQ(l.difference, -p->difference) << c.name;
                EXPECT_EQ(p->matchedMonth, l.returnMonth) << c.name;
            }
        }
    }
}

TEST(ReconcileGST, ManualBills) {
    struct Case {
        const char* name;
        std::function<void(AuditStore&)> change;
        const char* tally;
        // Physical total minus purchase total: 1190 - 1180 = 10. In the row with a zero total,
        // 1000 + 180 gives 1180 and a difference of exactly 0; counting the round-off of 0.4 as
        // well would give 1180.4 and fail the row.
        double tallyDifference;
        const char* gstr2b;
        // Id of the linked line, 0 for none. It stays 101 when the amount is off or the line is of
        // a later month, because those change the status and not the link.
        std::int64_t matched2B;
    } cases[] = {
        {"base", [](AuditStore&) {}, "Matched with Tally", 0, "Available in GSTR-2B", 101},
        {"changed total", [](AuditStore& s) { s.manualBills[0].totalValue = 1190; }, "Tally Amount Mismatch", 10,
         "Amount Mismatch", 101},
        {"zero total falls back to taxable plus taxes, not round-off",
         [](AuditStore& s) { s.manualBills[0].totalValue = 0, s.manualBills[0].roundOff = 0.4; }, "Matched with Tally",
         0, "Available in GSTR-2B", 101},
        {"later month", [](AuditStore& s) { s.gstr2bEntries[0].returnMonth = "2026-05"; }, "Matched with Tally", 0,
         "Available in Later Month", 101},
        {"other unit", [](AuditStore& s) { s.manualBills[0].gstUnitId = 2; }, "Not Entered in Tally", 0,
         "Missing in GSTR-2B", 0},
        {"line before its month", [](AuditStore& s) { s.manualBills[0].billMonth = "2026-05"; }, "Matched with Tally",
         0, "Missing in GSTR-2B", 0},
    };
    for (const auto& c : cases) {
        AuditStore s = base();
        c.change(s);
        reconcileAllLocked(s);
        const auto& m = s.manualBills[0];
        EXPECT_EQ(m.tallyMatchStatus, c.tally) << c.name;
        EXPECT_EQ(m.tallyDifference, c.tallyDifference) << c.name;
        EXPECT_EQ(m.gstr2bStatus, c.gstr2b) << c.name;
        EXPECT_EQ(m.matched2BId, c.matched2B) << c.name;
        // Checks the link from the purchase bill's end too. Bill 11 is the one purchase bill with
        // this key, so it is the record that must name 21, or report the physical bill as missing
        // when the link failed.
        if (m.matchedPurchaseId != 0) {
            EXPECT_EQ(s.purchaseBills[0].matchedManualId, 21) << c.name;
            EXPECT_EQ(s.purchaseBills[0].manualDifference, -c.tallyDifference) << c.name;
        } else {
            EXPECT_EQ(s.purchaseBills[0].manualMatchStatus, "Physical Bill Missing") << c.name;
        }
    }
    // One line serves every physical bill of its key.
    AuditStore s = base();
    s.manualBills.push_back(manual(22, "2026-04", kG, "INV001", 1180));
    reconcileAllLocked(s);
    EXPECT_EQ(s.manualBills[1].gstr2bStatus, "Available in GSTR-2B");
    EXPECT_EQ(s.manualBills[1].matched2BId, 101);
    // A purchase bill, unlike a line, goes to one physical bill only. Bill 11 was taken by 21,
    // which is stored first, so 22 finds the line but no purchase bill.
    EXPECT_EQ(s.manualBills[1].tallyMatchStatus, "Not Entered in Tally");
}

TEST(ReconcileGST, Helpers) {
    // The key is unit, GSTIN and invoice number. Letters become capitals, blanks go even from
    // inside the GSTIN, and punctuation goes from the number, while its zeros stay: inv/0012 gives
    // INV0012 and not INV12.
    EXPECT_EQ(invoiceKey(3, " 27aa aa ", "inv/0012"), "3|27AAAA|INV0012");
    // A return month before the book month is outside even with window 0, which has no upper
    // limit. Months are counted across the year end, so 2025-12 to 2026-01 is 1. A month not
    // written as YYYY-MM with 01 to 12 counts as inside, even where the year 2020 would otherwise
    // rule it out.
    struct Case {
        const char *book, *ret;
        std::int64_t window;
        bool inside;
    } cases[] = {
        {"2026-04", "2026-04", 1, true},   {"2026-04", "2026-05", 1, true},  {"2026-04", "2026-06", 1, false},
        {"2026-04", "2026-03", 0, false},  {"2026-04", "2028-01", 0, true},  {"2025-12", "2026-01", 1, true},
        {"2026-13", "2020-01", 1, true},   {"", "2020-01", 1, true},         {"2026-04-01", "2020-01", 1, true},
        {"2026-4", "2020-01", 1, true},    {"2026-04", "2026-00", 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withinCrossMonth(c.book, c.ret, c.window), c.inside) << c.book << " " << c.ret << " " << c.window;
}

TEST(ReconcileGST, FinancialYears) {
    // The year runs from April to March, so one day separates 2026-03-31 from 2026-04-01 but also
    // two years. A date that is empty or not in the YYYY-MM-DD form counts as the same year as the
    // other: 1.4.2026 passes against 2025-04-01 only because it is not read.
    const struct {
        const char *a, *b;
        bool same;
    } years[] = {
        {"2025-04-01", "2026-03-31", true}, {"2026-03-31", "2026-04-01", false}, {"2025-04-10", "2026-04-10", false},
        {"2026-01-15", "2025-12-31", true}, {"", "2026-04-01", true},           {"1.4.2026", "2025-04-01", true},
    };
    for (const auto& y : years) EXPECT_EQ(sameFinancialYear(y.a, y.b), y.same) << y.a << " " << y.b;

    // Two years of one supplier's numbers, each starting again in April at
    // the same amount, stored newest first; any later month may serve.
    AuditStore s;
    s.preferences.gstAmountTolerance = 2;
    s.preferences.gstCrossMonthWindow = 0;
    s.gstr2bEntries = {line(102, "2026-04", kG, "INV-1", "2026-04-08", 1180),
                       line(101, "2025-04", kG, "INV-1", "2025-04-10", 1180),
                       line(103, "2026-04", kG, "INV-77", "2026-03-30", 590)};
    s.purchaseBills = {bill(12, "2026-04", kG, "INV-1", "2026-04-08", 1180),
                       bill(11, "2025-04", kG, "INV-1", "2025-04-10", 1180),
                       bill(13, "2026-03", kG, "INV-77", "2026-03-30", 590)};
    s.manualBills = {manual(22, "2026-04", kG, "INV 1", 1180), manual(21, "2025-04", kG, "INV/1", 1180)};
    // Puts each physical bill into its own financial year, as manual() leaves the date empty and
    // the two are otherwise alike in supplier, number and amount.
    s.manualBills[0].invoiceDate = "2026-04-08";
    s.manualBills[1].invoiceDate = "2025-04-10";
    // Copied before the first matcher runs, so that both start from records without links.
    AuditStore plain = s;
    reconcileGSTLocked(s);
    testing::pairwiseReconcileGST(plain);
    // Both matchers are held to the same literal answers, so a mistake they share would show here,
    // while a comparison of one with the other would miss it.
    for (const AuditStore* r : {&s, &plain}) {
        const auto& p = r->purchaseBills;
        EXPECT_EQ(p[0].matched2BId, 102);
        EXPECT_EQ(p[0].matchStatus, "Matched");
        EXPECT_EQ(p[1].matched2BId, 101);
        EXPECT_EQ(p[1].matchStatus, "Matched");
        // A March invoice in April's return: the window, within its year.
        EXPECT_EQ(p[2].matched2BId, 103);
        EXPECT_EQ(p[2].matchStatus, "Matched in Later Month");
        const auto& m = r->manualBills;
        EXPECT_EQ(m[0].matchedPurchaseId, 12);
        EXPECT_EQ(m[0].matched2BId, 102);
        EXPECT_EQ(m[1].matchedPurchaseId, 11);
        EXPECT_EQ(m[1].matched2BId, 101);
        EXPECT_EQ(m[1].gstr2bStatus, "Available in GSTR-2B");
    }

    // Without its own year's line, the older bill is missing; it never takes
    // the next year's.
    s.gstr2bEntries.items.erase(s.gstr2bEntries.items.begin() + 1);
    reconcileGSTLocked(s);
    EXPECT_EQ(s.purchaseBills[1].matched2BId, 0);
    EXPECT_EQ(s.purchaseBills[1].matchStatus, "Missing in GSTR-2B");
    EXPECT_EQ(s.purchaseBills[0].matchStatus, "Matched");
    EXPECT_EQ(s.manualBills[1].gstr2bStatus, "Missing in GSTR-2B");
}

// Supplier, month, date and amount agree, so an unusable number is what should keep these records
// apart. If placeholders made keys, the line's 0, the blank and 000 of the bills and the dash of
// the physical bill could pair unrelated invoices.
TEST(ReconcileGST, PlaceholderNumbersMatchNothing) {
    AuditStore s;
    s.preferences.gstCrossMonthWindow = 18;
    s.gstr2bEntries = {line(101, "2026-04", kG, "0", "2026-04-10", 1180)};
    s.purchaseBills = {bill(11, "2026-04", kG, "", "2026-04-10", 1180), bill(12, "2026-04", kG, "000", "2026-04-10", 1180)};
    s.purchaseBills[1].analysisStatus = "Pack OK";
    s.purchaseBills[1].analysisPortalInvoice = "-";
    s.manualBills = {manual(21, "2026-04", kG, "\u2014", 1180)};
    reconcileGSTLocked(s);
    for (const auto& p : s.purchaseBills) {
        EXPECT_EQ(p.matchStatus, "Missing in GSTR-2B") << p.id;
        EXPECT_EQ(p.matchedManualId, 0) << p.id;
    }
    EXPECT_EQ(s.manualBills[0].tallyMatchStatus, "Not Entered in Tally");
    EXPECT_EQ(s.manualBills[0].gstr2bStatus, "Missing in GSTR-2B");
    EXPECT_EQ(s.gstr2bEntries[0].matchStatus, "Not in Tally Purchase Register");
    // Nothing but zeros, punctuation or blanks is a placeholder, and so are NA and NIL in any
    // case, also with dots or a slash between the letters.
    for (const char* none : {"", "000", "\u2014", " / - ", "NA", "N/A", "n.a.", "NIL", "Nil"})
        EXPECT_TRUE(placeholderInvoice(none)) << none;
    // The whole number has to be a placeholder. One other letter or digit makes it real, so 10,
    // NA-1 and NILE keep their keys although they contain a zero or begin with such a word.
    for (const char* some : {"0A", "10", "A-0", "NA-1", "NILE"}) EXPECT_FALSE(placeholderInvoice(some)) << some;

    // Words for no number are no number either.
    s.gstr2bEntries = {line(101, "2026-04", kG, "NA", "2026-04-10", 1180)};
    s.purchaseBills = {bill(11, "2026-04", kG, "N/A", "2026-04-10", 1180), bill(12, "2026-04", kG, "NIL", "2026-04-10", 1180)};
    s.manualBills = {manual(21, "2026-04", kG, "na", 1180)};
    reconcileGSTLocked(s);
    for (const auto& p : s.purchaseBills) {
        EXPECT_EQ(p.matchStatus, "Missing in GSTR-2B") << p.id;
        EXPECT_EQ(p.matchedManualId, 0) << p.id;
    }
    EXPECT_EQ(s.gstr2bEntries[0].matchedPurchaseId, 0);
}

// A bill meets its line from the invoice's month on, not only from the
// month it was booked in; a line without a readable date keeps to its
// return month's financial year.
TEST(ReconcileGST, InvoiceMonthAndUndatedLines) {
    // One line and one bill a row. A March line for a bill booked in April reads as a later month
    // too, because that status covers any accepted month other than the book month. In the second
    // row the latest import is 2026-02, before the bill's months, so the bill waits for an import
    // instead of being missing.
    struct Case {
        const char* what;
        GSTR2BEntry line;
        PurchaseBill bill;
        const char* status;
    } cases[] = {
        {"a March invoice booked in April meets March's line",
         line(101, "2026-03", kG, "INV/9", "2026-03-28", 1180), bill(11, "2026-04", kG, "INV/9", "2026-03-28", 1180),
         "Matched in Later Month"},
        {"a line before the invoice's month does not",
         line(101, "2026-02", kG, "INV/9", "2026-03-28", 1180), bill(11, "2026-04", kG, "INV/9", "2026-03-28", 1180),
         "GSTR-2B Month Not Imported"},
        {"an undated line of April 2026 and a bill of March 2026",
         line(101, "2026-04", kG, "INV/9", "", 1180), bill(11, "2026-03", kG, "INV/9", "2026-03-28", 1180),
         "Missing in GSTR-2B"},
        {"an undated line of the bill's year",
         line(101, "2026-05", kG, "INV/9", "", 1180), bill(11, "2026-04", kG, "INV/9", "2026-04-28", 1180),
         "Matched in Later Month"},
    };
    for (const auto& c : cases) {
        AuditStore s;
        // 18 months is wide enough that the window does not decide the undated rows. The line of
        // 2026-04 falls in the year from April 2026 and the bill of 2026-03-28 in the one before,
        // so the year shuts it out; 2026-05 and 2026-04-28 share a year.
        s.preferences.gstCrossMonthWindow = 18;
        s.gstr2bEntries = {c.line};
        s.purchaseBills = {c.bill};
        reconcileGSTLocked(s);
        EXPECT_EQ(s.purchaseBills[0].matchStatus, c.status) << c.what;
    }
}

TEST(ReconcileTDS, Groups) {
    auto ded = [](std::int64_t id, std::string section, double amount, std::string month = "2026-04") {
        TDSDeduction d;
        d.id = id, d.gstUnitId = 1, d.month = month, d.section = section, d.tdsAmount = amount;
        return d;
    };
    auto dep = [](std::int64_t id, std::string section, double amount, std::string month = "2026-04") {
        TDSDeposit d;
        d.id = id, d.gstUnitId = 1, d.month = month, d.section = section, d.amount = amount;
        return d;
    };
    // Deductions and deposits are grouped by unit, month and section, and the totals of a group
    // are compared. Sections are normalised, so u/s 194C and 194 c join 194C, but months are taken
    // as stored: 2026-4 and 2026-04 are two groups.
    struct Case {
        const char* name;
        std::vector<TDSDeduction> deductions;
        std::vector<TDSDeposit> deposits;
        std::vector<std::string> dedStatus;
        // Each deduction of a group points to the first deposit, 9, even when a second one
        // contributes to the total. 0 means that the group has no deposit.
        std::vector<std::int64_t> dedDeposit;
        std::vector<std::string> depStatus;
        // Deposits minus deductions, carried by the first deposit of the group: 700 + 700 - 1500 =
        // -100, and the second holds 0 so that the gap is not counted twice. A deposit without
        // deductions holds its full amount, 700.
        std::vector<double> depDifference;
    } cases[] = {
        {"within tolerance", {ded(1, "194C", 1000), ded(2, "194C", 500)}, {dep(9, "194C", 1500.5)},
         {"Matched", "Matched"}, {9, 9}, {"Matched"}, {0.5}},
        {"spellings of one section share a key", {ded(1, "u/s 194C", 1000), ded(2, "194 c", 500)},
         {dep(9, "194C", 1500)}, {"Matched", "Matched"}, {9, 9}, {"Matched"}, {0}},
        {"two deposits short", {ded(1, "194C", 1500)}, {dep(9, "194C", 700), dep(10, "194C", 700)}, {"Difference"},
         {9}, {"Difference", "Grouped with Section Total"}, {-100, 0}},
        {"later deposits of a matched key", {ded(1, "194C", 1400)}, {dep(9, "194C", 700), dep(10, "194C", 700)},
         {"Matched"}, {9}, {"Matched", "Matched"}, {0, 0}},
        {"deposit alone, deduction alone", {ded(1, "194J", 300)}, {dep(9, "194C", 700)}, {"Unmatched"}, {0},
         {"Unmatched"}, {700}},
        {"months are keys as stored", {ded(1, "194C", 700, "2026-4")}, {dep(9, "194C", 700)}, {"Unmatched"}, {0},
         {"Unmatched"}, {700}},
    };
    for (const auto& c : cases) {
        AuditStore s;
        s.preferences.tdsAmountTolerance = 1;
        for (auto d : c.deductions) s.tdsDeductions.push_back(d);
        for (auto d : c.deposits) s.tdsDeposits.push_back(d);
        reconcileAllLocked(s);
        for (std::size_t i = 0; i < c.deductions.size(); ++i) {
            EXPECT_EQ(s.tdsDeductions[i].depositStatus, c.dedStatus[i]) << c.name;
            EXPECT_EQ(s.tdsDeductions[i].matchedDepositId, c.dedDeposit[i]) << c.name;
        }
        for (std::size_t i = 0; i < c.deposits.size(); ++i) {
            EXPECT_EQ(s.tdsDeposits[i].matchStatus, c.depStatus[i]) << c.name;
            // Compared within 1e-9 rather than exactly, as the value comes from sums of amounts.
            EXPECT_NEAR(s.tdsDeposits[i].difference, c.depDifference[i], 1e-9) << c.name;
        }
    }
}

// Few GSTINs, invoices and months so that keys, buckets and ties collide.
AuditStore randomStore(std::mt19937& rng) {
    // The list must not be empty, as size() - 1 would wrap round. Each call draws from rng, so
    // adding, removing or reordering a pick changes the store that a seed gives.
    auto pick = [&](auto const& v) { return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)]; };
    // The second and third entries differ in case and a trailing blank but give one key, as do A-1
    // and a1 among the invoices. The matchers must agree on records that are equal only after
    // normalising.
    const std::vector<std::string> gstins = {"", kG, "27aaaaa0000a1z5 ", "29BBBBB1111B1Z1"};
    const std::vector<std::string> invoices = {"", "A-1", "a1", "B/2", "C3", "000", "\u2014"};
    const std::vector<std::string> months = {"2026-03", "2026-04", "2026-05", "2026-07", "", "bad"};
    // Dates on both sides of an April, and one that is no date.
    const std::vector<std::string> dates = {"", "2026-04-01", "2026-04-02", "2026-03-31", "2027-04-01", "1.4.2026"};
    // The steps sit on and just beside the tolerances used below: 100 and 102 are exactly 2 apart
    // and so still within a tolerance of 2, while 100 and 102.25 are just outside.
    const std::vector<double> totals = {0, 100, 100.5, 101, 102, 102.25, 104};  // exact in binary
    // The blank is repeated so that three in five bills have no verdict and reach the key and
    // probable steps. The last entry is a verdict the matcher has to ignore.
    const std::vector<std::string> verdicts = {"", "", "", "Pack OK", "Missing in GSTR-2B"};
    const std::vector<double> taxes = {0, 0.004, 18};
    AuditStore s;
    // -1 stands beside 0 because a negative tolerance has to act as 0 in both matchers.
    s.preferences.gstAmountTolerance = pick(std::vector<double>{0, 0.5, 2, -1});
    s.preferences.gstCrossMonthWindow = pick(std::vector<std::int64_t>{0, 1, 3});
    s.preferences.enableProbableMatches = rng() % 2;
    std::int64_t id = 1;
    auto fill = [&](auto& r) {
        // One counter serves the three lists, so no id occurs twice in a store and a link to a
        // record of the wrong list cannot pass by chance.
        r.id = id++;
        r.gstUnitId = 1 + rng() % 2;
        // The comma operator runs these picks from left to right, which keeps the order of draws
        // fixed for a seed.
        r.vendorGSTIN = pick(gstins), r.invoiceNo = pick(invoices), r.invoiceDate = pick(dates);
        r.taxableValue = pick(totals), r.igst = pick(taxes), r.totalValue = pick(totals);
    };
    // Adds 1 to 14 records to each list, never none, and at most 42 in all. Small stores with few
    // distinct values are what make several records compete for one key.
    int n = 1 + rng() % 14;
    for (int i = 0; i < n; ++i) {
        GSTR2BEntry l;
        fill(l);
        l.returnMonth = pick(months);
        s.gstr2bEntries.push_back(l);
        PurchaseBill p;
        fill(p);
        p.bookMonth = pick(months);
        p.analysisStatus = pick(verdicts);
        if (rng() % 3 == 0) p.analysisPortalInvoice = pick(invoices);
        if (rng() % 3 == 0) p.analysisPortalDate = pick(dates);
        s.purchaseBills.push_back(p);
        ManualPurchaseBill m;
        fill(m);
        m.billMonth = pick(months);
        s.manualBills.push_back(m);
    }
    return s;
}

// A few hundred stores by default, so the test takes seconds under the
// sanitizers; QMK_RECONCILE_SEEDS asks for a longer run.
unsigned propertySeeds() {
    const char* n = std::getenv("QMK_RECONCILE_SEEDS");
    const auto seeds = n ? parseInt(n) : std::nullopt;
    // An unset variable, text that is not a number, zero and negative numbers all give 400, so a
    // bad setting cannot turn the random tests into loops that run nothing.
    return seeds && *seeds > 0 ? static_cast<unsigned>(*seeds) : 400;
}

TEST(ReconcileGST, SameAsPairwise) {
    const unsigned seeds = propertySeeds();
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        // Seeded anew for each store, so a failing seed can be run alone without those before it.
        // The distributions are left to the standard library, so the same seed may give another
        // store on another platform.
        std::mt19937 rng(seed);
        // The second copy is made after the store is filled and before matching, so both matchers
        // see the same records in the same order; the stored order decides ties.
        AuditStore indexed = randomStore(rng), plain = indexed;
        reconcileGSTLocked(indexed);
        testing::pairwiseReconcileGST(plain);
        for (std::size_t i = 0; i < plain.purchaseBills.size(); ++i) {
            const auto &a = indexed.purchaseBills[i], &b = plain.purchaseBills[i];
            // The assertions stop at the first difference, since one link that goes elsewhere
            // usually shifts those of later records as well.
            ASSERT_EQ(a.matchStatus, b.matchStatus) << "seed " << seed << " bill " << i;
            ASSERT_EQ(a.matched2BId, b.matched2BId) << "seed " << seed;
            ASSERT_EQ(a.matchedMonth, b.matchedMonth) << "seed " << seed;
            // Exact equality is meant: the amounts have no rounding error in binary, so a
            // difference here comes from another choice of record and not from arithmetic.
            ASSERT_EQ(a.difference, b.difference) << "seed " << seed;
            ASSERT_EQ(a.manualMatchStatus, b.manualMatchStatus) << "seed " << seed;
            ASSERT_EQ(a.matchedManualId, b.matchedManualId) << "seed " << seed;
            ASSERT_EQ(a.manualDifference, b.manualDifference) << "seed " << seed;
        }
        for (std::size_t i = 0; i < plain.gstr2bEntries.size(); ++i) {
            const auto &a = indexed.gstr2bEntries[i], &b = plain.gstr2bEntries[i];
            ASSERT_EQ(a.matchStatus, b.matchStatus) << "seed " << seed << " line " << i;
            ASSERT_EQ(a.matchedPurchaseId, b.matchedPurchaseId) << "seed " << seed;
            ASSERT_EQ(a.difference, b.difference) << "seed " << seed;
        }
        for (std::size_t i = 0; i < plain.manualBills.size(); ++i) {
            const auto &a = indexed.manualBills[i], &b = plain.manualBills[i];
            ASSERT_EQ(a.tallyMatchStatus, b.tallyMatchStatus) << "seed " << seed << " manual " << i;
            ASSERT_EQ(a.matchedPurchaseId, b.matchedPurchaseId) << "seed " << seed;
            ASSERT_EQ(a.tallyDifference, b.tallyDifference) << "seed " << seed;
            ASSERT_EQ(a.gstr2bStatus, b.gstr2bStatus) << "seed " << seed;
            ASSERT_EQ(a.matched2BId, b.matched2BId) << "seed " << seed;
            ASSERT_EQ(a.matched2BMonth, b.matched2BMonth) << "seed " << seed;
            ASSERT_EQ(a.gstr2bDifference, b.gstr2bDifference) << "seed " << seed;
        }
    }
}

// Matching only the units that changed writes what matching every unit
// writes, over random stores and random runs of edits of every kind a save,
// an import, a restore or a failed write makes: the inputs, the match fields
// themselves, what matching never reads, records added, removed, moved to
// another unit or reordered, the preferences, the whole store replaced;
// and the prints it hands on are those of the records as it leaves them.
TEST(ReconcileMemo, SameAsMatchingEveryUnit) {
    // Ten reconciliations a store: a quarter of the stores keeps it to
    // seconds under the sanitizers.
    const unsigned seeds = std::max(1u, propertySeeds() / 4);
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        std::mt19937 rng(seed);
        // n must be above 0, because n - 1 would wrap round. The helpers below therefore test for
        // an empty list before they draw a position.
        auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
        auto pick = [&](const auto& v) { return v[below(v.size())]; };
        const std::vector<std::string> months = {"2026-03", "2026-04", "2026-05", "2026-4", ""};
        const std::vector<std::string> sections = {"194C", "u/s 194 c", "194J", "192"};
        auto tds = [&](AuditStore& s) {
            const std::size_t n = below(6);
            for (std::size_t i = 0; i < n; ++i) {
                TDSDeduction d;
                // TDS records use units 1 to 3 while randomStore() uses 1 and 2, so unit 3 can
                // start with TDS records alone. The ids from 500 and 600 lie beyond those of
                // randomStore().
                d.id = 500 + static_cast<std::int64_t>(i), d.gstUnitId = 1 + rng() % 3;
                d.month = pick(months), d.section = pick(sections), d.tdsAmount = 100.0 * (1 + rng() % 3);
                s.tdsDeductions.push_back(d);
                TDSDeposit p;
                p.id = 600 + static_cast<std::int64_t>(i), p.gstUnitId = 1 + rng() % 3;
                p.month = pick(months), p.section = pick(sections), p.amount = 100.0 * (1 + rng() % 4);
                s.tdsDeposits.push_back(p);
            }
        };
        auto fresh = [&] {
            AuditStore s = randomStore(rng);
            tds(s);
            return s;
        };
        // A random record of a list, when it has one.
        auto any = [&](auto& list) -> decltype(&list.items[0]) {
            // The pointer leads into the list itself, so the edit changes the store. It is used at
            // once, before anything can move the records, and an empty list makes the edit do
            // nothing.
            return list.empty() ? nullptr : &list.items[below(list.size())];
        };
        auto shuffleOne = [&](auto& list) {
            if (list.size() > 1) std::swap(list.items[below(list.size())], list.items[below(list.size())]);
        };
        auto dropOne = [&](auto& list) {
            if (!list.empty()) list.items.erase(list.items.begin() + static_cast<std::ptrdiff_t>(below(list.size())));
        };
        auto copyOne = [&](auto& list) {
            if (list.empty()) return;
            auto r = list.items[below(list.size())];
            // Keeps the copy's id apart from the original's. The copy brings along the match
            // fields of the original, so it arrives with a result that was never worked out for
            // it.
            r.id += 1000;
            // Drawing from size() + 1 positions allows the end as well. The record was copied out
            // first, so the list may move its contents on the insert.
            list.items.insert(list.items.begin() + static_cast<std::ptrdiff_t>(below(list.size() + 1)), r);
        };
        const std::vector<std::function<void(AuditStore&, const AuditStore&)>> edits = {
            [&](AuditStore& s, const AuditStore&) {
                if (auto* p = any(s.purchaseBills)) p->totalValue = pick(std::vector<double>{100, 101, 102.25, 0});
            },
            [&](AuditStore& s, const AuditStore&) {
                if (auto* p = any(s.purchaseBills)) p->invoiceNo = pick(std::vector<std::string>{"A-1", "a1", "C3", ""});
            },
            [&](AuditStore& s, const AuditStore&) {
                if (auto* l = any(s.gstr2bEntries)) l->returnMonth = pick(months);
            },
            [&](AuditStore& s, const AuditStore&) {
                if (auto* m = any(s.manualBills)) m->vendorGSTIN = pick(std::vector<std::string>{kG, "", "29BBBBB1111B1Z1"});
            },
            [&](AuditStore& s, const AuditStore&) {
                if (auto* p = any(s.purchaseBills)) p->analysisStatus = pick(std::vector<std::string>{"", "Pack OK"});
            },
            [&](AuditStore& s, const AuditStore&) {
                if (auto* d = any(s.tdsDeductions)) d->tdsAmount += 50;
            },
            [&](AuditStore& s, const AuditStore&) {
                if (auto* d = any(s.tdsDeposits)) d->section = pick(sections);
            },
            // A record moved to another unit, or to a unit of its own.
            [&](AuditStore& s, const AuditStore&) {
                // No store starts with unit 4, so this can create a unit the memo has not seen,
                // and it can empty the one the line leaves. Both units change with one edit.
                if (auto* l = any(s.gstr2bEntries)) l->gstUnitId = 1 + rng() % 4;
            },
            [&](AuditStore& s, const AuditStore&) {
                if (auto* p = any(s.purchaseBills)) p->gstUnitId = 1 + rng() % 4;
            },
            [&](AuditStore& s, const AuditStore&) {
                if (auto* d = any(s.tdsDeductions)) d->gstUnitId = 1 + rng() % 4;
            },
            // Match fields written by someone else (an import, a restored
            // file of an older version).
            [&](AuditStore& s, const AuditStore&) {
                // No line starts with the id 77, so this plants a link to nothing. The inputs of
                // the matching are unchanged, so a memo that watched inputs alone would leave the
                // false link in place.
                if (auto* p = any(s.purchaseBills)) p->matchStatus = "Matched", p->matched2BId = 77;
            },
            [&](AuditStore& s, const AuditStore&) {
                // Clears the line's end of a link while the bill may still point to it, so the two
                // sides disagree until the unit is matched again.
                if (auto* l = any(s.gstr2bEntries)) l->matchedPurchaseId = 0, l->matchStatus = "";
            },
            [&](AuditStore& s, const AuditStore&) {
                if (auto* m = any(s.manualBills)) m->gstr2bDifference = 3;
            },
            [&](AuditStore& s, const AuditStore&) {
                if (auto* d = any(s.tdsDeposits)) d->matchStatus = "Matched", d->difference = 9;
            },
            // What matching never reads.
            [&](AuditStore& s, const AuditStore&) {
                if (auto* p = any(s.purchaseBills)) p->notes += "n";
            },
            [&](AuditStore& s, const AuditStore&) { s.contractors.push_back(Contractor{}); },
            // Order, additions and removals.
            [&](AuditStore& s, const AuditStore&) { shuffleOne(s.purchaseBills); },
            [&](AuditStore& s, const AuditStore&) { shuffleOne(s.gstr2bEntries); },
            [&](AuditStore& s, const AuditStore&) { shuffleOne(s.tdsDeposits); },
            [&](AuditStore& s, const AuditStore&) { dropOne(s.gstr2bEntries); },
            [&](AuditStore& s, const AuditStore&) { dropOne(s.manualBills); },
            [&](AuditStore& s, const AuditStore&) { dropOne(s.tdsDeductions); },
            [&](AuditStore& s, const AuditStore&) { copyOne(s.purchaseBills); },
            [&](AuditStore& s, const AuditStore&) { copyOne(s.gstr2bEntries); },
            [&](AuditStore& s, const AuditStore&) { copyOne(s.tdsDeposits); },
            // The preferences.
            [&](AuditStore& s, const AuditStore&) { s.preferences.gstAmountTolerance = pick(std::vector<double>{0, 0.5, 2}); },
            [&](AuditStore& s, const AuditStore&) { s.preferences.gstCrossMonthWindow = pick(std::vector<std::int64_t>{0, 1, 3}); },
            [&](AuditStore& s, const AuditStore&) { s.preferences.enableProbableMatches = !s.preferences.enableProbableMatches; },
            [&](AuditStore& s, const AuditStore&) { s.preferences.tdsAmountTolerance = pick(std::vector<double>{0, 1, 150}); },
            // The whole store replaced: another store (a restore), or the
            // one an earlier step wrote (a failed write's return to it).
            [&](AuditStore& s, const AuditStore&) { s = fresh(); },
            [&](AuditStore& s, const AuditStore& earlier) { s = earlier; },
            [&](AuditStore&, const AuditStore&) {},
        };

        AuditStore s = fresh(), earlier = s;
        // One memo lasts through all steps of a store and is not reset when an edit replaces the
        // whole store. It has to find out from the records themselves what no longer holds.
        ReconcileMemo memo;
        for (int step = 0; step < 10; ++step) {
            // The first step makes no edit and meets an empty memo. Later steps make one to three
            // edits, which may fall on the same record or cancel each other.
            const std::size_t n = step == 0 ? 0 : 1 + below(3);
            for (std::size_t k = 0; k < n; ++k) edits[below(edits.size())](s, earlier);
            // Taken after the edits and before matching, so the full run starts from the same
            // records, including false match fields, and gives the answer the partial run must
            // reach.
            AuditStore whole = s;
            reconcileAllLocked(whole);
            MatchedPrints prints;
            ASSERT_TRUE(reconcileChangedLocked(s, memo, &prints));
            // What the file's encode takes instead of printing the records.
            EXPECT_EQ(prints.manualBills, json::detail::fingerprints(s.manualBills.items)) << "seed " << seed;
            // The prints are compared with ones worked out afresh after matching. A print taken
            // before the match fields were written, or kept for a record that has since changed,
            // would differ here.
            EXPECT_EQ(prints.purchaseBills, json::detail::fingerprints(s.purchaseBills.items)) << "seed " << seed;
            EXPECT_EQ(prints.gstr2bEntries, json::detail::fingerprints(s.gstr2bEntries.items)) << "seed " << seed;
            EXPECT_EQ(prints.tdsDeductions, json::detail::fingerprints(s.tdsDeductions.items)) << "seed " << seed;
            EXPECT_EQ(prints.tdsDeposits, json::detail::fingerprints(s.tdsDeposits.items)) << "seed " << seed;
            // Comparing the encoded text covers every field that is written out, in stored order,
            // without naming the fields here.
            const std::string got = *json::encode(s), want = *json::encode(whole);
            if (got != want) {
                // The form with both ends stops at the shorter text, so texts of different lengths
                // are no danger. The position is therefore within both, and so are the substr
                // calls below.
                const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
                // Starts up to 120 characters before the difference, to show which record it is
                // in. The subtraction is done in a signed type and held at 0, as an unsigned one
                // would wrap round near the start.
                const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, at - 120));
                FAIL() << "seed " << seed << " step " << step << ": ..." << got.substr(from, 200) << "\nwhere all "
                       << "units matched: ..." << want.substr(from, 200);
            }
            // The snapshot is taken after matching, so a later return to it brings back records
            // with finished match fields while the memo remembers a newer state. Saving in about
            // one step of three lets the snapshot fall several steps behind.
            if (rng() % 3 == 0) earlier = s;
        }
    }
}

}  // namespace
}  // namespace qmk
