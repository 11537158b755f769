// GST three-way and TDS matching over the whole audit store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// Whether an invoice number names no invoice: nothing but zeros, blanks and
// punctuation ("", "000", "—"). Such a number matches nothing and no two
// of them are the same bill.
bool placeholderInvoice(std::string_view invoiceNo);

// Whether a GSTR-2B month may serve a bill of bookMonth: the same month or
// up to `window` months later (0: any later month). Months not written as
// YYYY-MM never rule a pair out.
bool withinCrossMonth(std::string_view bookMonth, std::string_view returnMonth, std::int64_t window);

// Whether two invoice dates fall in one financial year (April to March):
// suppliers start their numbers again each April, so a bill and a line of
// different years are different invoices whatever their numbers. A date
// not written as YYYY-MM-DD never rules a pair out.
bool sameFinancialYear(std::string_view invoiceDate, std::string_view otherDate);

}  // namespace qmk
