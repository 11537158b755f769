// When two invoices can be the same one, for every matcher of bills
// against bills and GSTR-2B lines (the audit's and the enterprise's).
#pragma once

#include <string_view>

#include "core/text.h"
#include "readers/readers.h"

namespace qmk {

// Whether an invoice number names no invoice: nothing but zeros, blanks and
// punctuation ("", "000", "\u2014"). Such a number matches nothing and no
// two of them are the same bill.
inline bool placeholderInvoice(std::string_view invoiceNo) { return normalizeInvoice(invoiceNo).empty(); }

// Whether two invoice dates fall in one financial year (April to March):
// suppliers start their numbers again each April, so a bill and a line of
// different years are different invoices whatever their numbers. A date
// not written as YYYY-MM-DD never rules a pair out.
inline bool sameFinancialYear(std::string_view invoiceDate, std::string_view otherDate) {
    auto a = parseISODate(invoiceDate), b = parseISODate(otherDate);
    if (!a || !b) return true;
    auto year = [](const CivilDate& d) { return d.month >= 4 ? d.year : d.year - 1; };
    return year(*a) == year(*b);
}

}  // namespace qmk
