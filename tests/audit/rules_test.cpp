// The audit store's pure rules: financial years, leave days, TDS section
// keys, the supplier master and the dashboard figures.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "audit/save.h"
#include "audit/state.h"
#include "audit/store.h"
#include "audit/tds.h"
#include "core/clock.h"
#include "tests/support/test_server.h"

namespace qmk {
namespace {

// A year runs from April to March, so January to March belong to the year that began the previous
// April: 2026-03-31 gives 2025-26 and the next day gives 2026-27. The end is kept to two digits
// with its leading zero, so 2099 is followed by 00.
TEST(FinancialYear, NameForDate) {
    struct Case {
        CivilDate date;
        const char* name;
    } cases[] = {
        {{2026, 3, 15}, "2025-26"}, {{2026, 3, 31}, "2025-26"}, {{2026, 4, 1}, "2026-27"},
        {{2026, 12, 31}, "2026-27"}, {{2099, 4, 1}, "2099-00"},  {{2100, 1, 1}, "2099-00"},
        {{2009, 4, 1}, "2009-10"},   {{2000, 2, 1}, "1999-00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(financialYearNameForDate(c.date), c.name) << c.date.year << "-" << c.date.month;
}

// Three refusals are told apart. A text without exactly four characters before a single hyphen
// gets the format message, a start that is not a year from 2000 to 2200 is invalid, and an end
// that is not the following year gets the third. Space around the whole name is ignored, but space
// inside it is not, as "2026- 27" shows.
TEST(FinancialYear, DatesFromName) {
    const std::string format = "Financial year must be in YYYY-YY format, for example 2026-27";
    const std::string invalid = "Invalid financial year";
    const std::string next = "Financial year end must be the next year, for example 2026-27";
    struct Case {
        const char* name;
        const char* start;  // nullptr: refused with `error`
        const char* end;
        // Left empty on accepted rows, where it is not compared.
        std::string error;
    } cases[] = {
        {"2026-27", "2026-04-01", "2027-03-31", ""},
        {" 2099-00 ", "2099-04-01", "2100-03-31", ""},
        {"2000-01", "2000-04-01", "2001-03-31", ""},
        {"2200-01", "2200-04-01", "2201-03-31", ""},
        {"2026-027", "2026-04-01", "2027-03-31", ""},  // a whole number, however written
        {"2026-28", nullptr, nullptr, next},
        {"2026-27x", nullptr, nullptr, next},
        {"2026- 27", nullptr, nullptr, next},
        {"2026-", nullptr, nullptr, next},
        {"2026-2027", nullptr, nullptr, next},
        {"26-27", nullptr, nullptr, format},
        {"2026/27", nullptr, nullptr, format},
        {"2026-27-28", nullptr, nullptr, format},
        {"", nullptr, nullptr, format},
        {"02026-27", nullptr, nullptr, format},
        {"1999-00", nullptr, nullptr, invalid},
        {"2201-02", nullptr, nullptr, invalid},
        {"20x6-27", nullptr, nullptr, invalid},
        {"+999-00", nullptr, nullptr, invalid},
    };
    for (const auto& c : cases) {
        auto r = financialYearDates(c.name);
        if (c.start) {
            // This has to be an ASSERT, since the next lines read the result's value; a failure
            // ends the test and skips the remaining rows.
            ASSERT_TRUE(r) << c.name << ": " << r.error().message;
            EXPECT_EQ(r->startDate, c.start) << c.name;
            EXPECT_EQ(r->endDate, c.end) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().message, c.error) << c.name;
        }
    }
}

// Both ends count, so equal dates give 1, and 28 February to 1 March gives 3 in the leap year 2024
// but 2 in 2025. A reversed range, an impossible date, a month or day without its leading zero, a
// leading space or an empty text all give 0 rather than an error.
TEST(LeaveDays, CountsCalendarDaysBothEndsIncluded) {
    struct Case {
        const char* from;
        const char* to;
        double days;
    } cases[] = {
        {"2026-05-01", "2026-05-03", 3},  {"2026-05-03", "2026-05-01", 0}, {"2026-05-01", "2026-05-01", 1},
        {"2024-02-28", "2024-03-01", 3},  {"2025-02-28", "2025-03-01", 2}, {"2025-12-31", "2026-01-01", 2},
        {"2025-02-30", "2025-03-01", 0},  {"2026-5-1", "2026-05-03", 0},   {"", "2026-05-03", 0},
        {" 2026-05-01", "2026-05-03", 0}, {"2026-03-28", "2026-03-30", 3},  // across a clock change anywhere
    };
    for (const auto& c : cases) EXPECT_EQ(dateDays(c.from, c.to), c.days) << c.from << " to " << c.to;
}

// Recognised text is reduced to one code: prefixes and inner spaces go, and numeric codes map to
// their section, so "1031" becomes 194Q. Text that is not recognised is only trimmed, keeping its
// case and inner spacing, as "194h" and "Sec 194-I" do. Where 192 stands beside another section,
// the other one wins.
TEST(TDSSection, NormalisesToTheSectionCode) {
    struct Case {
        const char* text;
        const char* key;
    } cases[] = {
        {"194 c", "194C"},        {"u/s 194C", "194C"},  {"Sec 194 I", "194I"},   {"Sec 194-I", "Sec 194-I"},
        {"1031", "194Q"},         {"192B", "192"},       {" 194h ", "194h"},      {"194q", "194Q"},
        {"94I", "194I"},          {"1008", "194I"},      {"1009", "194I"},        {"1002", "192"},
        {"1004", "192"},          {"194Q 192", "194Q"},  {"194C 192", "194C"},    {"", ""},
        {"  Other  code ", "Other  code"},              {"\t194 C\n", "194C"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeTDSSection(c.text), c.key) << "'" << c.text << "'";
    // A table title names its section among other words.
    const Case titles[] = {
        {"DETAILS OF TDS U/S 194J", "194J"},
        {"DETAILS OF TDS U/S 194C FOR MAY 2025", "194C"},
        {"Details of TDS u/s 194-h (commission) FY 2025-26", "194H"},
        {"DETAILS OF TDS U/S 194LBA", "194LBA"},
        {"DETAILS OF TDS U/S 195 MAY 2025", "195"},
        {"DETAILS OF TDS ON RENT 1019", "DETAILS OF TDS ON RENT 1019"},
        {"DETAILS OF TDS 2025", "DETAILS OF TDS 2025"},
    };
    // Unlike the plain normalising above, a title's section loses its hyphen and is put in
    // capitals, so "194-h" gives 194H. Words and years after the section are dropped, while a
    // title with only a loose number such as 1019 or 2025 comes back whole.
    for (const auto& c : titles) EXPECT_EQ(tdsSectionOfTitle(c.text), c.key) << "'" << c.text << "'";
    // The key joins unit, month and normalised section with bars, so differently written sections
    // of one unit and month fall together.
    EXPECT_EQ(tdsKey(3, "2026-04", "u/s 194 c"), "3|2026-04|194C");
    // The month is taken as it stands, leading space included, and an empty section still leaves
    // its bar.
    EXPECT_EQ(tdsKey(3, " 2026-04", ""), "3| 2026-04|");
}

// An audit store in memory only; nothing here writes its file.
class SupplierMaster : public ::testing::Test {
protected:
    // The clock is held still so that a timestamp written by the code under test can be compared
    // with one formatted later in the test.
    void SetUp() override { setClockForTest(Clock::from_time_t(1749988800)); }
    // Drops the fixed time again, so that tests run later in the same process do not inherit it.
    void TearDown() override { setClockForTest(std::nullopt); }

    // Builds a record without adding it to the store, but does draw its id from the store's
    // sequence, so later ids continue after the fixtures. GSTIN and name are kept exactly as
    // given, and the markers "old" and "before" show afterwards which suppliers were touched.
    GSTSupplier supplier(std::int64_t unit, std::string gstin, std::string name) {
        GSTSupplier s;
        s.id = audit.nextID("supplier");
        s.gstUnitId = unit;
        s.gstin = std::move(gstin);
        s.name = std::move(name);
        s.lastUsedMonth = "old";
        s.lastUsedAt = s.createdAt = s.updatedAt = "before";
        return s;
    }

    // Must stay declared before the manager: members are built in order of declaration, and the
    // manager's initialiser needs this path.
    testing::TempDir dir;
    AuditManager audit{dir.path()};
};

TEST_F(SupplierMaster, UpsertMatchesByGSTINOrElseByFoldedName) {
    auto& list = audit.data.suppliers;
    list.push_back(supplier(1, "27aaacs1234k1z5 ", "Sharma Steel"));
    list.push_back(supplier(1, "", "  Kelvin Traders "));
    list.push_back(supplier(2, "29BBBBB2222B1Z1", "Other Unit Supplier"));

    // The rows build on each other and cannot be reordered. The last one, for instance, finds by
    // name the supplier that the row before it added with a GSTIN, which shows that a bill without
    // a GSTIN can still match a supplier that has one.
    struct Case {
        std::int64_t unit;
        const char* gstin;
        const char* name;
        const char* month;
        std::size_t count;     // suppliers afterwards
        std::size_t touched;   // position refreshed or added
        const char* gstinAfter;
        const char* nameAfter;
    } cases[] = {
        // By GSTIN: the name follows the bill, the GSTIN is stored normalised.
        {1, " 27AAACS 1234K1Z5", " Sharma Steels Pvt ", "2025-04", 3, 0, "27AAACS1234K1Z5", "Sharma Steels Pvt"},
        // An empty name leaves the stored one alone; an empty month is still taken.
        {1, "27AAACS1234K1Z5", "", "", 3, 0, "27AAACS1234K1Z5", "Sharma Steels Pvt"},
        // No GSTIN: the name, trimmed and ignoring case (the Kelvin sign is a K).
        {1, "", "\u212Aelvin TRADERS", "2025-05", 3, 1, "", "  Kelvin Traders "},
        // With a GSTIN the name never matches: a new supplier.
        {1, "27CCCCC3333C1Z3", "Kelvin Traders", "2025-06", 4, 3, "27CCCCC3333C1Z3", "Kelvin Traders"},
        // Suppliers belong to one unit.
        {2, "27AAACS1234K1Z5", "Sharma Steel", "2025-06", 5, 4, "27AAACS1234K1Z5", "Sharma Steel"},
        {2, "", "sharma steel", "2025-07", 5, 4, "27AAACS1234K1Z5", "Sharma Steel"},
    };
    for (const auto& c : cases) {
        upsertSupplierInStore(audit, c.unit, c.gstin, c.name, c.month, "now");
        // Stops the test before the indexing below could run past the end of the list.
        ASSERT_EQ(list.size(), c.count) << c.gstin << "|" << c.name;
        // Taken afresh on each pass, because an added supplier can make the vector reallocate and
        // leave older references dangling.
        const GSTSupplier& s = list[c.touched];
        EXPECT_EQ(s.gstUnitId, c.unit) << c.gstin << "|" << c.name;
        EXPECT_EQ(s.gstin, c.gstinAfter) << c.gstin << "|" << c.name;
        // A match by name leaves the stored spelling alone, padding included; only a match by
        // GSTIN takes over the bill's name.
        EXPECT_EQ(s.name, c.nameAfter) << c.gstin << "|" << c.name;
        EXPECT_EQ(s.lastUsedMonth, c.month) << c.gstin << "|" << c.name;
        EXPECT_EQ(s.lastUsedAt, "now");
        EXPECT_EQ(s.updatedAt, "now");
    }
    // Renaming and refreshing the supplier leaves its creation time as it was.
    EXPECT_EQ(list[0].createdAt, "before");
    EXPECT_EQ(list[3].createdAt, "now");
    // The three fixtures drew 1 to 3, so the first added supplier gets 4.
    EXPECT_EQ(list[3].id, 4);
    EXPECT_EQ(list[3].state, "");
    EXPECT_EQ(list[2].lastUsedMonth, "old");  // the other unit's supplier was never touched

    // Nothing to go by, or no unit: nothing happens, and no number is drawn.
    upsertSupplierInStore(audit, 1, " ", "\u00A0", "2025-08", "later");
    upsertSupplierInStore(audit, 0, "27AAACS1234K1Z5", "x", "2025-08", "later");
    EXPECT_EQ(list.size(), 5u);
    // Three numbers went to the fixtures and two to the added suppliers; the refreshes and the two
    // ignored calls drew none.
    EXPECT_EQ(audit.data.seq["supplier"], 5);
}

// A refresh that renames a supplier through its GSTIN must leave the name
// index pointing at the right first supplier for both names.
TEST_F(SupplierMaster, RefreshFollowsRenamesInStoredOrder) {
    auto& list = audit.data.suppliers;
    // Two suppliers of one unit share a name, and the first in stored order answers to it until it
    // is renamed.
    list.push_back(supplier(1, "27AAAAA1111A1Z1", "Alpha"));
    list.push_back(supplier(1, "", "Alpha"));
    auto line = [](const char* gstin, const char* name, const char* month) {
        GSTR2BEntry e;
        e.gstUnitId = 1;
        e.vendorGSTIN = gstin;
        e.vendorName = name;
        e.returnMonth = month;
        return e;
    };
    audit.data.gstr2bEntries.push_back(line("27AAAAA1111A1Z1", "Beta", "2025-01"));  // renames the first
    audit.data.gstr2bEntries.push_back(line("", "alpha", "2025-02"));                // now only the second is Alpha
    audit.data.gstr2bEntries.push_back(line("", "BETA", "2025-03"));                 // the first again
    // Neither this bill nor the manual one sets a GSTIN, so both go by name: this one adds Gamma,
    // and " gamma " then folds onto the same supplier.
    PurchaseBill p;
    p.gstUnitId = 1;
    p.vendorName = "Gamma";
    p.bookMonth = "2025-04";
    audit.data.purchaseBills.push_back(p);
    ManualPurchaseBill m;
    m.gstUnitId = 1;
    m.vendorName = " gamma ";
    m.billMonth = "2025-05";
    audit.data.manualBills.push_back(m);

    // The existing suppliers are kept and refreshed in place, not cleared, so the two Alphas keep
    // their positions and only Gamma is added.
    rebuildSupplierMaster(audit);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Beta");
    EXPECT_EQ(list[0].lastUsedMonth, "2025-03");
    // Had the old name still pointed at the first supplier, February would have gone there and
    // this one would still read "old".
    EXPECT_EQ(list[1].lastUsedMonth, "2025-02");
    EXPECT_EQ(list[2].name, "Gamma");
    EXPECT_EQ(list[2].lastUsedMonth, "2025-05");  // the manual bill came last
    EXPECT_EQ(list[2].createdAt, formatISO(now()));
}

// A save's one upsert finds its match by a walk instead of an index: a run
// of upserts made one by one leaves the master as one index making them
// all does, renames through a GSTIN and all.
TEST_F(SupplierMaster, UpsertsMadeAloneMatchThoseOfOneIndex) {
    auto& list = audit.data.suppliers;
    list.push_back(supplier(1, "27AAAAA1111A1Z1", "Alpha"));
    list.push_back(supplier(1, "", "Alpha"));
    list.push_back(supplier(1, "27aaacs1234k1z5 ", "Sharma Steel"));
    list.push_back(supplier(2, "", " Kelvin Traders"));
    testing::TempDir otherDir;
    AuditManager indexed{otherDir.path()};
    indexed.data.suppliers = list;
    // Both stores must start from the same sequence, or the suppliers they add would get different
    // ids and the encoded lists would differ.
    indexed.data.seq = audit.data.seq;
    // Built once and kept through the whole run, so it has to follow the renames and additions
    // made through it.
    SupplierIndex index(indexed);
    // Four suppliers exist at the start. Three rows add one: Kelvin in unit 1, since the stored
    // Kelvin belongs to unit 2; Alpha in unit 2; and the final "beta", because the row before it
    // renamed the first supplier back to Alpha and left no Beta in unit 1. The unit 0 row and the
    // blank row change nothing.
    const struct {
        std::int64_t unit;
        const char *gstin, *name;
    } upserts[] = {
        {1, "27AAAAA1111A1Z1", "Beta"}, {1, "", "alpha"},         {1, "", "BETA"},
        {1, "27AAACS1234K1Z5", ""},     {1, "", "\u212Aelvin traders"}, {2, "", " kelvin TRADERS "},
        {2, "27AAAAA1111A1Z1", "Alpha"}, {2, "", "alpha"},        {0, "27AAAAA1111A1Z1", "x"},
        {1, " ", "\u00A0"},              {1, "27AAAAA1111A1Z1", "Alpha"}, {1, "", "beta"},
    };
    for (const auto& u : upserts) {
        upsertSupplierInStore(audit, u.unit, u.gstin, u.name, "2025-06", "now");
        index.upsert(u.unit, u.gstin, u.name, "2025-06", "now");
        // Comparing the encoded lists after every step covers each encoded field and stops at the
        // first upsert where the two ways part.
        ASSERT_EQ(*json::encode(list), *json::encode(indexed.data.suppliers)) << u.unit << "|" << u.gstin << "|" << u.name;
    }
    // Equal sequences show that neither way drew a number the other did not.
    EXPECT_EQ(audit.data.seq, indexed.data.seq);
}

TEST(AuditStats, CountsTheStoredMatchFields) {
    AuditStore s;
    s.preferences = defaultAuditPreferences();
    // The same amount goes into cgst and sgst, with 0.25 each for igst and cess. These values are
    // exact in binary, so the sums can be compared without a tolerance.
    auto purchase = [&](const char* status, const char* manual, double tax) {
        PurchaseBill b;
        b.matchStatus = status;
        b.manualMatchStatus = manual;
        b.cgst = tax;
        b.sgst = tax;
        b.igst = 0.25;
        b.cess = 0.25;
        s.purchaseBills.push_back(b);
    };
    purchase("Missing in GSTR-2B", "Physical Bill Missing", 10);
    purchase("Missing in GSTR-2B", "Manual Amount Mismatch", 20);
    // The 99s on this row and the next would show up in the missing tax if a bill not marked as
    // missing were counted.
    purchase("Matched in Later Month", "Matched with Manual Bill", 99);
    purchase("Matched", "Physical Bill Missing", 99);
    for (const char* status : {"Not Entered in Tally", "Tally Amount Mismatch", "Matched with Tally"}) {
        ManualPurchaseBill m;
        m.tallyMatchStatus = status;
        s.manualBills.push_back(m);
    }
    for (const char* status : {"Not in Tally Purchase Register", "Not in Purchase Register", "Matched"}) {
        GSTR2BEntry e;
        e.matchStatus = status;
        s.gstr2bEntries.push_back(e);
    }
    for (const char* status : {"", "Pending", "Verified"}) {
        BankTransaction t;
        t.verificationStatus = status;
        s.bankTransactions.push_back(t);
    }
    for (const char* status : {"Pending", "pending", "Approved"}) {
        LeaveRecord l;
        l.status = status;
        s.leaves.push_back(l);
    }
    // TDS keys: (1) 100 deducted against a deposit of 0; (2) a deposit of 250
    // alone; (3) 1000 + 500 against 1500.50 within tolerance 1, the sections
    // written differently; (4) 700 + 700 against 1500.
    auto deduct = [&](std::int64_t unit, const char* month, const char* section, double amount) {
        TDSDeduction d;
        d.gstUnitId = unit;
        d.month = month;
        d.section = section;
        d.tdsAmount = amount;
        s.tdsDeductions.push_back(d);
    };
    auto deposit = [&](std::int64_t unit, const char* month, const char* section, double amount) {
        TDSDeposit d;
        d.gstUnitId = unit;
        d.month = month;
        d.section = section;
        d.amount = amount;
        s.tdsDeposits.push_back(d);
    };
    deduct(1, "2025-04", "194C", 100);
    // A deposit record of zero still leaves this key with an empty side, which matters once the
    // tolerance is widened below.
    deposit(1, "2025-04", "194 c", 0);
    deposit(1, "2025-05", "194C", 250);
    deduct(2, "2025-04", "u/s 194I", 1000);
    deduct(2, "2025-04", "194 I", 500);
    deposit(2, "2025-04", "Sec 194I", 1500.5);
    deduct(3, "2025-04", "192", 1500);
    deposit(3, "2025-04", "192", 700);
    // 192B normalises to 192, so the two deposits add up to 1400, which is 100 short of the
    // deduction.
    deposit(3, "2025-04", "192B", 700);

    AuditStats st = auditStatsLocked(s);
    EXPECT_EQ(st.missing2B, 2);
    EXPECT_EQ(st.missingTax, 10 + 10 + 0.25 + 0.25 + 20 + 20 + 0.25 + 0.25);
    EXPECT_EQ(st.matchedLater, 1);
    // The manual status counts whatever the other status says: the first purchase and the
    // "Matched" one both add here.
    EXPECT_EQ(st.manualBillMissing, 2);
    EXPECT_EQ(st.notEnteredInTally, 1);
    // One comes from a purchase's manual status and one from a manual bill's Tally status.
    EXPECT_EQ(st.manualMismatch, 2);
    EXPECT_EQ(st.notInBooks, 2);
    EXPECT_EQ(st.tdsIssues, 3);
    // Differences add up as absolute amounts, so the 250 deposited without a deduction does not
    // cancel the shortfalls. The 0.5 within tolerance adds nothing.
    EXPECT_EQ(st.tdsDifference, 100 + 250 + 100);
    // An empty status counts as pending, along with the written one.
    EXPECT_EQ(st.bankPending, 2);
    // The status is compared with its case, so "pending" is not counted.
    EXPECT_EQ(st.leavePending, 1);

    // A wider tolerance takes the 100 short key out; a zero side stays an issue.
    s.preferences.tdsAmountTolerance = 100;
    st = auditStatsLocked(s);
    // The bound is inclusive, as a difference of exactly 100 now passes. The first key also
    // differs by 100 but has nothing deposited, so it stays, and with the lone 250 deposit makes
    // up the 350.
    EXPECT_EQ(st.tdsIssues, 2);
    EXPECT_EQ(st.tdsDifference, 350);
    EXPECT_EQ(auditStatsLocked(AuditStore{}).tdsIssues, 0);
}

}  // namespace
}  // namespace qmk
