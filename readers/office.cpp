// The words of a .docx or .xlsx file: every piece of character data of a
// document's parts in archive order; a workbook's cells row by row as they
// are shown (shared strings, formulas' saved values, dates).
#include <algorithm>

#include "core/text.h"
#include "platform/mapped_file.h"
#include "readers/readers.h"
#include "readers/xml_scan.h"
#include "readers/zip_read.h"

namespace qmk {

namespace {

bool hasExtension(const std::string& path, std::string_view ext) {
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return equalFoldASCII(std::string_view(path).substr(dot), ext);
}

bool wantedPart(std::string name) {
    for (auto& c : name)
        if (c == '\\') c = '/';
    if (!name.ends_with(".xml")) return false;
    return name.find("document.xml") != std::string::npos || name.find("sharedStrings.xml") != std::string::npos ||
           name.find("worksheets/sheet") != std::string::npos;
}

// Appends the part's character data until its end or its first fault; a
// part cut at the read limit ends at the cut.
void appendCharData(std::string_view part, std::string& text) {
    xml::Scanner sc(part);
    std::string piece;
    for (;;) {
        xml::Token t = sc.next();
        if (t.kind == xml::Kind::End || t.kind == xml::Kind::Error) return;
        if (t.kind == xml::Kind::Text) {
            piece.clear();
            if (!xml::decodeText(t.text, piece)) return;
        } else if (t.kind == xml::Kind::CData) {
            piece.assign(t.text);
        } else {
            continue;
        }
        std::string_view trimmed = trimSpace(piece);
        if (!trimmed.empty()) text.append(trimmed).push_back(' ');
    }
}

// The workbook's cells, sheets in the order of its tabs, each row's cells
// left to right; nothing when it does not read as a workbook.
std::optional<std::string> workbookText(const std::string& path) {
    platform::MappedFile file;
    std::string error;
    if (platform::MappedFile::open(path, 0, file, error) != platform::MappedFile::Status::Ok) return std::nullopt;
    auto book = readXLSXAsShown(file.bytes());
    if (!book) return std::nullopt;
    std::string text;
    for (const std::string& name : book->order)
        for (const Row& row : book->at(name)) {
            for (const std::string& cell : row)
                if (std::string_view t = trimSpace(cell); !t.empty()) text.append(t).push_back(' ');
            if (text.size() > kOfficeTextStop) return text;
        }
    return text;
}

}  // namespace

std::string extractOfficeText(const std::string& path) {
    if (!hasExtension(path, ".docx") && !hasExtension(path, ".xlsx")) return "";
    if (hasExtension(path, ".xlsx"))
        if (auto text = workbookText(path)) return std::move(*text);
    // Many parts may name one stream; text found before the budget ends is kept.
    auto budget = zipread::InflateBudget::fixed(kOfficeMaxInflatedBytes);
    auto archive = zipread::Archive::openFile(path, &budget);
    if (!archive) return "";
    std::string text;
    const std::int64_t n = archive->size();
    for (std::int64_t i = 0; i < n && !budget.passed(); ++i) {
        if (!wantedPart(archive->name(i))) continue;
        auto entry = archive->read(i, kOfficeMaxPartBytes);
        if (!entry) continue;
        appendCharData(entry->data, text);
        if (text.size() > kOfficeTextStop) break;
    }
    return text;
}

}  // namespace qmk
