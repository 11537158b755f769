/*
 * Turns the codes a PDF shows into UTF-8 text, code lengths and glyph widths, and decodes the
 * streams this needs under a shared byte budget. loadFont fills a Font in one pass: code lengths
 * from an encoding CMap, text from an encoding table or ToUnicode, widths from the font's
 * dictionaries. It sorts the widths before returning, which the lookup in Font::width relies on.
 * Afterwards codeLength splits a shown string into codes, and text and width answer for each code.
 * Text from these tables and maps goes through appendChar, so spaces and ligatures come out alike
 * whatever their source; a code without known text becomes U+FFFD, which the page layout later
 * drops.
 */
#include "readers/pdf_fonts.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "readers/pdf_tables.h"

namespace qmk::pdf {

namespace {

// Keeps decoded bytes up to a cap; past it, stops the filters by throwing,
// which qpdf catches and reports as a failed decode, so a stream that
// inflates without end costs no more than the cap.
class CappedSink : public Pipeline {
public:
    // The sink ends the chain, so it has no next pipeline. It needs out to start no longer than
    // cap, otherwise the subtraction in write would wrap around.
    CappedSink(std::string& out, std::size_t cap) : Pipeline("capped", nullptr), out_(out), cap_(cap) {}
    void write(unsigned char const* data, std::size_t len) override {
        const std::size_t room = cap_ - out_.size();
        // The part that fits is kept before the throw, so a stream over its cap still yields its
        // first cap bytes. With a cap of 10 and 8 bytes held, a write of 5 keeps 2 and then
        // throws.
        out_.append(reinterpret_cast<const char*>(data), std::min(len, room));
        if (len > room) throw std::length_error("stream over its cap");
    }
    void finish() override {}

private:
    std::string& out_;
    std::size_t cap_;
};

bool decodableFilter(const std::string& name) {
    // Both the full filter names and their short forms are accepted.
    static constexpr std::string_view known[] = {"/FlateDecode",   "/Fl",  "/ASCII85Decode",   "/A85",
                                                 "/ASCIIHexDecode", "/AHx", "/LZWDecode",       "/LZW",
                                                 "/RunLengthDecode", "/RL"};
    return std::find(std::begin(known), std::end(known), name) != std::end(known);
}

// Images and other data behind filters qpdf does not undo are not text.
bool decodable(QPDFObjectHandle dict) {
    QPDFObjectHandle filter = dict.getKey("/Filter");
    // No filter means the bytes are stored as they are and can be read directly.
    if (filter.isNull()) return true;
    if (filter.isName()) return decodableFilter(filter.getName());
    if (!filter.isArray()) return false;
    // Filters in an array are applied one after another, so a single unknown one makes the whole
    // stream unreadable: [/ASCII85Decode /DCTDecode] is refused although its first step could be
    // undone.
    for (int i = 0; i < filter.getArrayNItems(); ++i) {
        QPDFObjectHandle f = filter.getArrayItem(i);
        if (!f.isName() || !decodableFilter(f.getName())) return false;
    }
    return true;
}

double number(QPDFObjectHandle o, double otherwise) {
    return o.isNumber() ? o.getNumericValue() : otherwise;
}

std::string nameOf(QPDFObjectHandle o) { return o.isName() ? o.getName() : std::string(); }

// Ligatures as their letters, as a reader types them; every kind of space as
// a plain one.
void appendChar(std::string& out, std::uint32_t cp) {
    // Spaces of special widths must become plain ones here because the layout collapses and trims
    // only ordinary blanks and tabs.
    if (cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000) cp = ' ';
    // Zero-width space and the byte order mark have no visible form; left in, they would split
    // words for anyone searching the text.
    if (cp == 0x200B || cp == 0xFEFF) return;
    // Indexed by distance from U+FB00, so U+FB03 gives entry 3, "ffi". The last two code points
    // are both read as "st".
    static constexpr std::string_view ligatures[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
    if (cp >= 0xFB00 && cp <= 0xFB06) {
        out += ligatures[cp - 0xFB00];
        return;
    }
    appendUTF8(out, cp);
}

std::string utf16Text(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and the extra increment skips the second unit. A
        // surrogate without its partner becomes U+FFFD in the next branch.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        appendChar(out, u);
    }
    return out;
}

std::u16string utf16Units(std::string_view bytes) {
    std::u16string out;
    // Units are big-endian pairs; a last odd byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                            static_cast<unsigned char>(bytes[i + 1])));
    return out;
}

std::uint32_t codeOf(std::string_view bytes) {
    std::uint32_t code = 0;
    // The first byte is the most significant, so 01 41 is 0x0141. Bytes after the fourth are
    // ignored, which keeps the result within 32 bits. The length is lost here: 41 and 00 41 give
    // the same number.
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) code = code << 8 | static_cast<unsigned char>(bytes[i]);
    return code;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::uint32_t> hexNumber(std::string_view digits) {
    // Six digits are enough for any code point and cannot overflow; the caller still checks
    // against 0x10FFFF.
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : digits) {
        int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

// The text of a glyph name: the Adobe list, "uniXXXX" (one or more code
// units), "uXXXX[XX]", a ligature of names joined by "_", a variant after
// "."; U+FFFD when unknown.
std::string glyphText(std::string_view name) {
    // A dot in first place is part of the name itself, as in ".notdef", and must not cut it to
    // nothing. "a.sc" is looked up as "a".
    if (auto dot = name.find('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    if (name.find('_') != std::string_view::npos) {
        std::string out;
        std::size_t start = 0;
        // Each piece is looked up alone, so "f_i" gives "f" and "i". Pieces hold no underscore, so
        // the recursion goes one level deep. The <= lets an empty piece after a final underscore
        // be looked up too.
        while (start <= name.size()) {
            std::size_t end = std::min(name.find('_', start), name.size());
            out += glyphText(name.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }
    // The binary search needs kGlyphNames sorted by name in byte order; an entry out of place
    // would not be found.
    auto it = std::lower_bound(std::begin(kGlyphNames), std::end(kGlyphNames), name,
                               [](const GlyphName& g, std::string_view n) { return g.name < n; });
    std::string out;
    if (it != std::end(kGlyphNames) && it->name == name) {
        appendChar(out, it->code);
        return out;
    }
    // Groups of four digits are UTF-16 units, so "uni00410042" gives "AB" and a surrogate pair may
    // span two groups. One bad digit makes the whole name unknown.
    if (name.starts_with("uni") && name.size() >= 7 && (name.size() - 3) % 4 == 0) {
        std::u16string units;
        for (std::size_t i = 3; i < name.size(); i += 4) {
            auto v = hexNumber(name.substr(i, 4));
            if (!v) return "\xEF\xBF\xBD";
            units.push_back(static_cast<char16_t>(*v));
        }
        return utf16Text(units);
    }
    if (name.starts_with("u") && name.size() >= 5 && name.size() <= 7) {
        if (auto v = hexNumber(name.substr(1)); v && *v <= 0x10FFFF) {
            appendChar(out, *v);
            return out;
        }
    }
    return "\xEF\xBF\xBD";
}

// The begin...end sections of a CMap that give code lengths and text.
void readCMap(std::string_view data, Font& font, bool lengths, bool text) {
    // The caller picks what is kept: an encoding CMap supplies only code lengths, a ToUnicode map
    // only text. Sections are tokenized the same way in both cases, and the unwanted entries are
    // dropped.
    auto input = std::make_shared<BufferInputSource>("cmap", std::string(data));
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    enum class Section { none, codespace, bfchar, bfrange } section = Section::none;
    std::vector<QPDFTokenizer::Token> items;  // operands of the current section entry
    std::vector<std::string> array;
    bool inArray = false;
    constexpr std::size_t kMaxEntries = 1 << 20;
    for (;;) {
        const qpdf_offset_t before = input->tell();
        QPDFTokenizer::Token t = tokenizer.readToken(input, "cmap", true);
        const auto type = t.getType();
        // A bad token that consumed nothing would be returned again without end; one that moved
        // the input forward is passed over.
        if (type == QPDFTokenizer::tt_eof || (type == QPDFTokenizer::tt_bad && input->tell() == before)) break;
        if (type == QPDFTokenizer::tt_word) {
            const std::string& w = t.getValue();
            items.clear();
            // Any other word, "endbfchar" among them, closes the section, and operands left from
            // an incomplete entry are discarded. The count written before "beginbfchar" is
            // therefore never needed.
            section = w == "begincodespacerange" ? Section::codespace
                      : w == "beginbfchar"       ? Section::bfchar
                      : w == "beginbfrange"      ? Section::bfrange
                                                 : Section::none;
            continue;
        }
        if (section == Section::none) continue;
        if (type == QPDFTokenizer::tt_array_open) {
            inArray = true;
            array.clear();
            continue;
        }
        if (inArray) {
            if (type == QPDFTokenizer::tt_string) array.push_back(t.getValue());
            // The closing bracket falls through and is stored as the entry's third item, so its
            // token type later tells the bfrange branch that the targets are in the array.
            if (type != QPDFTokenizer::tt_array_close) continue;
            inArray = false;
        }
        items.push_back(t);
        if (section == Section::codespace && items.size() == 2) {
            // Both ends must have the same length of 1 to 4 bytes, since that length is what
            // Font::codeLength returns for a match.
            const std::string& lo = items[0].getValue();
            if (lengths && lo.size() >= 1 && lo.size() <= 4 && lo.size() == items[1].getValue().size())
                font.codespace.push_back({codeOf(lo), codeOf(items[1].getValue()), static_cast<int>(lo.size())});
            items.clear();
        } else if (section == Section::bfchar && items.size() == 2) {
            if (text && items[0].getType() == QPDFTokenizer::tt_string && font.toUnicode.size() < kMaxEntries) {
                // Codes are keyed by number alone, and a later entry for the same code replaces
                // the earlier one.
                const auto code = codeOf(items[0].getValue());
                if (items[1].getType() == QPDFTokenizer::tt_string)
                    font.toUnicode[code] = utf16Text(utf16Units(items[1].getValue()));
                else if (items[1].getType() == QPDFTokenizer::tt_name)
                    font.toUnicode[code] = glyphText(std::string_view(items[1].getValue()).substr(1));
            }
            items.clear();
        } else if (section == Section::bfrange && items.size() == 3) {
            const auto lo = codeOf(items[0].getValue()), hi = codeOf(items[1].getValue());
            if (text && lo <= hi && items[0].getType() == QPDFTokenizer::tt_string) {
                if (items[2].getType() == QPDFTokenizer::tt_array_close) {
                    // Targets are handed out in order from lo, so <20> <22> [<0041> <0042>] maps
                    // 20 to "A" and 21 to "B", and leaves 22 without an entry. Strings beyond hi
                    // are ignored.
                    for (std::size_t k = 0; k < array.size() && lo + k <= hi && font.toUnicode.size() < kMaxEntries;
                         ++k)
                        font.toUnicode[lo + static_cast<std::uint32_t>(k)] = utf16Text(utf16Units(array[k]));
                } else if (items[2].getType() == QPDFTokenizer::tt_string && font.toUnicodeRanges.size() < kMaxEntries) {
                    // The range is kept as one entry and worked out on lookup, so a range over a
                    // huge span of codes costs no more than a short one. An empty target is
                    // refused because Font::text changes the last unit of this string.
                    auto first = utf16Units(items[2].getValue());
                    if (!first.empty()) font.toUnicodeRanges.push_back({lo, hi, std::move(first)});
                }
            }
            items.clear();
        }
    }
}

std::vector<std::string> simpleTable(const std::uint16_t (&table)[256]) {
    std::vector<std::string> out(256);
    // A zero in the table marks a code the encoding leaves undefined.
    for (int i = 0; i < 256; ++i)
        if (table[i]) appendChar(out[i], table[i]);
        else out[i] = "\xEF\xBF\xBD";
    return out;
}

void loadSimple(QPDFObjectHandle font, Font& f, const std::string& subtype) {
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    std::string base = nameOf(encoding);
    if (encoding.isDictionary()) base = nameOf(encoding.getKey("/BaseEncoding"));
    // The subtype sets the default only; a base encoding known by name overrides it, whether it is
    // the /Encoding itself or the /BaseEncoding of a dictionary.
    const std::uint16_t(*table)[256] = subtype == "/TrueType" ? &kWinAnsiEncoding : &kStandardEncoding;
    if (base == "/WinAnsiEncoding" || base == "/PDFDocEncoding") table = &kWinAnsiEncoding;
    else if (base == "/MacRomanEncoding") table = &kMacRomanEncoding;
    else if (base == "/StandardEncoding") table = &kStandardEncoding;
    f.simple = simpleTable(*table);
    if (encoding.isDictionary()) {
        QPDFObjectHandle diffs = encoding.getKey("/Differences");
        if (diffs.isArray()) {
            // A number sets the code for the names after it, and each name moves it on by one: [65
            // /B /C] gives 65 "B" and 66 "C". Names for codes outside 0 to 255 still advance the
            // count but are not stored, which keeps the index inside the table.
            long long code = 0;
            for (int i = 0; i < diffs.getArrayNItems(); ++i) {
                QPDFObjectHandle d = diffs.getArrayItem(i);
                if (d.isInteger()) code = d.getIntValue();
                else if (d.isName()) {
                    if (code >= 0 && code < 256) f.simple[code] = glyphText(std::string_view(d.getName()).substr(1));
                    ++code;
                }
            }
        }
    }

    // Type 3 glyph widths are in glyph space; scale them to thousandths.
    double scale = 1;
    if (subtype == "/Type3") {
        QPDFObjectHandle m = font.getKey("/FontMatrix");
        // Only the horizontal factor matters for widths: a matrix starting with 0.01 gives a scale
        // of 10, so a width of 50 becomes 500.
        if (m.isArray() && m.getArrayNItems() >= 1) scale = number(m.getArrayItem(0), 0.001) * 1000;
    }
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    const std::string baseFont = nameOf(font.getKey("/BaseFont"));
    f.defaultWidth = descriptor.isDictionary() ? number(descriptor.getKey("/MissingWidth"), 0) : 0;
    // With no usable /MissingWidth a guess is needed, because zero-width glyphs would leave gaps
    // that the layout reads as spaces.
    if (f.defaultWidth <= 0) f.defaultWidth = baseFont.find("Courier") != std::string::npos ? 600 : 500;
    QPDFObjectHandle widths = font.getKey("/Widths");
    const long long first = font.getKey("/FirstChar").isInteger() ? font.getKey("/FirstChar").getIntValue() : 0;
    // Each entry becomes a range of one code, starting at /FirstChar; entries that would pass code
    // 255 are left out.
    if (widths.isArray() && first >= 0 && first < 256) {
        for (int i = 0; i < widths.getArrayNItems() && first + i < 256; ++i) {
            const auto c = static_cast<std::uint32_t>(first + i);
            f.widths.push_back({c, c, number(widths.getArrayItem(i), f.defaultWidth) * scale});
        }
    }
}

void loadCIDWidths(QPDFObjectHandle cidFont, Font& f) {
    f.defaultWidth = number(cidFont.getKey("/DW"), 1000);
    QPDFObjectHandle w = cidFont.getKey("/W");
    if (!w.isArray()) return;
    const int n = w.getArrayNItems();
    constexpr std::size_t kMaxRanges = 1 << 18;
    // Two forms may be mixed: "10 [500 600]" gives 10 and 11 their own widths and takes two items,
    // while "20 30 700" gives 20 to 30 one width and takes three. Anything else ends the loop,
    // since the start of the next entry can no longer be told; widths read so far stay.
    for (int i = 0; i + 1 < n && f.widths.size() < kMaxRanges;) {
        QPDFObjectHandle first = w.getArrayItem(i), next = w.getArrayItem(i + 1);
        if (!first.isInteger() || first.getIntValue() < 0) break;
        const auto c = static_cast<std::uint32_t>(first.getIntValue());
        if (next.isArray()) {
            for (int k = 0; k < next.getArrayNItems() && f.widths.size() < kMaxRanges; ++k)
                f.widths.push_back({c + k, c + k, number(next.getArrayItem(k), f.defaultWidth)});
            i += 2;
        } else if (i + 2 < n && next.isInteger() && next.getIntValue() >= first.getIntValue()) {
            f.widths.push_back({c, static_cast<std::uint32_t>(next.getIntValue()),
                                number(w.getArrayItem(i + 2), f.defaultWidth)});
            i += 3;
        } else {
            break;
        }
    }
}

}  // namespace

std::string textString(std::string_view bytes) {
    // The mark FE FF announces big-endian UTF-16 and is cut off before decoding: FE FF 00 41 is
    // "A".
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)
        return utf16Text(utf16Units(bytes.substr(2)));
    // PDFDocEncoding: Latin-1 where a text string can be told apart from it.
    std::string out;
    // Without the cast, a byte such as E9 could be negative where char is signed and turn into a
    // huge code point.
    for (char c : bytes) appendChar(out, static_cast<unsigned char>(c));
    return out;
}

void appendUTF8(std::string& out, std::uint32_t cp) {
    // Surrogates and values past the Unicode range have no UTF-8 form. Replacing them here keeps
    // the output valid, which the layout's decoder relies on.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // For example, U+20AC is written as E2 82 AC: the top 4 bits, then two groups of 6.
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string decodeStream(QPDFObjectHandle stream, Budget& budget) {
    std::string out;
    if (!stream.isStream() || !decodable(stream.getDict())) return out;
    // The smaller limit wins: with 100 bytes allowed per stream and 30 left in total, this one may
    // give 30. Since out never exceeds the cap, the subtraction below cannot go under zero.
    const std::size_t cap = std::min(budget.streamBytes, budget.left);
    if (cap == 0) return out;
    CappedSink sink(out, cap);
    // The result is ignored on purpose of keeping what was decoded before a fault or the cap. This
    // decode level covers the lossless filters, run-length included.
    stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_specialized, true, false);
    budget.left -= out.size();
    return out;
}

std::size_t Font::codeLength(std::string_view rest) const {
    if (!composite) return 1;
    // The shortest match wins. With one-byte codes 00 to 80 and two-byte codes 8140 to 9FFC, the
    // byte 81 matches nothing alone, so 81 40 is taken as one code.
    for (std::size_t n = 1; n <= 4 && n <= rest.size(); ++n) {
        const auto code = codeOf(rest.substr(0, n));
        for (const Range& r : codespace)
            if (r.bytes == static_cast<int>(n) && code >= r.lo && code <= r.hi) return n;
    }
    // With no matching range, two bytes are taken, or the single one left at the end of the
    // string.
    return std::min<std::size_t>(2, rest.size());
}

std::string_view Font::text(std::uint32_t code, std::size_t length) const {
    // The font's own ToUnicode entries come first, single codes before ranges, and only then the
    // encoding. A result built in scratch_ is overwritten by a later call that builds another, so
    // a caller must use or copy it first.
    if (auto it = toUnicode.find(code); it != toUnicode.end()) return it->second;
    for (const TextRange& r : toUnicodeRanges) {
        if (code < r.lo || code > r.hi) continue;
        std::u16string units = r.first;
        // The offset goes to the last unit: in a range from 10 whose first target is 0041, code 12
        // gives 0043, "C".
        units.back() = static_cast<char16_t>(units.back() + (code - r.lo));
        scratch_ = utf16Text(units);
        return scratch_;
    }
    if (!composite && code < simple.size()) return simple[code];
    if (composite && ucs2Codes) {
        scratch_.clear();
        appendChar(scratch_, code);
        return scratch_;
    }
    return "\xEF\xBF\xBD";
}

double Font::width(std::uint32_t code) const {
    // The search finds the first range starting after the code, so the one before it is the only
    // candidate. With ranges 65 to 65 and 70 to 80, code 75 falls in the second, while 67 lies
    // past the end of the first and gets the default.
    auto it = std::upper_bound(widths.begin(), widths.end(), code,
                               [](std::uint32_t c, const WidthRange& r) { return c < r.lo; });
    if (it != widths.begin() && code <= std::prev(it)->hi) return std::prev(it)->width;
    return defaultWidth;
}

std::shared_ptr<Font> loadFont(QPDFObjectHandle font, Budget& budget) {
    auto f = std::make_shared<Font>();
    // A missing or broken font still gives an object, not null, so PageReader can cache it and go
    // on with the page.
    if (!font.isDictionary()) return f;
    const std::string subtype = nameOf(font.getKey("/Subtype"));
    if (subtype == "/Type0") {
        f->composite = true;
        QPDFObjectHandle encoding = font.getKey("/Encoding");
        if (encoding.isStream()) readCMap(decodeStream(encoding, budget), *f, true, false);
        const std::string name = nameOf(encoding);
        // The name of a predefined encoding tells that its codes are themselves Unicode values,
        // which Font::text falls back on when no map has the code.
        f->ucs2Codes = name.find("UCS2") != std::string::npos || name.find("UTF16") != std::string::npos;
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        if (descendants.isArray() && descendants.getArrayNItems() > 0) {
            QPDFObjectHandle cidFont = descendants.getArrayItem(0);
            if (cidFont.isDictionary()) loadCIDWidths(cidFont, *f);
        }
    } else {
        loadSimple(font, *f, subtype);
    }
    // Files may list widths in any order, so this must run after either loader and before the
    // first call of width.
    std::sort(f->widths.begin(), f->widths.end(), [](const auto& a, const auto& b) { return a.lo < b.lo; });
    QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
    // An unreadable or over-budget map decodes to nothing or to its beginning, and codes it does
    // not cover fall back on the encoding.
    if (toUnicode.isStream()) readCMap(decodeStream(toUnicode, budget), *f, false, true);
    return f;
}

}  // namespace qmk::pdf
