// CSV with lazy quotes, as spreadsheets and bank portals write it: a stray
// quote is text, records may differ in length, cells keep their spaces.
#include <cstring>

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

private:
    std::string_view data_;
    std::size_t pos_ = 0;
    std::string buffer_;
};

std::size_t lengthNL(std::string_view s) { return !s.empty() && s.back() == '\n' ? 1 : 0; }

}  // namespace

std::expected<Rows, std::string> readCSVBytes(std::string_view data) {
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
        for (;;) {
            if (rest.empty() || rest.front() != '"') {
                std::size_t comma = rest.find(',');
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
                    } else {
                        field.push_back('"');  // a bare quote inside the field is text
                    }
                } else if (!rest.empty()) {
                    field.append(rest);
                    auto more = reader.next();
                    if (!more) break;
                    rest = *more;
                } else {
                    break;  // the data ended inside the quotes
                }
            }
            row.push_back(std::move(field));
            if (!nextField) break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace qmk
