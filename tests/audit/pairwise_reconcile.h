// The GST matching written the plain way: every candidate found by scanning
// every record. Slow, and kept only to check the indexed matcher against
// (the property test and the benchmark).
#pragma once

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "audit/reconcile.h"
#include "readers/readers.h"

namespace qmk::testing {

// A nonzero totalValue wins even when the parts disagree with it. Only a zero total falls back to
// the sum, so taxable 1000 with cgst 90 and sgst 90 gives 1180.
template <class R>
double pairwiseTotal(const R& r) {
    return r.totalValue != 0 ? r.totalValue : r.taxableValue + r.igst + r.cgst + r.sgst + r.cess;
}

// Rewrites the match fields of all three lists in place, in passes whose order matters. Links are
// first cleared, because an id of 0 is what marks a record as free. Purchases then pair with
// manual bills, saved analysis results claim their 2B lines, the remaining purchases compete for
// what is left, and manual bills are looked up in 2B last.
inline void pairwiseReconcileGST(AuditStore& s) {
    // A negative tolerance counts as zero, so only equal totals fit.
    const double T = s.preferences.gstAmountTolerance < 0 ? 0 : s.preferences.gstAmountTolerance;
    const auto W = s.preferences.gstCrossMonthWindow;
    auto& ms = s.manualBills.items;
    auto& ps = s.purchaseBills.items;
    auto& ls = s.gstr2bEntries.items;
    for (auto& m : ms) {
        m.tallyMatchStatus = "Not Entered in Tally";
        m.matchedPurchaseId = 0, m.tallyDifference = 0, m.gstr2bStatus = "Missing in GSTR-2B";
        m.matched2BId = 0, m.matched2BMonth = "", m.gstr2bDifference = 0;
    }
    for (auto& p : ps) {
        p.manualMatchStatus = "Physical Bill Missing";
        p.matchedManualId = 0, p.manualDifference = 0, p.matched2BId = 0, p.matchedMonth = "", p.difference = 0;
        p.matchStatus = "Missing in GSTR-2B";
    }
    for (auto& l : ls) l.matchedPurchaseId = 0, l.difference = 0, l.matchStatus = "Not in Tally Purchase Register";

    // The latest imported month is worked out per GST unit by comparing strings, so months must be
    // text that sorts in date order. A unit with no 2B lines leaves latest empty, and its taxed
    // bills stay "Missing in GSTR-2B".
    for (auto& p : ps) {
        std::string latest;
        for (auto& l : ls)
            if (l.gstUnitId == p.gstUnitId && l.returnMonth > latest) latest = l.returnMonth;
        // Tested before the month, so a bill without tax is never reported as waiting for an
        // import.
        if (std::fabs(p.igst + p.cgst + p.sgst + p.cess) < 0.005)
            p.matchStatus = "No GST / Not Applicable";
        else if (!latest.empty() && billMatchMonth(p.bookMonth, p.invoiceDate) > latest)
            p.matchStatus = "GSTR-2B Month Not Imported";
    }
    auto key = [](const auto& r) { return invoiceKey(r.gstUnitId, r.vendorGSTIN, r.invoiceNo); };
    // A number that names no invoice shares its key with nothing.
    auto sameKey = [&](const auto& a, const auto& b) { return !placeholderInvoice(a.invoiceNo) && key(a) == key(b); };
    auto diff = [](const auto& a, const auto& b) { return std::fabs(pairwiseTotal(a) - pairwiseTotal(b)); };
    // Greedy in stored order: each manual bill takes the closest purchase still free, and the
    // strict comparison keeps the earlier one on a tie. For a bill of 1180 against purchases of
    // 1200 and 1175, the gaps are 20 and 5, so the second is taken.
    for (auto& m : ms) {
        PurchaseBill* best = nullptr;
        for (auto& p : ps)
            if (p.matchedManualId == 0 && sameKey(m, p) && sameFinancialYear(m.invoiceDate, p.invoiceDate) &&
                (!best || diff(m, p) < diff(m, *best)))
                best = &p;
        if (!best) continue;
        m.matchedPurchaseId = best->id, best->matchedManualId = m.id;
        // The sign shows the direction: manual 1180 against purchase 1200 stores -20 here and 20
        // on the purchase.
        m.tallyDifference = pairwiseTotal(m) - pairwiseTotal(*best);
        best->manualDifference = -m.tallyDifference;
        // Tolerance only picks the label; a pair that is too far apart stays linked as a mismatch.
        bool fits = diff(m, *best) <= T;
        m.tallyMatchStatus = fits ? "Matched with Tally" : "Tally Amount Mismatch";
        best->manualMatchStatus = fits ? "Matched with Manual Bill" : "Manual Amount Mismatch";
    }
    // Sets both ids together, since later passes test either side to see whether it is taken.
    // Statuses are left to the caller.
    auto link = [](PurchaseBill& p, GSTR2BEntry& l) {
        p.matched2BId = l.id, p.matchedMonth = l.returnMonth;
        p.difference = pairwiseTotal(p) - pairwiseTotal(l);
        l.matchedPurchaseId = p.id, l.difference = -p.difference;
    };
    // A saved status that names a pairing is replayed here, ahead of the automatic pass, so its
    // line cannot be claimed by another bill first. The statuses skipped below describe bills with
    // no 2B line.
    for (auto& p : ps) {
        const auto& v = p.analysisStatus;
        if (v.empty() || v == "Missing in GSTR-2B" || v == "No GST / Not Applicable" ||
            v == "GSTR-2B Month Not Imported")
            continue;
        std::string g = normalizeGSTIN(p.vendorGSTIN);
        // With no invoice, date or GSTIN to filter on, every free line of the unit would qualify.
        if (p.analysisPortalInvoice.empty() && p.analysisPortalDate.empty() && g.empty()) continue;
        if (!p.analysisPortalInvoice.empty() && placeholderInvoice(p.analysisPortalInvoice)) continue;
        GSTR2BEntry* best = nullptr;
        for (auto& l : ls) {
            if (l.matchedPurchaseId != 0 || l.gstUnitId != p.gstUnitId) continue;
            if (!p.analysisPortalInvoice.empty() &&
                normalizeInvoice(l.invoiceNo) != normalizeInvoice(p.analysisPortalInvoice))
                continue;
            // Each saved detail narrows the search only when it is filled in.
            if (!p.analysisPortalDate.empty() && l.invoiceDate != p.analysisPortalDate) continue;
            if (!g.empty() && normalizeGSTIN(l.vendorGSTIN) != g) continue;
            if (!best || diff(p, l) < diff(p, *best)) best = &l;
        }
        if (!best) continue;
        link(p, *best);
        // The saved status is copied as it stands to both sides, without a tolerance check, and
        // replaces whatever the earlier month and tax checks set.
        p.matchStatus = best->matchStatus = v;
    }
    // Sorting indexes leaves the stored list untouched. Bills with earlier book months choose
    // first, and the stable sort keeps stored order within a month.
    std::vector<std::size_t> order(ps.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return ps[a].bookMonth < ps[b].bookMonth; });
    // A blank date conflicts with nothing.
    auto conflict = [](const std::string& a, const std::string& b) { return !a.empty() && !b.empty() && a != b; };
    for (auto i : order) {
        auto& p = ps[i];
        if (p.matched2BId != 0 || p.matchStatus == "No GST / Not Applicable" ||
            p.matchStatus == "GSTR-2B Month Not Imported")
            continue;
        GSTR2BEntry* best = nullptr;
        for (auto& l : ls)
            if (l.matchedPurchaseId == 0 && sameKey(p, l) &&
                withinCrossMonth(billMatchMonth(p.bookMonth, p.invoiceDate), l.returnMonth, W) &&
                sameFinancialYear(financialYearOf(p.invoiceDate), financialYearOfLine(l.invoiceDate, l.returnMonth)) &&
                (!best || diff(p, l) < diff(p, *best)))
                best = &l;
        bool probable = false;
        // Tried only when no line shares the invoice key. With the number ignored, the amount must
        // be within tolerance to qualify at all, whereas a key match may differ by any amount.
        if (!best && s.preferences.enableProbableMatches) {
            for (auto& l : ls)
                if (l.matchedPurchaseId == 0 && l.gstUnitId == p.gstUnitId &&
                    normalizeGSTIN(l.vendorGSTIN) == normalizeGSTIN(p.vendorGSTIN) &&
                    withinCrossMonth(billMatchMonth(p.bookMonth, p.invoiceDate), l.returnMonth, W) &&
                    !conflict(p.invoiceDate, l.invoiceDate) &&
                    diff(p, l) <= T && (!best || diff(p, l) < diff(p, *best)))
                    best = &l;
            if (best) probable = true, p.matchStatus = "Probable Match \u2014 Invoice No Difference";
        }
        if (!best) continue;
        link(p, *best);
        // Amount is judged before date, so a bill failing both reads "Amount Mismatch". The empty
        // branch keeps the probable status already set above.
        if (diff(p, *best) > T)
            p.matchStatus = "Amount Mismatch";
        else if (probable)
            ;
        else if (conflict(p.invoiceDate, best->invoiceDate))
            p.matchStatus = "Date Mismatch";
        else
            p.matchStatus = best->returnMonth == p.bookMonth ? "Matched" : "Matched in Later Month";
        best->matchStatus = p.matchStatus;
    }
    // This pass neither checks nor sets matchedPurchaseId, so a manual bill can find a line
    // already linked to a purchase, and several bills can point to the same line.
    for (auto& m : ms) {
        GSTR2BEntry* best = nullptr;
        for (auto& l : ls)
            if (sameKey(m, l) && withinCrossMonth(billMatchMonth(m.billMonth, m.invoiceDate), l.returnMonth, W) &&
                sameFinancialYear(financialYearOf(m.invoiceDate), financialYearOfLine(l.invoiceDate, l.returnMonth)) &&
                (!best || diff(m, l) < diff(m, *best)))
                best = &l;
        if (!best) continue;
        m.matched2BId = best->id, m.matched2BMonth = best->returnMonth;
        m.gstr2bDifference = pairwiseTotal(m) - pairwiseTotal(*best);
        m.gstr2bStatus = diff(m, *best) > T                 ? "Amount Mismatch"
                         : best->returnMonth == m.billMonth ? "Available in GSTR-2B"
                                                            : "Available in Later Month";
    }
}

}  // namespace qmk::testing
