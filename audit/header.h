// Finding the header of an imported register or statement: which rows hold
// it and which column carries each known field, and which worksheet of a
// workbook holds such a table. Keeps no state and takes no lock.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "readers/readers.h"

namespace qmk {

// The field keys every import kind shares, in the dictionary's order.
enum class Field {
    gstin, vendor, invoice, date, taxable, igst, cgst, sgst, cess, roundoff, total, voucher, receiveddate,
    receivedby, pan, section, base, rate, tds, challan, bsr, depositdate, receipt, deductee, deductor, tan, fy,
    quarter, relatedbill, txndate, valuedate, description, reference, debit, credit, balance, party, ledger,
    amount, side, originalinvoice, originaldate,
};
inline constexpr std::size_t kFieldCount = 42;

struct FieldAliases {
    Field key;
    std::string_view name;
    std::vector<std::string_view> synonyms;  // in normHeader's form
    // Taken only when no column matches a synonym: "Particulars" names the
    // party in an accounting package's register, but the goods in a
    // register that has a supplier column too.
    std::vector<std::string_view> fallbacks = {};
    // Synonyms in order of preference rather than the leftmost column: a
    // register's "Supplier Invoice Date" is the invoice's, over the
    // voucher's "Date" left of it.
    bool ranked = false;
    // A header holding one of these words is never this key ("Original
    // details Invoice number" is no invoice of an amendment).
    std::vector<std::string_view> excludes = {};
};
// The synonyms of every key, the same for every import kind.
const std::array<FieldAliases, kFieldCount>& aliases();

// Field key to its zero-based column; a key without a column is absent.
class HeaderMap {
public:
    std::optional<std::size_t> column(Field f) const { return cols_[static_cast<std::size_t>(f)]; }
    bool has(Field f) const { return column(f).has_value(); }
    void set(Field f, std::size_t c) { cols_[static_cast<std::size_t>(f)] = c; }
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    // The cell of a key in a row, trimmed; "" when the key has no column or
    // the row is shorter.
    std::string cell(const Row& row, Field f) const;

    // Columns added into a key that has no column of its own: an accounting
    // package names its ledgers, one column a rate ("Purchase @18%",
    // "Input CGST @9%").
    void addSummed(Field f, std::size_t c) { summed_.push_back({f, c}); }
    const std::vector<std::pair<Field, std::size_t>>& summed() const { return summed_; }
    // Whether a key has a column of its own or summed ones.
    bool carries(Field f) const;

private:
    std::array<std::optional<std::size_t>, kFieldCount> cols_{};
    std::vector<std::pair<Field, std::size_t>> summed_;
};

struct Header {
    HeaderMap map;
    std::vector<std::string> texts;  // each column's header as the sheet shows it
    long lastRow = -1;  // rows after it are data; -1 when none was found
    bool found() const { return lastRow >= 0; }
};

// One combined header text per column of the rows first .. first+count-1
// (as many as there are): the texts of each column joined by spaces, a
// repeat of the text above (letter case aside) left out; in the first row an
// empty cell carries the text to its left, so a merged title spreads over
// the columns it covers.
std::vector<std::string> headerCandidates(const Rows& rows, std::size_t first, std::size_t count);

// The best header of one to three rows within the first 60 rows that holds
// the fields the import kind needs; scored by how many of all the keys it
// recognises, the earliest and shortest window winning a tie.
Header detectHeader(const Rows& rows, std::string_view kind);

// The header map of row i by itself when that one row is a header of the
// kind (the sectioned TDS workbook starts a table at such a row).
std::optional<HeaderMap> headerRow(const Rows& rows, std::size_t i, std::string_view kind);

struct ChosenSheet {
    std::string name;
    const Rows* rows = nullptr;
};
// The first sheet by name (byte order) whose header is found for the kind,
// else the first with more than one row; nothing when neither exists.
std::optional<ChosenSheet> chooseSheet(const Workbook& book, std::string_view kind);

}  // namespace qmk
