/*
 * Pins down the exact output of the text helpers: trimming, quoting, number and date parsing,
 * UTF-8 repair, case mapping and number formats. Tables of inputs and expected results drive many
 * of the tests and print the failing input, so a new case is usually one more row. Case mapping is
 * checked twice, against literals and against a slow reference that sends one rune at a time
 * through the platform's tables.
 */
#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/unicode.h"

namespace qmk {
namespace {

TEST(Text, TrimSpaceIsUnicodeAware) {
    // The last but one row shows that a byte which is not valid UTF-8 does not count as space:
    // 0xff stops the trimming at both ends, and the spaces inside it stay.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  a b  ", "a b"}, {"\t\n x \r\v\f", "x"}, {"\xc2\xa0name\xc2\xa0", "name"},
        {"\xe3\x80\x80wide\xe2\x80\x83", "wide"}, {"", ""}, {"   ", ""}, {"\xff x \xff", "\xff x \xff"},
        {"नाम ", "नाम"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimSpace(c.in), c.out) << c.in;
}

// As "%q" writes a name into a header: escapes for what is not printable,
// printable text, also outside ASCII, as it is.
TEST(Text, QuoteGo) {
    // The explicit length 5 keeps the NUL in the input, where a plain literal would end at "nul".
    // An encoded U+FFFD is printable text and stays, while a broken byte becomes \xff. A rune
    // above U+FFFF needs the eight-digit \U form.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Factory Licence.pdf", R"("Factory Licence.pdf")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"tab\tnl\ncr\rbell\a\b\f\v", R"("tab\tnl\ncr\rbell\a\b\f\v")"},
        {std::string("nul\0x", 5) + "\x1f\x7f", R"("nul\x00x\x1f\x7f")"},
        {"bad\xff\xfe.pdf", R"("bad\xff\xfe.pdf")"},
        {"R\xc3\xa9sum\xc3\xa9 \xe0\xa4\xa8\xe0\xa4\xbe\xe0\xa4\xae.pdf", "\"R\xc3\xa9sum\xc3\xa9 \xe0\xa4\xa8\xe0\xa4\xbe\xe0\xa4\xae.pdf\""},
        {"no\xc2\xa0" "break", R"("no\u00a0break")"},
        {"soft\xc2\xadhyphen\xc2\x85", R"("soft\u00adhyphen\u0085")"},
        {"zero\xe2\x80\x8bwidth\xef\xbb\xbf", R"("zero\u200bwidth\ufeff")"},
        {"private\xf3\xb0\x80\x80", R"("private\U000f0000")"},
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
        {"", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteGo(c.in), c.out) << c.in;
}

TEST(Text, ParseIntIsStrict) {
    // One past either end of the table's range shows the rule for overflow: 9223372036854775808
    // gives no value and is not clamped to INT64_MAX.
    struct Case {
        const char* in;
        std::optional<std::int64_t> out;
    } cases[] = {
        {"5", 5}, {"-12", -12}, {"+7", 7}, {"007", 7}, {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt}, {"7abc", std::nullopt},
        {" 5", std::nullopt}, {"5 ", std::nullopt}, {"1.5", std::nullopt}, {"", std::nullopt},
        {"-", std::nullopt}, {"1_000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseInt(c.in), c.out) << c.in;
}

TEST(Text, ParseISODateAcceptsRealDatesOnly) {
    // 2000 is a leap year because 400 divides it, while 1900 is divisible by 100 but not by 400.
    const char* good[] = {"2025-03-01", "2024-02-29", "2000-02-29", "1999-12-31"};
    const char* bad[] = {"2025-02-29", "1900-02-29", "2025-13-01", "2025-00-10", "2025-1-01",
                         "25-01-01",   "2025/01/01", "2025-01-32", "2025-04-31", " 2025-01-01"};
    for (const char* s : good) EXPECT_TRUE(parseISODate(s)) << s;
    for (const char* s : bad) EXPECT_FALSE(parseISODate(s)) << s;
}

TEST(Text, CivilDaysRoundTrip) {
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
    // 30 years of 365 days are 10950, the leap days of 1972 to 1996 add 7, and January and
    // February 2000 add 31 + 29, which makes 11017.
    EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
    // The days lie on both sides of the epoch, where truncating division would go wrong. Day 59 is
    // 1970-03-01, just after a short February, and 2932896 is 9999-12-31.
    for (std::int64_t d : {-1000000, -1, 0, 59, 10000, 20000, 2932896}) {
        CivilDate c = civilFromDays(d);
        EXPECT_EQ(daysFromCivil(c.year, c.month, c.day), d);
    }
}

TEST(Text, Utf8CutAndSanitize) {
    EXPECT_EQ(cutUTF8("abc", 5), "abc");
    // The first Devanagari letter takes three bytes after the one of "a", so a limit of 2 falls
    // inside it and the cut moves back to 1. A limit of 4 is just enough.
    EXPECT_EQ(cutUTF8("aनाम", 2), "a");  // never half a character
    EXPECT_EQ(cutUTF8("aनाम", 4), "aन");
    EXPECT_EQ(sanitizeUTF8("a\xffz"), "a\xef\xbf\xbdz");
    EXPECT_TRUE(validUTF8("नाम"));
    EXPECT_FALSE(validUTF8("\xed\xa0\x80"));  // a surrogate
}

TEST(Text, CaseMapping) {
    EXPECT_EQ(toLowerASCII("RaMeSh Ä"), "ramesh Ä");
    EXPECT_EQ(toLowerUnicode("RAMESH ÄÖ"), "ramesh äö");
    EXPECT_EQ(toUpperUnicode("gstin äö"), "GSTIN ÄÖ");
    EXPECT_TRUE(equalFoldASCII("UserName", "username"));
    // Letters of one case orbit share a key: the Kelvin sign is a K, the long
    // s an S, final sigma a sigma.
    for (auto [a, b] : {std::pair{"Kelvin", "\u212Aelvin"}, std::pair{"SUN", "\u017Fun"},
                        std::pair{"\u03A3\u039F\u03A3", "\u03C3\u03BF\u03C2"}, std::pair{"ÄÖ", "äö"}})
        EXPECT_EQ(caseFoldKey(a), caseFoldKey(b)) << a << " " << b;
    // The key folds case and does not trim, so a trailing space still tells two names apart.
    EXPECT_NE(caseFoldKey("Sharma"), caseFoldKey("Sharma "));
    EXPECT_EQ(caseFoldKey("a\xff" "B"), "a\xff" "b");  // a bad byte is kept
    // ASCII is mapped without the system's tables, and as they map it.
    for (char32_t r = 0; r < 0x80; ++r) {
        const std::string one(1, static_cast<char>(r));
        auto byte = [](char32_t mapped) { return std::string(1, static_cast<char>(mapped)); };
        EXPECT_EQ(toUpperUnicode(one), byte(platform::upperRune(r))) << int(r);
        EXPECT_EQ(toLowerUnicode(one), byte(platform::lowerRune(r))) << int(r);
        EXPECT_EQ(caseFoldKey(one), byte(platform::lowerRune(platform::upperRune(r)))) << int(r);
    }
    EXPECT_EQ(toUpperUnicode("a\u0131b\u017F\xff" "c"), "AIBS\xff" "C");  // dotless i, long s, a bad byte
}

// Each character mapped on its own through the system's tables, invalid
// bytes kept: what the mappings give for whole texts, ASCII runs and all.
std::string mappedRuneByRune(std::string_view s, char32_t (*map)(char32_t)) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // The step comes from the decoder, while an invalid rune copies one byte. Bytes are
        // therefore kept in full as long as decodeRune reports size 1 for an invalid one.
        const DecodedRune d = decodeRune(s, i);
        if (d.valid)
            appendRune(out, map(d.rune));
        else
            out.push_back(s[i]);
        i += d.size;
    }
    return out;
}

// Upper case first, then lower: the long s becomes S and then s. Lowering alone would leave it as
// it is, apart from a plain s.
char32_t foldedRune(char32_t r) { return platform::lowerRune(platform::upperRune(r)); }

TEST(Text, CaseMappingOfWholeTexts) {
    // Runs of ASCII meet multi-byte runes, sequences cut short, and the neighbours of the letter
    // ranges (@ [ ` {), where a wrong bound in a quick ASCII path would show.
    const char* texts[] = {
        "",
        "NEFT-SUPPLIER NUMBER 12 TRADERS-PAYMENT",
        "utr5000123 Mixed Case @[`{ 09",
        "\u00C4rzte M\u00DCLLER \u212Aelvin \u017Fun",
        "\u0928\u093E\u092E",
        "\u03A3\u039F\u03A3 ab \u03C3\u03BF\u03C2 CD",
        "A\xff" "b\xc3" "C\xe2\x82" "d",
        "\xf0\x9f\x98\x80 Z\tY\n",
        "\u0130stanbul \u0131 \u1E9E",
    };
    for (const char* t : texts) {
        EXPECT_EQ(toLowerUnicode(t), mappedRuneByRune(t, platform::lowerRune)) << t;
        EXPECT_EQ(toUpperUnicode(t), mappedRuneByRune(t, platform::upperRune)) << t;
        EXPECT_EQ(caseFoldKey(t), mappedRuneByRune(t, foldedRune)) << t;
    }
}

TEST(Text, NumberFormats) {
    // Exponents begin at 1e+06 and below 0.0001, as with printf's %g, but no digits are dropped:
    // %g would shorten 123456789 to 1.23457e+08.
    struct Case {
        double in;
        const char* v;
    } cases[] = {
        {100, "100"}, {0.5, "0.5"}, {1e6, "1e+06"}, {123456, "123456"}, {123456789, "1.23456789e+08"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-2.25, "-2.25"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatFloatV(c.in), c.v) << c.in;
    // The width is a minimum and counts the sign: -7 in 5 places gets three zeros, and six digits
    // are not cut to five.
    EXPECT_EQ(zeroPad(7, 5), "00007");
    EXPECT_EQ(zeroPad(123456, 5), "123456");
    EXPECT_EQ(zeroPad(-7, 5), "-0007");
    EXPECT_EQ(formatFixed(2.5, 2), "2.50");
    EXPECT_EQ(lastPathElement("a/b\\c.pdf"), "c.pdf");
    EXPECT_EQ(lastPathElement("..\\..\\x"), "x");
}

}  // namespace
}  // namespace qmk
