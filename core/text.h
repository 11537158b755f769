// Small text helpers that follow the behaviour the stored data and the
// interface were built around (Go-style trimming, integer and date parsing).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qmk {

// Removes leading and trailing Unicode white space (ASCII space, \t \n \v \f \r,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trimSpace(std::string_view s);
bool isUnicodeSpace(char32_t r);
// The words of a text, split at runs of the white space trimSpace removes,
// joined by single blanks: no blank at either end. Stops once the result
// holds `limit` bytes, so a long text costs no more than its first part.
std::string collapseSpace(std::string_view s, std::size_t limit = std::string_view::npos);

// ASCII-only case mapping: bytes outside A-Z / a-z are left alone.
std::string toLowerASCII(std::string_view s);
std::string toUpperASCII(std::string_view s);
// Unicode simple case mapping; invalid UTF-8 bytes are kept as they are.
std::string toLowerUnicode(std::string_view s);
std::string toUpperUnicode(std::string_view s);
bool equalFoldASCII(std::string_view a, std::string_view b);
// A key under which texts that differ only in letter case (Unicode simple
// case folding) are equal.
std::string caseFoldKey(std::string_view s);
// The same key added to the end of `out`.
void appendCaseFoldKey(std::string& out, std::string_view s);
// The key names are compared by as a person reads them: compatibility
// decomposed, case folded, and only the letters, marks and digits of every
// script kept, so spacing and punctuation do not count but every script does.
std::string nameMatchKey(std::string_view s);

// Strict decimal integer: optional sign, then digits only. " 5", "7abc",
// "1.5", "" and out-of-range values fail.
std::optional<std::int64_t> parseInt(std::string_view s);

struct CivilDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
};
// Exactly YYYY-MM-DD naming a real calendar date ("2025-02-30" fails).
std::optional<CivilDate> parseISODate(std::string_view s);
// Exactly YYYY-MM with a month of 1 to 12.
bool parseYearMonth(std::string_view s, int& year, int& month);
// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(int year, int month, int day);
CivilDate civilFromDays(std::int64_t days);
bool isLeapYear(int year);
int daysInMonth(int year, int month);

// UTF-8 handling for text read from outside.
bool validUTF8(std::string_view s);
// Replaces every invalid byte with U+FFFD.
std::string sanitizeUTF8(std::string_view s);
// At most maxBytes bytes, never splitting a multi-byte character.
std::string_view cutUTF8(std::string_view s, std::size_t maxBytes);
// Decodes one code point at s[i]; on an invalid byte returns U+FFFD with
// size 1. Returns size 0 at the end.
struct DecodedRune {
    char32_t rune;
    std::size_t size;
    bool valid;
};
DecodedRune decodeRune(std::string_view s, std::size_t i);
void appendRune(std::string& out, char32_t r);

// The last element of a path, splitting at both '/' and '\'.
std::string lastPathElement(std::string_view name);

// A double-quoted string with backslash escapes, as "%q" writes it: quotes,
// backslashes, control and other unprintable characters escaped, invalid
// bytes as \xHH, printable text as it is. Code points no Unicode version has
// assigned yet are taken as printable.
std::string quoteGo(std::string_view s);

// printf-style "%0<width>d": zero padded to a minimum width, sign first.
std::string zeroPad(std::int64_t value, int width);

// Floating point text: as a JSON encoder of the original system wrote it
// (shortest round trip, exponent form outside [1e-6, 1e21)).
std::string formatFloatJSON(double v);
// As "%v" printed it (shortest round trip, exponent form below 1e-4 or from
// 1e6, with at least two exponent digits: "1e+06").
std::string formatFloatV(double v);
// Fixed number of decimals, as "%.2f" writes it in the C locale: a point
// whatever the process locale says, as the text goes into files.
std::string formatFixed(double v, int decimals);

// Whether a text field gets the leading "'" that keeps it from being a formula,
// or from being read as a number that loses digits ("0045", a 16-digit
// account number).
bool csvFieldNeedsGuard(std::string_view field);

// A cell as read back: without the "'" that the writer put before a cell
// that would be a formula; any other cell as it is.
std::string_view csvUnguarded(std::string_view cell);

}  // namespace qmk
