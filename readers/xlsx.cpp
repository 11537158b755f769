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
            case xml::Kind::NeedMore:  // not asked for: the part is whole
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



// Tokens of a part inflated a piece at a time.
class PartScanner {
public:
    PartScanner(zipread::EntryStream& stream, std::size_t chunk) : stream_(stream), chunk_(std::max<std::size_t>(chunk, 1)) {
        stream_.append(buf_, chunk_);
        sc_.refill(buf_, stream_.done());
    }
    xml::Token next() {
        for (;;) {
            xml::Token t = sc_.next();
            if (t.kind != xml::Kind::NeedMore) return t;
            buf_.erase(0, sc_.offset());
            // A token longer than a piece: read as much again, so a long one
            // costs linear time.
            stream_.append(buf_, std::max(chunk_, buf_.size()));
            sc_.refill(buf_, stream_.done());
        }
    }
    std::size_t depth() const { return sc_.depth(); }

private:
    zipread::EntryStream& stream_;
    std::size_t chunk_;
    std::string buf_;
    xml::Scanner sc_{std::string_view{}, false};
};

// Attribute values of cells are plain in practice; decode them all the same.
std::string attrText(std::string_view tag, std::string_view local) {
    std::string out;
    if (auto raw = xml::attribute(tag, local)) {
        if (!xml::decodeText(*raw, out)) out.assign(*raw);
    }
    return out;
}

// Shared strings (si below the root): an item's t text, or when that is
// empty the t texts of its runs (r/t) joined.
void readSharedStrings(PartScanner& sc, Budget& budget, std::vector<std::string>& shared) {
    std::string text, runs;
    std::string* target = nullptr;
    std::size_t targetDepth = 0;
    bool inSI = false, inRun = false;
    for (;;) {
        xml::Token t = sc.next();
        if (t.kind == xml::Kind::Error || t.kind == xml::Kind::End) return;
        const std::size_t d = sc.depth();
        if (t.kind == xml::Kind::Text || t.kind == xml::Kind::CData) {
            if (!target || d != targetDepth) continue;
            if (t.kind == xml::Kind::CData) target->append(t.text);
            else if (!xml::decodeText(t.text, *target)) return;
            continue;
        }
        if (t.kind == xml::Kind::EndTag) {
            if (d == 0) return;
            if (target && d < targetDepth) target = nullptr;
            if (inRun && d < 3) inRun = false;
            if (inSI && d < 2) {
                inSI = false;
                std::string item = text.empty() ? std::move(runs) : std::move(text);
                if (!budget.take(sizeof(std::string) + item.size())) return;
                shared.push_back(std::move(item));
            }
            continue;
        }
        bool empty = t.kind == xml::Kind::EmptyTag;
        std::size_t depth = d - (empty ? 0 : 1);  // root 0, si 1
        std::string_view name = xml::localName(t.name);
        if (depth == 1 && name == "si") {
            text.clear();
            runs.clear();
            if (empty) {
                if (!budget.take(sizeof(std::string))) return;
                shared.emplace_back();
            } else {
                inSI = true;
            }
        } else if (inSI && depth == 2 && name == "t") {
            text.clear();  // the last t counts
            if (!empty) target = &text, targetDepth = d;
        } else if (inSI && depth == 2 && name == "r") {
            inRun = !empty;
        } else if (inRun && depth == 3 && name == "t") {
            if (!empty) target = &runs, targetDepth = d;
        }
    }
}

// Which cell styles show a number as a date, for a reader that wants the
// dates a person sees rather than their serials.
struct DateStyles {
    std::vector<bool> styles;  // by the cell's s index
    bool from1904 = false;

    // The date the serial in `v` stands for under style `s`, as YYYY-MM-DD.
    bool shownAsDate(const std::string& s, const std::string& v, std::string& out) const {
        auto index = parseInt(s);
        if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= styles.size() ||
            !styles[static_cast<std::size_t>(*index)])
            return false;
        auto serial = parseDecimal(v);
        if (!serial || *serial < 1 || *serial > 2958465) return false;  // 9999-12-31
        // The 1900 system counts a 29 February 1900 that never was.
        auto days = static_cast<std::int64_t>(*serial);
        const std::int64_t base = from1904 ? daysFromCivil(1904, 1, 1) : daysFromCivil(1899, 12, days < 61 ? 31 : 30);
        if (!from1904 && days == 60) return false;
        const CivilDate c = civilFromDays(base + days);
        out = zeroPad(c.year, 4) + "-" + zeroPad(c.month, 2) + "-" + zeroPad(c.day, 2);
        return true;
    }
};

// A number format shows a date when it holds a day, month or year code
// outside quotes, brackets and escapes ("dd/mm/yyyy", "d-mmm-yy"); the
// built-in date formats are 14 to 22 and 45 to 47.
bool dateFormat(int id, std::string_view code) {
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return true;
    bool quoted = false;
    int bracket = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') quoted = !quoted;
        else if (quoted) continue;
        else if (c == '\\' || c == '_' || c == '*') ++i;
        else if (c == '[') ++bracket;
        else if (c == ']') bracket = std::max(0, bracket - 1);
        else if (bracket == 0 && std::string_view("dDmMyY").find(c) != std::string_view::npos) return true;
    }
    return false;
}

// The rows of a worksheet part (sheetData/row/c below the root), read
// straight from the markup: sheets are the one large part, and a tree per
// row would cost more than the reading itself.
Walk readSheet(PartScanner& sc, const std::vector<std::string>& shared, const DateStyles& dates, Budget& budget,
               Rows& rows) {
    bool sawRoot = false;
    std::size_t sheetDataDepth = 0;  // scanner depth inside an open sheetData, 0 outside
    struct Cell {
        std::size_t col;
        std::string value;
    };
    std::vector<Cell> cells;
    std::string v, isT;
    auto next = [&] { return sc.next(); };
    for (;;) {
        xml::Token t = next();
        if (t.kind == xml::Kind::Error) return Walk::Broken;
        if (t.kind == xml::Kind::End) return sawRoot ? Walk::Complete : Walk::Broken;
        if (t.kind == xml::Kind::EndTag) {
            if (sc.depth() < sheetDataDepth) sheetDataDepth = 0;
            if (sc.depth() == 0) return Walk::Complete;
            continue;
        }
        if (t.kind != xml::Kind::StartTag && t.kind != xml::Kind::EmptyTag) continue;
        bool empty = t.kind == xml::Kind::EmptyTag;
        std::size_t depth = sc.depth() - (empty ? 0 : 1);
        if (depth == 0) {
            sawRoot = true;
            if (empty) return Walk::Complete;
            continue;
        }
        std::string_view local = xml::localName(t.name);
        if (depth == 1 && !empty && local == "sheetData") {
            sheetDataDepth = sc.depth();
            continue;
        }
        if (sheetDataDepth == 0 || depth != 2 || local != "row") continue;
        // A row keeps its place in the sheet: the rows a workbook leaves out
        // (empty ones) come back empty, so a row's number is the one its
        // user sees. A number behind the rows read so far is not followed.
        if (auto number = parseInt(attrText(t.text, "r")); number && *number > 0 && *number <= kXLSXMaxRow) {
            const auto place = static_cast<std::size_t>(*number - 1);
            if (place > rows.size()) {
                if (!budget.take((place - rows.size()) * sizeof(Row))) return Walk::Stopped;
                rows.resize(place);
            }
        }

        // One row: collect its cells until it closes.
        cells.clear();
        const std::size_t rowDepth = sc.depth();  // inside the row
        while (!empty) {
            xml::Token u = next();
            if (u.kind == xml::Kind::Error || u.kind == xml::Kind::End) return Walk::Broken;
            if (u.kind == xml::Kind::EndTag) {
                if (sc.depth() < rowDepth) break;
                continue;
            }
            if (u.kind != xml::Kind::StartTag && u.kind != xml::Kind::EmptyTag) continue;
            bool cellEmpty = u.kind == xml::Kind::EmptyTag;
            if (sc.depth() - (cellEmpty ? 0 : 1) != rowDepth || xml::localName(u.name) != "c") continue;
            std::size_t col = xlsxColumn(attrText(u.text, "r"));
            std::string type = attrText(u.text, "t");
            const std::string style = dates.styles.empty() ? std::string() : attrText(u.text, "s");
            v.clear();
            isT.clear();
            const std::size_t cellDepth = sc.depth();  // inside the cell
            // Where text goes: the v or is/t element it sits directly in.
            std::string* target = nullptr;
            std::size_t targetDepth = 0;
            bool inIs = false;
            std::size_t isDepth = 0;
            while (!cellEmpty) {
                xml::Token w = next();
                if (w.kind == xml::Kind::Error || w.kind == xml::Kind::End) return Walk::Broken;
                if (w.kind == xml::Kind::EndTag) {
                    if (sc.depth() < cellDepth) break;
                    if (target && sc.depth() < targetDepth) target = nullptr;
                    if (inIs && sc.depth() < isDepth) inIs = false;
                    continue;
                }
                if (w.kind == xml::Kind::Text || w.kind == xml::Kind::CData) {
                    if (!target || sc.depth() != targetDepth) continue;
                    if (w.kind == xml::Kind::CData) target->append(w.text);
                    else if (!xml::decodeText(w.text, *target)) return Walk::Broken;
                    continue;
                }
                bool childEmpty = w.kind == xml::Kind::EmptyTag;
                std::size_t childDepth = sc.depth() - (childEmpty ? 0 : 1);  // same scale as cellDepth
                std::string_view name = xml::localName(w.name);
                if (childDepth == cellDepth && name == "v") {
                    v.clear();
                    if (!childEmpty) target = &v, targetDepth = sc.depth();
                } else if (childDepth == cellDepth && name == "is") {
                    isT.clear();
                    if (!childEmpty) inIs = true, isDepth = sc.depth();
                } else if (inIs && childDepth == isDepth && name == "t") {
                    isT.clear();
                    if (!childEmpty) target = &isT, targetDepth = sc.depth();
                }
            }
            if (col == 0) continue;
            std::string value;
            if (type == "s") {
                auto idx = parseInt(v);
                value = idx && *idx >= 0 && static_cast<std::uint64_t>(*idx) < shared.size()
                            ? shared[static_cast<std::size_t>(*idx)]
                            : v;
            } else if (type == "inlineStr") {
                value = std::move(isT);
            } else if (std::string date; (type.empty() || type == "n") && dates.shownAsDate(style, v, date)) {
                value = std::move(date);
            } else {
                value = std::move(v);
            }
            // Trimmed, and without the "'" of a guarded export cell a
            // spreadsheet program kept as text when it saved the file.
            std::string_view trimmed = csvUnguarded(trimSpace(value));
            if (trimmed.size() != value.size()) value = std::string(trimmed);
            cells.push_back({col, std::move(value)});
        }
        std::size_t width = 0;
        std::size_t bytes = sizeof(Row);
        for (auto& c : cells) {
            width = std::max(width, c.col);
            bytes += c.value.size();
        }
        if (!budget.take(bytes + width * sizeof(std::string))) return Walk::Stopped;
        Row& row = rows.emplace_back(width);
        for (auto& c : cells) row[c.col - 1] = std::move(c.value);
    }
}

struct SheetRef {
    std::string name, rid;
};

std::expected<Workbook, std::string> readWorkbook(std::string_view data, const detail::XLSXLimits& limits,
                                                  zipread::InflateBudget& inflate, bool showDates);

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

std::expected<Workbook, std::string> readXLSX(std::string_view data, zipread::InflateBudget& budget) {
    detail::XLSXLimits limits;
    limits.budget = &budget;
    return detail::readXLSX(data, limits);
}

std::expected<Workbook, std::string> readXLSXAsShown(std::string_view data) {
    detail::XLSXLimits limits;
    limits.showDates = true;
    return detail::readXLSX(data, limits);
}

std::expected<Workbook, std::string> detail::readXLSX(std::string_view data, const XLSXLimits& limits) {
    // Sheets may name one part many times over; each reading inflates it again.
    zipread::InflateBudget own(data.size(), kTableInflateRule);
    zipread::InflateBudget& inflate = limits.budget ? *limits.budget : own;
    auto book = readWorkbook(data, limits, inflate, limits.showDates);
    if (inflate.passed()) return std::unexpected(inflate.refusal());
    return book;
}

namespace {

std::expected<Workbook, std::string> readWorkbook(std::string_view data, const detail::XLSXLimits& limits,
                                                  zipread::InflateBudget& inflate, bool showDates) {
    auto archive = zipread::Archive::openMemory(data, &inflate);
    if (!archive) return std::unexpected(std::string("Invalid XLSX file"));
    auto readPart = [&](const std::string& name) -> std::optional<zipread::Entry> {
        auto idx = archive->find(name);
        if (!idx) return std::nullopt;
        return archive->read(*idx, limits.partBytes);
    };

    Budget budget{limits.outputBytes};
    auto workbookPart = readPart("xl/workbook.xml");
    if (!workbookPart) return std::unexpected(std::string("Workbook data not found"));
    DateStyles dates;
    if (showDates) {
        static const std::string_view pr = "workbookPr";
        if (auto at = workbookPart->data.find(pr); at != std::string::npos) {
            const std::string_view tag = std::string_view(workbookPart->data).substr(at, workbookPart->data.find('>', at) - at);
            const std::string v = attrText(tag, "date1904");
            dates.from1904 = v == "1" || v == "true";
        }
    }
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
    if (auto idx = archive->find("xl/sharedStrings.xml")) {
        if (auto stream = zipread::EntryStream::open(*archive, *idx, limits.partBytes)) {
            // A broken part keeps the strings read before the fault.
            PartScanner scanner(*stream, limits.chunkBytes);
            readSharedStrings(scanner, budget, shared);
        }
    }

    if (showDates) {
        if (auto styles = readPart("xl/styles.xml")) {
            std::unordered_map<int, bool> formats;
            std::string part = styles->data;  // parsed in place twice
            forEachElement(part, {"numFmts", "numFmt"}, [&](pugi::xml_node f) {
                const int id = attrByLocalName(f, "numFmtId").as_int(-1);
                formats[id] = dateFormat(id, attrByLocalName(f, "formatCode").value());
                return true;
            });
            forEachElement(styles->data, {"cellXfs", "xf"}, [&](pugi::xml_node x) {
                const int id = attrByLocalName(x, "numFmtId").as_int(0);
                auto custom = formats.find(id);
                dates.styles.push_back(custom != formats.end() ? custom->second : dateFormat(id, ""));
                return dates.styles.size() < (1u << 20);
            });
        }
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
        auto idx = archive->find(path);
        if (!idx) continue;
        auto stream = zipread::EntryStream::open(*archive, *idx, limits.partBytes);
        if (!stream) continue;
        PartScanner scanner(*stream, limits.chunkBytes);
        Rows rows;
        Walk sw = readSheet(scanner, shared, dates, budget, rows);
        // A broken sheet is skipped; one cut at a limit keeps its rows.
        if (sw == Walk::Broken && !stream->truncated()) continue;
        auto [at, added] = book.try_emplace(sheet.name);
        if (added) book.order.push_back(sheet.name);
        at->second = std::move(rows);
    }
    return book;
}

}  // namespace

}  // namespace qmk
