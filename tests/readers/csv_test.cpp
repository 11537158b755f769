/*
 * Checks how readCSVBytes turns raw bytes into rows of cells, or into an error text when it
 * refuses them. Tables of small inputs fix the splitting rules, the cell size limit and the
 * difference between lazy and strict quotes. Other tests compare a header with and without its
 * byte order mark and read a spreadsheet export from the fixtures. Calls without options read
 * lazily, and the strict-quote test relies on that for its comparison. The test that maps
 * unreadable memory needs mmap and mprotect, so it is built outside Windows only.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "readers/readers.h"
#include "zip_builder.h"

namespace qmk {
namespace {

// The quote cases hang on one rule: inside a quoted field a quote closes it when a comma, a line
// end or the end of the data follows, and is text otherwise. So `"a "b" c",d` gives `a "b" c` and
// `d`, because the quotes around b have a letter or a space after them. A doubled quote stands for
// one quote, and a quote inside a field that did not start with one is plain text.
TEST(ReadCSVBytes, Records) {
    struct Case {
        const char* name;
        std::string in;
        // Empty input and a lone byte order mark give no rows, while a single quote gives one row
        // with one empty cell. A leading apostrophe goes when a formula character follows it,
        // quoted cell or not: `'-500` becomes `-500`, but `'plain` and a lone `'` stay whole.
        Rows want;
    } cases[] = {
        {"plain", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"bom dropped", "\xEF\xBB\xBFGSTIN,Amount\n", {{"GSTIN", "Amount"}}},
        {"no final newline", "a,b", {{"a", "b"}}},
        {"crlf", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"final cr dropped", "a,b\r", {{"a", "b"}}},
        {"lone cr kept", "a\rb,c\n", {{"a\rb", "c"}}},
        {"empty lines skipped", "\n\na\n\r\n\nb\n", {{"a"}, {"b"}}},
        {"blank line of spaces kept", "a\n  \n", {{"a"}, {"  "}}},
        {"cells not trimmed", " a , b \n", {{" a ", " b "}}},
        {"ragged rows", "a\nb,c,d\n\ne,f\n", {{"a"}, {"b", "c", "d"}, {"e", "f"}}},
        {"empty fields", ",,\n", {{"", "", ""}}},
        {"doubled quotes", "x,\"say \"\"hi\"\"\",z\n", {{"x", "say \"hi\"", "z"}}},
        {"bare quote in unquoted field", "5\" pipe,b\n", {{"5\" pipe", "b"}}},
        {"bare quote in quoted field", "\"a \"b\" c\",d\n", {{"a \"b\" c", "d"}}},
        {"separator inside quotes", "\"1,250.00\",x\n", {{"1,250.00", "x"}}},
        {"line break inside quotes", "\"line1\nline2\",x\ny\n", {{"line1\nline2", "x"}, {"y"}}},
        {"crlf inside quotes becomes lf", "\"a\r\nb\"\r\n", {{"a\nb"}}},
        {"empty line inside quotes kept", "\"a\n\nb\"\n", {{"a\n\nb"}}},
        {"unterminated quote takes the rest", "a,\"open\nmore", {{"a", "open\nmore"}}},
        {"quote at end of data", "\"", {{""}}},
        // A bare quote keeps the field open, so the comma after it is text.
        {"quoted then text", "\"ab\"cd,e\n", {{"ab\"cd,e\n"}}},
        {"empty quoted field", "\"\",x\n", {{"", "x"}}},
        {"formula guard dropped", "'=HYPERLINK(1),\"'@x,y\",'-500,'plain,'\n", {{"=HYPERLINK(1)", "@x,y", "-500", "'plain", "'"}}},
        {"bom only", "\xEF\xBB\xBF", {}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        auto got = readCSVBytes(c.in);
        // ASSERT leaves the test at once, so a refused input is not dereferenced below; the cases
        // after it do not run then.
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.want) << c.name;
    }
}

TEST(ReadCSVBytes, BOMGivesSameHeader) {
    auto with = readCSVBytes("\xEF\xBB\xBFInvoice No,Date\n1,2\n");
    auto without = readCSVBytes("Invoice No,Date\n1,2\n");
    ASSERT_TRUE(with && without);
    EXPECT_EQ(*with, *without);
    // A mark left in place would become part of the first cell, and a lookup of that column by its
    // normalized name would miss it.
    EXPECT_EQ(normHeader((*with)[0][0]), "invoiceno");
}

TEST(ReadCSVBytes, LibreOfficeExport) {
    auto rows = readCSVBytes(testing::readFile(testing::fixture("workbook.csv")));
    ASSERT_TRUE(rows.has_value());
    // The spaces around the padded text must survive: trimming is not the reader's work, even for
    // a real export.
    EXPECT_EQ(*rows, (Rows{{"GSTIN of Supplier", "Invoice No.", "Taxable Value (\u20B9)", "Cess & Others"},
                           {"27aapfu0939f1zv", "inv/0012", "1250.5", "0"},
                           {"  padded text  ", "", "", "only D"},
                           {"27aapfu0939f1zv", "A-0001", "-500", "1"}}));
}


// A cell longer than the limit ends the reading with the row it stands in,
// quoted or not, on one line or several; one at the limit is read.
TEST(ReadCSVBytes, ACellPastTheLimitEndsTheReading) {
    // One string exactly at the limit of 8 bytes and one a single byte past it, so that an
    // off-by-one in the comparison shows up.
    const std::string at(8, 'x'), over(9, 'x');
    struct Case {
        const char* name;
        // The limit counts the bytes of the finished cell, not those of the input. Six q and two
        // doubled quotes take 10 bytes between the outer quotes but make a cell of 8, which is
        // read. `abcd`, CRLF, `efgh` becomes 9 bytes once the CRLF is one LF, and is refused.
        std::string in;
        bool strict;
        std::optional<Rows> want;  // nullopt: refused
    } cases[] = {
        {"plain cells at the limit", "h\n" + at + "," + at + "\r\n", false, Rows{{"h"}, {at, at}}},
        {"a plain cell past it", "h\n\na," + over + ",b\n", false, std::nullopt},
        {"past it at the end of the data", "h\n" + over, false, std::nullopt},
        {"a quoted cell at the limit, quotes doubled", "h\n\"" + std::string(6, 'q') + "\"\"\"\"\"\n", true,
         Rows{{"h"}, {std::string(6, 'q') + "\"\""}}},
        {"a quoted cell past it", "h\n\"" + over + "\",b\n", true, std::nullopt},
        {"a quoted cell past it over two lines", "h\n\"abcd\r\nefgh\"\n", false, std::nullopt},
        {"a quoted cell left open", "h\n\"" + over, false, std::nullopt},
        {"a lone CR is part of the cell", "h\nabcd\refgh\n", false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = readCSVBytes(c.in, CSVOptions{.lazyQuotes = !c.strict, .maxCellBytes = 8});
        if (c.want) {
            ASSERT_TRUE(got) << c.name << ": " << got.error();
            EXPECT_EQ(*got, *c.want) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), "Row 2: a cell is longer than 8 bytes") << c.name;
        }
    }
    // One byte past 1 MiB, to check that the message gives a round limit in the larger unit.
    auto mib = readCSVBytes("a\n" + std::string((1u << 20) + 1, 'm'), CSVOptions{.maxCellBytes = 1u << 20});
    ASSERT_FALSE(mib);
    EXPECT_EQ(mib.error(), "Row 2: a cell is longer than 1 MiB");
}

#ifndef _WIN32
// The reader stops where the cell passes the limit, never touching what
// follows: here the bytes after it cannot be read at all.
TEST(ReadCSVBytes, ACellPastTheLimitIsNotReadToItsEnd) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    char* map = static_cast<char*>(::mmap(nullptr, 8 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(map, MAP_FAILED);
    // Touching the upper four pages now ends the process, so a reader that goes too far cannot
    // pass unnoticed.
    ASSERT_EQ(::mprotect(map + 4 * page, 4 * page, PROT_NONE), 0);
    const std::string head = "Name,Note\nAsha,";
    std::memcpy(map, head.data(), head.size());
    std::memset(map + head.size(), 'x', 4 * page - head.size());
    // The view claims all eight pages, so its length gives the reader no hint to stop early. The
    // cell starts at byte 15, after the header line and `Asha,`, and passes the limit of one page
    // well inside the four readable ones.
    const std::string_view data(map, 8 * page);  // one cell that goes on into the unreadable pages
    for (bool lazy : {true, false}) {
        for (char first : {'x', '"'}) {
            // Rewrites the first byte of the cell, so that the quoted and the unquoted scan are
            // both tried in each quote mode.
            map[head.size()] = first;
            auto got = readCSVBytes(data, CSVOptions{.lazyQuotes = lazy, .maxCellBytes = page});
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), "Row 2: a cell is longer than " + std::to_string(page / 1024) + " KiB");
        }
    }
    ::munmap(map, 8 * page);
}
#endif
}  // namespace
}  // namespace qmk

namespace qmk {
namespace {

// Strict reading (RFC 4180) refuses stray quotes; lazy reading keeps them.
TEST(ReadCSVBytes, StrictQuotes) {
    struct Case {
        const char* in;
        const char* error;  // nullptr: reads fine
    } cases[] = {
        {"a,\"b,c\",d\n", nullptr},
        {"a,\"say \"\"hi\"\"\"\n", nullptr},
        {"a,\"two\nlines\",x\n", nullptr},
        {"name,amt\nRa\"m,5\n", "parse error on line 2, column 3: bare \" in non-quoted-field"},
        {"a,\"b\"c,d\n", "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
        {"x\r\na,\"open\nstill open", "record on line 2; parse error on line 3, column 11: extraneous or missing \" in quoted-field"},
    };
    for (const auto& c : cases) {
        auto strict = readCSVBytes(c.in, CSVOptions{.lazyQuotes = false});
        if (!c.error) {
            ASSERT_TRUE(strict) << c.in << ": " << strict.error();
            // On well-formed input the two modes must agree; strictness may change what is
            // refused, not what is read.
            EXPECT_EQ(*strict, *readCSVBytes(c.in)) << c.in;
        } else {
            ASSERT_FALSE(strict) << c.in;
            EXPECT_EQ(strict.error(), c.error) << c.in;
            EXPECT_TRUE(readCSVBytes(c.in)) << c.in;  // lazy reading accepts it
        }
    }
}

}  // namespace
}  // namespace qmk
