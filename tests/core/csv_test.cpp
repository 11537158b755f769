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
        {"\tlead", "\"\tlead\""},
        {"\xC2\xA0nbsp", "\"\xC2\xA0nbsp\""},            // U+00A0
        {"\xE3\x80\x80ideographic", "\"\xE3\x80\x80ideographic\""},  // U+3000
        {"\xE2\x80\x8Bzero width", "\xE2\x80\x8Bzero width"},        // U+200B is not white space
        {"\xFF bad byte", "\xFF bad byte"},
        {"\\.", "\"\\.\""},
        {"\\.x", "\\.x"},
        {"=SUM(A1)", "=SUM(A1)"},
    };
    for (const auto& c : cases) {
        CSVWriter csv(false);
        csv.field(c.field);
        csv.endRow();
        EXPECT_EQ(csv.text(), std::string(c.written) + "\n") << c.field;
    }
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

}  // namespace
}  // namespace qmk
