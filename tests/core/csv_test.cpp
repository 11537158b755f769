#include <gtest/gtest.h>

#include "core/csv.h"

namespace qmk {
namespace {

// The quoting rule of Go's CSV writer, which the files users already hold
// were written with.
TEST(CSV, QuotesOnlyWhereAFieldNeedsIt) {
    struct Case {
        const char* field;
        const char* written;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"trailing ", "trailing "},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\ronly", "\"cr\ronly\""},
        {" lead", "\" lead\""},
        {"\xC2\xA0nbsp", "\"\xC2\xA0nbsp\""},            // U+00A0
        {"\xE3\x80\x80ideographic", "\"\xE3\x80\x80ideographic\""},  // U+3000
        {"\xE2\x80\x8Bzero width", "\xE2\x80\x8Bzero width"},        // U+200B is not white space
        {"\xFF bad byte", "\xFF bad byte"},
        {"\\.", "\"\\.\""},
        {"\\.x", "\\.x"},
    };
    for (const auto& c : cases) {
        CSVWriter csv(false);
        csv.field(c.field);
        csv.endRow();
        EXPECT_EQ(csv.text(), std::string(c.written) + "\n") << c.field;
    }
}

// A text cell a spreadsheet would run as a formula gets a leading "'"; a
// number the system wrote stays a number, and a reader takes the quote off.
TEST(CSV, TextThatWouldBeAFormulaIsGuarded) {
    struct Case {
        const char* field;
        const char* written;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"+91 98100", "'+91 98100"},
        {"-500.00", "'-500.00"},
        {"@cmd", "'@cmd"},
        {"\tlead", "\"'\tlead\""},
        {"\rlead", "\"'\rlead\""},
        {"a=b", "a=b"},
        {"'already", "'already"},
        {"", ""},
        // Digits a spreadsheet would turn into a shorter number.
        {"0045", "'0045"},
        {"00", "'00"},
        {"1234567890123456", "'1234567890123456"},
        {"123456789012345", "123456789012345"},
        {"45", "45"},
        {"0", "0"},
        {"0.50", "0.50"},
        {"0045 A", "0045 A"},
    };
    for (const auto& c : cases) {
        CSVWriter csv(false);
        csv.field(c.field);
        csv.endRow();
        EXPECT_EQ(csv.text(), std::string(c.written) + "\n") << c.field;
        if (*c.field) {
            std::string_view cell = c.written;
            if (cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
            if (std::string_view(c.field).find('"') == std::string_view::npos) {
                EXPECT_EQ(csvUnguarded(cell), c.field) << c.field;
            }
        }
    }
    EXPECT_EQ(csvUnguarded("'x"), "'x");
    EXPECT_EQ(csvUnguarded("'"), "'");

    CSVWriter mixed(false);
    mixed.row({"-5 units", CSVNumber{"-500.00"}, std::string("=1+2")});
    mixed.number("-1");
    mixed.endRow();
    EXPECT_EQ(mixed.take(), "'-5 units,-500.00,'=1+2\n-1\n");
}

TEST(CSV, RowsAndByteOrderMark) {
    CSVWriter plain(false);
    plain.row({"a", "", "c"});
    plain.field("x");
    plain.endRow();
    plain.row({});
    EXPECT_EQ(plain.take(), "a,,c\nx\n\n");

    CSVWriter marked(true);
    EXPECT_EQ(marked.text(), "\xEF\xBB\xBF");
    marked.row({"Name"});
    EXPECT_EQ(marked.take(), "\xEF\xBB\xBFName\n");
}

// A name beyond ASCII reaches the browser exactly through filename*, with an
// ASCII fallback for the rest.
TEST(CSV, DownloadNamesBeyondASCII) {
    struct Case {
        const char* name;
        const char* disposition;
    } cases[] = {
        {"parties_20250615.csv", "attachment; filename=\"parties_20250615.csv\""},
        {"Caf\xC3\xA9 bill.csv", "attachment; filename=\"Caf_ bill.csv\"; filename*=UTF-8''Caf%C3%A9%20bill.csv"},
        {"\xE0\xA4\x97\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\xAE.csv",  // ग्राम
         "attachment; filename=\"_____.csv\"; filename*=UTF-8''%E0%A4%97%E0%A5%8D%E0%A4%B0%E0%A4%BE%E0%A4%AE.csv"},
        {"say \"hi\"\r\n.csv", "attachment; filename=\"say \\\"hi\\\".csv\""},
    };
    for (const auto& c : cases) {
        http::Response res;
        writeCSV(res, c.name, "a\n");
        EXPECT_EQ(res.get_header_value("Content-Disposition"), c.disposition) << c.name;
    }
}

}  // namespace
}  // namespace qmk
