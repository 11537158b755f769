/*
 * Builds CSV text in one growing string and hands it out as a download reply. Fields of either
 * kind pass through write, which puts the comma before a field, not after it. So endRow has just
 * to add the line feed and clear the flag that says the row has begun.
 */
#include "core/csv.h"

#include "core/file_send.h"
#include "core/text.h"

namespace qmk {

CSVWriter::CSVWriter(bool byteOrderMark) {
    if (byteOrderMark) out_ = "\xEF\xBB\xBF";
}

bool csvFieldNeedsQuotes(std::string_view field) {
    if (field.empty()) return false;
    if (field == "\\.") return true;
    for (char c : field)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    // The first character is decoded whole, since U+00A0 takes two bytes; an invalid first byte
    // does not count as white space.
    DecodedRune first = decodeRune(field, 0);
    return first.valid && trimSpace(field.substr(0, first.size)).empty();
}

void CSVWriter::field(std::string_view text) { write(text, true); }

void CSVWriter::number(std::string_view text) { write(text, false); }

void CSVWriter::cell(const CSVCell& cell) { write(cell.text(), !cell.number()); }

void CSVWriter::write(std::string_view text, bool guard) {
    if (rowStarted_) out_.push_back(',');
    rowStarted_ = true;
    // Decided on the raw text, and the "'" goes inside the quotes: =A,"B" is written as
    // "'=A,""B""".
    const bool guarded = guard && csvFieldNeedsGuard(text);
    if (!csvFieldNeedsQuotes(text)) {
        if (guarded) out_.push_back('\'');
        out_.append(text);
        return;
    }
    out_.push_back('"');
    if (guarded) out_.push_back('\'');
    for (char c : text) {
        if (c == '"') out_.push_back('"');
        out_.push_back(c);
    }
    out_.push_back('"');
}

void CSVWriter::endRow() {
    out_.push_back('\n');
    rowStarted_ = false;
}

void CSVWriter::row(std::initializer_list<CSVCell> cells) {
    for (const CSVCell& c : cells) cell(c);
    endRow();
}

void writeCSV(http::Response& res, std::string_view fileName, std::string body) {
    res.status = 200;
    res.body = std::move(body);
    res.set_header("Content-Type", "text/csv; charset=utf-8");
    res.set_header("Content-Disposition", contentDisposition("attachment", fileName));
}

}  // namespace qmk
