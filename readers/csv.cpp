// CSV as spreadsheets and bank portals write it: records may differ in
// length and cells keep their spaces. With lazy quotes a stray quote is text;
// strict reading refuses it with the line and column where it stands. A cell
// an export guarded with a leading "'" is read without it.
#include <array>
#include <cstring>

#include "core/text.h"
#include "readers/readers.h"

namespace qmk {

namespace {

std::string parseError(int recordLine, int line, std::size_t column, const char* what) {
    std::string at = "parse error on line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
    if (recordLine != line) return "record on line " + std::to_string(recordLine) + "; " + at;
    return at;
}

std::string sizeText(std::size_t bytes) {
    if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// The bytes a search stops at, looked up by value: a search for any of a few
// bytes otherwise compares each byte with each of them.
struct Stops {
    std::array<bool, 256> at{};
    constexpr explicit Stops(std::string_view bytes) {
        for (char c : bytes) at[static_cast<unsigned char>(c)] = true;
    }
};
constexpr Stops kPlain{",\n\r\""}, kPlainLazy{",\n\r"}, kQuoted{"\"\n"};

// Reads the data where it lies, one cell at a time, and never looks further
// ahead than a cell may reach: a cell past the limit ends the reading there,
// however much follows.
constexpr std::size_t kKeptEmptyRun = 64;

class Reader {
public:
    Reader(std::string_view data, const CSVOptions& options) : d_(data), options_(options) {}

    std::expected<Rows, std::string> read() {
        Rows rows;
        for (;;) {
            // Empty lines; a long run of them is kept as its first few, so a
            // file of line breaks costs no more than it holds.
            for (std::size_t run = 0; pos_ < d_.size() && breakAt(pos_) > 0; ++run) {
                takeBreak();
                if (options_.keepEmptyLines && run < kKeptEmptyRun) rows.emplace_back();
            }
            if (pos_ >= d_.size()) break;
            Row row;
            recordLine_ = line_;
            for (;;) {
                std::optional<std::string> failure;
                bool more = pos_ < d_.size() && d_[pos_] == '"' ? quoted(row, failure) : plain(row, failure);
                if (failure) {
                    if (failure->empty()) *failure = "Row " + std::to_string(rows.size() + 1) +
                                                     ": a cell is longer than " + sizeText(options_.maxCellBytes);
                    return std::unexpected(std::move(*failure));
                }
                if (!more) break;
            }
            if (pos_ < d_.size()) takeBreak();
            // Cells this system's exports guarded against formulas come back as written.
            for (std::string& cell : row)
                if (std::string_view plain = csvUnguarded(cell); plain.size() != cell.size()) cell.erase(0, 1);
            rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    // The length of the line break at p: "\n", "\r\n", or a CR that ends the data; 0 for none.
    std::size_t breakAt(std::size_t p) const {
        if (p >= d_.size()) return 0;
        if (d_[p] == '\n') return 1;
        if (d_[p] == '\r') {
            if (p + 1 == d_.size()) return 1;
            if (d_[p + 1] == '\n') return 2;
        }
        return 0;
    }
    bool atLineEnd(std::size_t p) const { return p >= d_.size() || breakAt(p) > 0; }
    void takeBreak() {
        const std::size_t n = breakAt(pos_);
        if (n == 0) return;
        pos_ += n;
        if (d_[pos_ - 1] == '\n') {
            ++line_;
            lineStart_ = pos_;
        }
    }
    std::size_t column(std::size_t p) const { return p - lineStart_ + 1; }
    // Where a search for what ends `room` more bytes of a cell may stop, the
    // ending itself included.
    std::size_t searchEnd(std::size_t from, std::size_t room) const {
        const std::size_t left = d_.size() - from;
        return room >= left || left - room < 3 ? d_.size() : from + room + 2;
    }
    // The first of `stops` in [from, end).
    std::size_t find(const Stops& stops, std::size_t from, std::size_t end) const {
        const char* const d = d_.data();
        while (from < end && !stops.at[static_cast<unsigned char>(d[from])]) ++from;
        return from;
    }

    // An unquoted cell up to a comma or the line's end; true when a comma follows.
    bool plain(Row& row, std::optional<std::string>& failure) {
        const std::size_t end = searchEnd(pos_, options_.maxCellBytes);
        std::size_t at = pos_;
        for (;;) {
            at = find(options_.lazyQuotes ? kPlainLazy : kPlain, at, end);
            if (at < end && d_[at] == '\r' && breakAt(at) == 0) {
                ++at;  // a lone CR is text
                continue;
            }
            break;
        }
        if (at - pos_ > options_.maxCellBytes) {
            failure = "";
            return false;
        }
        if (at < d_.size() && d_[at] == '"') {
            failure = parseError(recordLine_, line_, column(at), "bare \" in non-quoted-field");
            return false;
        }
        row.emplace_back(d_.substr(pos_, at - pos_));
        pos_ = at;
        if (pos_ < d_.size() && d_[pos_] == ',') {
            ++pos_;
            return true;
        }
        return false;
    }

    // A quoted cell, which may run over several lines; true when a comma follows.
    bool quoted(Row& row, std::optional<std::string>& failure) {
        const char* const kMissing = "extraneous or missing \" in quoted-field";
        ++pos_;
        std::string field;
        auto tooLong = [&] {
            if (field.size() <= options_.maxCellBytes) return false;
            failure = "";
            return true;
        };
        for (;;) {
            const std::size_t end = searchEnd(pos_, options_.maxCellBytes - field.size());
            const std::size_t at = find(kQuoted, pos_, end);
            if (at == end) {
                if (end < d_.size()) {
                    failure = "";
                    return false;
                }
                // The data ends inside the quotes.
                std::string_view text = d_.substr(pos_);
                if (text.ends_with('\r')) text.remove_suffix(1);
                field.append(text);
                if (tooLong()) return false;
                if (!options_.lazyQuotes)
                    failure = parseError(recordLine_, line_, text.empty() ? 1 : column(pos_) + text.size(), kMissing);
                pos_ = d_.size();
                break;
            }
            if (d_[at] == '\n') {
                std::string_view text = d_.substr(pos_, at - pos_);
                if (text.ends_with('\r')) text.remove_suffix(1);
                field.append(text);
                field.push_back('\n');
                if (tooLong()) return false;
                if (at + 1 == d_.size()) {
                    if (!options_.lazyQuotes)
                        failure = parseError(recordLine_, line_, column(pos_) + text.size() + 1, kMissing);
                    pos_ = d_.size();
                    break;
                }
                pos_ = at + 1;
                ++line_;
                lineStart_ = pos_;
                continue;
            }
            field.append(d_.substr(pos_, at - pos_));
            pos_ = at + 1;
            if (pos_ < d_.size() && d_[pos_] == '"') {
                field.push_back('"');
                ++pos_;
            } else if (pos_ < d_.size() && d_[pos_] == ',') {
                ++pos_;
                if (tooLong()) return false;
                row.push_back(std::move(field));
                return true;
            } else if (atLineEnd(pos_)) {
                break;
            } else if (options_.lazyQuotes) {
                field.push_back('"');  // a bare quote inside the field is text
            } else {
                failure = parseError(recordLine_, line_, column(at), kMissing);
                return false;
            }
            if (tooLong()) return false;
        }
        if (tooLong() || failure) return false;
        row.push_back(std::move(field));
        return false;
    }

    std::string_view d_;
    const CSVOptions& options_;
    std::size_t pos_ = 0, lineStart_ = 0;
    int line_ = 1, recordLine_ = 1;
};

}  // namespace

std::expected<Rows, std::string> readCSVBytes(std::string_view data, CSVOptions options) {
    if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
    return Reader(data, options).read();
}

}  // namespace qmk
