#include "core/csv.h"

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
    DecodedRune first = decodeRune(field, 0);
    return first.valid && trimSpace(field.substr(0, first.size)).empty();
}

void CSVWriter::field(std::string_view text) {
    if (rowStarted_) out_.push_back(',');
    rowStarted_ = true;
    if (!csvFieldNeedsQuotes(text)) {
        out_.append(text);
        return;
    }
    out_.push_back('"');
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

void CSVWriter::row(std::initializer_list<std::string_view> fields) {
    for (std::string_view f : fields) field(f);
    endRow();
}

void writeCSV(http::Response& res, std::string_view fileName, std::string body) {
    res.status = 200;
    res.body = std::move(body);
    res.set_header("Content-Type", "text/csv; charset=utf-8");
    res.set_header("Content-Disposition", "attachment; filename=" + std::string(fileName));
}

}  // namespace qmk
