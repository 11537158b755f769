#include "enterprise/infer.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "core/text.h"
#include "readers/readers.h"

namespace qmk {

namespace {

std::string taxPattern(std::string_view tax) {
    return "(?i)\\b" + std::string(tax) +
           R"(\b[^0-9]{0,20}(?:\d+(?:\.\d+)?\s*%[^0-9]{0,20})?([0-9,]+(?:\.\d{1,2})?)([0-9.,]*\s*%)?)";
}

// A GSTIN: the one read from a bill, and one of the things that end a
// supplier's name.
constexpr std::string_view kGSTIN = R"(\b\d{2}[A-Z]{5}\d{4}[A-Z][1-9A-Z]Z[0-9A-Z]\b)";

// The patterns as the bills were always read; UTF-8, leftmost-first.
struct BillPatterns {
    RE2 gstin{"(" + std::string(kGSTIN) + ")"};
    RE2 invoiceNumber{R"((?i)(?:invoice\s*(?:no|number|#)|bill\s*(?:no|number))\s*[:\-]?\s*([A-Z0-9_\-/]+))"};
    // Also "05-Apr-2025" and "5 April 2025", as billing programs print them.
    RE2 invoiceDate{
        R"((?i)(?:invoice\s*date|bill\s*date|dated)\s*[:\-]?\s*(\d{1,2}[./-]\d{1,2}[./-]\d{2,4}|\d{1,2}[ ./-][A-Z]{3,9}[ ./-]\d{2,4}))"};
    RE2 supplier{R"((?i)(?:supplier|vendor|from)\s*(?:name)?\s*[:\-]\s*([A-Z][A-Z0-9 &.,()\-]{3,80}))"};
    RE2 order{R"((?i)(?:purchase\s*order|po)\s*(?:no|number|#)?\s*[:\-]?\s*([A-Z0-9_\-/]+))"};
    RE2 taxable{R"((?i)(?:taxable\s*(?:value|amount))\s*[:\-]?\s*(?:rs\.?|₹)?\s*([0-9,]+(?:\.\d{1,2})?))"};
    // Bills print the rate before the amount ("CGST @ 9%: 9,000.00"): a
    // rate is stepped over, and the second group catches a number that is
    // itself a rate, which is then no amount.
    RE2 cgst{taxPattern("CGST")};
    RE2 sgst{taxPattern("SGST")};
    RE2 igst{taxPattern("IGST")};
    RE2 cess{taxPattern("CESS")};
    // What ends a supplier's name: bills print it on a line of its own, so
    // the collapsed text runs it into the labels and GSTIN that follow.
    RE2 supplierEnd{
        R"((?i)\b(?:GSTIN|GST\s*No|Invoice|Bill\s*No|Bill\s*Date|Date|PAN|Phone|Mobile|Email|Address|State|PO)\b|)" + std::string(kGSTIN)};
    RE2 grandTotal{
        R"((?i)(?:grand\s*total|invoice\s*value|net\s*amount|total\s*amount)\s*[:\-]?\s*(?:rs\.?|₹)?\s*([0-9,]+(?:\.\d{1,2})?))"};
};

const BillPatterns& patterns() {
    static const BillPatterns p;
    return p;
}

void fillText(std::string& field, const RE2& pattern, std::string_view text) {
    if (field.empty()) field = firstMatch(pattern, text);
}

void fillAmount(double& field, const RE2& pattern, std::string_view text) {
    if (field == 0) field = parseNumberLoose(firstMatch(pattern, text));
}

void fillTax(double& field, const RE2& pattern, std::string_view text) {
    if (field != 0) return;
    re2::StringPiece amount, rate;
    if (RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &amount, &rate) && rate.empty())
        field = parseNumberLoose(trimSpace(std::string_view(amount.data(), amount.size())));
}

// The name up to the first label or GSTIN after its start, without the
// blanks and separators before that; too short then, it is no name. A label
// word opening the name is its own ("State Bank of India"). "." and ")"
// stay: they end "Ltd." and "(P)".
std::string supplierName(const BillPatterns& re, std::string_view text) {
    std::string name = firstMatch(re.supplier, text);
    re2::StringPiece label;
    if (name.size() < 2 || !re.supplierEnd.Match(name, 1, name.size(), RE2::UNANCHORED, &label, 1)) return name;
    std::size_t end = static_cast<std::size_t>(label.data() - name.data());
    while (end > 0 && std::string_view(" ,-&(").find(name[end - 1]) != std::string_view::npos) --end;
    name.resize(end);
    return name.size() < 4 ? "" : name;
}

// Exactly `min` to `max` digits from `at`, as a number; `at` moves past them.
std::optional<int> digitsAt(std::string_view s, std::size_t& at, std::size_t min, std::size_t max) {
    std::size_t n = 0;
    int v = 0;
    while (at + n < s.size() && n < max && s[at + n] >= '0' && s[at + n] <= '9') v = v * 10 + (s[at + n++] - '0');
    if (n < min) return std::nullopt;
    at += n;
    return v;
}

std::string isoDate(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return "";
    return zeroPad(year, 4) + "-" + zeroPad(month, 2) + "-" + zeroPad(day, 2);
}

// Day, separator, month, the same separator, four-digit year. Day and
// month take one or two digits, so this also reads the two-digit layouts.
std::string dayFirst(std::string_view s, char sep) {
    std::size_t at = 0;
    auto day = digitsAt(s, at, 1, 2);
    if (!day || at >= s.size() || s[at++] != sep) return "";
    auto month = digitsAt(s, at, 1, 2);
    if (!month || at >= s.size() || s[at++] != sep) return "";
    auto year = digitsAt(s, at, 4, 4);
    if (!year || at != s.size()) return "";
    return isoDate(*year, *month, *day);
}

// Day, a month's English name or its first three letters in any case, a
// four-digit year, one separator (blank, "-", "/" or ".") between them.
std::string dayMonthName(std::string_view s) {
    static constexpr std::string_view names[] = {"january", "february", "march",     "april",   "may",      "june",
                                                 "july",    "august",   "september", "october", "november", "december"};
    std::size_t at = 0;
    auto day = digitsAt(s, at, 1, 2);
    if (!day || at >= s.size()) return "";
    const char sep = s[at++];
    if (sep != ' ' && sep != '-' && sep != '/' && sep != '.') return "";
    std::string word;
    while (at < s.size() && std::isalpha(static_cast<unsigned char>(s[at])))
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(s[at++])));
    int month = 0;
    for (int m = 0; m < 12 && month == 0; ++m)
        if (word == names[m] || (word.size() == 3 && names[m].starts_with(word))) month = m + 1;
    if (month == 0 || at >= s.size() || s[at++] != sep) return "";
    auto year = digitsAt(s, at, 4, 4);
    if (!year || at != s.size()) return "";
    return isoDate(*year, month, *day);
}

}  // namespace

std::string firstMatch(const RE2& pattern, std::string_view text) {
    re2::StringPiece group;
    if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &group)) return "";
    return std::string(trimSpace(std::string_view(group.data(), group.size())));
}

std::string parseFlexibleDate(std::string_view text) {
    const std::string_view t = trimSpace(text);
    for (char sep : {'/', '-'})
        if (std::string d = dayFirst(t, sep); !d.empty()) return d;
    if (auto iso = parseISODate(t)) return isoDate(iso->year, iso->month, iso->day);
    if (std::string d = dayFirst(t, '.'); !d.empty()) return d;
    return dayMonthName(t);
}

double parseNumberLoose(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') kept.push_back(c);
    const double v = parseDecimal(kept).value_or(0);
    return std::isfinite(v) ? v : 0;
}

void inferInvoiceFields(EnterprisePurchaseInvoice& inv) {
    const std::string text = collapseSpace(inv.extractedText);
    const BillPatterns& re = patterns();
    if (inv.supplierGSTIN.empty()) {
        std::string whole;
        if (RE2::PartialMatch(toUpperUnicode(text), re.gstin, &whole)) inv.supplierGSTIN = whole;
    }
    fillText(inv.invoiceNumber, re.invoiceNumber, text);
    if (inv.invoiceDate.empty()) inv.invoiceDate = parseFlexibleDate(firstMatch(re.invoiceDate, text));
    if (inv.purchaseDate.empty()) inv.purchaseDate = inv.invoiceDate;
    if (inv.supplierName.empty()) inv.supplierName = supplierName(re, text);
    fillText(inv.purchaseOrderNo, re.order, text);
    fillAmount(inv.taxableAmount, re.taxable, text);
    fillTax(inv.cgst, re.cgst, text);
    fillTax(inv.sgst, re.sgst, text);
    fillTax(inv.igst, re.igst, text);
    fillTax(inv.cess, re.cess, text);
    fillAmount(inv.grandTotal, re.grandTotal, text);

    inv.totalTax = inv.cgst + inv.sgst + inv.igst + inv.cess;
    int score = 0;
    for (bool found : {!inv.supplierGSTIN.empty(), !inv.invoiceNumber.empty(), !inv.invoiceDate.empty(),
                       !inv.supplierName.empty(), inv.taxableAmount > 0, inv.grandTotal > 0})
        if (found) score += 15;
    if (text.size() > 100) score += 10;
    inv.ocrConfidence = std::min(score, 100);
    inv.reviewStatus = inv.ocrConfidence >= 60 ? "Review Extracted Data" : "Manual Review Required";
    if (inv.bookMonth.empty() && !inv.invoiceDate.empty()) inv.bookMonth = inv.invoiceDate.substr(0, 7);
}

}  // namespace qmk
