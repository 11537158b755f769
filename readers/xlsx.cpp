// XLSX workbooks. Parts are walked with the markup scanner and only the
// elements of interest (a sheet entry, a relationship, a shared string, a
// row) are handed to pugixml one at a time, so a large sheet never becomes
// one large tree.
#include <pugixml.hpp>

#include <unordered_map>

#include "core/text.h"
#include "readers/limits.h"
#include "readers/readers.h"
#include "readers/xml_scan.h"
#include "readers/zip_read.h"

namespace qmk {

namespace {

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

// What is kept of the workbook, counted against kXLSXMaxOutputBytes.
struct Budget {
    std::size_t left;
    bool take(std::size_t n) {
        if (n > left) {
            left = 0;
            return false;
        }
        left -= n;
        return true;
    }
    bool spent() const { return left == 0; }
};

enum class Walk { Complete, Broken, Stopped };

// Calls each(node) for every element whose local names from the root's child
// down follow `path`, in document order; each returns false to stop. Parses
// `doc` in place, chunk by chunk. Only the first root element is read.
template <class Each>
Walk forEachElement(std::string& doc, std::initializer_list<std::string_view> path, Each each) {
    const std::size_t want = path.size();
    std::vector<std::string_view> names(path.begin(), path.end());
    xml::Scanner sc(doc);
    // matched[d]: the open element at depth d+1 follows the path so far.
    std::vector<bool> onPath;
    bool sawRoot = false;
    pugi::xml_document chunk;
    for (;;) {
        xml::Token t = sc.next();
        switch (t.kind) {
            case xml::Kind::Error:
                return Walk::Broken;
            case xml::Kind::End:
                return sawRoot ? Walk::Complete : Walk::Broken;
            case xml::Kind::Text:
            case xml::Kind::CData:
            case xml::Kind::EndTag:
                if (t.kind == xml::Kind::EndTag) {
                    if (!onPath.empty()) onPath.pop_back();
                    if (sc.depth() == 0) return Walk::Complete;
                }
                continue;
            case xml::Kind::StartTag:
            case xml::Kind::EmptyTag:
                break;
        }
        bool empty = t.kind == xml::Kind::EmptyTag;
        std::size_t depth = sc.depth() - (empty ? 0 : 1);  // 0 for the root
        if (depth == 0) {
            sawRoot = true;
            if (empty) return Walk::Complete;
            onPath.push_back(true);
            continue;
        }
        bool parentOnPath = onPath.back();
        bool here = parentOnPath && depth <= want && xml::localName(t.name) == names[depth - 1];
        if (here && depth == want) {
            std::size_t begin = t.begin, end = t.end;
            if (!empty) {
                // Run to the matching end tag.
                std::size_t target = sc.depth() - 1;
                for (;;) {
                    xml::Token u = sc.next();
                    if (u.kind == xml::Kind::Error || u.kind == xml::Kind::End) return Walk::Broken;
                    if (u.kind == xml::Kind::EndTag && sc.depth() == target) {
                        end = u.end;
                        break;
                    }
                }
            }
            auto result = chunk.load_buffer_inplace(doc.data() + begin, end - begin, kParseOptions,
                                                    pugi::encoding_utf8);
            if (!result) return Walk::Broken;
            if (!each(chunk.document_element())) return Walk::Stopped;
            continue;
        }
        if (!empty) onPath.push_back(here);
    }
}

pugi::xml_attribute attrByLocalName(pugi::xml_node n, std::string_view local) {
    for (auto a : n.attributes())
        if (xml::localName(a.name()) == local) return a;
    return {};
}

// The character data directly inside an element.
std::string directText(pugi::xml_node n) {
    std::string s;
    for (auto c : n.children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
    return s;
}

// Text of the last child element with that local name; "" when none.
std::string childText(pugi::xml_node n, std::string_view local) {
    pugi::xml_node found;
    for (auto c : n.children())
        if (c.type() == pugi::node_element && xml::localName(c.name()) == local) found = c;
    return found ? directText(found) : std::string();
}

pugi::xml_node lastChild(pugi::xml_node n, std::string_view local) {
    pugi::xml_node found;
    for (auto c : n.children())
        if (c.type() == pugi::node_element && xml::localName(c.name()) == local) found = c;
    return found;
}

struct SheetRef {
    std::string name, rid;
};

}  // namespace

std::size_t xlsxColumn(std::string_view ref) {
    std::size_t col = 0;
    for (char c : ref) {
        int digit;
        if (c >= 'A' && c <= 'Z') digit = c - 'A' + 1;
        else if (c >= 'a' && c <= 'z') digit = c - 'a' + 1;
        else break;
        col = col * 26 + static_cast<std::size_t>(digit);
        if (col > kXLSXMaxColumn) return 0;
    }
    return col;
}

std::expected<Workbook, std::string> readXLSX(std::string_view data) { return detail::readXLSX(data, {}); }

std::expected<Workbook, std::string> detail::readXLSX(std::string_view data, const XLSXLimits& limits) {
    auto archive = zipread::Archive::openMemory(data);
    if (!archive) return std::unexpected(std::string("Invalid XLSX file"));
    auto readPart = [&](const std::string& name) -> std::optional<zipread::Entry> {
        auto idx = archive->find(name);
        if (!idx) return std::nullopt;
        return archive->read(*idx, limits.partBytes);
    };

    Budget budget{limits.outputBytes};
    auto workbookPart = readPart("xl/workbook.xml");
    if (!workbookPart) return std::unexpected(std::string("Workbook data not found"));
    std::vector<SheetRef> sheets;
    Walk w = forEachElement(workbookPart->data, {"sheets", "sheet"}, [&](pugi::xml_node s) {
        SheetRef ref{attrByLocalName(s, "name").value(), attrByLocalName(s, "id").value()};
        if (!budget.take(sizeof ref + ref.name.size() + ref.rid.size())) return false;
        sheets.push_back(std::move(ref));
        return true;
    });
    if (w == Walk::Broken && !workbookPart->truncated) return std::unexpected(std::string("Workbook data not found"));
    workbookPart.reset();

    std::unordered_map<std::string, std::string> targets;
    if (auto rels = readPart("xl/_rels/workbook.xml.rels")) {
        Walk rw = forEachElement(rels->data, {"Relationship"}, [&](pugi::xml_node r) {
            std::string id = attrByLocalName(r, "Id").value();
            std::string target = attrByLocalName(r, "Target").value();
            if (!budget.take(64 + id.size() + target.size())) return false;
            targets[std::move(id)] = std::move(target);
            return true;
        });
        if (rw == Walk::Broken && !rels->truncated) targets.clear();
    }

    std::vector<std::string> shared;
    if (auto sst = readPart("xl/sharedStrings.xml"); sst && !sst->data.empty()) {
        // A broken part keeps the strings read before the fault.
        forEachElement(sst->data, {"si"}, [&](pugi::xml_node si) {
            std::string text = childText(si, "t");
            if (text.empty()) {
                for (auto r : si.children())
                    if (r.type() == pugi::node_element && xml::localName(r.name()) == "r")
                        text += childText(r, "t");
            }
            if (!budget.take(sizeof(std::string) + text.size())) return false;
            shared.push_back(std::move(text));
            return true;
        });
    }

    Workbook book;
    for (const auto& sheet : sheets) {
        if (budget.spent()) break;
        auto it = targets.find(sheet.rid);
        if (it == targets.end() || it->second.empty()) continue;
        const std::string& target = it->second;
        std::string path = target.starts_with("xl/") ? target
                           : target.starts_with("/") ? target.substr(1)
                                                     : "xl/" + target;
        auto part = readPart(path);
        if (!part) continue;
        Rows rows;
        Walk sw = forEachElement(part->data, {"sheetData", "row"}, [&](pugi::xml_node row) {
            std::size_t width = 0;
            for (auto c : row.children()) {
                if (c.type() != pugi::node_element || xml::localName(c.name()) != "c") continue;
                width = std::max(width, xlsxColumn(attrByLocalName(c, "r").value()));
            }
            if (!budget.take(sizeof(Row) + width * sizeof(std::string))) return false;
            Row cells(width);
            for (auto c : row.children()) {
                if (c.type() != pugi::node_element || xml::localName(c.name()) != "c") continue;
                std::size_t col = xlsxColumn(attrByLocalName(c, "r").value());
                if (col == 0) continue;
                std::string_view type = attrByLocalName(c, "t").value();
                std::string value;
                if (type == "s") {
                    value = childText(c, "v");
                    auto idx = parseInt(value);
                    if (idx && *idx >= 0 && static_cast<std::uint64_t>(*idx) < shared.size())
                        value = shared[static_cast<std::size_t>(*idx)];
                } else if (type == "inlineStr") {
                    value = childText(lastChild(c, "is"), "t");
                } else {
                    value = childText(c, "v");
                }
                std::string_view trimmed = trimSpace(value);
                if (!budget.take(trimmed.size())) return false;
                cells[col - 1] = std::string(trimmed);
            }
            rows.push_back(std::move(cells));
            return true;
        });
        // A broken sheet is skipped; one cut at a limit keeps its rows.
        if (sw == Walk::Broken && !part->truncated) continue;
        book[sheet.name] = std::move(rows);
    }
    return book;
}

}  // namespace qmk
