#include "audit/reconcile.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "audit/tds.h"
#include "readers/readers.h"

namespace qmk {

namespace {

const char* const kNotInTally = "Not in Tally Purchase Register";
const char* const kMissing2B = "Missing in GSTR-2B";
const char* const kNoGST = "No GST / Not Applicable";
const char* const kNotImported = "GSTR-2B Month Not Imported";
const char* const kProbable = "Probable Match \u2014 Invoice No Difference";

template <class R>
double totalOf(const R& r) {
    if (r.totalValue != 0) return r.totalValue;
    return r.taxableValue + r.igst + r.cgst + r.sgst + r.cess;
}

bool datesConflict(const std::string& a, const std::string& b) { return !a.empty() && !b.empty() && a != b; }

std::string unitKey(std::int64_t unit, std::string_view text) {
    std::string k = std::to_string(unit);
    k += '|';
    k += text;
    return k;
}

using Buckets = std::unordered_map<std::string, std::vector<std::size_t>>;

const std::vector<std::size_t>* find(const Buckets& b, const std::string& key) {
    auto it = b.find(key);
    return it == b.end() ? nullptr : &it->second;
}

}  // namespace

std::string invoiceKey(std::int64_t unit, std::string_view gstin, std::string_view invoiceNo) {
    std::string k = unitKey(unit, normalizeGSTIN(gstin));
    k += '|';
    k += normalizeInvoice(invoiceNo);
    return k;
}

bool withinCrossMonth(std::string_view bookMonth, std::string_view returnMonth, std::int64_t window) {
    int by, bm, ry, rm;
    if (!parseYearMonth(bookMonth, by, bm) || !parseYearMonth(returnMonth, ry, rm)) return true;
    std::int64_t d = std::int64_t(ry - by) * 12 + (rm - bm);
    return d >= 0 && (window == 0 || d <= window);
}

void reconcileGSTLocked(AuditStore& s) {
    const auto& prefs = s.preferences;
    const double T = prefs.gstAmountTolerance < 0 ? 0 : prefs.gstAmountTolerance;
    const std::int64_t W = prefs.gstCrossMonthWindow;
    auto& manuals = s.manualBills.items;
    auto& bills = s.purchaseBills.items;
    auto& lines = s.gstr2bEntries.items;

    // Pass 0.
    for (auto& m : manuals) {
        m.tallyMatchStatus = "Not Entered in Tally";
        m.matchedPurchaseId = 0;
        m.tallyDifference = 0;
        m.gstr2bStatus = kMissing2B;
        m.matched2BId = 0;
        m.matched2BMonth.clear();
        m.gstr2bDifference = 0;
    }
    for (auto& p : bills) {
        p.manualMatchStatus = "Physical Bill Missing";
        p.matchedManualId = 0;
        p.manualDifference = 0;
        p.matched2BId = 0;
        p.matchedMonth.clear();
        p.difference = 0;
        p.matchStatus = kMissing2B;
    }
    for (auto& l : lines) {
        l.matchedPurchaseId = 0;
        l.difference = 0;
        l.matchStatus = kNotInTally;
    }

    // Everything a pass looks up is computed once here.
    std::vector<double> manualTotal(manuals.size()), billTotal(bills.size()), lineTotal(lines.size());
    std::vector<std::string> manualKey(manuals.size()), billKey(bills.size()), billGSTIN(bills.size());
    for (std::size_t i = 0; i < manuals.size(); ++i) {
        manualTotal[i] = totalOf(manuals[i]);
        manualKey[i] = invoiceKey(manuals[i].gstUnitId, manuals[i].vendorGSTIN, manuals[i].invoiceNo);
    }
    for (std::size_t i = 0; i < bills.size(); ++i) {
        billTotal[i] = totalOf(bills[i]);
        billKey[i] = invoiceKey(bills[i].gstUnitId, bills[i].vendorGSTIN, bills[i].invoiceNo);
        billGSTIN[i] = normalizeGSTIN(bills[i].vendorGSTIN);
    }
    // Lines in stored order under their key, their (unit, GSTIN), their
    // (unit, invoice) and their (unit, invoice date).
    Buckets linesByKey, linesByGSTIN, linesByInvoice, linesByDate;
    std::unordered_map<std::int64_t, std::string> latestMonth;
    std::vector<char> lineLinked(lines.size(), 0);
    std::vector<std::string> lineGSTIN(lines.size()), lineInvoice(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        lineTotal[i] = totalOf(l);
        const std::string& gstin = lineGSTIN[i] = normalizeGSTIN(l.vendorGSTIN);
        const std::string& invoice = lineInvoice[i] = normalizeInvoice(l.invoiceNo);
        std::string key = unitKey(l.gstUnitId, gstin);
        linesByGSTIN[key].push_back(i);
        key += '|';
        key += invoice;
        // A line without a number is found by its GSTIN or date only.
        if (!invoice.empty()) {
            linesByKey[key].push_back(i);
            linesByInvoice[unitKey(l.gstUnitId, invoice)].push_back(i);
        }
        linesByDate[unitKey(l.gstUnitId, l.invoiceDate)].push_back(i);
        if (!l.returnMonth.empty()) {
            auto& latest = latestMonth[l.gstUnitId];
            if (l.returnMonth > latest) latest = l.returnMonth;
        }
    }

    // Pass 1.
    for (auto& p : bills) {
        if (std::fabs(p.igst + p.cgst + p.sgst + p.cess) < 0.005) {
            p.matchStatus = kNoGST;
            continue;
        }
        auto it = latestMonth.find(p.gstUnitId);
        if (it != latestMonth.end() && p.bookMonth > it->second) p.matchStatus = kNotImported;
    }

    // Pass 2.
    Buckets billsByKey;
    for (std::size_t i = 0; i < bills.size(); ++i)
        if (!placeholderInvoice(bills[i].invoiceNo)) billsByKey[billKey[i]].push_back(i);
    for (std::size_t m = 0; m < manuals.size(); ++m) {
        const auto* cands = find(billsByKey, manualKey[m]);
        if (!cands) continue;
        std::size_t best = bills.size();
        double bestDiff = 0;
        for (std::size_t c : *cands) {
            if (bills[c].matchedManualId != 0 || !sameFinancialYear(manuals[m].invoiceDate, bills[c].invoiceDate))
                continue;
            double d = std::fabs(manualTotal[m] - billTotal[c]);
            if (best == bills.size() || d < bestDiff) best = c, bestDiff = d;
        }
        if (best == bills.size()) continue;
        auto& man = manuals[m];
        auto& p = bills[best];
        man.matchedPurchaseId = p.id;
        p.matchedManualId = man.id;
        man.tallyDifference = manualTotal[m] - billTotal[best];
        p.manualDifference = -man.tallyDifference;
        bool fits = bestDiff <= T;
        man.tallyMatchStatus = fits ? "Matched with Tally" : "Tally Amount Mismatch";
        p.manualMatchStatus = fits ? "Matched with Manual Bill" : "Manual Amount Mismatch";
    }

    auto link = [&](std::size_t b, std::size_t l) {
        auto& p = bills[b];
        auto& line = lines[l];
        p.matched2BId = line.id;
        p.matchedMonth = line.returnMonth;
        p.difference = billTotal[b] - lineTotal[l];
        line.matchedPurchaseId = p.id;
        line.difference = -p.difference;
        lineLinked[l] = 1;
    };

    // Pass 3. A verdict with nothing to test against links nothing: it
    // would otherwise take the unit's closest unlinked line, whatever it is.
    for (std::size_t b = 0; b < bills.size(); ++b) {
        auto& p = bills[b];
        const auto& verdict = p.analysisStatus;
        if (verdict.empty() || verdict == kMissing2B || verdict == kNoGST || verdict == kNotImported) continue;
        std::string portalInvoice = p.analysisPortalInvoice.empty() ? "" : normalizeInvoice(p.analysisPortalInvoice);
        // A portal number that names no invoice points at no line.
        if (!p.analysisPortalInvoice.empty() && portalInvoice.empty()) continue;
        const std::vector<std::size_t>* cands = nullptr;
        if (!billGSTIN[b].empty())
            cands = find(linesByGSTIN, unitKey(p.gstUnitId, billGSTIN[b]));
        else if (!p.analysisPortalInvoice.empty())
            cands = find(linesByInvoice, unitKey(p.gstUnitId, portalInvoice));
        else if (!p.analysisPortalDate.empty())
            cands = find(linesByDate, unitKey(p.gstUnitId, p.analysisPortalDate));
        if (!cands) continue;
        std::size_t best = lines.size();
        double bestDiff = 0;
        for (std::size_t c : *cands) {
            if (lineLinked[c]) continue;
            const auto& l = lines[c];
            if (!p.analysisPortalInvoice.empty() && lineInvoice[c] != portalInvoice) continue;
            if (!p.analysisPortalDate.empty() && l.invoiceDate != p.analysisPortalDate) continue;
            if (!billGSTIN[b].empty() && lineGSTIN[c] != billGSTIN[b]) continue;
            double d = std::fabs(billTotal[b] - lineTotal[c]);
            if (best == lines.size() || d < bestDiff) best = c, bestDiff = d;
        }
        if (best == lines.size()) continue;
        link(b, best);
        p.matchStatus = verdict;
        lines[best].matchStatus = verdict;
    }

    // Pass 4: bills of one book month keep their stored order.
    std::vector<std::size_t> order(bills.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return bills[a].bookMonth < bills[b].bookMonth; });
    for (std::size_t b : order) {
        auto& p = bills[b];
        if (p.matched2BId != 0 || p.matchStatus == kNoGST || p.matchStatus == kNotImported) continue;
        std::size_t best = lines.size();
        double bestDiff = 0;
        if (const auto* cands = find(linesByKey, billKey[b])) {
            for (std::size_t c : *cands) {
                if (lineLinked[c] || !withinCrossMonth(p.bookMonth, lines[c].returnMonth, W) ||
                    !sameFinancialYear(p.invoiceDate, lines[c].invoiceDate))
                    continue;
                double d = std::fabs(billTotal[b] - lineTotal[c]);
                if (best == lines.size() || d < bestDiff) best = c, bestDiff = d;
            }
        }
        bool probable = false;
        if (best == lines.size() && prefs.enableProbableMatches) {
            if (const auto* cands = find(linesByGSTIN, unitKey(p.gstUnitId, billGSTIN[b]))) {
                for (std::size_t c : *cands) {
                    const auto& l = lines[c];
                    if (lineLinked[c] || !withinCrossMonth(p.bookMonth, l.returnMonth, W) ||
                        datesConflict(p.invoiceDate, l.invoiceDate))
                        continue;
                    double d = std::fabs(billTotal[b] - lineTotal[c]);
                    if (d > T) continue;
                    if (best == lines.size() || d < bestDiff) best = c, bestDiff = d;
                }
            }
            if (best != lines.size()) {
                probable = true;
                p.matchStatus = kProbable;
            }
        }
        if (best == lines.size()) continue;
        link(b, best);
        auto& l = lines[best];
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
        const auto* cands = find(linesByKey, manualKey[m]);
        if (!cands) continue;
        std::size_t best = lines.size();
        double bestDiff = 0;
        for (std::size_t c : *cands) {
            if (!withinCrossMonth(man.billMonth, lines[c].returnMonth, W) ||
                !sameFinancialYear(man.invoiceDate, lines[c].invoiceDate))
                continue;
            double d = std::fabs(manualTotal[m] - lineTotal[c]);
            if (best == lines.size() || d < bestDiff) best = c, bestDiff = d;
        }
        if (best == lines.size()) continue;
        const auto& l = lines[best];
        man.matched2BId = l.id;
        man.matched2BMonth = l.returnMonth;
        man.gstr2bDifference = manualTotal[m] - lineTotal[best];
        if (bestDiff > T)
            man.gstr2bStatus = "Amount Mismatch";
        else if (l.returnMonth == man.billMonth)
            man.gstr2bStatus = "Available in GSTR-2B";
        else
            man.gstr2bStatus = "Available in Later Month";
    }
}

void reconcileTDSLocked(AuditStore& s) {
    auto& deductions = s.tdsDeductions.items;
    auto& deposits = s.tdsDeposits.items;
    for (auto& d : deductions) {
        d.depositStatus = "Unmatched";
        d.matchedDepositId = 0;
    }
    for (auto& d : deposits) {
        d.matchStatus = "Unmatched";
        d.difference = 0;
    }
    struct Group {
        std::vector<std::size_t> deductions, deposits;
    };
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> byKey;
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
        const char* status = (g.deductions.empty() || g.deposits.empty()) ? "Unmatched"
                             : std::fabs(P - D) <= s.preferences.tdsAmountTolerance ? "Matched"
                                                                                     : "Difference";
        std::int64_t first = g.deposits.empty() ? 0 : deposits[g.deposits.front()].id;
        for (std::size_t i : g.deductions) {
            deductions[i].depositStatus = status;
            deductions[i].matchedDepositId = first;
        }
        bool matched = std::string_view(status) == "Matched";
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

void reconcileAllLocked(AuditStore& store) {
    reconcileGSTLocked(store);
    reconcileTDSLocked(store);
}

}  // namespace qmk
