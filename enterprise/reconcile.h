// Purchase invoices matched against the GSTR-2B lines of the audit store:
// every invoice is scored against the lines of its own GST registration
// (GSTIN 4, invoice number 5, invoice date 1) and takes the first line in
// the audit store's order with the best score.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "audit/store.h"
#include "core/auth.h"
#include "core/http.h"
#include "enterprise/store.h"

namespace qmk {

// What the matching reads of a GSTR-2B line.
struct GSTR2BLine {
    std::int64_t id = 0;
    std::int64_t gstUnitId = 0;
    std::string returnMonth, vendorGSTIN, invoiceNo, invoiceDate;
    double totalValue = 0;
};

// The lines in the audit store's order; the caller holds at least the
// audit store's read lock.
std::vector<GSTR2BLine> copyGSTR2BLinesLocked(const AuditStore& audit);

// The lines by registration and invoice key (with GSTIN and date) and by
// registration, GSTIN and date, each key giving its first line, so an
// invoice finds its best line without being scored against every line.
// Only lines of the invoice's financial year count: the keys without a
// date list all their lines, to find the first of that year.
class GSTR2BIndex {
public:
    explicit GSTR2BIndex(const std::vector<GSTR2BLine>& lines);

    struct Choice {
        std::size_t line;  // position in the lines
        int score;
    };
    // The best line when it scores 5 or more; lower scores change nothing.
    std::optional<Choice> best(const EnterprisePurchaseInvoice& invoice) const;

private:
    using FirstLine = std::unordered_map<std::string, std::size_t>;
    using AllLines = std::unordered_map<std::string, std::vector<std::size_t>>;
    const std::vector<GSTR2BLine>& lines_;
    AllLines byNumber_, byNumberGSTIN_;
    FirstLine byNumberDate_, byNumberGSTINDate_, byGSTINDate_;
};

inline constexpr double kReconcileTolerance = 2.0;

struct ReconcileCounts {
    std::int64_t issues = 0;
    std::int64_t matched = 0;  // "Matched" or "Matched in Later Month"
};

template <class V>
void describe(V& v, json::RecordOf<ReconcileCounts> auto& c) {
    v("issues", c.issues);
    v("matched", c.matched);
}

// Recomputes every invoice's reconciliation fields from scratch.
ReconcileCounts reconcilePurchaseInvoices(json::List<EnterprisePurchaseInvoice>& invoices,
                                          const std::vector<GSTR2BLine>& lines, const std::string& now);

// POST /api/enterprise/reconcile. `audit` is null when the audit store is
// not open.
void handleEnterpriseReconcile(EnterpriseManager& m, AuditManager* audit, http::Request& req, http::Response& res,
                               const User& user);

}  // namespace qmk
