// Readers of uploaded files and parsers of the values in their cells. They
// keep no state and take no lock; any request may call them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tools.h"
#include "readers/zip_read.h"

namespace qmk {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;
// Sheet name to rows; `order` holds the names as the workbook keeps its tabs,
// the order a person reads them in.
// A book made from a list of sheets has no order of its own.
struct Workbook : std::map<std::string, Rows> {
    using std::map<std::string, Rows>::map;
    Workbook() = default;
    std::vector<std::string> order;
};

// ---- tables ----------------------------------------------------------------

// CSV (comma, any field count, BOM dropped, empty lines skipped, cells
// untrimmed). With lazy quotes a stray quote is text; strict reading follows
// RFC 4180 and reports a stray quote as an error. The error text is shown to
// the user as it is.
// A cell longer than maxCellBytes ends the reading with "Row <n>: a cell is
// longer than <limit>", read no further than the limit.
// With keepEmptyLines an empty line comes back as a row without cells, so
// a row's place is its line in the file (a cell over several lines and runs
// of more than 64 empty lines aside).
struct CSVOptions {
    bool lazyQuotes = true;
    std::size_t maxCellBytes = SIZE_MAX;
    bool keepEmptyLines = false;
};
std::expected<Rows, std::string> readCSVBytes(std::string_view data, CSVOptions options = {});

// Every sheet of an XLSX workbook, cells trimmed, rows padded to their
// highest used column; a row stands at its number in the sheet, the rows
// the file leaves out (empty ones) empty in between. Fails only with "Invalid XLSX file" or
// "Workbook data not found"; every other defect gives fewer rows.
std::expected<Workbook, std::string> readXLSX(std::string_view data);
// The same within a request's budget (a workbook inside a ZIP takes from the
// ZIP's); once it is passed the reader stops with the budget's refusal.
// Alone, a workbook has a budget of its own by kTableInflateRule.
std::expected<Workbook, std::string> readXLSX(std::string_view data, zipread::InflateBudget& budget);

// The same as a person sees the cells: a number in a date format as
// YYYY-MM-DD (not its serial), a formula as its saved value.
std::expected<Workbook, std::string> readXLSXAsShown(std::string_view data);

// What an upload of tables (an XLSX workbook, a ZIP of CSV and XLSX files)
// may inflate to in all: worksheets compress well, crafted archives far
// better. The statement and salary imports share it.
inline constexpr zipread::InflateRule kTableInflateRule{100, 32ull << 20, 256ull << 20};

// Limits that keep a small crafted workbook from taking the machine's memory.
// Past a limit the reader returns what it has read.
inline constexpr std::size_t kXLSXMaxPartBytes = 128u << 20;      // inflated from one part
inline constexpr std::size_t kXLSXMaxColumn = 16384;              // XFD, the widest sheet
inline constexpr std::int64_t kXLSXMaxRow = 1048576;              // the longest sheet
inline constexpr std::size_t kXLSXMaxOutputBytes = 256u << 20;    // cells and shared strings kept

// Column number of a cell reference: A = 1 ... Z = 26, AA = 27; 0 without a
// leading letter or past kXLSXMaxColumn.
std::size_t xlsxColumn(std::string_view ref);

// Text an import takes from one cell, at most: more than a save's body
// would carry for a field is no name, number or remark but damage.
inline constexpr std::size_t kImportCellMaxBytes = 64u << 10;
// A CSV cell longer than this is no table at all: the imports that read
// large uploads stop reading there (CSVOptions) rather than hold the cell.
inline constexpr std::size_t kCSVCellReadLimit = 1u << 20;

// ---- values ----------------------------------------------------------------

// Header text to its comparison key: "Taxable Value (₹)" -> "taxablevalue".
std::string normHeader(std::string_view header);
// Amount text to a number; anything unreadable is 0. "(12.50)" -> -12.5.
double parseMoney(std::string_view text);
// The same reading; nothing where the text holds no amount (parseMoney's 0).
std::optional<double> readMoney(std::string_view text);
// An amount cell as people write it in sheets, statements and registers:
// "14,500/-", "Rs. 1,601", "INR 1,601.00", "₹ 1,601.00", "1,23,456.78",
// "(500)", "500-", "1,250.00 Cr", "5.01235E+11". "Nil", "-" and "N/A" are a
// zero written on purpose; text that holds no such amount is unreadable,
// which an import reports as a row error rather than a silent 0.
enum class AmountSide { none, debit, credit };
struct Amount {
    enum class Kind { empty, amount, unreadable } kind = Kind::empty;
    double value = 0;                     // signed by its minus or brackets
    AmountSide side = AmountSide::none;   // a "Dr" / "Cr" written beside it
    bool nil = false;                     // "Nil", "-": zero on purpose

    bool readable() const { return kind == Kind::amount; }
};
Amount readAmount(std::string_view cell);
// Date text to YYYY-MM-DD through the accepted layouts or an Excel serial;
// other text comes back trimmed, empty text as "".
std::string parseDate(std::string_view text);
// Invoice number to its comparison key: "inv/0012" -> "INV0012".
std::string normalizeInvoice(std::string_view invoice);
// GSTIN to its comparison key: spaces dropped, upper case.
std::string normalizeGSTIN(std::string_view gstin);

// A decimal number: optional sign, digits, optional fraction and exponent.
// No "inf", "nan", hex or surrounding space; out of range fails.
std::optional<double> parseDecimal(std::string_view text);

// ---- documents -------------------------------------------------------------

// The text a PDF's pages show, through their fonts' maps: one line of text a
// line, each ended by "\n", pages in order; "" when there is none (an
// image-only PDF) or the file cannot be read. Never throws.
std::string extractPDFText(std::string_view pdf);
// Number of pages of a .pdf file's page tree; 0 for another extension or an
// unreadable file.
int countPDFPages(const std::string& path);
// Character data of a .docx or .xlsx file, each piece followed by a space;
// "" for another extension or an unreadable archive.
std::string extractOfficeText(const std::string& path);

inline constexpr std::size_t kPDFMaxStreamBytes = 64u << 20;    // one inflated stream
inline constexpr std::size_t kPDFMaxInflatedBytes = 256u << 20; // all inflated streams of a file
inline constexpr std::size_t kPDFMaxTextBytes = 16u << 20;      // the text of a file, in whole lines
inline constexpr std::size_t kOfficeMaxPartBytes = 8u << 20;    // one XML part read for text
inline constexpr std::size_t kOfficeTextStop = 100000;          // stop after the part that passes this
inline constexpr std::size_t kOfficeMaxInflatedBytes = 64u << 20; // all parts of a file read for text

// ---- tools -----------------------------------------------------------------

using platform::acquireScan;
using platform::listSystemPrinters;
using platform::runSystemOCR;

}  // namespace qmk
