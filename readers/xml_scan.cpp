/*
 * Splits XML into text, CDATA and tag tokens without building a tree, and gives callers helpers to
 * look up an attribute in a tag and to decode references. next() repeats step() until it yields a
 * token. A step starts at pos_ and advances it only past a construct seen whole, so one cut off by
 * the end of a piece can be scanned again from its start. open_ holds the names of the open
 * elements and is what end tags are checked against. Token names and text are views of the scanned
 * buffer, still undecoded, so they must be used before that buffer changes.
 */
#include "readers/xml_scan.h"

#include <cstring>

#include "core/text.h"

namespace qmk::xml {

namespace {

bool isWS(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Lookup tables filled at compile time. Bytes from 0x80 up count as name characters, so UTF-8
// names pass without being decoded.
struct NameTable {
    bool start[256] = {};
    bool part[256] = {};
    constexpr NameTable() {
        for (int c = 0; c < 256; ++c) {
            start[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
            part[c] = start[c] || (c >= '0' && c <= '9') || c == '-' || c == '.';
        }
    }
};
constexpr NameTable kNames;

// The unsigned parameter matters: a plain char above 0x7F may be negative and would index before
// the table.
bool isNameStart(unsigned char c) { return kNames.start[c]; }
bool isNameChar(unsigned char c) { return kNames.part[c]; }

}  // namespace

std::string_view localName(std::string_view name) {
    std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Sets failed_, which step() tests first, so scanning does not resume in the middle of bad markup.
Token Scanner::error() {
    failed_ = true;
    Token t;
    t.kind = Kind::Error;
    t.begin = t.end = pos_;
    return t;
}

// Running out of input is an error once final_ is set, because nothing can complete the construct.
// Otherwise pos_ still marks its start, and the caller may drop the bytes before it.
Token Scanner::incomplete() {
    if (final_) return error();
    Token t;
    t.kind = Kind::NeedMore;
    t.begin = t.end = pos_;
    return t;
}

Token Scanner::next() {
    for (;;) {
        bool skipped = false;
        Token t = step(skipped);
        if (!skipped) return t;
    }
}

// One token, or skipped set after a comment, processing instruction or
// declaration, which give none.
Token Scanner::step(bool& skipped) {
    if (failed_) return error();
    Token t;
    t.begin = pos_;
    if (pos_ >= doc_.size()) {
        if (!final_) return incomplete();
        // End is therefore given only when each start tag has had its end tag.
        if (!open_.empty()) return error();
        t.kind = Kind::End;
        t.end = pos_;
        return t;
    }
    if (doc_[pos_] != '<') {
        const void* lt = std::memchr(doc_.data() + pos_, '<', doc_.size() - pos_);
        // Text waits for the '<' that ends it, so a reference such as "&amp;" is not split between
        // two tokens.
        if (!lt && !final_) return incomplete();
        std::size_t stop = lt ? static_cast<const char*>(lt) - doc_.data() : doc_.size();
        t.kind = Kind::Text;
        t.text = doc_.substr(pos_, stop - pos_);
        pos_ = stop;
        t.end = pos_;
        return t;
    }
    // The longest opener told apart below, "<![CDATA[", has nine bytes. Even a short "</a>" waits
    // for more input unless this is the last piece.
    std::string_view rest = doc_.substr(pos_);
    // Too short to tell what kind of markup this is.
    if (!final_ && rest.size() < 9) return incomplete();
    // The search begins after the opener, so the dashes of "<!-->" cannot also serve as its
    // closer.
    auto skipTo = [&](std::string_view from, std::string_view closer) -> bool {
        std::size_t at = rest.find(closer, from.size());
        if (at == std::string_view::npos) return false;
        pos_ += at + closer.size();
        return true;
    };
    if (rest.size() > 1 && (rest[1] == '?' || rest[1] == '!')) {
    if (rest.starts_with("<?")) {
        if (!skipTo("<?", "?>")) return incomplete();
        skipped = true;
        return t;
    }
    if (rest.starts_with("<!--")) {
        if (!skipTo("<!--", "-->")) return incomplete();
        skipped = true;
        return t;
    }
    if (rest.starts_with("<![CDATA[")) {
        std::size_t at = rest.find("]]>", 9);
        if (at == std::string_view::npos) return incomplete();
        t.kind = Kind::CData;
        t.text = rest.substr(9, at - 9);
        pos_ += at + 3;
        t.end = pos_;
        return t;
    }
    if (rest.starts_with("<!")) {
        // A document type declaration, possibly with an internal subset.
        int brackets = 0;
        char quote = 0;
        // A '>' ends the declaration only outside quotes and brackets: in <!DOCTYPE a [<!ENTITY b
        // "c>">]> the first is quoted, the second has brackets at 1, and the third ends it.
        for (std::size_t i = 2; i < rest.size(); ++i) {
            char c = rest[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                pos_ += i + 1;
                skipped = true;
                return t;
            }
        }
        return incomplete();
    }
    }
    bool closing = rest.size() > 1 && rest[1] == '/';
    std::size_t i = closing ? 2 : 1;
    std::size_t nameStart = i;
    if (i >= rest.size()) return incomplete();
    if (!isNameStart(static_cast<unsigned char>(rest[i]))) return error();
    while (i < rest.size() && isNameChar(static_cast<unsigned char>(rest[i]))) ++i;
    t.name = rest.substr(nameStart, i - nameStart);
    if (closing) {
        while (i < rest.size() && isWS(rest[i])) ++i;
        if (i >= rest.size()) return incomplete();
        if (rest[i] != '>') return error();
        // Full names are compared, prefix included, so "</row>" does not close "<x:row>".
        if (open_.empty() || open_.back() != t.name) return error();
        open_.pop_back();
        t.kind = Kind::EndTag;
        pos_ += i + 1;
        t.text = rest.substr(0, i + 1);
        t.end = pos_;
        return t;
    }
    // Attributes: name = "value" or 'value', separated by white space.
    for (;;) {
        // Remembers where the last name or value ended. If i has not moved by the test below,
        // white space is missing, as in a="1"b="2", and the tag is refused.
        std::size_t ws = i;
        while (i < rest.size() && isWS(rest[i])) ++i;
        if (i >= rest.size()) return incomplete();
        // A final '/' may be half of "/>", so the next byte must exist before it is read.
        if (rest[i] == '/' && i + 1 >= rest.size()) return incomplete();
        if (rest[i] == '>' || (rest[i] == '/' && rest[i + 1] == '>')) break;
        if (i == ws || !isNameStart(static_cast<unsigned char>(rest[i]))) return error();
        while (i < rest.size() && isNameChar(static_cast<unsigned char>(rest[i]))) ++i;
        while (i < rest.size() && isWS(rest[i])) ++i;
        if (i >= rest.size()) return incomplete();
        if (rest[i] != '=') return error();
        ++i;
        while (i < rest.size() && isWS(rest[i])) ++i;
        if (i >= rest.size()) return incomplete();
        if (rest[i] != '"' && rest[i] != '\'') return error();
        char quote = rest[i++];
        // Jumping to the matching quote lets a value hold '>' or the other quote character.
        std::size_t close = rest.find(quote, i);
        if (close == std::string_view::npos) return incomplete();
        if (rest.substr(i, close - i).find('<') != std::string_view::npos) return error();
        i = close + 1;
    }
    if (rest[i] == '/') {
        t.kind = Kind::EmptyTag;
        i += 2;
    } else {
        t.kind = Kind::StartTag;
        i += 1;
        // An empty tag is not pushed, since no end tag will come to pop it.
        open_.emplace_back(t.name);
    }
    pos_ += i;
    t.text = rest.substr(0, i);
    t.end = pos_;
    return t;
}

// Finds the first attribute with this local name, so "id" also matches "r:id". The value comes
// back undecoded.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view local) {
    // The tag is well formed: "<name", then name="value" pairs.
    std::size_t i = 1;
    while (i < tag.size() && isNameChar(static_cast<unsigned char>(tag[i]))) ++i;
    for (;;) {
        while (i < tag.size() && isWS(tag[i])) ++i;
        if (i >= tag.size() || !isNameStart(static_cast<unsigned char>(tag[i]))) return std::nullopt;
        std::size_t nameStart = i;
        while (i < tag.size() && isNameChar(static_cast<unsigned char>(tag[i]))) ++i;
        std::string_view name = tag.substr(nameStart, i - nameStart);
        std::size_t q = tag.find_first_of("\"'", i);
        if (q == std::string_view::npos) return std::nullopt;
        // Resuming after the closing quote keeps text inside a value from being taken for an
        // attribute name.
        std::size_t close = tag.find(tag[q], q + 1);
        if (close == std::string_view::npos) return std::nullopt;
        if (localName(name) == local) return tag.substr(q + 1, close - q - 1);
        i = close + 1;
    }
}

// Appends to out without clearing it. On false, out keeps what was decoded before the bad
// reference.
bool decodeText(std::string_view raw, std::string& out) {
    for (std::size_t i = 0; i < raw.size();) {
        // Plain runs go in whole.
        std::size_t stop = i;
        while (stop < raw.size() && raw[stop] != '&' && raw[stop] != '\r') ++stop;
        if (stop != i) {
            out.append(raw.data() + i, stop - i);
            i = stop;
            continue;
        }
        char c = raw[i];
        if (c == '\r') {
            out.push_back('\n');
            // Line ends become a single newline: "a\r\nb\rc" gives "a\nb\nc".
            i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        if (c != '&') {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t semi = raw.find(';', i + 1);
        // At most 11 characters may stand between '&' and ';', enough for "#x10FFFF" with a few
        // leading zeros.
        if (semi == std::string_view::npos || semi - i > 12) return false;
        std::string_view ent = raw.substr(i + 1, semi - i - 1);
        if (ent == "lt") out.push_back('<');
        else if (ent == "gt") out.push_back('>');
        else if (ent == "amp") out.push_back('&');
        else if (ent == "apos") out.push_back('\'');
        else if (ent == "quot") out.push_back('"');
        else if (ent.size() >= 2 && ent[0] == '#') {
            bool hex = ent[1] == 'x';
            std::string_view digits = ent.substr(hex ? 2 : 1);
            if (digits.empty()) return false;
            char32_t cp = 0;
            for (char d : digits) {
                int v;
                if (d >= '0' && d <= '9') v = d - '0';
                else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                else return false;
                cp = cp * (hex ? 16 : 10) + v;
                // Checked after each digit, so cp cannot overflow. For "#x41" it goes 4, then 4 *
                // 16 + 1 = 65, which is 'A'.
                if (cp > 0x10FFFF) return false;
            }
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            appendRune(out, cp);
        } else {
            // Entities declared in a document type end up here too, since step() skips
            // declarations without recording them.
            return false;
        }
        i = semi + 1;
    }
    return true;
}

}  // namespace qmk::xml
