/*
 * Turns the bytes of an uploaded register or statement into rows of text cells, or into a whole
 * workbook for the kinds whose sheets are read together. readImportInput is where the import
 * handler comes in: it keeps some workbooks whole, rebuilds the GSTR-2B JSON as one, and hands the
 * rest to parseImportFile, which picks a reader by extension and then by kind. PDF text and Form
 * 26AS have no plain table to start from, so they are first rewritten as rows under headings of
 * this code's own. Failures come back as text that the handler shows to the user. No state is kept
 * between calls apart from the compiled patterns.
 */
#include "audit/import_file.h"

#include <re2/re2.h>

#include <cmath>
#include <cstdio>

#include "audit/header.h"
#include "audit/tds.h"
#include "core/json.h"
#include "core/text.h"
#include "readers/zip_read.h"

namespace qmk {

namespace {

using Read = std::expected<ImportRows, std::string>;

// RE2 reads its input as UTF-8 here, and the cells end up in the store, so broken bytes are mended
// before either sees them. Text that is already valid is copied unchanged.
std::string validText(std::string_view s) { return validUTF8(s) ? std::string(s) : sanitizeUTF8(s); }

// Looks at the first three letters only, so the long and short forms that inferMonthFromText
// matches come out alike: "SEPT" and "SEPTEMBER" both give "SEP", index 8, and so "09". A name
// that fits no month gives "".
std::string monthNumber(std::string_view name) {
    static constexpr std::string_view kNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const std::string three = toUpperASCII(name.substr(0, 3));
    for (int i = 0; i < 12; ++i)
        if (three == kNames[i]) return zeroPad(i + 1, 2);
    return "";
}

// Serves only the wording of the last refusal in parseImportFile. It has to name the same kinds as
// the PDF branches there, or the message promises a format that is then refused.
bool pdfKind(std::string_view kind) { return kind == "bank" || kind == "tds-deposits" || kind == "tds-receivables"; }

// Anything that is not .csv or .txt is read as a workbook, so callers must sort out other
// extensions first. Of a workbook only the sheet chosen by chooseSheet survives.
Read readTable(std::string_view ext, std::string_view bytes, std::string_view kind, zipread::InflateBudget& budget) {
    if (ext == ".csv" || ext == ".txt") {
        // Rows named in refusals are the lines a user counts.
        auto rows = readCSVBytes(bytes, CSVOptions{.maxCellBytes = kCSVCellReadLimit, .keepEmptyLines = true});
        if (!rows) return std::unexpected(rows.error());
        return ImportRows{std::move(*rows), "CSV import"};
    }
    auto book = readXLSX(bytes, budget);
    if (!book) return std::unexpected(book.error());
    auto sheet = chooseSheet(*book, kind);
    if (!sheet) return std::unexpected(std::string("No usable worksheet found"));
    // The rows are moved out of the book, after which sheet->rows points at an emptied sheet. The
    // name is a string of its own and can still be used for the note.
    return ImportRows{std::move(book->at(sheet->name)), "Excel sheet: " + sheet->name};
}

// Entries of other kinds are never inflated. Every entry tried, and every
// workbook inside one, takes from the one budget.
Read readZip(std::string_view bytes, std::string_view kind, const detail::ImportLimits& limits,
             zipread::InflateBudget& budget) {
    // The archive works on the caller's bytes in memory and draws on the caller's budget, so what
    // earlier entries used up counts against later ones.
    auto archive = zipread::Archive::openMemory(bytes, &budget);
    if (!archive) return std::unexpected(std::string("Invalid ZIP file"));
    // Entries are tried in the archive's order and the first one that yields a filled row wins;
    // the ones after it are not looked at. An entry that cannot be read is passed over rather than
    // failing the whole ZIP.
    for (std::int64_t i = 0, n = archive->size(); i < n; ++i) {
        const std::string name = archive->name(i);
        if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
        const std::string ext = importExtension(name);
        if (ext != ".xlsx" && ext != ".csv" && ext != ".txt") continue;
        // Passed over unread when it says it is too large, and when it
        // turns out to be while it is read.
        if (auto stated = archive->statedSize(i); stated && *stated > limits.zipEntryBytes) continue;
        auto entry = archive->read(i, limits.zipEntryBytes);
        // Asked before the entry's own outcome: with the budget spent, a failed read would
        // otherwise look like one bad entry and the loop would go on to the next. The same holds
        // after readTable, which may inflate a workbook inside the entry.
        if (budget.passed()) return std::unexpected(budget.refusal());
        // A truncated entry is dropped too, since its first rows would pass for the whole table.
        if (!entry || entry->truncated || entry->failed) continue;
        auto read = readTable(ext, entry->data, kind, budget);
        if (budget.passed()) return std::unexpected(budget.refusal());
        // Blank lines are kept as empty rows, so a file of nothing but line breaks has rows and
        // yet no content. all_of is also true for no rows at all, which covers an empty entry.
        if (!read || std::all_of(read->rows.begin(), read->rows.end(), [](const Row& r) { return r.empty(); })) continue;
        read->note = "ZIP file " + name + " \u2014 " + read->note;
        return read;
    }
    return std::unexpected(std::string("ZIP does not contain a usable CSV/XLSX file"));
}

}  // namespace

// Tries three spellings in turn and returns "YYYY-MM", or "" when none fits. "GSTR2B_042025" gives
// "2025-04" by the first, "Apr-25" gives "2025-04" by the second, and "05/04/2025" gives "2025-04"
// by the third, which takes the day first. The digits around a run-together month must end there,
// so "12042025" is not taken for a month and year.
std::string inferMonthFromText(std::string_view text) {
    const std::string upper = validText(toUpperUnicode(text));
    static const RE2 runTogether(R"((?:^|[^0-9])(0[1-9]|1[0-2])(20[0-9]{2})(?:[^0-9]|$))");
    // A month's name as a word of its own ("SUMMARY" holds no March), its
    // year after it as a number of its own.
    static const RE2 named(
        R"((?i)(?:^|[^A-Z])(JAN(?:UARY)?|FEB(?:RUARY)?|MAR(?:CH)?|APR(?:IL)?|MAY|JUNE?|JULY?|AUG(?:UST)?|SEPT?(?:EMBER)?|OCT(?:OBER)?|NOV(?:EMBER)?|DEC(?:EMBER)?)[^A-Z0-9]{0,5}(20[0-9]{2}|[0-9]{2})(?:[^0-9]|$))");
    static const RE2 dated(R"(([0-3]?[0-9])[/-](0?[1-9]|1[0-2])[/-](20[0-9]{2}))");
    std::string a, b, c;
    if (RE2::PartialMatch(upper, runTogether, &a, &b)) return b + "-" + a;
    if (RE2::PartialMatch(upper, named, &a, &b)) {
        // Two digits are read as a year of this century: "25" becomes "2025".
        const std::string year = b.size() == 2 ? "20" + b : b;
        return year + "-" + monthNumber(a);
    }
    if (RE2::PartialMatch(upper, dated, &a, &b, &c)) return c + "-" + zeroPad(parseInt(b).value_or(0), 2);
    return "";
}

// The extension comes back in lower case with its dot, "Report.XLSX" giving ".xlsx", which is the
// form the comparisons here expect. A dot that belongs to a folder, as in "a.b/c", gives "".
std::string importExtension(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return "";
    const std::string_view ext = fileName.substr(dot);
    if (ext.find_first_of("/\\") != std::string_view::npos) return "";
    return toLowerUnicode(ext);
}

std::expected<ImportRows, std::string> parseImportFile(std::string_view fileName, std::string_view bytes,
                                                       std::string_view kind) {
    // The empty braces stand for the default limits; the detail overload exists so that others can
    // be passed in.
    return detail::parseImportFile(fileName, bytes, kind, {});
}

namespace {

// Form 26AS in any of its forms becomes one table of its transactions.
Read as26AS(Read read, std::string_view note) {
    // An earlier failure passes straight through, so callers can hand over a reader's result
    // without looking at it first.
    if (!read) return read;
    auto table = form26ASTable(read->rows);
    // Rows that hold no 26AS headings go back untouched, note included. A plain table of
    // receivables can thus still be imported, and the PDF branch can tell from the note's missing
    // prefix that nothing was recognised.
    if (!table) return read;
    if (!*table) return std::unexpected(table->error());
    read->rows = std::move(**table);
    read->note = std::string(note) + " (" + read->note + ")";
    return read;
}

}  // namespace

std::expected<ImportRows, std::string> detail::parseImportFile(std::string_view fileName, std::string_view bytes,
                                                               std::string_view kind, const ImportLimits& limits) {
    const std::string ext = importExtension(fileName);
    // One budget, sized from the upload, for the whole call: a ZIP and the workbooks within it
    // share it, so nesting gains no extra room.
    zipread::InflateBudget budget(bytes.size(), limits.inflate);
    // An extension that none of these branches takes falls through to the general refusal at the
    // end. The caret is looked for in the first 64 KiB only, and a shorter file is simply searched
    // whole.
    if (kind == "tds-receivables") {
        constexpr std::string_view kNote = "Form 26AS Part I";
        // The portal's text download: its fields apart at "^".
        if ((ext == ".txt" || ext == ".csv") && bytes.substr(0, 64u << 10).find('^') != std::string_view::npos)
            return as26AS(ImportRows{caretRows(bytes), "text download"}, kNote);
        if (ext == ".pdf") {
            auto rows = form26ASPDFRows(extractPDFText(bytes));
            if (!rows) return std::unexpected(rows.error());
            auto read = as26AS(ImportRows{std::move(*rows), "PDF"}, kNote);
            // as26AS puts kNote in front only when it built the table. Without it the rows are
            // loose lines of PDF text, which must not reach the importer as if they were a
            // register.
            if (read && read->note.starts_with(kNote)) return read;
            if (!read) return read;
            return std::unexpected(std::string(
                "This PDF is no Form 26AS the text reader can follow (no Part I table of deductors and "
                "transactions). Download Form 26AS as Text from the portal and import that"));
        }
        if (ext == ".csv" || ext == ".txt" || ext == ".xlsx") return as26AS(readTable(ext, bytes, kind, budget), kNote);
        if (ext == ".zip") return as26AS(readZip(bytes, kind, limits, budget), kNote);
    }
    if (ext == ".csv" || ext == ".txt" || ext == ".xlsx") return readTable(ext, bytes, kind, budget);
    if (ext == ".zip") return readZip(bytes, kind, limits, budget);
    if (ext == ".pdf") {
        if (kind == "bank") {
            Rows rows = bankTextRows(extractPDFText(bytes));
            // bankTextRows puts its heading row in first, so a size of one means that no
            // transaction was read. The challan branch below relies on the same rule.
            if (rows.size() <= 1)
                return std::unexpected(
                    std::string("PDF text could not be read. Use a text-based bank PDF or export CSV/Excel"));
            return ImportRows{std::move(rows), "Text PDF parsed; verify rows before finalizing"};
        }
        if (kind == "tds-deposits") {
            Rows rows = tdsChallanTextRows(extractPDFText(bytes));
            if (rows.size() <= 1)
                return std::unexpected(std::string(
                    "This TDS challan PDF uses scanned/encoded text. Add the challan with Manual Entry and attach "
                    "the PDF, or import the TDS deposit template"));
            return ImportRows{std::move(rows), "TDS challan PDF parsed; verify section and month"};
        }
        return std::unexpected(std::string("PDF import is supported only for bank, TDS challan and Form 26AS records"));
    }
    return std::unexpected(std::string("Supported files: CSV, XLSX, ZIP") + (pdfKind(kind) ? ", PDF" : ""));
}

// Fills either in.workbook, with isWorkbook set, or in.rows; prepareImport chooses by that flag.
// in.month is set by the JSON path alone and otherwise stays empty, which leaves the month of the
// form or the file name in force.
std::expected<ImportInput, std::string> readImportInput(std::string_view fileName, std::string_view bytes,
                                                        std::string_view kind) {
    ImportInput in;
    const std::string ext = importExtension(fileName);
    // These two kinds need more than one sheet of a workbook, so chooseSheet is bypassed. Their
    // CSV and ZIP uploads still take the single-table way below.
    if ((kind == "tds-deductions" || kind == "gstr2b") && ext == ".xlsx") {
        auto book = readXLSX(bytes);
        if (!book) return std::unexpected(book.error());
        in.isWorkbook = true;
        in.workbook = std::move(*book);
        in.note = kind == "gstr2b" ? "GSTR-2B workbook" : "Multi-sheet TDS workbook";
        if (kind == "gstr2b") {
            // The portal's parts that hold no supplier's invoices.
            std::string skipped;
            for (const auto& [name, rows] : in.workbook) {
                const std::string key = normHeader(name);
                if (key != "isd" && key != "isda" && key != "impg" && key != "impgsez" && key != "eco" && key != "ecoa")
                    continue;
                // A sheet with no more than a single row has at most its heading, so there is
                // nothing lost to tell the user about.
                if (rows.size() < 2) continue;
                if (!skipped.empty()) skipped += ", ";
                skipped += name;
            }
            if (!skipped.empty()) in.note += "; not kept: " + skipped + " (add them by hand if they carry ITC)";
        }
        return in;
    }
    if (kind == "gstr2b" && ext == ".json") {
        auto book = gstr2bJSONBook(bytes, in.month, in.note);
        if (!book) return std::unexpected(book.error());
        in.isWorkbook = true;
        in.workbook = std::move(*book);
        return in;
    }
    auto read = parseImportFile(fileName, bytes, kind);
    if (!read) return std::unexpected(read.error());
    in.rows = std::move(read->rows);
    in.note = std::move(read->note);
    return in;
}

namespace {

// The same field may come as a string or as a number, and both become cell text. Null, booleans,
// arrays and objects give "", the same as a missing field.
std::string jsonText(const json::Value& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return "";
}

}  // namespace

// Builds sheets with the names and headings of the portal's workbook, so that JSON and Excel
// downloads share one importer. month is written only when the file states a valid period;
// otherwise the caller's value stays.
std::expected<Workbook, std::string> gstr2bJSONBook(std::string_view bytes, std::string& month, std::string& note) {
    auto doc = json::parse(bytes);
    constexpr std::string_view kNotPortal =
        "This JSON is not a GSTR-2B download from the GST portal (no data.docdata). Download GSTR-2B again as JSON or "
        "Excel and import that";
    if (!doc || !doc->is_object()) return std::unexpected(std::string(kNotPortal));
    // The document may be wrapped in "data" or be that object itself; either way it must hold
    // docdata.
    const json::Value* data = doc->contains("data") && (*doc)["data"].is_object() ? &(*doc)["data"] : &*doc;
    if (!data->contains("docdata") || !(*data)["docdata"].is_object()) return std::unexpected(std::string(kNotPortal));
    const json::Value& docs = (*data)["docdata"];
    // "042025": April 2025.
    const std::string period = data->contains("rtnprd") ? jsonText((*data)["rtnprd"]) : "";
    // Two digits compare as text in the same order as numbers, once all six are known to be
    // digits. "042025" becomes "2025-04", while "132025" fails the upper bound and sets no month.
    if (period.size() == 6 && std::all_of(period.begin(), period.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        period.substr(0, 2) >= "01" && period.substr(0, 2) <= "12")
        month = period.substr(2) + "-" + period.substr(0, 2);

    // The order is fixed by the code below: base fills the cells by position and amounts writes to
    // indexes 5 to 9, counted from zero. A column added or moved here needs both changed.
    const Row header{"GSTIN of supplier", "Trade/Legal name", "Invoice number", "Invoice Date", "Invoice Value",
                     "Taxable Value", "Integrated Tax", "Central Tax", "State/UT Tax", "Cess", "Note type",
                     "Original Invoice number"};
    // One line for each section that is kept. An empty original means the section has no field for
    // the amended document, and the last cell then stays "".
    struct Part {
        const char* key;    // in docdata
        const char* sheet;  // as the workbook names it
        const char* docs;   // the documents of one supplier
        const char* number;
        const char* original;
    } parts[] = {
        {"b2b", "B2B", "inv", "inum", ""},
        {"b2ba", "B2BA", "inv", "inum", "oinum"},
        {"cdnr", "B2B-CDNR", "nt", "ntnum", ""},
        {"cdnra", "B2B-CDNRA", "nt", "ntnum", "ontnum"},
    };
    Workbook book;
    for (const Part& p : parts) {
        if (!docs.contains(p.key) || !docs[p.key].is_array()) continue;
        // The sheet comes into being as soon as its section is an array, even an empty one. The
        // book is therefore empty at the end only when none of the four sections was there, not
        // when a month simply had no invoices.
        Rows& rows = book[p.sheet];
        rows.push_back(header);
        for (const json::Value& supplier : docs[p.key]) {
            if (!supplier.is_object()) continue;
            const std::string gstin = supplier.contains("ctin") ? jsonText(supplier["ctin"]) : "";
            const std::string name = supplier.contains("trdnm") ? jsonText(supplier["trdnm"]) : "";
            if (!supplier.contains(p.docs) || !supplier[p.docs].is_array()) continue;
            for (const json::Value& d : supplier[p.docs]) {
                if (!d.is_object()) continue;
                auto field = [&](const json::Value& o, const char* k) { return o.contains(k) ? jsonText(o[k]) : ""; };
                const std::string type = field(d, "typ");
                Row base{gstin, name, field(d, p.number), field(d, "dt"), field(d, "val"), "", "", "", "", "",
                         type == "C" ? "Credit Note" : type == "D" ? "Debit Note" : "", *p.original ? field(d, p.original) : ""};
                // The row is taken by value because base is used again for the next item. An
                // invoice with items at two rates gives two rows with the same number, date and
                // Invoice Value, each with its own taxable value and taxes.
                auto amounts = [&](Row row, const json::Value& o) {
                    row[5] = field(o, "txval");
                    row[6] = field(o, "igst");
                    row[7] = field(o, "cgst");
                    row[8] = field(o, "sgst");
                    row[9] = field(o, "cess");
                    rows.push_back(std::move(row));
                };
                // One row a rate; a document without items carries its sums.
                if (d.contains("items") && d["items"].is_array() && !d["items"].empty()) {
                    for (const json::Value& item : d["items"])
                        if (item.is_object()) amounts(base, item);
                } else {
                    amounts(base, d);
                }
            }
        }
    }
    std::string skipped;
    // Whatever else docdata holds is named in the note, so the user learns what was left out.
    // Empty lists and objects are passed over, as nothing is lost with them.
    for (const auto& [key, value] : docs.items()) {
        if (key == "b2b" || key == "b2ba" || key == "cdnr" || key == "cdnra") continue;
        if ((value.is_array() || value.is_object()) && value.empty()) continue;
        if (!skipped.empty()) skipped += ", ";
        skipped += toUpperASCII(cutUTF8(key, 20));
    }
    note = "GSTR-2B JSON" + (month.empty() ? std::string() : " for " + month);
    if (!skipped.empty()) note += "; not kept: " + skipped + " (add them by hand if they carry ITC)";
    if (book.empty()) return std::unexpected("This GSTR-2B JSON holds no B2B, B2BA or credit/debit note section" +
                                             (skipped.empty() ? std::string() : " (it holds " + skipped + ")"));
    return book;
}

namespace {

// The section a challan names: its "Nature of Payment" code (ITNS 281
// writes 194C as "94C", 194IA as "4IA") or a section written as one; never
// digits found elsewhere on the page (the CIN, the serial, the amounts).
std::string challanSection(const std::string& text) {
    // The code must follow the heading closely, with only a colon, a dash or an opening bracket
    // between. This pattern is tried before the one for a written section, so the payment code
    // wins when a page has both.
    static const RE2 nature(R"((?i)nature\s+of\s+payment\s*[:\-]?\s*\(?\s*([0-9]{2,3}[A-Z]{0,3})\b)");
    static const RE2 written(R"((?i)\b(?:section|u/s|u/sec)\.?\s*[:\-]?\s*(19[2-6][A-Z]{0,3})\b)");
    std::string code;
    if (RE2::PartialMatch(text, nature, &code)) {
        code = toUpperASCII(code);
        // "94C" lacks its leading 1 and becomes "194C"; "194C" already starts with 1 and goes on
        // as it stands.
        if (code.starts_with("9")) code = "1" + code;
        else if (code.starts_with("4")) code = "19" + code;
        return normalizeTDSSection(code);
    }
    if (RE2::PartialMatch(text, written, &code)) return normalizeTDSSection(toUpperASCII(code));
    return "";
}

}  // namespace

// Gives the heading row and at most one challan. The amount is the one field it cannot do without:
// when none is found only the heading comes back, which the caller reports as unreadable. The
// other fields are left "" when their pattern fails.
Rows tdsChallanTextRows(std::string_view pdfText) {
    Rows rows{{"Section", "Challan No", "BSR Code", "Deposit Date", "TDS Amount", "Receipt No"}};
    // Line breaks become spaces here, so a label and its value still meet when the PDF text puts
    // them on separate lines. The patterns allow only a short gap between the two.
    const std::string text = collapseSpace(validText(pdfText));
    static const RE2 amountPattern(R"((?i)(?:total amount|amount paid|total)[^0-9]{0,30}([0-9][0-9,]*\.?[0-9]{0,2}))");
    static const RE2 challanPattern(R"((?i)(?:challan(?: serial)? no|cin)[^A-Z0-9]{0,10}([A-Z0-9/-]{5,}))");
    static const RE2 bsrPattern(R"((?i)BSR(?: CODE| NO)?[^0-9]{0,10}([0-9]{7}))");
    static const RE2 datePattern(R"(\b([0-3]?[0-9][/-](?:0?[1-9]|1[0-2])[/-]20[0-9]{2})\b)");
    std::string amount, challan, bsr, date;
    if (!RE2::PartialMatch(text, amountPattern, &amount)) return rows;
    RE2::PartialMatch(text, challanPattern, &challan);
    RE2::PartialMatch(text, bsrPattern, &bsr);
    RE2::PartialMatch(text, datePattern, &date);
    // The challan number is stored twice, since it also serves as the receipt number.
    rows.push_back({challanSection(text), challan, bsr, date, amount, challan});
    return rows;
}

namespace {

// An amount of a statement line with the side printed after it.
struct LineAmount {
    // Kept as text because it goes into the cell unchanged and is also cut off the description by
    // exact match; value is used only for the arithmetic on balances.
    std::string text;  // the figure as printed
    std::size_t end = 0;  // where it ends in the line
    AmountSide side = AmountSide::none;
    double value = 0;
};

// "Dr" / "Cr" as a word of its own right after a figure: never the letters
// inside "MICR", "CROMA" or "CREDIT CARD".
AmountSide sideAfter(std::string_view line, std::size_t& at) {
    // at comes in as the end of a figure and moves past the side word only when one is found.
    // After "500.00 Cr." it stands behind the dot; at "500.00 CREDIT" the letter following "CR"
    // rules the word out and at stays where it was.
    std::size_t i = at;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i + 2 > line.size()) return AmountSide::none;
    const std::string word = toLowerUnicode(line.substr(i, 2));
    std::size_t j = i + 2;
    if (j < line.size() && line[j] == '.') ++j;
    if (j < line.size() && ((line[j] >= 'a' && line[j] <= 'z') || (line[j] >= 'A' && line[j] <= 'Z'))) return AmountSide::none;
    if (word != "dr" && word != "cr") return AmountSide::none;
    at = j;
    return word == "dr" ? AmountSide::debit : AmountSide::credit;
}

}  // namespace

// Reads one transaction from each dated line that has an amount. The last figure is the balance
// and the one before it the amount moved. Whether that was a debit or a credit is settled by the
// first of these that answers: the word printed after it, the way the balance moved, the nearer
// heading column, and finally its sign. Balance and column positions carry over from line to line,
// so the lines must be read in order.
Rows bankTextRows(std::string_view pdfText) {
    Rows rows{{"Transaction Date", "Description", "Reference No", "Debit", "Credit", "Balance"}};
    const std::string text = validText(pdfText);
    static const RE2 datePattern(R"(\b(\d{1,2}[-/]\d{1,2}[-/]\d{2,4}|\d{1,2}[ -][A-Za-z]{3}[ -]\d{2,4})\b)");
    // Two decimals are required, which keeps cheque and reference numbers out: "1,250.00" is an
    // amount, "004512" is not.
    static const RE2 amountPattern(R"(([-+]?\d[\d,]*\.\d{2}))");
    // Lines as a line scanner with a 64 KiB buffer reads them: one that does
    // not fit ends the reading.
    constexpr std::size_t kMaxLine = 64u << 10;
    auto cutSuffix = [](std::string& s, std::string_view suffix) {
        if (std::string_view(s).ends_with(suffix)) s = std::string(trimSpace(std::string_view(s).substr(0, s.size() - suffix.size())));
    };
    // Where the header's withdrawal and deposit columns end, when the text
    // keeps its columns apart; npos: not found.
    constexpr std::size_t kNone = std::string::npos;
    std::size_t debitAt = kNone, creditAt = kNone;
    // The balance after the last line: the next one's side is the way the
    // balance moves.
    std::optional<double> balance;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string::npos ? text.size() : nl;
        std::string_view raw(text.data() + pos, end - pos);
        if (raw.size() >= kMaxLine) break;
        pos = nl == std::string::npos ? text.size() : nl + 1;
        const std::string_view line = trimSpace(raw);
        const std::string lower = toLowerUnicode(line);

        std::string date;
        // Lines without a date are no transactions but may still teach something: where the
        // columns end, or the opening balance. The first position found for each column is kept,
        // so the same words further down do not move it.
        if (!RE2::PartialMatch(line, datePattern, &date)) {
            // A header line: where its amount columns stand.
            for (std::string_view w : {"withdrawal", "debit"})
                if (auto at = lower.find(w); at != std::string::npos && debitAt == kNone) debitAt = at + w.size();
            for (std::string_view w : {"deposit", "credit"})
                if (auto at = lower.find(w); at != std::string::npos && creditAt == kNone) creditAt = at + w.size();
            // Headings stacked on separate lines can end at the same place and then tell nothing
            // about the side. Both are forgotten, and a later heading line may set them again.
            if (debitAt != kNone && debitAt == creditAt) debitAt = creditAt = kNone;
            // The opening balance printed above the lines.
            if (lower.find("opening balance") != std::string::npos || lower.find("balance b/f") != std::string::npos ||
                lower.find("brought forward") != std::string::npos) {
                std::vector<LineAmount> found;
                re2::StringPiece in(line.data(), line.size());
                std::string a;
                // Each figure overwrites the one before, so the last on the line stands as the
                // opening balance. "5,000.00 Dr" is held as -5000, the sign that the balance check
                // below counts with.
                while (RE2::FindAndConsume(&in, amountPattern, &a)) {
                    std::size_t at = static_cast<std::size_t>(in.data() - line.data());
                    const AmountSide side = sideAfter(line, at);
                    const double v = readAmount(a).value;
                    balance = side == AmountSide::debit ? -std::fabs(v) : v;
                }
            }
            continue;
        }
        std::vector<LineAmount> amounts;
        re2::StringPiece input(line.data(), line.size());
        std::string amount;
        while (RE2::FindAndConsume(&input, amountPattern, &amount)) {
            LineAmount a;
            a.text = amount;
            a.end = static_cast<std::size_t>(input.data() - line.data());
            // A copy, because sideAfter moves it past "Dr" or "Cr" while a.end must stay at the
            // figure's last digit, the point measured against the columns.
            std::size_t after = a.end;
            a.side = sideAfter(line, after);
            a.value = readAmount(amount).value;
            amounts.push_back(std::move(a));
        }
        // A dated line without an amount (the period, the print date) is no
        // transaction: the import would refuse it as a line without one.
        if (amounts.empty()) continue;

        // Only the first date is taken out; a second one, such as a value date, stays in the
        // description.
        std::string description(line);
        if (auto at = description.find(date); at != std::string::npos) description.erase(at, date.size());
        description = std::string(trimSpace(description));
        // The side words printed after figures are no part of the text.
        auto cutAmount = [&](const LineAmount& a) {
            // Works on the end of the description only: first the side word, then the figure it
            // followed. A figure with other text after it is left in place.
            for (std::string_view w : {" Cr", " CR", " cr", " Dr", " DR", " dr", " Cr.", " Dr."}) cutSuffix(description, w);
            cutSuffix(description, a.text);
        };
        std::string debit, credit, balanceText;
        const LineAmount& last = amounts.back();
        balanceText = last.text;
        const double newBalance = last.side == AmountSide::debit ? -std::fabs(last.value) : last.value;
        // The balance has to be cut before the amount, as the amount reaches the end only then.
        // "NEFT ABC 500.00 Cr 10,500.00" becomes "NEFT ABC 500.00 Cr" and, after the second cut,
        // "NEFT ABC".
        cutAmount(last);
        // A line with one figure gives a row with a balance and neither debit nor credit. It still
        // sets the balance from which the next line is judged.
        if (amounts.size() >= 2) {
            const LineAmount& moved = amounts[amounts.size() - 2];
            cutAmount(moved);
            const double m = std::fabs(moved.value);
            AmountSide side = moved.side;
            if (side == AmountSide::none && balance) {
                // With 10,000.00 before, an amount of 500.00 and 9,500.00 after, adding misses by
                // 1,000 and subtracting fits exactly, so it is a debit. The tolerance is half of
                // the last printed decimal and only absorbs floating-point error.
                if (std::fabs(*balance + m - newBalance) < 0.005) side = AmountSide::credit;
                else if (std::fabs(*balance - m - newBalance) < 0.005) side = AmountSide::debit;
            }
            if (side == AmountSide::none && debitAt != kNone && creditAt != kNone) {
                // Compares the end of the figure with the end of each heading. With headings
                // ending at 60 and 75, a figure ending at 73 is 13 from the debit and 2 from the
                // credit column, so it is a credit; a tie goes to debit.
                const auto distanceTo = [&](std::size_t col) { return moved.end > col ? moved.end - col : col - moved.end; };
                side = distanceTo(creditAt) < distanceTo(debitAt) ? AmountSide::credit : AmountSide::debit;
            }
            if (side == AmountSide::none) side = moved.text.starts_with('+') ? AmountSide::credit : AmountSide::debit;
            (side == AmountSide::credit ? credit : debit) = moved.text.starts_with('+') ? moved.text.substr(1) : moved.text;
        }
        // Set only now, because the side above is worked out from the balance before this line. A
        // debit balance is negative here and gets a minus sign in its cell.
        balance = newBalance;
        rows.push_back({date, description, "", debit, credit, last.side == AmountSide::debit ? "-" + balanceText : balanceText});
    }
    return rows;
}

}  // namespace qmk

namespace qmk {

namespace {

// Part titles may stand in any column, so partTitle looks at the first cell that is not blank.
std::string firstFilled(const Row& row) {
    for (const std::string& c : row)
        if (std::string_view t = trimSpace(c); !t.empty()) return std::string(t);
    return "";
}

// "PART-I - Details of Tax Deducted at Source", "PART A - ..." (the older
// layout): the part of deductions at source; "PART-II", "PART A1", "PART-VI"
// are others. Nothing when the row is no part's title.
std::optional<bool> partTitle(const Row& row) {
    // True means the part that is kept, false another part, and nothing means no title. The number
    // must end at a word boundary, so "Part payment" is not taken for a part "p", and "PART A1" is
    // read as "a1" rather than as "a".
    static const RE2 part(R"((?i)^\s*part\s*[-\x{2013}]?\s*([ivx]+|[a-z][0-9]?)\b)");
    std::string number;
    if (!RE2::PartialMatch(firstFilled(row), part, &number)) return std::nullopt;
    number = toLowerUnicode(number);
    return number == "i" || number == "a";
}

// Checks the shape alone: four letters, five digits, one letter, in either case.
bool tanShaped(std::string_view t) {
    static const RE2 tan(R"([A-Za-z]{4}[0-9]{5}[A-Za-z])");
    return RE2::FullMatch(t, tan);
}

// Digits only, which separates transaction lines from totals and remarks. A blank cell is refused
// explicitly, since all_of would accept it.
bool serialShaped(std::string_view t) {
    t = trimSpace(t);
    if (t.empty()) return false;
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Each cell's header key; the column of the first key that starts with one
// of `names`.
std::optional<std::size_t> columnOf(const std::vector<std::string>& keys, std::initializer_list<std::string_view> names) {
    // The order of names outranks the order of columns: a column matching the first name is taken
    // even when one matching the second lies to its left. Keys are compared by their beginning, so
    // a heading with words added at its end is still found.
    for (std::string_view n : names)
        for (std::size_t c = 0; c < keys.size(); ++c)
            if (keys[c].starts_with(n)) return c;
    return std::nullopt;
}

// Quarters of a financial year that starts in April: May is Q1, October Q3, and January to March
// fall through to Q4. The month is read from positions 5 and 6 of the ISO date; a date that is not
// valid gives "".
std::string quarterOf(const std::string& iso) {
    if (!parseISODate(iso)) return "";
    const int month = static_cast<int>(parseInt(iso.substr(5, 2)).value_or(0));
    return month >= 4 && month <= 6 ? "Q1" : month >= 7 && month <= 9 ? "Q2" : month >= 10 ? "Q3" : "Q4";
}

}  // namespace

// One row a line, blank lines included, so that a row's index still gives the line a refusal
// names. A caret at the end of a line opens one more empty cell: "1^ABC^" has three.
Rows caretRows(std::string_view text) {
    const std::string valid = validText(text);
    Rows rows;
    std::string_view rest = valid;
    // A byte order mark left in place would become part of the first cell and spoil its match as a
    // heading.
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        Row row;
        if (!trimSpace(line).empty())
            for (std::size_t at = 0;;) {
                std::size_t caret = line.find('^', at);
                row.emplace_back(trimSpace(line.substr(at, caret == std::string_view::npos ? caret : caret - at)));
                if (caret == std::string_view::npos) break;
                at = caret + 1;
            }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Walks the statement once from top to bottom, remembering the year, the part, the column
// positions and the last deductor, and writes each transaction with them. It returns nothing when
// the headings of a 26AS are missing, an error when a transaction cannot be read, and otherwise
// the table.
std::optional<std::expected<Rows, std::string>> form26ASTable(const Rows& rows) {
    auto keysOf = [](const Row& row) {
        std::vector<std::string> keys;
        keys.reserve(row.size());
        for (const std::string& c : row) keys.push_back(normHeader(c));
        return keys;
    };
    struct Deductors {
        std::size_t name = 0, tan = 0;
    };
    struct Lines {
        std::size_t serial = 0, section = 0, date = 0, paid = 0, deducted = 0;
    };
    std::optional<Deductors> deductorColumns;
    std::optional<Lines> lineColumns;
    std::string fy, name, tan;
    bool kept = true;  // in Part I, or before any part's title
    bool any = false;
    // As long as the input, with each transaction at its source row's index and other rows left
    // empty. Row numbers in later messages thus point to the file the user has.
    Rows out(rows.size());
    const Row header{"Name of Deductor", "TAN of Deductor", "Financial Year", "Quarter", "Section",
                     "Transaction Date", "Amount Paid / Credited", "Tax Deducted"};
    auto where = [](std::size_t i) { return "Row " + std::to_string(i + 1) + ": "; };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (row.empty()) continue;
        const std::vector<std::string> keys = keysOf(row);
        // The assessee's year, under its heading or beside it.
        if (fy.empty())
            if (auto c = columnOf(keys, {"financialyear"})) {
                static const RE2 year(R"(20[0-9]{2}-[0-9]{2})");
                // The cell to the right is tried first, then the one below the heading. Both must
                // look like "2024-25", or the year stays empty and a later row may supply it.
                if (*c + 1 < row.size() && RE2::FullMatch(trimSpace(row[*c + 1]), year)) fy = trimSpace(row[*c + 1]);
                else if (i + 1 < rows.size() && *c < rows[i + 1].size() && RE2::FullMatch(trimSpace(rows[i + 1][*c]), year))
                    fy = trimSpace(rows[i + 1][*c]);
            }
        if (auto part = partTitle(row)) {
            // Holds until the next title. Transactions under any other part are passed over,
            // though headings there are still read.
            kept = *part;
            continue;
        }
        auto nameAt = columnOf(keys, {"nameofdeductor"});
        auto tanAt = columnOf(keys, {"tanofdeductor"});
        if (nameAt && tanAt) {
            deductorColumns = Deductors{*nameAt, *tanAt};
            continue;
        }
        auto sectionAt = columnOf(keys, {"section"});
        auto dateAt = columnOf(keys, {"transactiondate"});
        if (sectionAt && dateAt) {
            auto serial = columnOf(keys, {"srno", "slno", "serial"});
            auto paid = columnOf(keys, {"amountpaidcredited", "amountpaid"});
            auto deducted = columnOf(keys, {"taxdeducted", "tdsdeducted"});
            if (!paid || !deducted) continue;
            // Without a heading for the serial number, the column left of the section is taken, or
            // the first column when the section is itself the first.
            lineColumns = Lines{serial.value_or(*sectionAt > 0 ? *sectionAt - 1 : 0), *sectionAt, *dateAt, *paid, *deducted};
            // The heading is written once, at the first transaction heading; repeats of it further
            // down leave their rows empty. any records that a heading was seen, so a statement
            // without transactions is still recognised as a 26AS.
            if (!any) out[i] = header;
            any = true;
            continue;
        }
        if (!deductorColumns || !kept) continue;
        auto cell = [&row](std::size_t c) { return c < row.size() ? std::string(trimSpace(row[c])) : std::string(); };
        // A deductor's line applies to the transactions below it until the next one. It is tested
        // before the transaction test because it too can carry a serial number.
        if (tanShaped(cell(deductorColumns->tan)) && !cell(deductorColumns->name).empty()) {
            name = cell(deductorColumns->name);
            tan = toUpperASCII(cell(deductorColumns->tan));
            continue;
        }
        if (!lineColumns || !serialShaped(cell(lineColumns->serial)) || cell(lineColumns->section).empty()) continue;
        const std::string date = parseDate(cell(lineColumns->date));
        // From here on the row counts as a transaction, so a bad date stops the import instead of
        // dropping the row and leaving the tax short unnoticed.
        if (!parseISODate(date))
            return std::unexpected(where(i) + "\"" + std::string(cutUTF8(cell(lineColumns->date), 40)) +
                                   "\" under Transaction Date is not a date; download Form 26AS again and import it as "
                                   "it comes");
        if (tan.empty())
            return std::unexpected(where(i) +
                                   "this transaction comes before any deductor's line (its name and TAN); download "
                                   "Form 26AS again and import it as it comes");
        // The date goes out as printed; its parsed form serves only to check it and to find the
        // quarter.
        out[i] = {name, tan, fy, quarterOf(date), cell(lineColumns->section), cell(lineColumns->date),
                  cell(lineColumns->paid), cell(lineColumns->deducted)};
    }
    if (!deductorColumns || !any) return std::nullopt;
    return out;
}

// Rebuilds from loose lines of PDF text the rows that form26ASTable expects. Recognised headings
// are replaced by fixed ones, so that their columns agree with the cells the two patterns below
// split off.
std::expected<Rows, std::string> form26ASPDFRows(std::string_view pdfText) {
    const std::string text = validText(pdfText);
    // Serial, name, TAN and three totals. The name is matched as short as possible and the TAN
    // marks where it ends, so a name of several words stays in one cell.
    static const RE2 deductor(R"(^([0-9]+)\s+(.+?)\s+([A-Z]{4}[0-9]{5}[A-Z])\s+(\S+)\s+(\S+)\s+(\S+)$)");
    static const RE2 line(
        R"(^([0-9]+)\s+([0-9]{3}[0-9A-Z()]*)\s+([0-9]{1,2}-[A-Za-z]{3}-[0-9]{4})\s+([A-Z])\s+(\S+)\s+(?:(.*?)\s+)?(\S+)\s+(\S+)\s+(\S+)$)");
    static const RE2 year(R"((?i)financial\s+year\s*:?\s*(20[0-9]{2}-[0-9]{2}))");
    static const RE2 numbered(R"(^[0-9]+\s+\S)");
    Rows rows;
    bool partI = false, inTable = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string::npos ? text.size() : nl;
        const std::string l = collapseSpace(trimSpace(std::string_view(text).substr(pos, end - pos)));
        pos = end + 1;
        const std::string lower = toLowerUnicode(l);
        std::string fy;
        std::vector<std::string> m(9);
        // The tests run from titles and headings to data lines, and the first that fits decides. A
        // new part title also closes the table, so numbered notes ahead of the next heading are
        // not mistaken for broken rows.
        if (auto part = partTitle(Row{l})) {
            partI = *part;
            inTable = false;
            rows.push_back({l});
        } else if (RE2::PartialMatch(l, year, &fy)) {
            // The year goes in the cell to the right of its label, the first place form26ASTable
            // looks.
            rows.push_back({"Financial Year", fy});
        } else if (lower.find("name of deductor") != std::string::npos && lower.find("tan of deductor") != std::string::npos) {
            rows.push_back({"Sr. No.", "Name of Deductor", "TAN of Deductor", "Total Amount Paid / Credited",
                            "Total Tax Deducted", "Total TDS Deposited"});
            inTable = true;
        } else if (lower.find("transaction date") != std::string::npos && lower.find("section") != std::string::npos) {
            // The blank first cell shifts transactions one column to the right of deductors. The
            // TAN column of a transaction row then holds its section, which does not have the
            // shape of a TAN, so the two kinds of line stay apart.
            rows.push_back({"", "Sr. No.", "Section", "Transaction Date", "Status of Booking", "Date of Booking", "Remarks",
                            "Amount Paid / Credited", "Tax Deducted", "TDS Deposited"});
        } else if (RE2::FullMatch(l, deductor, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5])) {
            rows.push_back({m[0], m[1], m[2], m[3], m[4], m[5]});
        } else if (RE2::FullMatch(l, line, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7], &m[8])) {
            rows.push_back({"", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]});
        } else if (partI && inTable && RE2::PartialMatch(l, numbered)) {
            return std::unexpected("The line \"" + std::string(cutUTF8(l, 80)) +
                                   "\" of Part I reads as neither a deductor nor a transaction; import the 26AS text "
                                   "download (or its CSV) instead");
        } else {
            // Other lines stay as rows of one cell, which form26ASTable passes over.
            rows.push_back(l.empty() ? Row{} : Row{l});
        }
    }
    return rows;
}

}  // namespace qmk
