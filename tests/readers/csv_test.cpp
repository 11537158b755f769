#include <gtest/gtest.h>

#include "readers/readers.h"
#include "zip_builder.h"

namespace qmk {
namespace {

TEST(ReadCSVBytes, Records) {
    struct Case {
        const char* name;
        std::string in;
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
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.want) << c.name;
    }
}

TEST(ReadCSVBytes, BOMGivesSameHeader) {
    auto with = readCSVBytes("\xEF\xBB\xBFInvoice No,Date\n1,2\n");
    auto without = readCSVBytes("Invoice No,Date\n1,2\n");
    ASSERT_TRUE(with && without);
    EXPECT_EQ(*with, *without);
    EXPECT_EQ(normHeader((*with)[0][0]), "invoiceno");
}

TEST(ReadCSVBytes, LibreOfficeExport) {
    auto rows = readCSVBytes(testing::readFile(testing::fixture("workbook.csv")));
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(*rows, (Rows{{"GSTIN of Supplier", "Invoice No.", "Taxable Value (\u20B9)", "Cess & Others"},
                           {"27aapfu0939f1zv", "inv/0012", "1250.5", "0"},
                           {"  padded text  ", "", "", "only D"},
                           {"27aapfu0939f1zv", "A-0001", "-500", "1"}}));
}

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
