// Reading an uploaded register or statement into rows of cell texts by the
// kind of file: CSV or TXT, an XLSX workbook's best sheet, the first usable
// table inside a ZIP, or the lines of a text PDF of a bank statement or a
// TDS challan. Keeps no state and takes no lock: the import reads its file
// with these before it takes the audit lock.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "readers/readers.h"

namespace qmk {

// The whole upload is held in memory up to this size, and so is each ZIP
// entry that is tried.
inline constexpr std::size_t kImportUploadMaxBytes = 188743680;   // 180 MiB
inline constexpr std::size_t kImportZipEntryMaxBytes = 83886080;  // 80 MiB

// A YYYY-MM month named in a file, sheet or section name ("B2B_042026",
// "Statement APR 24", "stmt_15-3-2025"), or "" when it names none.
std::string inferMonthFromText(std::string_view text);

// The part of a file name from its last ".", in lower case; "" when there is
// no dot or a folder separator follows it.
std::string importExtension(std::string_view fileName);

struct ImportRows {
    Rows rows;
    std::string note;  // how the file was read, kept with the batch
};

// The rows of an upload for an import kind, or the text that says why it
// cannot be read.
std::expected<ImportRows, std::string> parseImportFile(std::string_view fileName, std::string_view bytes,
                                                       std::string_view kind);

// What an import works on: the rows of one table, or, for a TDS deduction
// workbook, every sheet.
struct ImportInput {
    bool isWorkbook = false;
    Rows rows;
    Workbook workbook;
    std::string note;
    std::string month;  // the month the file says it is of (a portal download's period)
};
// An .xlsx of the kind tds-deductions or gstr2b is read whole, every sheet;
// the portal's GSTR-2B JSON becomes a workbook of its parts (see
// gstr2bJSONBook); anything else goes through parseImportFile.
std::expected<ImportInput, std::string> readImportInput(std::string_view fileName, std::string_view bytes,
                                                        std::string_view kind);

// The portal's GSTR-2B download (JSON) as sheets B2B, B2BA, B2B-CDNR and
// B2B-CDNRA, one row per rate of each document; `month` takes its return
// period, `note` names the parts it holds that are not kept (ISD, imports
// of goods).
std::expected<Workbook, std::string> gstr2bJSONBook(std::string_view bytes, std::string& month, std::string& note);

// A challan's text as a header row and, when an amount is found, one row of
// section, challan number, BSR code, deposit date, amount and receipt number.
Rows tdsChallanTextRows(std::string_view text);
// A bank statement's text as a header row and one row per dated line: date,
// description, reference (empty), debit, credit and balance.
Rows bankTextRows(std::string_view text);

// Form 26AS as the income-tax portal gives it (its text download, split at
// "^"; the same saved as CSV or a workbook; the rows of its PDF): nothing
// when the rows are no 26AS. Otherwise Part I's transactions as one table,
// each at its own row, with its deductor's name and TAN, the financial year
// and the quarter of its date beside it, under a header row in place of the
// first transaction header; every other row empty. Refused, naming its row,
// is a transaction without a readable date or before any deductor.
std::optional<std::expected<Rows, std::string>> form26ASTable(const Rows& rows);
// The text download's lines split at "^", empty lines kept.
Rows caretRows(std::string_view text);
// The lines of a 26AS PDF as the text download's rows: the part titles,
// the two header rows, deductor and transaction lines in their cells.
// Refused is a line of Part I that starts with a serial number and reads
// as neither.
std::expected<Rows, std::string> form26ASPDFRows(std::string_view pdfText);

namespace detail {
struct ImportLimits {
    std::size_t zipEntryBytes = kImportZipEntryMaxBytes;
    zipread::InflateRule inflate = kTableInflateRule;  // for the whole upload
};
std::expected<ImportRows, std::string> parseImportFile(std::string_view fileName, std::string_view bytes,
                                                       std::string_view kind, const ImportLimits& limits);
}  // namespace detail

}  // namespace qmk
