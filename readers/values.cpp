/*
 * Turns the text of a cell into a number, an amount, an ISO date or a comparison key. The number
 * readers share parseDecimal, which accepts only a whole, bare decimal; they differ in what they
 * clean away first. readMoney removes marks in one pass, while readAmount peels them from both
 * ends until nothing changes and says when the rest is no amount. Dates run through a table of
 * layouts, first match wins, and only then through parseDecimal as a day serial.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "core/text.h"
#include "readers/readers.h"

namespace qmk {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string isoDate(int y, int m, int d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

// A cursor over the date text; every reader consumes exactly what it accepts.
struct DateCursor {
    std::string_view s;
    std::size_t i = 0;

    bool done() const { return i == s.size(); }
    bool lit(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Exactly n digits or nothing. The cursor moves only on success and never passes the end of s,
    // so the subtraction cannot wrap.
    std::optional<int> fixed(int n) {
        if (s.size() - i < static_cast<std::size_t>(n)) return std::nullopt;
        int v = 0;
        for (int k = 0; k < n; ++k) {
            if (!isDigit(s[i + k])) return std::nullopt;
            v = v * 10 + (s[i + k] - '0');
        }
        i += n;
        return v;
    }
    // One or two digits, taking the second when there is one.
    std::optional<int> loose() {
        if (i >= s.size() || !isDigit(s[i])) return std::nullopt;
        int v = s[i++] - '0';
        if (i < s.size() && isDigit(s[i])) v = v * 10 + (s[i++] - '0');
        return v;
    }
    // Takes three letters in either case and no more, so in "18-April-25" the "il" stays behind
    // and the separator after it fails.
    std::optional<int> monthName() {
        static constexpr const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
        if (s.size() - i < 3) return std::nullopt;
        for (int m = 0; m < 12; ++m) {
            bool same = true;
            for (int k = 0; k < 3 && same; ++k) {
                char c = s[i + k];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
                same = c == names[m][k];
            }
            if (same) {
                i += 3;
                return m + 1;
            }
        }
        return std::nullopt;
    }
};

enum class Part { Year4, Year2, Month2, Day2, MonthName, MonthLoose, DayLoose };
// The three parts in reading order, with the same separator between both pairs.
struct Layout {
    Part a, b, c;
    char sep;
};
// In the order they are tried.
constexpr Layout kLayouts[] = {
    {Part::Year4, Part::Month2, Part::Day2, '-'},        // YYYY-MM-DD
    {Part::Day2, Part::Month2, Part::Year4, '-'},        // DD-MM-YYYY
    {Part::Day2, Part::Month2, Part::Year4, '/'},        // DD/MM/YYYY
    {Part::Day2, Part::MonthName, Part::Year4, '-'},     // DD-Mon-YYYY
    {Part::Day2, Part::MonthName, Part::Year4, ' '},     // DD Mon YYYY
    {Part::MonthLoose, Part::DayLoose, Part::Year4, '/'},  // M/D/YYYY
    {Part::MonthLoose, Part::DayLoose, Part::Year4, '-'},  // M-D-YYYY
    {Part::Year4, Part::Month2, Part::Day2, '/'},        // YYYY/MM/DD
    // As banks write them; tried last, so no date read before changes.
    {Part::DayLoose, Part::MonthName, Part::Year4, ' '},  // D Mon YYYY
    {Part::DayLoose, Part::MonthName, Part::Year4, '-'},  // D-Mon-YYYY
    {Part::Day2, Part::Month2, Part::Year2, '/'},         // DD/MM/YY, this century
    {Part::Day2, Part::Month2, Part::Year2, '-'},         // DD-MM-YY
    // As accounting packages export them: "18-Apr-25", this century.
    {Part::DayLoose, Part::MonthName, Part::Year2, '-'},  // D-Mon-YY
    {Part::DayLoose, Part::MonthName, Part::Year2, ' '},  // D Mon YY
};

// Matches the whole text or nothing. The done() test keeps a two-digit year from accepting
// "05/06/2024": it would read 20 and leave "24". It also turns away a date with a time after it.
std::optional<std::string> tryLayout(std::string_view text, const Layout& l) {
    DateCursor cur{text};
    int y = -1, m = -1, d = -1;
    auto read = [&](Part p) -> bool {
        std::optional<int> v;
        switch (p) {
            case Part::Year4: v = cur.fixed(4); if (v) y = *v; break;
            case Part::Year2: v = cur.fixed(2); if (v) y = 2000 + *v; break;
            case Part::Month2: v = cur.fixed(2); if (v) m = *v; break;
            case Part::Day2: v = cur.fixed(2); if (v) d = *v; break;
            case Part::MonthName: v = cur.monthName(); if (v) m = *v; break;
            case Part::MonthLoose: v = cur.loose(); if (v) m = *v; break;
            case Part::DayLoose: v = cur.loose(); if (v) d = *v; break;
        }
        return v.has_value();
    };
    if (!read(l.a) || !cur.lit(l.sep) || !read(l.b) || !cur.lit(l.sep) || !read(l.c) || !cur.done())
        return std::nullopt;
    // The month is checked first, so daysInMonth is asked only about months 1 to 12. An impossible
    // date fails here and lets the next layout try.
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return std::nullopt;
    return isoDate(y, m, d);
}

}  // namespace

// The grammar is checked by hand before from_chars runs, because from_chars would also take "inf"
// and "nan" and refuses a leading plus. The sign is therefore read here, the conversion starts
// after it, and the result is negated at the end.
std::optional<double> parseDecimal(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::size_t start = i, digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    // At least one digit on either side of the point: "5." and ".5" read, "." and a lone sign do
    // not.
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data() + start, s.data() + s.size(), v, std::chars_format::general);
    if (end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow does not read; a value too small to hold is zero.
        bool nonZero = false;
        for (std::size_t k = start; k < s.size() && s[k] != 'e' && s[k] != 'E'; ++k)
            if (s[k] >= '1' && s[k] <= '9') nonZero = true;
        // from_chars reports overflow and underflow with the same code, so the exponent's sign
        // tells them apart: "1e999" fails, "1e-999" becomes 0.
        std::size_t e = s.find_first_of("eE", start);
        bool negExp = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        if (nonZero && !negExp) return std::nullopt;
        v = 0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

// Drops separators, brackets and the rupee sign wherever they stand and spells "&" as "and", so "R
// & D" gives "randd". Other characters stay, copied byte by byte; the characters matched singly
// are ASCII, so multi-byte letters come through whole.
std::string normHeader(std::string_view header) {
    std::string lower = toLowerUnicode(trimSpace(header));
    std::string out;
    out.reserve(lower.size());
    static constexpr std::string_view rupee = "\u20B9";
    for (std::size_t i = 0; i < lower.size();) {
        char c = lower[i];
        if (c == '&') {
            out += "and";
            ++i;
        } else if (c == '/' || c == '-' || c == '_' || c == ' ' || c == '.' || c == '(' || c == ')') {
            ++i;
        } else if (std::string_view(lower).substr(i, rupee.size()) == rupee) {
            i += rupee.size();
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

// An opening bracket becomes a minus and one closing bracket at the end is dropped: "(1,250.50)"
// turns into "-1250.50)" and then reads as -1250.5. Commas go without a look at their place, which
// readAmount does check.
std::optional<double> readMoney(std::string_view text) {
    static constexpr std::string_view rupee = "\u20B9";
    std::string s;
    s.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ',') {
            ++i;
        } else if (text.substr(i, rupee.size()) == rupee) {
            i += rupee.size();
        } else {
            s.push_back(text[i] == '(' ? '-' : text[i]);
            ++i;
        }
    }
    std::string_view t = trimSpace(s);
    if (!t.empty() && t.back() == ')') t.remove_suffix(1);
    return parseDecimal(t);
}

namespace {

// Drops `word` (ASCII, any case) from the front of `t`, with an optional
// dot after it; true when it was there and not the start of a longer word.
bool dropPrefixWord(std::string_view& t, std::string_view word) {
    if (t.size() < word.size() || !equalFoldASCII(t.substr(0, word.size()), word)) return false;
    std::string_view rest = t.substr(word.size());
    if (!rest.empty() && ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'))) return false;
    if (!rest.empty() && rest[0] == '.') rest.remove_prefix(1);
    t = trimSpace(rest);
    return true;
}

// The mirror of dropPrefixWord, with the optional dot after the word. A letter before the word
// blocks it, so "500 hrs" does not lose its "rs", while "500Cr" does lose its "Cr". Without a
// match t is left as it was, dot included.
bool dropSuffixWord(std::string_view& t, std::string_view word) {
    std::string_view u = t;
    if (!u.empty() && u.back() == '.') u.remove_suffix(1);
    if (u.size() < word.size() || !equalFoldASCII(u.substr(u.size() - word.size()), word)) return false;
    std::string_view rest = u.substr(0, u.size() - word.size());
    if (!rest.empty()) {
        const char c = rest.back();
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
    }
    t = trimSpace(rest);
    return true;
}

bool isNilWord(std::string_view t) {
    static constexpr std::string_view words[] = {"nil", "-", "--", "\u2013", "\u2014", "n/a", "na", "n.a.", "none"};
    for (auto w : words)
        if (equalFoldASCII(t, w)) return true;
    return false;
}

}  // namespace

Amount readAmount(std::string_view cell) {
    static constexpr std::string_view rupee = "\u20B9", minusSign = "\u2212";
    Amount out;
    std::string_view t = trimSpace(cell);
    if (t.empty()) return out;
    // Must come before the peeling below, which would take the first dash of "--" for a minus sign
    // and end with an unreadable cell.
    if (isNilWord(t)) {
        out.kind = Amount::Kind::amount;
        out.nil = true;
        return out;
    }

    // Currency marks before or after, "/-" after, and a Dr / Cr side.
    bool negative = false;
    // Marks can be nested in any order, so passes repeat until one changes nothing; each change
    // shortens t, which ends the loop. "Rs. (1,601) Dr" loses "Rs." and "Dr" in the first pass,
    // then its brackets, leaving "1,601" with negative set and the side debit. A side and a minus
    // are each taken only once.
    for (bool changed = true; changed && !t.empty();) {
        changed = false;
        if (t.starts_with(rupee)) {
            t = trimSpace(t.substr(rupee.size()));
            changed = true;
        }
        if (t.ends_with(rupee)) {
            t = trimSpace(t.substr(0, t.size() - rupee.size()));
            changed = true;
        }
        // Has to precede the trailing-minus test, or "14,500/-" would count as negative and keep a
        // slash that makes it unreadable.
        if (t.ends_with("/-")) {
            t = trimSpace(t.substr(0, t.size() - 2));
            changed = true;
        }
        for (auto word : {"rs", "inr", "rupees"}) {
            if (dropPrefixWord(t, word) || dropSuffixWord(t, word)) changed = true;
        }
        if (out.side == AmountSide::none) {
            if (dropSuffixWord(t, "dr")) out.side = AmountSide::debit, changed = true;
            else if (dropSuffixWord(t, "cr")) out.side = AmountSide::credit, changed = true;
        }
        if (t.starts_with('(') && t.ends_with(')') && t.size() >= 2 && !negative) {
            t = trimSpace(t.substr(1, t.size() - 2));
            negative = changed = true;
        }
        if (t.starts_with(minusSign) && !negative) {
            t = trimSpace(t.substr(minusSign.size()));
            negative = changed = true;
        }
        if (t.size() > 1 && t.front() == '-' && !negative) {
            t = trimSpace(t.substr(1));
            negative = changed = true;
        }
        // "1,234.00-": a sign written after the figure, as some ledgers do.
        if (t.size() > 1 && t.back() == '-' && !negative) {
            t = trimSpace(t.substr(0, t.size() - 1));
            negative = changed = true;
        }
    }
    // A fresh value rather than out, which may already carry a side from the loop.
    const Amount unreadable{Amount::Kind::unreadable};
    // A minus still in front is a second sign, as in "(-500)". parseDecimal would accept it and
    // the two would cancel to 500, so the cell is refused here.
    if (t.empty() || (!isDigit(t.front()) && t.front() != '.' && t.front() != '+')) return unreadable;

    // Grouping commas sit between digits only ("1,23,456.78"; "1,,2" is no amount).
    std::string digits;
    digits.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == ',') {
            // Only the neighbours of a comma are checked, not the size of the groups, so
            // "1,23,456" and "123,456" both give 123456.
            if (i == 0 || i + 1 == t.size() || !isDigit(t[i - 1]) || !isDigit(t[i + 1])) return unreadable;
            continue;
        }
        digits.push_back(t[i]);
    }
    const auto value = parseDecimal(digits);
    if (!value || !std::isfinite(*value)) return unreadable;
    out.kind = Amount::Kind::amount;
    out.value = negative ? -*value : *value;
    if (out.value == 0) out.value = 0;  // no "-0" in a stored figure
    return out;
}

double parseMoney(std::string_view text) { return readMoney(text).value_or(0.0); }

std::string parseDate(std::string_view text) {
    std::string_view t = trimSpace(text);
    if (t.empty()) return "";
    // The order settles ambiguous dates: "05/06/2024" fits DD/MM/YYYY first and gives 2024-06-05,
    // while "05/25/2024" fails there on month 25 and is read as M/D/YYYY, giving 2024-05-25.
    for (const auto& layout : kLayouts)
        if (auto d = tryLayout(t, layout)) return *d;
    // The bounds leave other plain numbers as text, such as a bare year "2024" or "20240115". For
    // 45000.75 the hours are 1080018, the division by 24 drops the part day, and day 45000 is
    // 2023-03-15.
    if (auto n = parseDecimal(t); n && *n > 20000 && *n < 80000) {
        // An Excel serial counts days from 1899-12-30; the part of a day
        // is kept to the whole hour, as the calendar date needs no more.
        auto hours = static_cast<std::int64_t>(*n * 24);
        CivilDate c = civilFromDays(daysFromCivil(1899, 12, 30) + hours / 24);
        return isoDate(c.year, c.month, c.day);
    }
    return std::string(t);
}

// Only ASCII letters and digits are kept. Zeros are skipped while the key is still empty, so
// "0012/24" gives "1224", the zeros in "inv/0012" stay, and "000" gives an empty key.
std::string normalizeInvoice(std::string_view invoice) {
    std::string upper = toUpperUnicode(trimSpace(invoice));
    std::string out;
    out.reserve(upper.size());
    for (char c : upper)
        if ((c >= 'A' && c <= 'Z') || isDigit(c)) {
            if (out.empty() && c == '0') continue;
            out.push_back(c);
        }
    return out;
}

// Only the space character is removed inside the text; hyphens and other marks stay in the key.
std::string normalizeGSTIN(std::string_view gstin) {
    std::string_view t = trimSpace(gstin);
    std::string noSpaces;
    noSpaces.reserve(t.size());
    for (char c : t)
        if (c != ' ') noSpaces.push_back(c);
    return toUpperUnicode(noSpaces);
}

}  // namespace qmk
