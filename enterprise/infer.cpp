#include "enterprise/infer.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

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

// What may stand between an amount's label and its digits: "(₹)",
// "(in Rs.)", a colon, "INR", "Rs.", "₹".
// OCR reads "(₹)" as "(%)" or "(=)".
constexpr std::string_view kCurrency =
    R"((?:\(\s*(?:in\s*)?(?:rs\.?|inr|₹|[^)0-9\s]{1,2})\s*\)\s*)?[:\-|]?\s*(?:rs\.?|inr|₹)?\s*[:\-|]?\s*)";

// The labels billing programs print before each field; UTF-8,
// leftmost-first. A value after a label is taken apart by hand below, so a
// header row ("Invoice No | Bill Date") above its values still reads.
struct BillPatterns {
    RE2 gstin{"(" + std::string(kGSTIN) + ")"};
    RE2 invoiceNumber{
        R"((?i)(?:\b(?:tax\s*)?invoice\s*(?:no\b\.?|number|num\b\.?|#)|\binv\b\.?\s*(?:no\b\.?|#)|\bbill\s*(?:no\b\.?|number|#)|\bdocument\s*(?:no\b\.?|number)|\bvoucher\s*no\b\.?))"};
    RE2 invoiceDate{
        R"((?i)(?:\b(?:tax\s*)?invoice\s*date|\binv\b\.?\s*date|\bbill\s*date|\bdocument\s*date|\bdated\b|\bdt\b\.?))"};
    // A date without a word before it saying which ("Due Date", "PO Date").
    RE2 bareDate{R"((?i)(?:^|[^A-Za-z\s])\s*(date)\b|\b([A-Za-z]+\.?)\s+(date)\b)"};
    RE2 supplier{R"((?i)(?:supplier|vendor|from|seller|sold\s*by)\s*(?:name|details)?\s*[:\-]\s*([A-Z][A-Z0-9 &.,()\-']{3,80}))"};
    RE2 order{R"((?i)(?:\bpurchase\s*order|\bp\.?o\b\.?)(?:\s*(?:no\b\.?|number|#))?)"};
    RE2 taxable{
        R"((?i)\btaxable\s*(?:value|amount|amt\b\.?)\s*)" + std::string(kCurrency) + R"(([0-9,]+(?:\.\d{1,2})?))"};
    // The sum of the items before tax, where no taxable value is printed.
    RE2 subTotal{R"((?i)\bsub[\s\-]*total\s*)" + std::string(kCurrency) + R"(([0-9,]+(?:\.\d{1,2})?))"};
    // Bills print the rate before the amount ("CGST @ 9%: 9,000.00"): a
    // rate is stepped over, and the second group catches a number that is
    // itself a rate, which is then no amount.
    RE2 cgst{taxPattern("CGST")};
    RE2 sgst{taxPattern("(?:SGST|UTGST)")};
    RE2 igst{taxPattern("IGST")};
    RE2 cess{taxPattern("CESS")};
    // What ends a supplier's name: bills print it on a line of its own, so
    // the collapsed text runs it into the labels, GSTIN and address that
    // follow.
    RE2 supplierEnd{
        R"((?i)\b(?:GSTIN|GST\s*No|GST|Invoice|Inv|Bill\s*No|Bill\s*Date|Bill\s*To|Date|PAN|CIN|Phone|Ph|Tel|Mobile|Mob|Email|E-mail|Address|Addr|State|PO|Plot|Shop|Road|Rd|Street|Near|Opp|Floor|Flat|Building|Bldg|Sector|Survey|Gala|Block|Lane|Marg|Chowk|Behind|Tax|Website|Contact|Original|Duplicate)\b|\s\d|)" +
        std::string(kGSTIN)};
    // The address words that follow a street's name.
    RE2 streetWord{R"((?i)road|rd|street|marg|lane|chowk)"};
    // Where a company's name ends for certain.
    RE2 legalSuffix{
        R"((?i)(?:\bPrivate\s+Limited|\bPvt\.?\s*Ltd\b\.?|\(P\)\s*Ltd\b\.?|\bLimited|\bLtd\b\.?|\bLLP\b|&\s*Co\b\.?|\band\s+Company\b))"};
    // What a bill prints above the supplier's name.
    RE2 headingNoise{
        R"((?i)^(?:(?:tax\s+|retail\s+|gst\s+|e-?)?invoice|bill\s+of\s+supply|cash\s+memo|credit\s+memo|estimate|\(?\s*(?:original|duplicate|triplicate)(?:\s+(?:copy|for\s+(?:recipient|buyer|transporter|supplier|assessee)))?\s*\)?|page\s+\d+(?:\s+of\s+\d+)?|irn\s*[:\-]?\s*[0-9a-f]{20,}|ack\.?\s*(?:no|number)\.?\s*[:\-]?\s*\d+|ack\.?\s*date\s*[:\-]?\s*\S+|e-?way\s*bill\s*(?:no\.?)?\s*[:\-]?\s*\d+|signed\s+qr\s+code|qr\s+code|[|:\-*#=_]+)\s*)"};
    RE2 buyerLabel{R"((?i)\b(?:bill(?:ed)?\s*to|ship(?:ped)?\s*to|buyer|consignee|customer|recipient|sold\s*to|deliver(?:y|ed)?\s*to|place\s+of\s+supply)\b)"};
    RE2 grandTotal[3] = {
        RE2{R"((?i)\bgrand\s*total\s*)" + std::string(kCurrency) + R"(([0-9,]+(?:\.\d{1,2})?))"},
        RE2{R"((?i)\b(?:(?:net\s*|total\s*)?amount\s*payable|total\s*payable|net\s*payable|amount\s*due|balance\s*due)\s*)" +
            std::string(kCurrency) + R"(([0-9,]+(?:\.\d{1,2})?))"},
        RE2{R"((?i)\b(?:(?:total\s*)?invoice\s*(?:value|total|amount)|net\s*amount|total\s*amount(?:\s*after\s*tax)?|bill\s*amount|total\s*value)\s*)" +
            std::string(kCurrency) + R"(([0-9,]+(?:\.\d{1,2})?))"},
    };
    // A plain "Total", then "Sub Total" when the bill prints nothing else.
    RE2 plainTotal{R"((?i)\b(sub[\s\-]*)?total\s*)" + std::string(kCurrency) + R"(([0-9,]+\.\d{2}))"};
};

const BillPatterns& patterns() {
    static const BillPatterns p;
    return p;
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

// The first plain "Total"'s amount; a "Sub Total" is the total only when
// no other is printed.
double plainTotal(const BillPatterns& re, std::string_view text) {
    re2::StringPiece input(text.data(), text.size()), sub, amount;
    double firstSub = 0;
    while (RE2::FindAndConsume(&input, re.plainTotal, &sub, &amount)) {
        const double v = parseNumberLoose(std::string_view(amount.data(), amount.size()));
        if (sub.empty()) return v;
        if (firstSub == 0) firstSub = v;
    }
    return firstSub;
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

// A month's English name, its first three letters or "Sept", in any case;
// 0 for anything else.
int monthNamed(std::string_view word) {
    static constexpr std::string_view names[] = {"january", "february", "march",     "april",   "may",      "june",
                                                 "july",    "august",   "september", "october", "november", "december"};
    const std::string w = toLowerUnicode(word);
    for (int m = 0; m < 12; ++m)
        if (w == names[m] || (w.size() == 3 && names[m].starts_with(w)) || (m == 8 && w == "sept")) return m + 1;
    return 0;
}

std::string letters(std::string_view s, std::size_t& at) {
    const std::size_t from = at;
    while (at < s.size() && std::isalpha(static_cast<unsigned char>(s[at]))) ++at;
    return std::string(s.substr(from, at - from));
}

// A year of four digits, or of two for this century ("5-Apr-25"): with the
// month named, a two-digit year is not mistaken for a day or a month.
std::optional<int> namedYear(std::string_view s, std::size_t& at) {
    const std::size_t from = at;
    auto year = digitsAt(s, at, 2, 4);
    if (!year || at - from == 3) return std::nullopt;
    return at - from == 2 ? 2000 + *year : *year;
}

// Day, month name, year with one separator (blank, "-", "/" or ".")
// between them, or month name, day and year with blanks ("April 5 2025").
std::string dayMonthName(std::string_view s) {
    std::size_t at = 0;
    if (!s.empty() && std::isalpha(static_cast<unsigned char>(s[0]))) {
        const int month = monthNamed(letters(s, at));
        if (month == 0 || at >= s.size() || s[at++] != ' ') return "";
        auto day = digitsAt(s, at, 1, 2);
        if (!day || at >= s.size() || s[at++] != ' ') return "";
        auto year = digitsAt(s, at, 4, 4);
        if (!year || at != s.size()) return "";
        return isoDate(*year, month, *day);
    }
    auto day = digitsAt(s, at, 1, 2);
    if (!day || at >= s.size()) return "";
    const char sep = s[at++];
    if (sep != ' ' && sep != '-' && sep != '/' && sep != '.') return "";
    const int month = monthNamed(letters(s, at));
    if (month == 0 || at >= s.size() || s[at++] != sep) return "";
    auto year = namedYear(s, at);
    if (!year || at != s.size()) return "";
    return isoDate(*year, month, *day);
}

// ---- values after their labels ----

std::string_view view(re2::StringPiece p) { return {p.data(), p.size()}; }

// Blank-separated words of the collapsed text from `at`, at most `n`.
std::vector<std::string_view> wordsFrom(std::string_view text, std::size_t at, std::size_t n) {
    std::vector<std::string_view> out;
    while (out.size() < n && at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Each end of a label's match in the text, leftmost first.
template <class Each>
void eachLabel(const RE2& label, std::string_view text, Each each) {
    re2::StringPiece input(text.data(), text.size()), whole;
    std::size_t from = 0;
    while (from <= text.size() &&
           label.Match(input, from, text.size(), RE2::UNANCHORED, &whole, 1)) {
        const std::size_t start = static_cast<std::size_t>(whole.data() - text.data());
        const std::size_t end = start + whole.size();
        if (each(start, end)) return;
        from = std::max(end, start + 1);
    }
}

std::string_view stripPunct(std::string_view w) {
    while (!w.empty() && std::string_view(":-#|.,;()[]").find(w.front()) != std::string_view::npos) w.remove_prefix(1);
    while (!w.empty() && std::string_view(":|,;()[]").find(w.back()) != std::string_view::npos) w.remove_suffix(1);
    while (!w.empty() && w.back() == '.' && (w.size() < 2 || !std::isdigit(static_cast<unsigned char>(w[w.size() - 2]))))
        w.remove_suffix(1);
    return w;
}

bool hasDigit(std::string_view w) {
    return std::ranges::any_of(w, [](char c) { return c >= '0' && c <= '9'; });
}
bool allLetters(std::string_view w) {
    return !w.empty() && std::ranges::all_of(w, [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '.'; });
}

// Words of a header row that stand between a label and its value
// ("Invoice No | Bill Date | KST/0457 | 05/04/2025").
bool headerWord(std::string_view w) {
    static constexpr std::string_view words[] = {
        "bill", "date", "dated", "dt", "invoice", "inv", "no", "number", "order", "po", "ref", "reference",
        "challan", "place", "of", "supply", "due", "state", "code", "mode", "payment", "terms", "and", "&",
        "e-way", "eway", "vehicle", "document", "doc", "purchase", "transport", "ack", "irn", "buyer's", "supplier's", "dispatch", "through",
        "delivery", "note", "other", "references", "reverse", "charge", "/", "|", "-", ":"};
    const std::string lower = toLowerUnicode(w);
    return std::ranges::find(words, std::string_view(lower)) != std::end(words);
}

// Which column of a header row a label without a colon heads: the labels
// before it on that row ("Document No. Document Date PO No") end in "No",
// "Date" or "#" each.
std::size_t columnOf(std::string_view text, std::size_t start, std::size_t end) {
    std::size_t next = end;
    while (next < text.size() && text[next] == ' ') ++next;
    if (next < text.size() && (text[next] == ':' || text[next] == '-')) return 0;
    if (end > 0 && (text[end - 1] == ':' || text[end - 1] == '#')) return 0;
    const std::size_t back = start > 80 ? start - 80 : 0;
    std::vector<std::string_view> before = wordsFrom(text.substr(0, start), back, 40);
    if (back > 0 && !before.empty()) before.erase(before.begin());
    std::size_t columns = 0;
    for (std::size_t k = before.size(); k > 0; --k) {
        const std::string_view w = stripPunct(before[k - 1]);
        if (w.empty() || !allLetters(w) || !headerWord(w)) break;
        const std::string lower = toLowerUnicode(w);
        if (lower == "no" || lower == "number" || lower == "date" || lower == "dated") ++columns;
    }
    return columns;
}

bool numberWord(std::string_view v) {
    return hasDigit(v) && parseFlexibleDate(v).empty() && std::ranges::all_of(v, [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == '_' || c == '.';
           });
}

// A number after its label: the first word with a digit that is no date,
// past the other labels of a header row, or the value under the label's
// column when the values follow a row of labels. A label word is no number.
std::string numberAfter(const RE2& label, std::string_view text) {
    std::string found;
    eachLabel(label, text, [&](std::size_t start, std::size_t end) {
        const std::size_t column = columnOf(text, start, end);
        std::vector<std::string_view> values;
        bool header = false;
        for (std::string_view w : wordsFrom(text, end, 12)) {
            const std::string_view v = stripPunct(w);
            if (v.empty()) continue;
            if (hasDigit(v)) {
                values.push_back(v);
                continue;
            }
            if (!values.empty() || !allLetters(v) || !headerWord(v)) break;
            header = true;
        }
        // Under a row of labels the values stand in the labels' order.
        if ((header || column > 0) && column < values.size() && numberWord(values[column])) {
            found = std::string(values[column]);
            return true;
        }
        for (std::string_view v : values)
            if (numberWord(v)) {
                found = std::string(v);
                return true;
            } else if (parseFlexibleDate(v).empty()) {
                return false;
            }
        return false;
    });
    return found;
}

// A date in the words from `at`: one word ("05/04/2025", "5-Apr-25") or
// three ("5 April 2025", "April 5, 2025").
std::string dateIn(const std::vector<std::string_view>& words, std::size_t i) {
    if (std::string d = parseFlexibleDate(stripPunct(words[i])); !d.empty()) return d;
    if (i + 2 < words.size()) {
        std::string three = std::string(words[i]) + " " + std::string(words[i + 1]) + " " + std::string(words[i + 2]);
        std::erase(three, ',');
        return parseFlexibleDate(stripPunct(three));
    }
    return "";
}

// The first date within a few words of a label: values of a header row sit
// after the other labels and numbers of that row.
std::string dateAfter(std::string_view text, std::size_t end) {
    const std::vector<std::string_view> words = wordsFrom(text, end, 10);
    for (std::size_t i = 0; i < words.size() && i < 7; ++i)
        if (std::string d = dateIn(words, i); !d.empty()) return d;
    return "";
}

std::string invoiceDate(const BillPatterns& re, std::string_view text) {
    std::string found;
    eachLabel(re.invoiceDate, text,
              [&](std::size_t, std::size_t end) { return !(found = dateAfter(text, end)).empty(); });
    if (!found.empty()) return found;
    // "Date:" alone, unless a word before it names another date.
    static constexpr std::string_view others[] = {"due", "po", "order", "challan", "delivery", "ack", "dispatch",
                                                  "supply", "e-way", "eway", "lr", "receipt", "payment", "expiry"};
    re2::StringPiece input(text.data(), text.size()), whole, before;
    std::size_t from = 0;
    static const RE2 date(R"((?i)\b([A-Za-z\-]+\.?)?\s*\bdate\b)");
    while (from < text.size() && date.Match(input, from, text.size(), RE2::UNANCHORED, &whole, 1)) {
        const std::size_t end = static_cast<std::size_t>(whole.data() - text.data()) + whole.size();
        from = end;
        std::string word = toLowerUnicode(view(whole).substr(0, view(whole).find_first_of(" d")));
        std::string lower = toLowerUnicode(view(whole));
        const std::size_t sp = lower.rfind("date");
        word = trimSpace(std::string_view(lower).substr(0, sp));
        while (!word.empty() && word.back() == '.') word.pop_back();
        if (std::ranges::find(others, std::string_view(word)) != std::end(others)) continue;
        if (std::string d = dateAfter(text, end); !d.empty()) return d;
    }
    return "";
}

// The GSTINs of the text with where each stands, in order.
std::vector<std::pair<std::size_t, std::string>> gstinsIn(const BillPatterns& re, const std::string& upper) {
    std::vector<std::pair<std::size_t, std::string>> out;
    re2::StringPiece input(upper), g;
    // A bill prints a few; a text of thousands is no bill to weigh them in.
    while (out.size() < 64 && RE2::FindAndConsume(&input, re.gstin, &g))
        out.emplace_back(static_cast<std::size_t>(g.data() - upper.data()), std::string(view(g)));
    return out;
}

// The supplier's GSTIN: never one of the company's own registrations, and
// one printed in the buyer's block ("Bill To ... GSTIN") only when no other
// is printed.
std::string supplierGSTIN(const BillPatterns& re, const std::string& text, std::span<const std::string> own) {
    const std::string upper = toUpperUnicode(text);
    std::vector<std::pair<std::size_t, std::string>> all = gstinsIn(re, upper);
    std::erase_if(all, [&](const auto& g) {
        return std::ranges::any_of(own, [&](const std::string& o) { return normalizeGSTIN(o) == g.second; });
    });
    if (all.empty()) return "";
    if (all.size() == 1) return all.front().second;
    // A GSTIN is the buyer's when a buyer's label stands before it with no
    // other GSTIN in between.
    std::vector<std::size_t> buyers;
    re2::StringPiece input(upper), label;
    static const RE2 groupedBuyer("(" + re.buyerLabel.pattern() + ")");
    while (buyers.size() < 64 && RE2::FindAndConsume(&input, groupedBuyer, &label))
        buyers.push_back(static_cast<std::size_t>(label.data() - upper.data()));
    std::vector<std::pair<std::size_t, std::string>> every = gstinsIn(re, upper);
    auto buyersOwn = [&](std::size_t at) {
        std::size_t previous = 0;
        for (const auto& g : every)
            if (g.first < at) previous = g.first + g.second.size();
        return std::ranges::any_of(buyers, [&](std::size_t b) { return b >= previous && b < at; });
    };
    for (const auto& g : all)
        if (!buyersOwn(g.first)) return g.second;
    return all.front().second;
}

// A name cut at the first label, address word or GSTIN after its start,
// and right after a company's legal ending; too short then, it is no name.
std::string cutName(const BillPatterns& re, std::string name) {
    re2::StringPiece label;
    bool street = false;
    if (name.size() >= 2 && re.supplierEnd.Match(name, 1, name.size(), RE2::UNANCHORED, &label, 1)) {
        street = RE2::FullMatch(label, re.streetWord);
        name.resize(static_cast<std::size_t>(label.data() - name.data()));
    }
    if (re.legalSuffix.Match(name, 0, name.size(), RE2::UNANCHORED, &label, 1)) {
        name.resize(static_cast<std::size_t>(label.data() - name.data()) + label.size());
    } else if (street) {
        // "Main Road", "Laxmi Road": the street's own name goes with it, so
        // long as two words of the name are left.
        const std::vector<std::string_view> words = wordsFrom(name, 0, 9);
        if (words.size() >= 3) name.resize(static_cast<std::size_t>(words.back().data() - name.data()));
    }
    while (!name.empty() && std::string_view(" ,-&(:|").find(name.back()) != std::string_view::npos) name.pop_back();
    return name.size() < 4 ? "" : name;
}

// The name a bill prints as its heading, without a label: the first words
// after "Tax Invoice", "Original for Recipient" and an e-invoice's IRN
// block. A heading that is the buyer's block or a label is no name.
std::string headingName(const BillPatterns& re, std::string_view text) {
    re2::StringPiece rest(text.data(), text.size());
    while (RE2::Consume(&rest, re.headingNoise) && !rest.empty()) {
    }
    std::string_view head = view(rest).substr(0, std::min<std::size_t>(rest.size(), 120));
    if (head.empty() || !std::isalpha(static_cast<unsigned char>(head.front()))) return "";
    if (head.starts_with("M/s") || head.starts_with("M/S")) {
        head.remove_prefix(3);
        if (head.starts_with('.')) head.remove_prefix(1);
        head = trimSpace(head);
    }
    if (RE2::PartialMatch(std::string(head.substr(0, 30)), "(?i)^(?:" + re.buyerLabel.pattern() + "|to\\b|from\\b|supplier|vendor|seller|sold\\b|gstin|invoice|bill|date)"))
        return "";
    std::size_t end = 0;
    while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) ||
                                 std::string_view(" &.,()-'").find(head[end]) != std::string_view::npos))
        ++end;
    std::string name = cutName(re, std::string(trimSpace(head.substr(0, end))));
    // A name is printed in capitals or with capital initials, eight words at
    // most: anything else is a sentence.
    const std::vector<std::string_view> words = wordsFrom(name, 0, 9);
    if (words.size() > 8) return "";
    static constexpr std::string_view small[] = {"of", "and", "the", "for", "&", "co", "co.", "pvt", "pvt.", "ltd", "ltd."};
    for (std::string_view w : words)
        if (std::islower(static_cast<unsigned char>(w.front())) && std::ranges::find(small, w) == std::end(small))
            return "";
    return name;
}

std::string supplierName(const BillPatterns& re, std::string_view text) {
    const std::string labelled = firstMatch(re.supplier, text);
    if (!labelled.empty())
        if (std::string name = cutName(re, labelled); !name.empty()) return name;
    return headingName(re, text);
}

// ---- the HSN tax table ----

bool amountWord(std::string_view w) {
    if (w.empty() || w.size() > 20) return false;
    bool digit = false;
    for (char c : w) {
        if (c >= '0' && c <= '9') digit = true;
        else if (c != ',' && c != '.') return false;
    }
    return digit;
}

struct TaxTable {
    double taxable = 0, cgst = 0, sgst = 0, igst = 0, cess = 0;
    bool read = false;
};

// "HSN/SAC Taxable Value CGST Rate Amount SGST Rate Amount Total 4819
// 5,000.00 9% 450.00 9% 450.00 900.00": the columns named above, the
// first row of values below them.
TaxTable hsnTable(std::string_view text) {
    TaxTable t;
    static const RE2 hsn(R"((?i)\bHSN\b)");
    re2::StringPiece input(text.data(), text.size()), whole;
    std::size_t from = 0;
    while (from < text.size() && hsn.Match(input, from, text.size(), RE2::UNANCHORED, &whole, 1)) {
        const std::size_t at = static_cast<std::size_t>(whole.data() - text.data());
        from = at + whole.size();
        // The header: the words without digits around "HSN" (a header of
        // two rows, or read by OCR, may name "Taxable" before it), and
        // the values after it; a bare "|" of a scanned ruling is no word.
        std::vector<std::string_view> words;
        const std::size_t back = at > 200 ? at - 200 : 0;
        std::vector<std::string_view> before = wordsFrom(text.substr(0, at), back, 200);
        if (back > 0 && !before.empty()) before.erase(before.begin());  // maybe cut
        std::size_t first = before.size();
        while (first > 0 && before.size() - first < 15 && !hasDigit(before[first - 1])) --first;
        for (std::size_t k = first; k < before.size(); ++k)
            if (!stripPunct(before[k]).empty()) words.push_back(before[k]);
        for (std::string_view w : wordsFrom(text, from, 40))
            if (!stripPunct(w).empty()) words.push_back(w);
        enum Col { Taxable, CGST, SGST, IGST, Cess };
        std::vector<Col> cols;
        bool sawTaxable = false;
        std::size_t i = 0;
        // A tax named twice ("CGST Rate | CGST Amount") is one column; a
        // rate under any tax (a header of two rows prints "Rate Amount"
        // once per tax, after all the taxes) means every tax has one.
        bool rates = false;
        auto add = [&cols](Col c) {
            if (std::ranges::find(cols, c) == cols.end()) cols.push_back(c);
        };
        for (; i < words.size() && !hasDigit(words[i]); ++i) {
            std::string w = toUpperUnicode(stripPunct(words[i]));
            if (w == "TAXABLE") sawTaxable = true, add(Taxable);
            else if (w == "CGST" || w == "CENTRAL") add(CGST);
            else if (w == "SGST" || w == "UTGST" || w == "SGST/UTGST" || w == "STATE") add(SGST);
            else if (w == "IGST" || w == "INTEGRATED") add(IGST);
            else if (w == "CESS") add(Cess);
            else if ((w == "RATE" || w == "RATE%" || w == "%") && !cols.empty() && cols.back() != Taxable) rates = true;
        }
        if (!sawTaxable || i >= words.size()) continue;
        // The row opens with the code: four to eight digits.
        std::string_view code = stripPunct(words[i]);
        if (code.size() < 4 || code.size() > 8 || !std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        ++i;
        bool whole = true;
        for (const Col c : cols) {
            if (i >= words.size()) {
                whole = false;
                break;
            }
            // A tax's rate, printed in its own column or with a "%".
            std::string_view w = stripPunct(words[i]);
            if (c != Taxable && (rates || w.ends_with('%'))) {
                if ((!w.ends_with('%') && !amountWord(w)) || ++i >= words.size()) {
                    whole = false;
                    break;
                }
                w = stripPunct(words[i]);
            }
            if (!amountWord(w)) {
                whole = false;
                break;
            }
            double& field = c == Taxable ? t.taxable : c == CGST ? t.cgst : c == SGST ? t.sgst : c == IGST ? t.igst : t.cess;
            field = parseNumberLoose(w);
            ++i;
        }
        t.read = whole && t.taxable > 0;
        if (t.read) return t;
        t = {};
    }
    return t;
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

void inferInvoiceFields(EnterprisePurchaseInvoice& inv, std::span<const std::string> ownGSTINs) {
    const std::string text = collapseSpace(inv.extractedText);
    const BillPatterns& re = patterns();
    if (inv.supplierGSTIN.empty()) inv.supplierGSTIN = supplierGSTIN(re, text, ownGSTINs);
    if (inv.invoiceNumber.empty()) inv.invoiceNumber = numberAfter(re.invoiceNumber, text);
    if (inv.invoiceDate.empty()) inv.invoiceDate = invoiceDate(re, text);
    if (inv.purchaseDate.empty()) inv.purchaseDate = inv.invoiceDate;
    if (inv.supplierName.empty()) inv.supplierName = supplierName(re, text);
    if (inv.purchaseOrderNo.empty()) inv.purchaseOrderNo = numberAfter(re.order, text);
    // The tax table's row is the bill's own summary; labels fill the rest.
    if (const TaxTable table = hsnTable(text); table.read) {
        for (auto [field, value] : {std::pair{&inv.taxableAmount, table.taxable}, {&inv.cgst, table.cgst},
                                    {&inv.sgst, table.sgst}, {&inv.igst, table.igst}, {&inv.cess, table.cess}})
            if (*field == 0) *field = value;
    }
    fillAmount(inv.taxableAmount, re.taxable, text);
    fillAmount(inv.taxableAmount, re.subTotal, text);
    fillTax(inv.cgst, re.cgst, text);
    fillTax(inv.sgst, re.sgst, text);
    fillTax(inv.igst, re.igst, text);
    fillTax(inv.cess, re.cess, text);
    // The surest label first: "Grand Total" over "Amount Payable" over
    // "Total Amount" over a plain "Total".
    for (const RE2& total : re.grandTotal) fillAmount(inv.grandTotal, total, text);
    if (inv.grandTotal == 0) inv.grandTotal = plainTotal(re, text);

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
