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
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/http.h"

namespace qmk {

class CSVWriter {
public:
    explicit CSVWriter(bool byteOrderMark);

    // The next field of the current row.
    void field(std::string_view text);
    // Ends the current row.
    void endRow();
    // A whole row.
    void row(std::initializer_list<std::string_view> fields);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

private:
    std::string out_;
    bool rowStarted_ = false;
};

// Whether a field is written in quotes.
bool csvFieldNeedsQuotes(std::string_view field);

// A 200 reply with the CSV text: Content-Type "text/csv; charset=utf-8" and
// Content-Disposition "attachment; filename=" followed by `fileName` exactly
// as given (put it in quotes yourself where a format asks for them).
void writeCSV(http::Response& res, std::string_view fileName, std::string body);

}  // namespace qmk
