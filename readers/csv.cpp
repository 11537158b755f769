// CSV as spreadsheets and bank portals write it: records may differ in
// length and cells keep their spaces. With lazy quotes a stray quote is text;
// strict reading refuses it with the line and column where it stands. A cell
// an export guarded with a leading "'" is read without it.
#include <cstring>

#include "core/text.h"
#include "readers/readers.h"

namespace qmk {

namespace {

class LineReader {
public:
    explicit LineReader(std::string_view data) : data_(data) {}

    // The next physical line with its "\n" (if any); CRLF comes back as "\n",
    // and a final CR before the end of the data is dropped. nullopt at the end.
    std::optional<std::string_view> next() {
        if (pos_ >= data_.size()) return std::nullopt;
        std::size_t nl = data_.find('\n', pos_);
        std::size_t end = nl == std::string_view::npos ? data_.size() : nl + 1;
        std::string_view raw = data_.substr(pos_, end - pos_);
        pos_ = end;
        ++line_;
        if (nl == std::string_view::npos) {
            if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            return raw;
        }
        if (raw.size() >= 2 && raw[raw.size() - 2] == '\r') {
            buffer_.assign(raw.data(), raw.size() - 2);
            buffer_.push_back('\n');
            return std::string_view(buffer_);
        }
        return raw;
    }

    int line() const { return line_; }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
    int line_ = 0;
    std::string buffer_;
};

std::size_t lengthNL(std::string_view s) { return !s.empty() && s.back() == '\n' ? 1 : 0; }

std::string parseError(int recordLine, int line, std::size_t column, const char* what) {
    std::string at = "parse error on line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
    if (recordLine != line) return "record on line " + std::to_string(recordLine) + "; " + at;
    return at;
}

}  // namespace

std::expected<Rows, std::string> readCSVBytes(std::string_view data, CSVOptions options) {
    if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
    LineReader reader(data);
    Rows rows;
    for (;;) {
        std::optional<std::string_view> line;
        // Skip empty lines.
        do {
            line = reader.next();
        } while (line && line->size() == lengthNL(*line));
        if (!line) break;

        Row row;
        std::string_view rest = *line;
        std::string_view current = *line;  // the physical line `rest` lies in
        const int recordLine = reader.line();
        auto columnOf = [&](std::string_view at) {
            return static_cast<std::size_t>(at.data() - current.data()) + 1;
        };
        for (;;) {
            if (rest.empty() || rest.front() != '"') {
                std::size_t comma = rest.find(',');
                if (!options.lazyQuotes) {
                    std::size_t quote = rest.substr(0, comma).find('"');
                    if (quote != std::string_view::npos)
                        return std::unexpected(parseError(recordLine, reader.line(), columnOf(rest.substr(quote)),
                                                          "bare \" in non-quoted-field"));
                }
                if (comma != std::string_view::npos) {
                    row.emplace_back(rest.substr(0, comma));
                    rest.remove_prefix(comma + 1);
                    continue;
                }
                row.emplace_back(rest.substr(0, rest.size() - lengthNL(rest)));
                break;
            }
            // Quoted field; it may run over several lines.
            rest.remove_prefix(1);
            std::string field;
            bool nextField = false;
            for (;;) {
                std::size_t q = rest.find('"');
                if (q != std::string_view::npos) {
                    field.append(rest.substr(0, q));
                    rest.remove_prefix(q + 1);
                    if (!rest.empty() && rest.front() == '"') {
                        field.push_back('"');
                        rest.remove_prefix(1);
                    } else if (!rest.empty() && rest.front() == ',') {
                        rest.remove_prefix(1);
                        nextField = true;
                        break;
                    } else if (rest.size() == lengthNL(rest)) {
                        break;
                    } else if (options.lazyQuotes) {
                        field.push_back('"');  // a bare quote inside the field is text
                    } else {
                        return std::unexpected(parseError(recordLine, reader.line(), columnOf(rest) - 1,
                                                          "extraneous or missing \" in quoted-field"));
                    }
                } else if (!rest.empty()) {
                    field.append(rest);
                    auto more = reader.next();
                    if (!more) {
                        if (!options.lazyQuotes)
                            return std::unexpected(parseError(recordLine, reader.line(), columnOf(rest) + rest.size(),
                                                              "extraneous or missing \" in quoted-field"));
                        break;
                    }
                    rest = *more;
                    current = *more;
                } else if (options.lazyQuotes) {
                    break;  // the data ended inside the quotes
                } else {
                    return std::unexpected(parseError(recordLine, reader.line(), 1,
                                                      "extraneous or missing \" in quoted-field"));
                }
            }
            row.push_back(std::move(field));
            if (!nextField) break;
        }
        // Cells this system's exports guarded against formulas come back as written.
        for (std::string& cell : row)
            if (std::string_view plain = csvUnguarded(cell); plain.size() != cell.size()) cell.erase(0, 1);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace qmk
