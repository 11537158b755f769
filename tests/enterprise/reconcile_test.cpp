// The matching of purchase invoices against GSTR-2B lines: the scoring
// table case by case, and the indexed matching against a pair-wise
// reference on random data.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "audit/invoice_rules.h"
#include "core/text.h"
#include "enterprise/reconcile.h"
#include "readers/readers.h"

namespace qmk {
namespace {

// Checks reconcilePurchaseInvoices, which rewrites the match fields of a list of invoices in place
// and returns counts. line() and invoice() build the input, and run() passes a single invoice
// through and returns what was written as an Outcome. The table states expected outcomes by hand;
// the random test takes them from reference(), a plain loop over all lines. A change to the
// matching rule therefore has to be made in reference() and in the table as well.
const std::string kReconcileNow = "2025-06-15T17:30:00+05:30";

// The arguments are in another order than the fields: the month is third in GSTR2BLine but last
// here, so that it can have a default. A new field in the struct means checking this positional
// list.
GSTR2BLine line(std::int64_t id, std::int64_t unit, std::string gstin, std::string number, std::string date,
                double total, std::string month = "2024-04") {
    return GSTR2BLine{id, unit, std::move(month), std::move(gstin), std::move(number), std::move(date), total};
}

// The default book month equals the default return month of line(), so a case that names neither
// can't end as a later-month match. The id is always 1; tests with several invoices that need
// distinct ids set them afterwards.
EnterprisePurchaseInvoice invoice(std::int64_t unit, std::string gstin, std::string number, std::string date,
                                  double total, std::string bookMonth = "2024-04") {
    EnterprisePurchaseInvoice p;
    p.id = 1;
    p.gstUnitId = unit;
    p.supplierGSTIN = std::move(gstin);
    p.invoiceNumber = std::move(number);
    p.invoiceDate = std::move(date);
    p.grandTotal = total;
    p.bookMonth = std::move(bookMonth);
    return p;
}

// The four fields a run writes for the match. Id 0 with an empty month means that no line was
// chosen.
struct Outcome {
    std::string reconciliation;
    std::int64_t matched2BId;
    std::string month;
    double difference;
};

// The invoice is taken by value and the result read from the list, so the table's own entry stays
// as it was. The time stamp is checked here for every case, including those where nothing matches.
Outcome run(EnterprisePurchaseInvoice p, const std::vector<GSTR2BLine>& lines) {
    json::List<EnterprisePurchaseInvoice> list{p};
    reconcilePurchaseInvoices(list, lines, kReconcileNow);
    const auto& r = list[0];
    EXPECT_EQ(r.updatedAt, kReconcileNow);
    return {r.reconciliation, r.matched2BId, r.matched2BMonth, r.difference};
}

const std::string kReconcileGSTIN = "27AAPFU0939F1ZV";

// An equal GSTIN gives 4 points, an equal number 5 and an equal date 1. From 8 up the line is a
// match, from 5 up a partial one, below that it isn't found. GSTIN and number make 9; number and
// date 6; GSTIN and date 5; GSTIN alone 4. A match thus needs both GSTIN and number, and the date
// can't replace either.
TEST(Reconcile, TheScoringTable) {
    struct Case {
        const char* name;
        EnterprisePurchaseInvoice inv;
        std::vector<GSTR2BLine> lines;
        Outcome want;
    } cases[] = {
        {"GSTIN and number, 1.50 apart", invoice(1, kReconcileGSTIN, "INV-42", "", 100.00),
         {line(7, 1, kReconcileGSTIN, "INV-42", "", 101.50)}, {"Matched", 7, "2024-04", 1.5}},
        {"2.01 apart", invoice(1, kReconcileGSTIN, "INV-42", "", 100.00), {line(7, 1, kReconcileGSTIN, "INV-42", "", 102.01)},
         {"Amount Mismatch", 7, "2024-04", std::abs(100.00 - 102.01)}},
        {"exactly 2.00 apart", invoice(1, kReconcileGSTIN, "INV-42", "", 100), {line(7, 1, kReconcileGSTIN, "INV-42", "", 102)},
         {"Matched", 7, "2024-04", 2}},
        {"booked a month before the return", invoice(1, kReconcileGSTIN, "INV-42", "", 100, "2024-04"),
         {line(7, 1, kReconcileGSTIN, "INV-42", "", 101.5, "2024-05")}, {"Matched in Later Month", 7, "2024-05", 1.5}},
        {"no book month", invoice(1, kReconcileGSTIN, "INV-42", "", 100, ""), {line(7, 1, kReconcileGSTIN, "INV-42", "", 101.5, "2024-05")},
         {"Matched", 7, "2024-05", 1.5}},
        {"all three", invoice(1, kReconcileGSTIN, "INV-42", "2024-04-02", 100), {line(7, 1, kReconcileGSTIN, "INV-42", "2024-04-02", 100)},
         {"Matched", 7, "2024-04", 0}},
        {"GSTIN in another case, not trimmed", invoice(1, "27aapfu0939f1zv", "INV-42", "", 100),
         {line(7, 1, kReconcileGSTIN, "INV-42", "", 100), line(8, 1, " " + kReconcileGSTIN, "INV-42", "", 100)},
         {"Matched", 7, "2024-04", 0}},
        {"number and date", invoice(1, kReconcileGSTIN, "INV-42", "2024-04-02", 100),
         {line(7, 1, "29AABCK1234L1Z5", "INV-42", "2024-04-02", 500, "2024-06")},
         {"Partially Matched", 7, "2024-06", 0}},
        {"number only", invoice(1, kReconcileGSTIN, "INV-42", "", 100), {line(7, 1, "29AABCK1234L1Z5", "inv 42", "", 100)},
         {"Partially Matched", 7, "2024-04", 0}},
        {"GSTIN and date", invoice(1, kReconcileGSTIN, "INV-42", "2024-04-02", 100),
         {line(7, 1, kReconcileGSTIN, "INV-43", "2024-04-02", 100)}, {"Partially Matched", 7, "2024-04", 0}},
        {"GSTIN only", invoice(1, kReconcileGSTIN, "INV-42", "", 100), {line(7, 1, kReconcileGSTIN, "INV-43", "", 100)},
         {"Not Found in GSTR-2B", 0, "", 0}},
        {"date only", invoice(1, kReconcileGSTIN, "INV-42", "2024-04-02", 100), {line(7, 1, "", "X", "2024-04-02", 100)},
         {"Not Found in GSTR-2B", 0, "", 0}},
        {"another registration", invoice(1, kReconcileGSTIN, "INV-42", "2024-04-02", 100),
         {line(7, 2, kReconcileGSTIN, "INV-42", "2024-04-02", 100)}, {"Not Found in GSTR-2B", 0, "", 0}},
        {"zeros after a letter count", invoice(1, kReconcileGSTIN, "INV/0042", "", 100), {line(7, 1, kReconcileGSTIN, "INV-42", "", 100)},
         {"Not Found in GSTR-2B", 0, "", 0}},
        {"case, blanks, punctuation and leading zeros do not", invoice(1, kReconcileGSTIN, "00inv / 42", "", 100),
         {line(7, 1, kReconcileGSTIN, "INV-42", "", 100)}, {"Matched", 7, "2024-04", 0}},
        {"ties go to the first line", invoice(1, kReconcileGSTIN, "INV-42", "2024-04-02", 100),
         {line(9, 1, kReconcileGSTIN, "INV-42", "2024-04-02", 100, "2024-05"), line(3, 1, kReconcileGSTIN, "INV-42", "2024-04-02", 100)},
         {"Matched in Later Month", 9, "2024-05", 0}},
        {"the higher score wins over the earlier line", invoice(1, kReconcileGSTIN, "INV-42", "2024-04-02", 100),
         {line(4, 1, "", "INV-42", "2024-04-02", 100), line(5, 1, kReconcileGSTIN, "INV-42", "", 100)},
         {"Matched", 5, "2024-04", 0}},
        {"five from the number against five from GSTIN and date", invoice(1, kReconcileGSTIN, "INV-42", "2024-04-02", 100),
         {line(4, 1, kReconcileGSTIN, "INV-1", "2024-04-02", 100, "2024-07"), line(5, 1, "", "INV-42", "", 100)},
         {"Partially Matched", 4, "2024-07", 0}},
        {"an empty invoice number agrees with nothing", invoice(1, "", "", "", 100), {line(7, 1, "", "", "", 100)},
         {"Not Found in GSTR-2B", 0, "", 0}},
        {"nor does a placeholder", invoice(1, "", "000", "", 100), {line(7, 1, "", "0", "", 100)},
         {"Not Found in GSTR-2B", 0, "", 0}},
        {"a placeholder with GSTIN and date is only partly matched", invoice(1, kReconcileGSTIN, "\u2014", "2024-04-02", 100),
         {line(7, 1, kReconcileGSTIN, "0", "2024-04-02", 100)}, {"Partially Matched", 7, "2024-04", 0}},
        {"no lines", invoice(1, kReconcileGSTIN, "INV-42", "2024-04-02", 100), {}, {"Not Found in GSTR-2B", 0, "", 0}},
        {"numbers start again each April: the line of the invoice's year",
         invoice(1, kReconcileGSTIN, "INV-1", "2025-04-08", 100, "2025-04"),
         {line(4, 1, kReconcileGSTIN, "INV-1", "2024-04-10", 100, "2024-04"), line(5, 1, kReconcileGSTIN, "INV-1", "2025-04-07", 100, "2025-04")},
         {"Matched", 5, "2025-04", 0}},
        {"a line of another year only", invoice(1, kReconcileGSTIN, "INV-1", "2025-04-08", 100, "2025-04"),
         {line(4, 1, kReconcileGSTIN, "INV-1", "2024-04-10", 100, "2024-04")}, {"Not Found in GSTR-2B", 0, "", 0}},
        {"a March invoice in April's return", invoice(1, kReconcileGSTIN, "INV-9", "2025-03-31", 100, "2025-03"),
         {line(4, 1, kReconcileGSTIN, "INV-9", "2025-03-31", 100, "2025-04")}, {"Matched in Later Month", 4, "2025-04", 0}},
    };
    for (const auto& c : cases) {
        Outcome got = run(c.inv, c.lines);
        EXPECT_EQ(got.reconciliation, c.want.reconciliation) << c.name;
        EXPECT_EQ(got.matched2BId, c.want.matched2BId) << c.name;
        EXPECT_EQ(got.month, c.want.month) << c.name;
        // Allows for rounding in the last digits, as amounts such as 102.01 have no exact binary
        // form.
        EXPECT_DOUBLE_EQ(got.difference, c.want.difference) << c.name;
    }
}

TEST(Reconcile, ARunStartsFromScratchAndCounts) {
    EnterprisePurchaseInvoice stale = invoice(1, kReconcileGSTIN, "NONE", "", 100);
    stale.reconciliation = "Matched";
    stale.matched2BId = 99;
    stale.matched2BMonth = "2023-01";
    stale.difference = 7;
    json::List<EnterprisePurchaseInvoice> list{stale, invoice(1, kReconcileGSTIN, "INV-42", "", 100),
                                               invoice(1, kReconcileGSTIN, "INV-43", "", 100)};
    ReconcileCounts counts = reconcilePurchaseInvoices(
        list, {line(7, 1, kReconcileGSTIN, "INV-42", "", 100, "2024-05"), line(8, 1, kReconcileGSTIN, "INV-43", "", 150)}, kReconcileNow);
    // INV-42 is matched in a later month and counts as matched. The issues are NONE, which has no
    // line, and INV-43, whose totals are 150 - 100 = 50 apart.
    EXPECT_EQ(counts.matched, 1);
    EXPECT_EQ(counts.issues, 2);
    EXPECT_EQ(list[0].reconciliation, "Not Found in GSTR-2B");
    EXPECT_EQ(list[0].matched2BId, 0);
    EXPECT_EQ(list[0].matched2BMonth, "");
    EXPECT_EQ(list[0].difference, 0);
    EXPECT_EQ(list[1].reconciliation, "Matched in Later Month");
    EXPECT_EQ(list[2].reconciliation, "Amount Mismatch");
    EXPECT_EQ(*json::encode(counts), R"({"issues":2,"matched":1})");
}

// ---- against the pair-wise reference ----

// Every line scored for every invoice, as the rule reads.
Outcome reference(const EnterprisePurchaseInvoice& inv, const std::vector<GSTR2BLine>& lines) {
    int bestScore = 0;
    const GSTR2BLine* best = nullptr;
    for (const GSTR2BLine& l : lines) {
        // Registration and financial year are conditions and not points: a line that fails either
        // is out, however well the rest agrees.
        if (l.gstUnitId != inv.gstUnitId || !sameFinancialYear(inv.invoiceDate, l.invoiceDate)) continue;
        int score = 0;
        // Without the check for an empty GSTIN, two empty ones would count as equal and earn 4
        // points.
        if (!inv.supplierGSTIN.empty() && equalFoldASCII(inv.supplierGSTIN, l.vendorGSTIN)) score += 4;
        // Numbers are compared in normalized form, so "00inv / 42" equals "INV-42". Placeholders
        // such as "000" are left out first, since they would otherwise agree with each other and
        // earn 5 points.
        if (!placeholderInvoice(inv.invoiceNumber) && normalizeInvoice(inv.invoiceNumber) == normalizeInvoice(l.invoiceNo))
            score += 5;
        // The dates are compared as text: "02/04/2024" and "2024-04-02" earn no point even if they
        // mean the same day.
        if (!inv.invoiceDate.empty() && inv.invoiceDate == l.invoiceDate) score += 1;
        // The strict comparison keeps the first line on a tie. It also means that best is set
        // whenever bestScore is above 0, so the branches below can dereference it.
        if (score > bestScore) bestScore = score, best = &l;
    }
    if (bestScore >= 8) {
        const double diff = std::abs(inv.grandTotal - best->totalValue);
        // The amount is judged before the month: a line that is 2.01 off in a later month is an
        // amount mismatch. Exactly 2 still passes. The months are compared when both are known.
        std::string r = diff > 2 ? "Amount Mismatch"
                        : !inv.bookMonth.empty() && !best->returnMonth.empty() && inv.bookMonth != best->returnMonth
                            ? "Matched in Later Month"
                            : "Matched";
        return {r, best->id, best->returnMonth, diff};
    }
    // A partial match reports the difference as 0 even where the totals differ, as with 100
    // against 500 in the table.
    if (bestScore >= 5) return {"Partially Matched", best->id, best->returnMonth, 0};
    return {"Not Found in GSTR-2B", 0, "", 0};
}

TEST(Reconcile, IndexedMatchingAgreesWithScoringEveryLine) {
    // A fixed seed makes a failure come back on the next run of the same build. Another compiler
    // may draw other data, because the order in which the arguments below are evaluated is not
    // fixed.
    std::mt19937 random(20250615);
    // Draws one of the given texts with equal chance. The short lists are deliberate in effect:
    // with few values, equal numbers, GSTINs and dates meet often, and so do ties.
    auto pick = [&](std::initializer_list<const char*> choices) {
        std::uniform_int_distribution<std::size_t> d(0, choices.size() - 1);
        return std::string(choices.begin()[d(random)]);
    };
    auto number = [&] {
        // Shared numbers in several spellings, and empty ones.
        return pick({"", "INV-1", "inv 1", "INV/0001", "001", "1", "INV-2", "inv2", "B-7", "b 07", "/", "---"});
    };
    auto gstin = [&] { return pick({"", "27AAPFU0939F1ZV", "27aapfu0939f1zv", "27AaPfU0939F1Zv", "29AABCK1234L1Z5", " 27AAPFU0939F1ZV"}); };
    // 2024-03-31 and 2025-04-01 fall in the financial years before and after that of 2024-04-01,
    // so the year condition is put to work as well.
    auto date = [&] { return pick({"", "2024-04-01", "2024-04-02", "02/04/2024", "2024-03-31", "2025-04-01"}); };
    auto month = [&] { return pick({"", "2024-04", "2024-05"}); };
    // Line totals run from 99.00 to 103.00 against an invoice total of 100. The differences reach
    // from 0 to 3 and fall on both sides of the limit of 2.
    std::uniform_int_distribution<int> unit(1, 3), cents(9900, 10300);

    for (int round = 0; round < 20; ++round) {
        std::vector<GSTR2BLine> lines;
        for (int i = 0; i < 150; ++i)
            lines.push_back(line(1000 + i, unit(random), gstin(), number(), date(), cents(random) / 100.0, month()));
        json::List<EnterprisePurchaseInvoice> invoices;
        for (int i = 0; i < 150; ++i) {
            EnterprisePurchaseInvoice p = invoice(unit(random), gstin(), number(), date(), 100, month());
            p.id = i + 1;
            invoices.push_back(p);
        }
        // The run changes the invoices in place, so the reference is given this copy of the input
        // and can't see any results.
        const json::List<EnterprisePurchaseInvoice> before = invoices;
        reconcilePurchaseInvoices(invoices, lines, kReconcileNow);
        for (std::size_t i = 0; i < invoices.size(); ++i) {
            const Outcome want = reference(before[i], lines);
            const auto& got = invoices[i];
            const std::string what = "round " + std::to_string(round) + " invoice " + std::to_string(i) + " (" +
                                     before[i].supplierGSTIN + "|" + before[i].invoiceNumber + "|" +
                                     before[i].invoiceDate + ")";
            // ASSERT stops at the first disagreement, and its text names the round and the
            // invoice's fields. The line id is the strictest check, since equal scores must lead
            // to the same line.
            ASSERT_EQ(got.reconciliation, want.reconciliation) << what;
            ASSERT_EQ(got.matched2BId, want.matched2BId) << what;
            ASSERT_EQ(got.matched2BMonth, want.month) << what;
            // Compared exactly, because both sides are expected to take the same two numbers and
            // subtract them the same way.
            ASSERT_EQ(got.difference, want.difference) << what;
        }
    }
}

}  // namespace
}  // namespace qmk
