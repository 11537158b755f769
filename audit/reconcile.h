// GST three-way and TDS matching over the whole audit store.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audit/invoice_rules.h"
#include "audit/store.h"
#include "core/json.h"

namespace qmk {

// Rewrites every match field of the store from its records and preferences;
// the caller holds the write lock. A change's save runs
// reconcileChangedLocked, which comes to the same.
void reconcileAllLocked(AuditStore& store);

// The two matchers reconcileAllLocked runs, GST first.
void reconcileGSTLocked(AuditStore& store);
void reconcileTDSLocked(AuditStore& store);

// The fingerprints of every record of the lists the matching walks, in
// stored order, as it left them.
struct MatchedPrints {
    std::vector<json::Fingerprint> manualBills, purchaseBills, gstr2bEntries, tdsDeductions, tdsDeposits;
};

// What the matching left in each unit: bills and lines match only within
// their unit and TDS records only within theirs, so a unit whose records
// (match fields and all) and preferences are as the matching left them
// would come out of it unchanged.
class ReconcileMemo {
public:
    // Every reconciliation matches every unit, as before the memo: for the
    // benchmarks that show both beside each other.
    static void setEnabled(bool on) { enabled_ = on; }
    static bool enabled() { return enabled_; }

private:
    friend bool reconcileChangedLocked(AuditStore& store, ReconcileMemo& memo, MatchedPrints* prints);
    struct Prints {
        json::Fingerprint gst, tds;
    };
    std::unordered_map<std::int64_t, Prints> units_;
    static inline std::atomic<bool> enabled_{true};
};

// What reconcileAllLocked writes, matching again only the units that are
// not as the last reconciliation through `memo` left them (any change to
// their records, their order, or the preferences). The caller holds the
// write lock. With the memo on, the prints it found are left in `prints`
// (when given) and true is returned.
bool reconcileChangedLocked(AuditStore& store, ReconcileMemo& memo, MatchedPrints* prints = nullptr);

// "unit|GSTIN|invoice" with both normalised: bills and lines match on it
// only within one unit.
std::string invoiceKey(std::int64_t unit, std::string_view gstin, std::string_view invoiceNo);

// Whether a GSTR-2B month may serve a bill of bookMonth: the same month or
// up to `window` months later (0: any later month). Months not written as
// YYYY-MM never rule a pair out.
bool withinCrossMonth(std::string_view bookMonth, std::string_view returnMonth, std::int64_t window);

// The month a bill may first meet its GSTR-2B line in: its invoice's month
// when that comes before the month it was booked in (a March invoice booked
// in April is in March's GSTR-2B), else the booked month.
std::string_view billMatchMonth(std::string_view bookMonth, std::string_view invoiceDate);

}  // namespace qmk
