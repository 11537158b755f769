// GST three-way and TDS matching over the whole audit store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "audit/invoice_rules.h"
#include "audit/store.h"

namespace qmk {

// Rewrites every match field of the store from its records and preferences.
// Runs before every write of a change; the caller holds the write lock.
void reconcileAllLocked(AuditStore& store);

// The two matchers reconcileAllLocked runs, GST first.
void reconcileGSTLocked(AuditStore& store);
void reconcileTDSLocked(AuditStore& store);

// "unit|GSTIN|invoice" with both normalised: bills and lines match on it
// only within one unit.
std::string invoiceKey(std::int64_t unit, std::string_view gstin, std::string_view invoiceNo);

// Whether a GSTR-2B month may serve a bill of bookMonth: the same month or
// up to `window` months later (0: any later month). Months not written as
// YYYY-MM never rule a pair out.
bool withinCrossMonth(std::string_view bookMonth, std::string_view returnMonth, std::int64_t window);

}  // namespace qmk
