// The statement import's reading of an upload: the first byte picks the
// file's extension and the import kind, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audit/header.h"
#include "audit/import_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kExtensions[] = {".csv", ".txt", ".xlsx", ".zip", ".pdf"};
    static const char* const kKinds[] = {"manual-purchases", "purchases", "gstr2b", "tds-deductions",
                                         "tds-deposits", "tds-receivables", "bank"};
    const std::string name = std::string("upload") + kExtensions[data[0] % 5];
    const char* kind = kKinds[(data[0] / 5) % 7];
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    auto read = qmk::parseImportFile(name, bytes, kind);
    if (read) {
        if (read->note.empty()) __builtin_trap();
        // PDF rows come with their own header row and at least one more.
        if (name.ends_with(".pdf") && read->rows.size() < 2) __builtin_trap();
        qmk::Header h = qmk::detectHeader(read->rows, kind);
        if (h.found() != !h.map.empty() || h.lastRow >= static_cast<long>(read->rows.size())) __builtin_trap();
    }
    // Within a small budget a ZIP or workbook reads the same, or is refused.
    const qmk::detail::ImportLimits small{qmk::kImportZipEntryMaxBytes, {1, 1u << 20, 1u << 20}};
    auto limited = qmk::detail::parseImportFile(name, bytes, kind, small);
    if (limited && (!read || limited->rows != read->rows || limited->note != read->note)) __builtin_trap();
    if (!limited && read && limited.error() != qmk::zipread::InflateBudget::fixed(1u << 20).refusal()) __builtin_trap();
    auto in = qmk::readImportInput(name, bytes, kind);
    if (in.has_value() != read.has_value() && !(in && in->isWorkbook)) __builtin_trap();
    qmk::inferMonthFromText(bytes.substr(0, 256));
    return 0;
}
