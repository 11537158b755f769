#include "audit/import_file.h"

#include <re2/re2.h>

#include <cstdio>

#include "audit/header.h"
#include "audit/tds.h"
#include "core/text.h"
#include "readers/zip_read.h"

namespace qmk {

namespace {

using Read = std::expected<ImportRows, std::string>;

std::string validText(std::string_view s) { return validUTF8(s) ? std::string(s) : sanitizeUTF8(s); }

std::string monthNumber(std::string_view name) {
    static constexpr std::string_view kNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const std::string three = toUpperASCII(name.substr(0, 3));
    for (int i = 0; i < 12; ++i)
        if (three == kNames[i]) return zeroPad(i + 1, 2);
    return "";
}

bool pdfKind(std::string_view kind) { return kind == "bank" || kind == "tds-deposits"; }

Read readTable(std::string_view ext, std::string_view bytes, std::string_view kind, zipread::InflateBudget& budget) {
    if (ext == ".csv" || ext == ".txt") {
        auto rows = readCSVBytes(bytes, CSVOptions{.maxCellBytes = kCSVCellReadLimit});
        if (!rows) return std::unexpected(rows.error());
        return ImportRows{std::move(*rows), "CSV import"};
    }
    auto book = readXLSX(bytes, budget);
    if (!book) return std::unexpected(book.error());
    auto sheet = chooseSheet(*book, kind);
    if (!sheet) return std::unexpected(std::string("No usable worksheet found"));
    return ImportRows{std::move(book->at(sheet->name)), "Excel sheet: " + sheet->name};
}

// Entries of other kinds are never inflated. Every entry tried, and every
// workbook inside one, takes from the one budget.
Read readZip(std::string_view bytes, std::string_view kind, const detail::ImportLimits& limits,
             zipread::InflateBudget& budget) {
    auto archive = zipread::Archive::openMemory(bytes, &budget);
    if (!archive) return std::unexpected(std::string("Invalid ZIP file"));
    for (std::int64_t i = 0, n = archive->size(); i < n; ++i) {
        const std::string name = archive->name(i);
        if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
        const std::string ext = importExtension(name);
        if (ext != ".xlsx" && ext != ".csv" && ext != ".txt") continue;
        // Passed over unread when it says it is too large, and when it
        // turns out to be while it is read.
        if (auto stated = archive->statedSize(i); stated && *stated > limits.zipEntryBytes) continue;
        auto entry = archive->read(i, limits.zipEntryBytes);
        if (budget.passed()) return std::unexpected(budget.refusal());
        if (!entry || entry->truncated || entry->failed) continue;
        auto read = readTable(ext, entry->data, kind, budget);
        if (budget.passed()) return std::unexpected(budget.refusal());
        if (!read || read->rows.empty()) continue;
        read->note = "ZIP file " + name + " \u2014 " + read->note;
        return read;
    }
    return std::unexpected(std::string("ZIP does not contain a usable CSV/XLSX file"));
}

}  // namespace

std::string inferMonthFromText(std::string_view text) {
    const std::string upper = validText(toUpperUnicode(text));
    static const RE2 runTogether(R"((?:^|[^0-9])(0[1-9]|1[0-2])(20[0-9]{2})(?:[^0-9]|$))");
    static const RE2 named(
        R"((?i)(JAN(?:UARY)?|FEB(?:RUARY)?|MAR(?:CH)?|APR(?:IL)?|MAY|JUN(?:E)?|JUL(?:Y)?|AUG(?:UST)?|SEP(?:TEMBER)?|OCT(?:OBER)?|NOV(?:EMBER)?|DEC(?:EMBER)?)[^0-9]{0,5}(20[0-9]{2}|[0-9]{2}))");
    static const RE2 dated(R"(([0-3]?[0-9])[/-](0?[1-9]|1[0-2])[/-](20[0-9]{2}))");
    std::string a, b, c;
    if (RE2::PartialMatch(upper, runTogether, &a, &b)) return b + "-" + a;
    if (RE2::PartialMatch(upper, named, &a, &b)) {
        const std::string year = b.size() == 2 ? "20" + b : b;
        return year + "-" + monthNumber(a);
    }
    if (RE2::PartialMatch(upper, dated, &a, &b, &c)) return c + "-" + zeroPad(parseInt(b).value_or(0), 2);
    return "";
}

std::string importExtension(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return "";
    const std::string_view ext = fileName.substr(dot);
    if (ext.find_first_of("/\\") != std::string_view::npos) return "";
    return toLowerUnicode(ext);
}

std::expected<ImportRows, std::string> parseImportFile(std::string_view fileName, std::string_view bytes,
                                                       std::string_view kind) {
    return detail::parseImportFile(fileName, bytes, kind, {});
}

std::expected<ImportRows, std::string> detail::parseImportFile(std::string_view fileName, std::string_view bytes,
                                                               std::string_view kind, const ImportLimits& limits) {
    const std::string ext = importExtension(fileName);
    zipread::InflateBudget budget(bytes.size(), limits.inflate);
    if (ext == ".csv" || ext == ".txt" || ext == ".xlsx") return readTable(ext, bytes, kind, budget);
    if (ext == ".zip") return readZip(bytes, kind, limits, budget);
    if (ext == ".pdf") {
        if (kind == "bank") {
            Rows rows = bankTextRows(extractPDFText(bytes));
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
        return std::unexpected(std::string("PDF import is supported only for bank or TDS challan records"));
    }
    return std::unexpected(std::string("Supported files: CSV, XLSX, ZIP") + (pdfKind(kind) ? ", PDF" : ""));
}

std::expected<ImportInput, std::string> readImportInput(std::string_view fileName, std::string_view bytes,
                                                        std::string_view kind) {
    ImportInput in;
    if (kind == "tds-deductions" && importExtension(fileName) == ".xlsx") {
        auto book = readXLSX(bytes);
        if (!book) return std::unexpected(book.error());
        in.isWorkbook = true;
        in.workbook = std::move(*book);
        in.note = "Multi-sheet TDS workbook";
        return in;
    }
    auto read = parseImportFile(fileName, bytes, kind);
    if (!read) return std::unexpected(read.error());
    in.rows = std::move(read->rows);
    in.note = std::move(read->note);
    return in;
}

Rows tdsChallanTextRows(std::string_view pdfText) {
    Rows rows{{"Section", "Challan No", "BSR Code", "Deposit Date", "TDS Amount", "Receipt No"}};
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
    rows.push_back({normalizeTDSSection(text), challan, bsr, date, amount, challan});
    return rows;
}

Rows bankTextRows(std::string_view pdfText) {
    Rows rows{{"Transaction Date", "Description", "Reference No", "Debit", "Credit", "Balance"}};
    const std::string text = validText(pdfText);
    static const RE2 datePattern(R"(\b(\d{1,2}[-/]\d{1,2}[-/]\d{2,4}|\d{1,2}\s+[A-Za-z]{3}\s+\d{4})\b)");
    static const RE2 amountPattern(R"(([-+]?\d[\d,]*\.\d{2}))");
    // Lines as a line scanner with a 64 KiB buffer reads them: one that does
    // not fit ends the reading.
    constexpr std::size_t kMaxLine = 64u << 10;
    auto cutSuffix = [](std::string& s, std::string_view suffix) {
        if (std::string_view(s).ends_with(suffix)) s = std::string(trimSpace(std::string_view(s).substr(0, s.size() - suffix.size())));
    };
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string::npos ? text.size() : nl;
        std::string_view raw(text.data() + pos, end - pos);
        if (raw.size() >= kMaxLine) break;
        pos = nl == std::string::npos ? text.size() : nl + 1;
        const std::string_view line = trimSpace(raw);

        std::string date;
        if (!RE2::PartialMatch(line, datePattern, &date)) continue;
        std::vector<std::string> amounts;
        re2::StringPiece input(line.data(), line.size());
        std::string amount;
        while (RE2::FindAndConsume(&input, amountPattern, &amount)) amounts.push_back(amount);
        // A dated line without an amount (the period, the print date) is no
        // transaction: the import would refuse it as a line without one.
        if (amounts.empty()) continue;

        std::string description(line);
        if (auto at = description.find(date); at != std::string::npos) description.erase(at, date.size());
        description = std::string(trimSpace(description));
        std::string debit, credit, balance;
        if (!amounts.empty()) {
            balance = amounts.back();
            cutSuffix(description, balance);
        }
        if (amounts.size() >= 2) {
            const std::string& moved = amounts[amounts.size() - 2];
            cutSuffix(description, moved);
            const bool isCredit = toLowerUnicode(line).find("cr") != std::string::npos ||
                                  line.find('+') != std::string_view::npos;
            (isCredit ? credit : debit) = moved;
        }
        rows.push_back({date, description, "", debit, credit, balance});
    }
    return rows;
}

}  // namespace qmk
