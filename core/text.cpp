/*
 * Text helpers over UTF-8 bytes: case mapping, trimming, strict parsing of numbers and dates,
 * calendar arithmetic, quoting, number formatting and CSV guards. The character-level loops step
 * with decodeRune, which yields a rune, its size and whether the bytes were well formed; a
 * malformed byte counts as size 1, so they still advance. Parsers refuse bad input with an empty
 * optional or false. No state is kept between calls, and results of type string_view point into
 * the caller's text, which has to outlive them.
 */
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "platform/unicode.h"

namespace qmk {

bool isUnicodeSpace(char32_t r) {
    switch (r) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // U+200B, the zero width space, lies just past this range and does not count as space.
            return r >= 0x2000 && r <= 0x200A;
    }
}

namespace {

// `ascii` maps the one-byte runes, as the locale's tables would: nearly
// every text is ASCII, and the tables cost far more than the text.
template <char (*ascii)(char), class Map>
void appendMappedRunes(std::string& out, std::string_view s, Map map) {
    for (std::size_t i = 0; i < s.size();) {
        // A run of ASCII is copied whole and mapped where it lies.
        std::size_t end = i;
        while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
        if (end > i) {
            // An index, since append may move the buffer and leave an earlier iterator dangling.
            // For the same reason s must not view out itself.
            const std::size_t at = out.size();
            out.append(s, i, end - i);
            for (auto c = out.begin() + static_cast<std::ptrdiff_t>(at); c != out.end(); ++c) *c = ascii(*c);
            i = end;
            continue;
        }
        DecodedRune d = decodeRune(s, i);
        if (!d.valid) {
            // A malformed byte goes through unchanged: mapping neither drops nor repairs it.
            out.push_back(s[i]);
        } else {
            appendRune(out, map(d.rune));
        }
        i += d.size;
    }
}

template <char (*ascii)(char), class Map>
std::string mapRunes(std::string_view s, Map map) {
    std::string out;
    // A first guess: a mapped rune can take more or fewer bytes than the original.
    out.reserve(s.size());
    appendMappedRunes<ascii>(out, s, map);
    return out;
}

}  // namespace

DecodedRune decodeRune(std::string_view s, std::size_t i) {
    // Size 0 would stall a loop that steps by it, so callers test the index against the length
    // first.
    if (i >= s.size()) return {0, 0, false};
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    // Gives the six payload bits of the byte k places on, or -1 where the text ends or the byte is
    // not a continuation (10xxxxxx).
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= s.size()) return -1;
        auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    // Size 1 makes the caller try again at the very next byte, so a broken sequence does not
    // swallow a good character after it.
    const DecodedRune bad{0xFFFD, 1, false};
    // C0 and C1 could start nothing but overlong forms of ASCII, hence the lower bound of C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        int c1 = cont(1);
        if (c1 < 0) return bad;
        return {static_cast<char32_t>(((b0 & 0x1F) << 6) | c1), 2, true};
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        int c1 = cont(1), c2 = cont(2);
        if (c1 < 0 || c2 < 0) return bad;
        // The rupee sign, E2 82 B9, gives 2<<12 | 2<<6 | 0x39 = U+20B9.
        char32_t r = ((b0 & 0x0F) << 12) | (c1 << 6) | c2;
        // Below 0x800 a shorter form exists, and surrogates are not characters; refusing both
        // leaves one spelling for a rune.
        if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return bad;
        return {r, 3, true};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        int c1 = cont(1), c2 = cont(2), c3 = cont(3);
        if (c1 < 0 || c2 < 0 || c3 < 0) return bad;
        char32_t r = ((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3;
        if (r < 0x10000 || r > 0x10FFFF) return bad;
        return {r, 4, true};
    }
    return bad;
}

void appendRune(std::string& out, char32_t r) {
    // What UTF-8 cannot carry becomes U+FFFD, so the bytes written here decode again as valid.
    if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
    if (r < 0x80) {
        out.push_back(static_cast<char>(r));
    } else if (r < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (r >> 6)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else if (r < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (r >> 12)));
        out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (r >> 18)));
        out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    }
}

// Turns each run of Unicode space into one ASCII space and drops it at both ends: "  a  b " gives
// "a b". The limit is tested before a step and characters are copied whole, so the result can end
// up to four bytes past it: a pending space and a four-byte character added at limit - 1.
std::string collapseSpace(std::string_view s, std::size_t limit) {
    std::string out;
    out.reserve(std::min(s.size(), limit));
    bool gap = false;
    for (std::size_t i = 0; i < s.size() && out.size() < limit;) {
        DecodedRune d = decodeRune(s, i);
        if (d.valid && isUnicodeSpace(d.rune)) {
            // The space is held back until a character follows, which is what drops a trailing
            // run; an empty out drops a leading one.
            gap = !out.empty();
        } else {
            if (gap) out.push_back(' ');
            gap = false;
            out.append(s, i, d.size);
        }
        i += d.size;
    }
    return out;
}

std::string_view trimSpace(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        DecodedRune d = decodeRune(s, start);
        if (!d.valid || !isUnicodeSpace(d.rune)) break;
        start += d.size;
    }
    std::size_t end = s.size();
    while (end > start) {
        // Step back to the start of the last character.
        std::size_t k = end - 1;
        while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
        DecodedRune d = decodeRune(s, k);
        // The decoded character must end exactly at end. A space followed by a stray continuation
        // byte steps back to the space but falls one byte short, so trimming stops there.
        if (!d.valid || k + d.size != end || !isUnicodeSpace(d.rune)) break;
        end = k;
    }
    return s.substr(start, end - start);
}

// Bytes from 0x80 up lie outside A-Z, so multi-byte characters pass through intact.
std::string toLowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string toUpperASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

namespace {

// These serve as the ASCII shortcut of mapRunes and have to agree with the rune mapping they are
// paired with, or a letter would map differently by path.
char lowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upperByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string toLowerUnicode(std::string_view s) {
    return mapRunes<lowerByte>(s, platform::lowerRune);
}

std::string toUpperUnicode(std::string_view s) {
    return mapRunes<upperByte>(s, platform::upperRune);
}

// Upper then lower puts every letter of a case orbit (k, K, the Kelvin
// sign; s, S, long s) on one representative.
static char32_t foldRune(char32_t r) { return platform::lowerRune(platform::upperRune(r)); }

// A key for comparing, not for showing: the three-byte Kelvin sign comes out as the single byte
// "k". ASCII goes through lowerByte, which matches what foldRune gives for those letters.
std::string caseFoldKey(std::string_view s) { return mapRunes<lowerByte>(s, foldRune); }

// Adds to what out already holds, so a key can be built from several parts without temporaries.
void appendCaseFoldKey(std::string& out, std::string_view s) { appendMappedRunes<lowerByte>(out, s, foldRune); }

// Bytes outside A-Z and a-z have to match exactly, so two cases of an accented letter differ here.
bool equalFoldASCII(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Takes exactly "YYYY-MM". A wrong shape leaves year and month untouched, but "2024-13" sets them
// to 2024 and 13 before returning false, so they are to be read after true.
bool parseYearMonth(std::string_view m, int& year, int& month) {
    if (m.size() != 7 || m[4] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6})
        if (m[i] < '0' || m[i] > '9') return false;
    year = (m[0] - '0') * 1000 + (m[1] - '0') * 100 + (m[2] - '0') * 10 + (m[3] - '0');
    month = (m[5] - '0') * 10 + (m[6] - '0');
    return month >= 1 && month <= 12;
}

std::optional<std::int64_t> parseInt(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return std::nullopt;
    // Accumulate as a negative number so INT64_MIN parses too.
    std::int64_t value = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        // Tests before multiplying, as signed overflow is undefined. Division truncates toward
        // zero, which gives the exact bound: at -922337203685477580 a digit 8 still fits and
        // reaches INT64_MIN, while 9 moves the bound to -922337203685477579 and is refused.
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus sign is
        // refused.
        if (value == INT64_MIN) return std::nullopt;
        value = -value;
    }
    return value;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Zero days for a month that does not exist, which also keeps the index inside the table.
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

std::optional<CivilDate> parseISODate(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    // Gives -1 for a non-digit, which the range checks below then refuse along with impossible
    // days such as 2023-02-29.
    auto digits = [&](std::size_t from, std::size_t n) -> int {
        int v = 0;
        for (std::size_t k = from; k < from + n; ++k) {
            if (s[k] < '0' || s[k] > '9') return -1;
            v = v * 10 + (s[k] - '0');
        }
        return v;
    };
    int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    if (y < 0 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return std::nullopt;
    return CivilDate{y, m, d};
}

// Howard Hinnant's days_from_civil / civil_from_days.
std::int64_t daysFromCivil(int year, int month, int day) {
    // The year is counted from March, so that a leap day falls at its end; January and February
    // belong to the year before.
    std::int64_t y = year - (month <= 2 ? 1 : 0);
    // Rounds down for negative years as well: y = -1 gives era -1, keeping yoe within 0 to 399.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = (month + 9) % 12;
    // The fraction yields the days before month mp, with March as 0: April gives (153 + 2) / 5 =
    // 31.
    std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Shifts day 0 to 1970-01-01: that date has era 4 and doe 135080, and 584388 + 135080 - 719468
    // = 0.
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, with the same March-based year and 400-year eras of 146097 days.
CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing. For doe 1460, a 29 February, plain division would
    // give year 4; (1460 - 1) / 365 gives 3, the year it closes.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{static_cast<int>(y + (m <= 2 ? 1 : 0)), m, d};
}

bool validUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        DecodedRune d = decodeRune(s, i);
        if (!d.valid) return false;
        i += d.size;
    }
    return true;
}

// Each malformed byte becomes a three-byte U+FFFD, so the result can be up to three times as long
// as s.
std::string sanitizeUTF8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        DecodedRune d = decodeRune(s, i);
        if (d.valid)
            out.append(s.substr(i, d.size));
        else
            appendRune(out, 0xFFFD);
        i += d.size;
    }
    return out;
}

// Cuts to at most maxBytes: a three-byte character cut at 2 goes altogether, leaving an empty
// view. Reading s[end] is in range because the early return leaves maxBytes below the length.
std::string_view cutUTF8(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return s;
    std::size_t end = maxBytes;
    // Back off continuation bytes so a character is never split.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

// Both separators count on whatever platform this runs, and a name ending in one gives an empty
// string.
std::string lastPathElement(std::string_view name) {
    std::size_t cut = name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

namespace {

// Separators, format characters, private use and non-characters: what
// Unicode calls neither graphic nor the ASCII space.
bool unprintableAbove7F(char32_t r) {
    struct Range {
        char32_t lo, hi;
    };
    static constexpr Range kRanges[] = {
        {0x80, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
        {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},
        {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
        {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
    };
    // Catches the last two code points of each plane, such as U+FFFE and U+1FFFF, which the table
    // need not list.
    if ((r & 0xFFFE) == 0xFFFE) return true;
    for (const Range& range : kRanges)
        if (r >= range.lo && r <= range.hi) return true;
    return false;
}

}  // namespace

std::string quoteGo(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    auto hex = [&](char32_t v, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
    };
    for (std::size_t i = 0; i < s.size();) {
        DecodedRune d = decodeRune(s, i);
        if (!d.valid) {
            out += "\\x";
            hex(static_cast<unsigned char>(s[i]), 2);
            i += 1;
            continue;
        }
        const char32_t r = d.rune;
        if (r == '"' || r == '\\') {
            out += '\\';
            out += static_cast<char>(r);
        } else if ((r >= 0x20 && r < 0x7F) || (r > 0x7F && !unprintableAbove7F(r))) {
            out.append(s.substr(i, d.size));
        } else {
            switch (r) {
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\v': out += "\\v"; break;
                default:
                    if (r < 0x80) {
                        out += "\\x";
                        hex(r, 2);
                    } else if (r < 0x10000) {
                        out += "\\u";
                        hex(r, 4);
                    } else {
                        out += "\\U";
                        hex(r, 8);
                    }
            }
        }
        i += d.size;
    }
    out += '"';
    return out;
}

// The width counts the minus sign: -5 at width 4 gives "-005". Longer numbers are not cut, but buf
// holds 63 characters, so width must not exceed that.
std::string zeroPad(std::int64_t value, int width) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
    return buf;
}

namespace {

// Shortest round-trip digits in exponent form, exponent with at least two
// digits ("1e+06", "1.5e-07").
std::string shortestExp(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    return std::string(buf, r.ptr);
}

std::string shortestFixed(double v) {
    // Ample room: formatFloatJSON sends magnitudes from 1e-6 up to 1e21, and formatFloatV
    // exponents from -4 to 5.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

}  // namespace

// Expects a finite v, as JSON has no form for NaN or infinity. Plain decimals are used from 1e-6
// up to but not including 1e21, exponent form outside that.
std::string formatFloatJSON(double v) {
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    double a = std::fabs(v);
    if (a < 1e-6 || a >= 1e21) {
        std::string s = shortestExp(v);
        // "1e-07" is written "1e-7"; positive exponents keep two digits.
        std::size_t n = s.size();
        // In "1e-07" this finds 'e', '-' and '0' before the last digit and drops the zero; "1e-10"
        // has '1' there and stays.
        if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
        return s;
    }
    return shortestFixed(v);
}

std::string formatFloatV(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    std::string e = shortestExp(v);
    std::size_t epos = e.find('e');
    // The exponent is read from the rounded digits rather than computed with a logarithm, which
    // could be off by one near powers of ten. So 123456 stays plain and 1234567 becomes
    // "1.234567e+06".
    int exp = std::atoi(e.c_str() + epos + 1);
    if (exp < -4 || exp >= 6) return e;
    return shortestFixed(v);
}

// Rounds the exact binary value: 2.675 at two decimals gives "2.67", since the double lies just
// below. Negative decimals mean six, as in printf, hence the max in the size.
std::string formatFixed(double v, int decimals) {
    // Room for the 309 digits of the largest double, its sign and point.
    std::string out(320 + static_cast<std::size_t>(std::max(decimals, 6)), '\0');
    auto r = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed, decimals);
    out.resize(static_cast<std::size_t>(r.ptr - out.data()));
    return out;
}

namespace {

// Digits a spreadsheet would read as a number and so lose: the zeros in
// front of "0045", or the digits past the fifteen a number keeps (an
// account number).
bool digitsReadAsNumberLose(std::string_view field) {
    // A single digit loses nothing, so "0" is left alone.
    if (field.size() < 2 || !std::ranges::all_of(field, [](char c) { return c >= '0' && c <= '9'; })) return false;
    return field.front() == '0' || field.size() > 15;
}

}  // namespace

// True for a field that a spreadsheet would take for a formula by its first character, or whose
// digits it would alter. Negative amounts such as "-5" count too.
bool csvFieldNeedsGuard(std::string_view field) {
    if (field.empty()) return false;
    return std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos || digitsReadAsNumberLose(field);
}

// Takes off a leading apostrophe if what follows needs a guard: "'0045" gives "0045", while
// "'hello" keeps its own. Changing csvFieldNeedsGuard therefore also changes which cells are
// stripped here.
std::string_view csvUnguarded(std::string_view cell) {
    if (cell.size() >= 2 && cell.front() == '\'' && csvFieldNeedsGuard(cell.substr(1))) cell.remove_prefix(1);
    return cell;
}

}  // namespace qmk
