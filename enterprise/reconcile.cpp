#include "enterprise/reconcile.h"

#include <cmath>
#include <initializer_list>
#include <mutex>
#include <shared_mutex>

#include "audit/invoice_rules.h"
#include "core/access.h"
#include "core/clock.h"
#include "core/text.h"
#include "readers/readers.h"

namespace qmk {

namespace {

// One key of several texts: each text carries its length, so no two lists
// of texts share a key.
std::string key(std::int64_t unit, std::initializer_list<std::string_view> parts) {
    std::string k = std::to_string(unit);
    for (std::string_view p : parts) {
        k += '|';
        k += std::to_string(p.size());
        k += ':';
        k += p;
    }
    return k;
}

const std::size_t* find(const std::unordered_map<std::string, std::size_t>& map, const std::string& k) {
    auto it = map.find(k);
    return it == map.end() ? nullptr : &it->second;
}

// The first line of a key whose invoice date lies in the invoice's year.
const std::size_t* findInYear(const std::unordered_map<std::string, std::vector<std::size_t>>& map,
                              const std::string& k, const std::vector<GSTR2BLine>& lines, const std::string& date) {
    auto it = map.find(k);
    if (it == map.end()) return nullptr;
    for (const std::size_t& i : it->second)
        if (sameFinancialYear(date, lines[i].invoiceDate)) return &i;
    return nullptr;
}

}  // namespace

std::vector<GSTR2BLine> copyGSTR2BLinesLocked(const AuditStore& audit) {
    std::vector<GSTR2BLine> lines;
    lines.reserve(audit.gstr2bEntries.size());
    for (const GSTR2BEntry& e : audit.gstr2bEntries)
        lines.push_back({e.id, e.gstUnitId, e.returnMonth, e.vendorGSTIN, e.invoiceNo, e.invoiceDate, e.totalValue});
    return lines;
}

GSTR2BIndex::GSTR2BIndex(const std::vector<GSTR2BLine>& lines) : lines_(lines) {
    for (AllLines* m : {&byNumber_, &byNumberGSTIN_}) m->reserve(lines.size());
    for (FirstLine* m : {&byNumberDate_, &byNumberGSTINDate_, &byGSTINDate_}) m->reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const GSTR2BLine& l = lines[i];
        const std::string number = normalizeInvoice(l.invoiceNo);
        const std::string gstin = caseFoldKey(l.vendorGSTIN);
        // try_emplace keeps the first line of each key: ties go to the
        // audit store's order.
        byNumber_[key(l.gstUnitId, {number})].push_back(i);
        byNumberGSTIN_[key(l.gstUnitId, {number, gstin})].push_back(i);
        byNumberDate_.try_emplace(key(l.gstUnitId, {number, l.invoiceDate}), i);
        byNumberGSTINDate_.try_emplace(key(l.gstUnitId, {number, gstin, l.invoiceDate}), i);
        byGSTINDate_.try_emplace(key(l.gstUnitId, {gstin, l.invoiceDate}), i);
    }
}

std::optional<GSTR2BIndex::Choice> GSTR2BIndex::best(const EnterprisePurchaseInvoice& inv) const {
    // A field counts only when the invoice has it: an empty GSTIN or date
    // agrees with nothing, nor does a number that names no invoice.
    const bool hasGSTIN = !inv.supplierGSTIN.empty(), hasNumber = !placeholderInvoice(inv.invoiceNumber),
               hasDate = !inv.invoiceDate.empty();
    const std::int64_t unit = inv.gstUnitId;
    const std::string gstin = hasGSTIN ? caseFoldKey(inv.supplierGSTIN) : "";
    const std::string number = hasNumber ? normalizeInvoice(inv.invoiceNumber) : "";
    const std::string& date = inv.invoiceDate;

    // From the highest score down: a line found at one level has none above
    // it, or that level would have found one first.
    if (hasNumber && hasGSTIN && hasDate)
        if (auto* i = find(byNumberGSTINDate_, key(unit, {number, gstin, date}))) return Choice{*i, 10};
    if (hasNumber && hasGSTIN)
        if (auto* i = findInYear(byNumberGSTIN_, key(unit, {number, gstin}), lines_, date)) return Choice{*i, 9};
    if (hasNumber && hasDate)
        if (auto* i = find(byNumberDate_, key(unit, {number, date}))) return Choice{*i, 6};
    // Five points come from the number alone or from GSTIN and date: the
    // first of the two in the audit store's order.
    const std::size_t* byNumber = hasNumber ? findInYear(byNumber_, key(unit, {number}), lines_, date) : nullptr;
    const std::size_t* byGSTINDate = hasGSTIN && hasDate ? find(byGSTINDate_, key(unit, {gstin, date})) : nullptr;
    if (byNumber && byGSTINDate) return Choice{std::min(*byNumber, *byGSTINDate), 5};
    if (byNumber) return Choice{*byNumber, 5};
    if (byGSTINDate) return Choice{*byGSTINDate, 5};
    return std::nullopt;
}

ReconcileCounts reconcilePurchaseInvoices(json::List<EnterprisePurchaseInvoice>& invoices,
                                          const std::vector<GSTR2BLine>& lines, const std::string& now) {
    const GSTR2BIndex index(lines);
    ReconcileCounts counts;
    for (EnterprisePurchaseInvoice& inv : invoices) {
        inv.matched2BId = 0;
        inv.matched2BMonth.clear();
        inv.difference = 0;
        inv.reconciliation = "Not Found in GSTR-2B";
        if (auto choice = index.best(inv)) {
            const GSTR2BLine& line = lines[choice->line];
            inv.matched2BId = line.id;
            inv.matched2BMonth = line.returnMonth;
            if (choice->score >= 8) {
                inv.difference = std::abs(inv.grandTotal - line.totalValue);
                if (inv.difference > kReconcileTolerance)
                    inv.reconciliation = "Amount Mismatch";
                else if (!inv.bookMonth.empty() && !line.returnMonth.empty() && inv.bookMonth != line.returnMonth)
                    inv.reconciliation = "Matched in Later Month";
                else
                    inv.reconciliation = "Matched";
            } else {
                inv.reconciliation = "Partially Matched";
            }
        }
        inv.updatedAt = now;
        if (inv.reconciliation == "Matched" || inv.reconciliation == "Matched in Later Month")
            ++counts.matched;
        else
            ++counts.issues;
    }
    return counts;
}

void handleEnterpriseReconcile(EnterpriseManager& m, AuditManager* audit, http::Request& req, http::Response& res,
                               const User& user) {
    if (req.method() != "POST") return http::writeError(res, 405, "Method not allowed");
    if (!enterpriseEditor(user)) return http::writeError(res, 403, kWriteRefusal);
    std::unique_lock lock(m.mu);
    if (!audit) return http::writeError(res, 500, "GST audit database unavailable");
    std::vector<GSTR2BLine> lines;
    {
        // Inside the enterprise lock and only for the copy: audit writers
        // wait for no scoring.
        std::shared_lock auditLock(audit->mu);
        lines = copyGSTR2BLinesLocked(audit->data);
    }
    const ReconcileCounts counts = reconcilePurchaseInvoices(m.data.purchaseInvoices, lines, nowISO());
    enterpriseLogLocked(m, user, "Run", "GST Reconciliation", 0, "", req, auditValue(counts));
    if (auto saved = m.save(lock); !saved) return http::writeError(res, 500, saved.error().message);
    http::writeJSON(res, 200, counts);
}

}  // namespace qmk
