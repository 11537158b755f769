// CSV files for download, written as spreadsheet programs and the files
// users already hold expect them:
//
//     CSVWriter csv(true);                 // begins with the UTF-8 byte order mark
//     csv.row({"Code", "Name"});
//     csv.field(code); csv.field(name); csv.endRow();
//     writeCSV(res, "employees_20250131.csv", csv.take());
//
// Fields are separated by commas and records end with a line feed alone. A
// field is quoted, with inner quotes doubled, only when it holds a comma, a
// double quote, a carriage return or a line feed, begins with white space
// (Unicode, so U+00A0 too) or is exactly `\.`: the rule of Go's CSV writer,
// which earlier exports were written with.
//
// Spreadsheet programs run a cell that begins with "=", "+", "-", "@", a tab
// or a carriage return as a formula, so a text field that begins so is
// written after a "'" (a vendor named "=HYPERLINK(...)" stays a name); so is
// text of digits that a spreadsheet would read as a shorter number (invoice
// "0045", a 16-digit account number). Numbers
// the system formatted itself are marked as such (`CSVNumber`) and written as
// they are, so "-500.00" stays a number. Readers drop the "'" again
// (`csvUnguarded`).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/text.h"

namespace qmk {

// A number the system formatted itself, written without the formula guard.
struct CSVNumber {
    std::string text;
};

// One cell of a row: text, or a number the system wrote.
class CSVCell {
public:
    CSVCell(std::string_view text) : text_(text) {}
    CSVCell(const std::string& text) : text_(text) {}
    CSVCell(const char* text) : text_(text) {}
    CSVCell(const CSVNumber& number) : text_(number.text), number_(true) {}

    std::string_view text() const { return text_; }
    bool number() const { return number_; }

private:
    std::string_view text_;
    bool number_ = false;
};

class CSVWriter {
public:
    explicit CSVWriter(bool byteOrderMark);

    // The next field of the current row: text, guarded against formulas.
    void field(std::string_view text);
    // The next field of the current row: a number the system formatted.
    void number(std::string_view text);
    void cell(const CSVCell& cell);
    // Ends the current row.
    void endRow();
    // A whole row.
    void row(std::initializer_list<CSVCell> cells);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

private:
    void write(std::string_view text, bool guard);

    std::string out_;
    bool rowStarted_ = false;
};

// Whether a field is written in quotes.
bool csvFieldNeedsQuotes(std::string_view field);

// csvFieldNeedsGuard and csvUnguarded live in core/text.h, where the
// readers find them too.

// A 200 reply with the CSV text: Content-Type "text/csv; charset=utf-8" and
// the download's Content-Disposition for `fileName` (`contentDisposition`).
void writeCSV(http::Response& res, std::string_view fileName, std::string body);

}  // namespace qmk
