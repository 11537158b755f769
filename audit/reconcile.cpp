/*
 * Pairs manual bills, purchase bills and GSTR-2B lines with one another, and TDS deductions with
 * deposits, unit by unit, writing ids, differences and status texts into the records themselves.
 * unitsOf splits the store's lists into rows of pointers, so the lists must not grow or shrink
 * while a Unit is in use. matchGST clears old results and then runs passes whose order decides who
 * gets a line first; matchTDS compares totals per group. reconcileChangedLocked fingerprints units
 * around the matching and passes over those unchanged since the last run.
 */
#include "audit/reconcile.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "audit/tds.h"
#include "core/parallel.h"
#include "readers/readers.h"

namespace qmk {

namespace {

// Some of these texts are tested as well as written: pass 3 ignores a verdict equal to one of the
// next three, and pass 4 leaves out bills marked with two of them. A verdict stored in an older
// wording would no longer be recognised after a rewording.
const char* const kNotInTally = "Not in Tally Purchase Register";
const char* const kMissing2B = "Missing in GSTR-2B";
const char* const kNoGST = "No GST / Not Applicable";
const char* const kNotImported = "GSTR-2B Month Not Imported";
const char* const kProbable = "Probable Match \u2014 Invoice No Difference";

template <class R>
double totalOf(const R& r) {
    // A total of 0 is taken as not filled in and rebuilt from the parts: taxable 1000 with CGST 90
    // and SGST 90 gives 1180.
    if (r.totalValue != 0) return r.totalValue;
    return r.taxableValue + r.igst + r.cgst + r.sgst + r.cess;
}

// An empty date agrees with any other. The texts are compared as they stand, so one day written in
// two ways is a conflict.
bool datesConflict(const std::string& a, const std::string& b) { return !a.empty() && !b.empty() && a != b; }

// A YYYY-MM month as a count of months; none for any other text.
std::optional<std::int64_t> monthIndex(std::string_view month) {
    int y, m;
    if (!parseYearMonth(month, y, m)) return std::nullopt;
    // Counting this way makes neighbouring months differ by 1 across a year's end too: 2023-12 is
    // 24288 and 2024-01 is 24289.
    return std::int64_t(y) * 12 + m;
}

// An unknown month on either side rules nothing out. Otherwise the return may not lie before the
// book month, and a window of 0 sets no upper limit. With a window of 2, a bill of 2023-12 can
// meet a line of 2024-02 (distance 2) but not one of 2024-03 (distance 3).
bool withinWindow(std::optional<std::int64_t> book, std::optional<std::int64_t> ret, std::int64_t window) {
    if (!book || !ret) return true;
    const std::int64_t d = *ret - *book;
    return d >= 0 && (window == 0 || d <= window);
}

// Records of one kind in stored order, with their fingerprints when the
// memo is asked, kept in step with the whole list's.
template <class R>
struct RecordRows {
    std::vector<R*> records;
    std::vector<json::Fingerprint> prints;
    const R* base = nullptr;                   // the list's first record
    std::vector<json::Fingerprint>* whole = nullptr;  // the list's prints

    std::size_t size() const { return records.size(); }
    // Hands out a writable record even from const rows, which is how the matching can take a const
    // Unit and still set the match fields.
    R& operator[](std::size_t i) const { return *records[i]; }
    // Must run again after records change, as the prints are not kept up to date by themselves. A
    // record's distance from `base` is its place in the whole list: if the unit's third record is
    // the list's eighth, its print goes to prints[2] and to (*whole)[7].
    void reprint() {
        const std::vector<const R*> view(records.begin(), records.end());
        prints = json::detail::fingerprints(view);
        if (whole)
            for (std::size_t k = 0; k < records.size(); ++k)
                (*whole)[static_cast<std::size_t>(records[k] - base)] = prints[k];
    }
};

// One unit's records.
struct Unit {
    std::int64_t id = 0;
    RecordRows<ManualPurchaseBill> manuals;
    RecordRows<PurchaseBill> bills;
    RecordRows<GSTR2BEntry> lines;
    RecordRows<TDSDeduction> deductions;
    RecordRows<TDSDeposit> deposits;
};

// The units' records; with `prints` given, the rows are tied to the whole
// lists' prints there, which each unit's reprint() fills for its records.
std::vector<Unit> unitsOf(AuditStore& s, MatchedPrints* prints) {
    // Units come out in the order in which their ids are first met, going through the lists one
    // after another; a unit without records does not appear. `prints` must outlive the result,
    // because the rows keep pointers into it.
    std::vector<Unit> units;
    std::unordered_map<std::int64_t, std::size_t> at;
    auto spread = [&]<class R>(std::vector<R>& list, RecordRows<R> Unit::*rows, std::vector<json::Fingerprint>* whole) {
        // Sized to the full list beforehand, so that reprint() can write at a record's index
        // without growing the vector.
        if (whole) whole->assign(list.size(), json::Fingerprint{});
        for (std::size_t i = 0; i < list.size(); ++i) {
            auto [it, added] = at.try_emplace(list[i].gstUnitId, units.size());
            if (added) units.emplace_back().id = list[i].gstUnitId;
            // Looked up afresh for each record, since adding a unit may move the earlier ones in
            // memory.
            RecordRows<R>& r = units[it->second].*rows;
            r.records.push_back(&list[i]);
            if (whole) {
                r.base = list.data();
                r.whole = whole;
            }
        }
    };
    auto in = [prints](std::vector<json::Fingerprint> MatchedPrints::*list) { return prints ? &(prints->*list) : nullptr; };
    spread(s.manualBills.items, &Unit::manuals, in(&MatchedPrints::manualBills));
    spread(s.purchaseBills.items, &Unit::bills, in(&MatchedPrints::purchaseBills));
    spread(s.gstr2bEntries.items, &Unit::lines, in(&MatchedPrints::gstr2bEntries));
    spread(s.tdsDeductions.items, &Unit::deductions, in(&MatchedPrints::tdsDeductions));
    spread(s.tdsDeposits.items, &Unit::deposits, in(&MatchedPrints::tdsDeposits));
    return units;
}

template <class R>
void addAll(json::Fingerprinter& f, const RecordRows<R>& rows) {
    // The count marks where one list ends and the next begins. Without it, two manual bills and
    // one purchase bill could give the same sequence of prints as one and two.
    f.count(rows.prints.size());
    for (const auto& p : rows.prints) f.addPrint(p);
}

// Whole records, match fields and all, in order: equal prints mean the
// matching would leave the unit as it is.
json::Fingerprint gstPrint(const Unit& u, const AuditPreferences& prefs) {
    // Reads the rows' prints, not the records, so reprint() has to come first. The preferences go
    // in whole: changing a tolerance makes each unit count as changed, here and in tdsPrint.
    json::Fingerprinter f;
    f.add(prefs);
    addAll(f, u.manuals);
    addAll(f, u.bills);
    addAll(f, u.lines);
    return f.done();
}

json::Fingerprint tdsPrint(const Unit& u, const AuditPreferences& prefs) {
    json::Fingerprinter f;
    f.add(prefs);
    addAll(f, u.deductions);
    addAll(f, u.deposits);
    return f.done();
}

struct PairHash {
    std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
        const std::size_t a = std::hash<std::string_view>{}(p.first), b = std::hash<std::string_view>{}(p.second);
        // The shifts make the order of the two texts count. A plain xor would give 0 for each pair
        // whose halves are equal.
        return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
    }
};

// Record positions under a key, each key's in stored order, linked through
// one array rather than a list of their own.
template <class Key, class Hash = std::hash<Key>>
class Chains {
public:
    static constexpr std::size_t kEnd = std::numeric_limits<std::size_t>::max();
    explicit Chains(std::size_t records) : next_(records, kEnd) {}
    // Records go in last first, so that each chain reads in stored order.
    void pushFront(const Key& key, std::size_t i) {
        // The new position becomes the head and points to the old one. Pushing 5, 3 and 1 under
        // one key gives head 1, then 3, then 5, then kEnd. A position may be pushed only once per
        // Chains, as it has a single `next_` slot.
        auto [it, added] = heads_.try_emplace(key, i);
        if (!added) next_[i] = std::exchange(it->second, i);
    }
    std::size_t first(const Key& key) const {
        auto it = heads_.find(key);
        return it == heads_.end() ? kEnd : it->second;
    }
    std::size_t next(std::size_t i) const { return next_[i]; }

private:
    std::unordered_map<Key, std::size_t, Hash> heads_;
    std::vector<std::size_t> next_;
};

using TextChains = Chains<std::string_view>;
using PairChains = Chains<std::pair<std::string_view, std::string_view>, PairHash>;
constexpr std::size_t kEnd = TextChains::kEnd;

// What a pass looks up of one record, worked out once.
struct Facts {
    double total = 0;
    std::string gstin, invoice;  // normalised
    std::optional<int> year;     // of the invoice date's financial year
    std::optional<std::int64_t> month;
};

template <class R>
Facts factsOf(const R& r, std::string_view month) {
    // A number that names no invoice is looked up as none.
    std::optional<int> year = financialYearOf(r.invoiceDate);
    // For a GSTR-2B line the return month is passed as well as the invoice date to settle the
    // financial year.
    if constexpr (std::is_same_v<R, GSTR2BEntry>) year = financialYearOfLine(r.invoiceDate, r.returnMonth);
    return Facts{totalOf(r), normalizeGSTIN(r.vendorGSTIN), placeholderInvoice(r.invoiceNo) ? "" : normalizeInvoice(r.invoiceNo),
                 year, monthIndex(month)};
}

// Each choice is greedy and is not taken back later: the closest total among the candidates wins,
// and the first in chain order on a tie, because only a strictly smaller difference replaces the
// best so far.
void matchGST(const Unit& u, const AuditPreferences& prefs) {
    // A negative tolerance counts as 0, which still lets equal totals match.
    const double T = prefs.gstAmountTolerance < 0 ? 0 : prefs.gstAmountTolerance;
    const std::int64_t W = prefs.gstCrossMonthWindow;
    const auto& manuals = u.manuals;
    const auto& bills = u.bills;
    const auto& lines = u.lines;

    // Pass 0.
    for (auto* m : manuals.records) {
        // Old results must go first. A record whose partner was deleted would otherwise keep its
        // link, and passes 2 and 4 read a non-zero matchedManualId or matched2BId as "already
        // taken".
        m->tallyMatchStatus = "Not Entered in Tally";
        m->matchedPurchaseId = 0;
        m->tallyDifference = 0;
        m->gstr2bStatus = kMissing2B;
        m->matched2BId = 0;
        m->matched2BMonth.clear();
        m->gstr2bDifference = 0;
    }
    for (auto* p : bills.records) {
        p->manualMatchStatus = "Physical Bill Missing";
        p->matchedManualId = 0;
        p->manualDifference = 0;
        p->matched2BId = 0;
        p->matchedMonth.clear();
        p->difference = 0;
        p->matchStatus = kMissing2B;
    }
    for (auto* l : lines.records) {
        l->matchedPurchaseId = 0;
        l->difference = 0;
        l->matchStatus = kNotInTally;
    }

    // Filled completely before the chains are built: their keys are views into these strings and
    // would dangle if the vectors grew or a text changed.
    std::vector<Facts> manual(manuals.size()), bill(bills.size()), line(lines.size());
    for (std::size_t i = 0; i < manuals.size(); ++i)
        manual[i] = factsOf(manuals[i], billMatchMonth(manuals[i].billMonth, manuals[i].invoiceDate));
    for (std::size_t i = 0; i < bills.size(); ++i) bill[i] = factsOf(bills[i], billMatchMonth(bills[i].bookMonth, bills[i].invoiceDate));
    for (std::size_t i = 0; i < lines.size(); ++i) line[i] = factsOf(lines[i], lines[i].returnMonth);

    // Lines in stored order under their GSTIN and invoice, their GSTIN,
    // their invoice and their invoice date.
    PairChains linesByKey(lines.size());
    TextChains linesByGSTIN(lines.size()), linesByInvoice(lines.size()), linesByDate(lines.size());
    std::optional<std::string_view> latestMonth;
    for (std::size_t i = lines.size(); i-- > 0;) {
        const auto& l = lines[i];
        const Facts& f = line[i];
        linesByGSTIN.pushFront(f.gstin, i);
        // A line without a number is found by its GSTIN or date only.
        if (!f.invoice.empty()) {
            linesByKey.pushFront({f.gstin, f.invoice}, i);
            linesByInvoice.pushFront(f.invoice, i);
        }
        linesByDate.pushFront(l.invoiceDate, i);
        // Comparing as text is enough for YYYY-MM, where alphabetical order is the order of time.
        // If no line carries a month, latestMonth stays empty and pass 1 marks no bill as not
        // imported.
        if (!l.returnMonth.empty() && (!latestMonth || l.returnMonth > *latestMonth)) latestMonth = l.returnMonth;
    }
    // Passes 3 and 4 share these flags, so a line goes to at most one purchase bill.
    std::vector<char> lineLinked(lines.size(), 0);

    // Pass 1.
    for (auto* p : bills.records) {
        // The sum of the taxes is tested, with room for rounding in the second decimal. Such a
        // bill is left out of pass 4, but a stored verdict may still link it in pass 3.
        if (std::fabs(p->igst + p->cgst + p->sgst + p->cess) < 0.005) {
            p->matchStatus = kNoGST;
            continue;
        }
        if (latestMonth && billMatchMonth(p->bookMonth, p->invoiceDate) > *latestMonth) p->matchStatus = kNotImported;
    }

    // Pass 2. A number that names no invoice (a placeholder) matches nothing.
    PairChains billsByKey(bills.size());
    for (std::size_t i = bills.size(); i-- > 0;)
        if (!bill[i].invoice.empty()) billsByKey.pushFront({bill[i].gstin, bill[i].invoice}, i);
    for (std::size_t m = 0; m < manuals.size(); ++m) {
        if (manual[m].invoice.empty()) continue;
        std::size_t best = kEnd;
        double bestDiff = 0;
        for (std::size_t c = billsByKey.first({manual[m].gstin, manual[m].invoice}); c != kEnd; c = billsByKey.next(c)) {
            // A purchase bill serves one manual bill, and numbers that start again each financial
            // year are kept apart by the year.
            if (bills[c].matchedManualId != 0 || !sameFinancialYear(manual[m].year, bill[c].year)) continue;
            double d = std::fabs(manual[m].total - bill[c].total);
            if (best == kEnd || d < bestDiff) best = c, bestDiff = d;
        }
        if (best == kEnd) continue;
        auto& man = manuals[m];
        auto& p = bills[best];
        man.matchedPurchaseId = p.id;
        p.matchedManualId = man.id;
        // Differences are signed from the record's own side. A manual bill of 1180 facing purchase
        // bills of 1200 and 1181 takes the second: -1 on the manual bill, 1 on the purchase bill,
        // and a match if the tolerance is at least 1.
        man.tallyDifference = manual[m].total - bill[best].total;
        p.manualDifference = -man.tallyDifference;
        bool fits = bestDiff <= T;
        man.tallyMatchStatus = fits ? "Matched with Tally" : "Tally Amount Mismatch";
        p.manualMatchStatus = fits ? "Matched with Manual Bill" : "Manual Amount Mismatch";
    }

    auto link = [&](std::size_t b, std::size_t l) {
        auto& p = bills[b];
        auto& ln = lines[l];
        p.matched2BId = ln.id;
        p.matchedMonth = ln.returnMonth;
        p.difference = bill[b].total - line[l].total;
        ln.matchedPurchaseId = p.id;
        ln.difference = -p.difference;
        lineLinked[l] = 1;
    };

    // Pass 3. A verdict with nothing to test against links nothing: it
    // would otherwise take the unit's closest unlinked line, whatever it is.
    for (std::size_t b = 0; b < bills.size(); ++b) {
        // Stored verdicts are served before the automatic search of pass 4, so that the line they
        // point at has not already been given to another bill.
        auto& p = bills[b];
        const auto& verdict = p.analysisStatus;
        if (verdict.empty() || verdict == kMissing2B || verdict == kNoGST || verdict == kNotImported) continue;
        const std::string portalInvoice = p.analysisPortalInvoice.empty() ? "" : normalizeInvoice(p.analysisPortalInvoice);
        // A portal number that names no invoice points at no line.
        if (!p.analysisPortalInvoice.empty() && portalInvoice.empty()) continue;
        const std::string& gstin = bill[b].gstin;
        std::size_t c = kEnd;
        const TextChains* chains = nullptr;
        // One chain is walked, chosen by the first detail present: GSTIN, then portal invoice,
        // then portal date. The loop below tests the remaining details. With none of the three,
        // `c` stays kEnd and the null `chains` is never followed.
        if (!gstin.empty())
            chains = &linesByGSTIN, c = linesByGSTIN.first(gstin);
        else if (!p.analysisPortalInvoice.empty())
            chains = &linesByInvoice, c = linesByInvoice.first(portalInvoice);
        else if (!p.analysisPortalDate.empty())
            chains = &linesByDate, c = linesByDate.first(p.analysisPortalDate);
        std::size_t best = kEnd;
        double bestDiff = 0;
        for (; c != kEnd; c = chains->next(c)) {
            if (lineLinked[c]) continue;
            if (!p.analysisPortalInvoice.empty() && line[c].invoice != portalInvoice) continue;
            if (!p.analysisPortalDate.empty() && lines[c].invoiceDate != p.analysisPortalDate) continue;
            if (!gstin.empty() && line[c].gstin != gstin) continue;
            double d = std::fabs(bill[b].total - line[c].total);
            if (best == kEnd || d < bestDiff) best = c, bestDiff = d;
        }
        if (best == kEnd) continue;
        link(b, best);
        p.matchStatus = verdict;
        lines[best].matchStatus = verdict;
    }

    // Pass 4: bills of one book month keep their stored order.
    std::vector<std::size_t> order(bills.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Bills of earlier book months choose first, so when two bills fit one line, the earlier month
    // gets it. Months are compared as text, which puts a bill without one at the front.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return bills[a].bookMonth < bills[b].bookMonth; });
    for (std::size_t b : order) {
        auto& p = bills[b];
        const Facts& f = bill[b];
        if (p.matched2BId != 0 || p.matchStatus == kNoGST || p.matchStatus == kNotImported) continue;
        std::size_t best = kEnd;
        double bestDiff = 0;
        if (!f.invoice.empty()) {
            for (std::size_t c = linesByKey.first({f.gstin, f.invoice}); c != kEnd; c = linesByKey.next(c)) {
                // The month here is the one from billMatchMonth, not the plain book month, so a
                // bill entered late can still reach the return of its invoice's month.
                if (lineLinked[c] || !withinWindow(f.month, line[c].month, W) || !sameFinancialYear(f.year, line[c].year))
                    continue;
                double d = std::fabs(f.total - line[c].total);
                if (best == kEnd || d < bestDiff) best = c, bestDiff = d;
            }
        }
        bool probable = false;
        // Tried only when no free line fits by GSTIN and invoice number. As the number is not
        // compared here, the amount must lie within the tolerance and the dates may not conflict.
        if (best == kEnd && prefs.enableProbableMatches) {
            for (std::size_t c = linesByGSTIN.first(f.gstin); c != kEnd; c = linesByGSTIN.next(c)) {
                if (lineLinked[c] || !withinWindow(f.month, line[c].month, W) ||
                    datesConflict(p.invoiceDate, lines[c].invoiceDate))
                    continue;
                double d = std::fabs(f.total - line[c].total);
                if (d > T) continue;
                if (best == kEnd || d < bestDiff) best = c, bestDiff = d;
            }
            if (best != kEnd) {
                probable = true;
                p.matchStatus = kProbable;
            }
        }
        if (best == kEnd) continue;
        link(b, best);
        auto& l = lines[best];
        // The first reason that applies names the status: amount, then date, then month. A
        // probable match has already passed the tolerance, so it cannot become an amount mismatch,
        // and its empty branch keeps the text set above.
        if (bestDiff > T)
            p.matchStatus = "Amount Mismatch";
        else if (probable)
            ;
        else if (datesConflict(p.invoiceDate, l.invoiceDate))
            p.matchStatus = "Date Mismatch";
        else if (l.returnMonth == p.bookMonth)
            p.matchStatus = "Matched";
        else
            p.matchStatus = "Matched in Later Month";
        l.matchStatus = p.matchStatus;
    }

    // Pass 5: a line may serve any number of manual bills.
    for (std::size_t m = 0; m < manuals.size(); ++m) {
        auto& man = manuals[m];
        const Facts& f = manual[m];
        if (f.invoice.empty()) continue;
        std::size_t best = kEnd;
        double bestDiff = 0;
        for (std::size_t c = linesByKey.first({f.gstin, f.invoice}); c != kEnd; c = linesByKey.next(c)) {
            // lineLinked is deliberately not consulted, and nothing is written to the line: the
            // manual bill only notes what it found.
            if (!withinWindow(f.month, line[c].month, W) || !sameFinancialYear(f.year, line[c].year)) continue;
            double d = std::fabs(f.total - line[c].total);
            if (best == kEnd || d < bestDiff) best = c, bestDiff = d;
        }
        if (best == kEnd) continue;
        const auto& l = lines[best];
        man.matched2BId = l.id;
        man.matched2BMonth = l.returnMonth;
        man.gstr2bDifference = f.total - line[best].total;
        if (bestDiff > T)
            man.gstr2bStatus = "Amount Mismatch";
        else if (l.returnMonth == man.billMonth)
            man.gstr2bStatus = "Available in GSTR-2B";
        else
            man.gstr2bStatus = "Available in Later Month";
    }
}

void matchTDS(const Unit& u, const AuditPreferences& prefs) {
    const auto& deductions = u.deductions;
    const auto& deposits = u.deposits;
    for (auto* d : deductions.records) {
        d->depositStatus = "Unmatched";
        d->matchedDepositId = 0;
    }
    for (auto* d : deposits.records) {
        d->matchStatus = "Unmatched";
        d->difference = 0;
    }
    struct Group {
        std::vector<std::size_t> deductions, deposits;
    };
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> byKey;
    // The reference is good only until the next call, which may add a group and move the others;
    // both loops below use it at once.
    auto groupOf = [&](std::int64_t unit, const std::string& month, const std::string& section) -> Group& {
        auto [it, added] = byKey.try_emplace(tdsKey(unit, month, section), groups.size());
        if (added) groups.emplace_back();
        return groups[it->second];
    };
    for (std::size_t i = 0; i < deductions.size(); ++i)
        groupOf(deductions[i].gstUnitId, deductions[i].month, deductions[i].section).deductions.push_back(i);
    for (std::size_t i = 0; i < deposits.size(); ++i)
        groupOf(deposits[i].gstUnitId, deposits[i].month, deposits[i].section).deposits.push_back(i);

    for (const auto& g : groups) {
        double D = 0, P = 0;
        for (std::size_t i : g.deductions) D += deductions[i].tdsAmount;
        for (std::size_t i : g.deposits) P += deposits[i].amount;
        // A group with one side empty has to be caught first, or a lone amount smaller than the
        // tolerance would count as matched with nothing.
        const char* status = (g.deductions.empty() || g.deposits.empty()) ? "Unmatched"
                             : std::fabs(P - D) <= prefs.tdsAmountTolerance ? "Matched"
                                                                            : "Difference";
        std::int64_t first = g.deposits.empty() ? 0 : deposits[g.deposits.front()].id;
        for (std::size_t i : g.deductions) {
            deductions[i].depositStatus = status;
            deductions[i].matchedDepositId = first;
        }
        bool matched = std::string_view(status) == "Matched";
        // The group's difference stands on its first deposit alone, so that adding up the column
        // does not count it twice. Deductions of 500 and 300 against deposits of 500 and 200, with
        // a tolerance of 1, give "Difference" and -100 on the first deposit, "Grouped with Section
        // Total" and 0 on the second. Both deductions point to the first deposit.
        for (std::size_t k = 0; k < g.deposits.size(); ++k) {
            auto& d = deposits[g.deposits[k]];
            if (k == 0) {
                d.matchStatus = status;
                d.difference = P - D;
            } else {
                d.matchStatus = matched ? "Matched" : "Grouped with Section Total";
                d.difference = 0;
            }
        }
    }
}

}  // namespace

// Neither date nor total is included, so a number the same supplier uses again in another year
// gives the same key.
std::string invoiceKey(std::int64_t unit, std::string_view gstin, std::string_view invoiceNo) {
    std::string k = std::to_string(unit);
    k += '|';
    k += normalizeGSTIN(gstin);
    k += '|';
    k += normalizeInvoice(invoiceNo);
    return k;
}

// The earlier of book month and invoice month. Booked in 2024-06 with an invoice of 2024-05-28
// gives 2024-05; booked in 2024-04 with an invoice of 2024-05-02 stays 2024-04. Without a readable
// date the book month is returned as it is, even when it is no month. The result is a view into
// one of the arguments and must not outlive it.
std::string_view billMatchMonth(std::string_view bookMonth, std::string_view invoiceDate) {
    if (!parseISODate(invoiceDate)) return bookMonth;
    const std::string_view invoiceMonth = invoiceDate.substr(0, 7);
    if (!monthIndex(bookMonth) || invoiceMonth < bookMonth) return invoiceMonth;
    return bookMonth;
}

bool withinCrossMonth(std::string_view bookMonth, std::string_view returnMonth, std::int64_t window) {
    return withinWindow(monthIndex(bookMonth), monthIndex(returnMonth), window);
}

void reconcileGSTLocked(AuditStore& s) {
    for (const Unit& u : unitsOf(s, nullptr)) matchGST(u, s.preferences);
}

void reconcileTDSLocked(AuditStore& s) {
    for (const Unit& u : unitsOf(s, nullptr)) matchTDS(u, s.preferences);
}

void reconcileAllLocked(AuditStore& s) {
    for (const Unit& u : unitsOf(s, nullptr)) {
        // The two touch different lists, so their order within a unit does not matter.
        matchGST(u, s.preferences);
        matchTDS(u, s.preferences);
    }
}

// False means the memo is switched off: everything was matched and `out` was not touched. True
// means `out`, if given, holds the prints of all five lists as they stand after matching.
bool reconcileChangedLocked(AuditStore& s, ReconcileMemo& memo, MatchedPrints* out) {
    if (!ReconcileMemo::enabled()) {
        // Forgotten, so that a later run with the memo on starts from nothing and not from prints
        // taken before this matching.
        memo.units_.clear();
        reconcileAllLocked(s);
        return false;
    }
    MatchedPrints prints;
    std::vector<Unit> units = unitsOf(s, &prints);
    std::vector<ReconcileMemo::Prints> now(units.size());
    // Units share no record, and each writes only its own prints: after a
    // start, with nothing remembered, every unit is matched, so they are
    // shared out over the cores.
    struct Job {
        std::vector<Unit>& units;
        std::vector<ReconcileMemo::Prints>& now;
        const ReconcileMemo& memo;
        const AuditPreferences& prefs;
        std::atomic<std::size_t> next{0};
    } job{units, now, memo, s.preferences};
    std::size_t records = 0;
    for (const Unit& u : units)
        records += u.manuals.size() + u.bills.size() + u.lines.size() + u.deductions.size() + u.deposits.size();
    // Each part takes the next free unit from the shared counter until none is left, so one large
    // unit does not hold up the others. The memo is only read while the parts run and is replaced
    // afterwards. The inner max keeps the upper bound at 1 when there are no units.
    parallel::runParts(
        std::clamp(parallel::partsFor(records), std::size_t{1}, std::max(units.size(), std::size_t{1})), &job,
        [](void* ctx, std::size_t) {
            auto& j = *static_cast<Job*>(ctx);
            for (std::size_t k; (k = j.next.fetch_add(1)) < j.units.size();) {
                Unit& u = j.units[k];
                ReconcileMemo::Prints& p = j.now[k];
                auto was = j.memo.units_.find(u.id);
                const bool known = was != j.memo.units_.end();
                // A unit not seen before is matched whatever its prints.
                if (known) {
                    u.manuals.reprint();
                    u.bills.reprint();
                    u.lines.reprint();
                    u.deductions.reprint();
                    u.deposits.reprint();
                    p = {gstPrint(u, j.prefs), tdsPrint(u, j.prefs)};
                }
                // Both branches run for an unknown unit, and between them they print all five
                // lists; this is why it can skip the prints above.
                if (!known || was->second.gst != p.gst) {
                    matchGST(u, j.prefs);
                    // Matching has just changed fields that belong to the prints. Keeping the
                    // earlier print would make the next run see a difference and match the unit
                    // again for nothing.
                    u.manuals.reprint();
                    u.bills.reprint();
                    u.lines.reprint();
                    p.gst = gstPrint(u, j.prefs);
                }
                if (!known || was->second.tds != p.tds) {
                    matchTDS(u, j.prefs);
                    u.deductions.reprint();
                    u.deposits.reprint();
                    p.tds = tdsPrint(u, j.prefs);
                }
            }
        },
        [](void*, std::size_t) {});
    // Built anew from this run's units, so that a unit whose records are all gone is dropped and
    // counts as new if it returns.
    std::unordered_map<std::int64_t, ReconcileMemo::Prints> left;
    for (std::size_t k = 0; k < units.size(); ++k) left.emplace(units[k].id, now[k]);
    memo.units_ = std::move(left);
    if (out) *out = std::move(prints);
    return true;
}

}  // namespace qmk
