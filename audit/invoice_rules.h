// When two invoices can be the same one, for every matcher of bills
// against bills and GSTR-2B lines (the audit's and the enterprise's).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "readers/readers.h"

namespace qmk {

// Whether an invoice number names no invoice: nothing but zeros, blanks and
// punctuation ("", "000", "\u2014"), or a word for none ("NA", "N/A",
// "NIL"). Such a number matches nothing and no two of them are the same bill.
inline bool placeholderInvoice(std::string_view invoiceNo) {
    const std::string key = normalizeInvoice(invoiceNo);
    return key.empty() || key == "NA" || key == "NIL" || key == "NONE" || key == "NOTAPPLICABLE";
}

// The year a date's financial year starts in, for a matcher that weighs one
// date against many; none when the date is not written as YYYY-MM-DD.
inline std::optional<int> financialYearOf(std::string_view date) {
    auto d = parseISODate(date);
    if (!d) return std::nullopt;
    return d->month >= 4 ? d->year : d->year - 1;
}

// The financial year of a GSTR-2B line: its invoice date's, or, for a line
// without a readable date, its return month's, so that it never meets a
// bill of another year.
inline std::optional<int> financialYearOfLine(std::string_view invoiceDate, std::string_view returnMonth) {
    if (auto y = financialYearOf(invoiceDate)) return y;
    if (returnMonth.size() != 7) return std::nullopt;
    return financialYearOf(std::string(returnMonth) + "-01");
}

// Whether two invoice dates fall in one financial year (April to March):
// suppliers start their numbers again each April, so a bill and a line of
// different years are different invoices whatever their numbers. A date
// not written as YYYY-MM-DD never rules a pair out.
inline bool sameFinancialYear(std::optional<int> a, std::optional<int> b) { return !a || !b || *a == *b; }
inline bool sameFinancialYear(std::string_view invoiceDate, std::string_view otherDate) {
    return sameFinancialYear(financialYearOf(invoiceDate), financialYearOf(otherDate));
}

}  // namespace qmk
