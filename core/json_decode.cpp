/*
 * Decodes JSON text straight into records, or into a generic Value tree, with simdjson's on-demand
 * parser, which walks forward through the text. decodeText makes sure the text is padded, picks a
 * parser, wraps the root value in a Cursor and hands it to the caller's decode function. The
 * readers for lists, members and records make a child Cursor for each item and call back with it,
 * so the nesting of calls follows the nesting of the text. The cursors of one decode share a
 * DecodeState, whose first error ends the walk. Near the end, Values are encoded again to check
 * their size or to get their text.
 */
#include "core/json.h"

#include <charconv>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "core/text.h"

namespace qmk::json {

namespace detail {

namespace od = simdjson::ondemand;

namespace {

struct DecodeState {
    DecodeOptions options;
    const char* end = nullptr;  // of the text, for scans that look for a closing quote
    std::optional<std::string> error;
    void fail(std::string message) {
        // The first error is kept, because later ones may only follow from it.
        if (!error) error = std::move(message);
    }
};

}  // namespace

// One value on its way through the readers. The underlying value can be consumed once, so tok is
// taken in the constructor, while the value is still untouched, and the readers choose their path
// from it before they consume anything.
class Cursor {
public:
    Cursor(od::value value, DecodeState* state, int depth) : v(value), state(state), depth(depth) {
        // The value's text up to the next structural character: its first
        // byte tells its kind, and a scalar's text is all of it.
        std::string_view raw = v.raw_json_token();
        // The raw token runs on to the next structural character: for "12 ," it is "12 " and is
        // trimmed to "12".
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t'))
            raw.remove_suffix(1);
        tok = raw;
    }
    od::value v;
    DecodeState* state;
    int depth;             // objects and lists around this value
    std::string_view tok;  // trimmed; valid until the value is consumed
    char first() const { return tok.empty() ? '\0' : tok.front(); }
};

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Records the error and returns true, so a caller can test and leave in one line. On success it
// returns false and changes nothing.
bool syntaxFailed(Cursor& c, simdjson::error_code e) {
    if (e == simdjson::SUCCESS) return false;
    c.state->fail(std::string("json: ") + simdjson::error_message(e));
    return true;
}

std::string_view token(Cursor& c) { return c.tok; }

// An object or list about to be opened would nest past the limit.
bool tooDeep(Cursor& c) {
    // The root has depth 0, so exactly kMaxDepth nested objects and lists pass. With a limit of 3,
    // "[[[]]]" opens at depths 0, 1 and 2, and a fourth list at depth 3 would be refused.
    if (c.depth < kMaxDepth) return false;
    c.state->fail(std::string(kTooDeep));
    return true;
}

std::string_view kindOf(std::string_view tok) {
    switch (tok.empty() ? '\0' : tok.front()) {
        case '{': return "object";
        case '[': return "array";
        case '"': return "string";
        case 't':
        case 'f': return "bool";
        case 'n': return "null";
        // Whatever starts with no other known byte counts as a number here, malformed text
        // included; mismatch() reads the value first, so such text gets a syntax error instead.
        default: return "number";
    }
}

// Declared early because the readers are mutually recursive: mismatch() reads through this
// function, which calls readMembers and readArray, and those call mismatch() again.
void readOpaqueAt(Cursor& c, Value& out);

void typeError(Cursor& c, std::string_view tok, std::string_view field, std::string_view type) {
    std::string what(kindOf(tok));
    // Only numbers are quoted in the message. A string is named by its kind, so its content does
    // not end up there.
    if (what == "number") what += " " + std::string(tok);
    std::string message = "json: cannot unmarshal " + what + " into ";
    if (!field.empty())
        message += "field " + std::string(field) + " of type " + std::string(type);
    else
        message += "value of type " + std::string(type);
    c.state->fail(std::move(message));
}

// A value of the wrong kind for its field. It is read first, so text that
// is not JSON at all is reported as such.
void mismatch(Cursor& c, std::string_view field, std::string_view type) {
    // Copied because reading the value below consumes it, and tok is only good until then.
    std::string tok(token(c));
    Value junk;
    readOpaqueAt(c, junk);
    if (!c.state->error) typeError(c, tok, field, type);
}

int hexValue(char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
}

bool readHex4(std::string_view in, std::size_t at, std::uint32_t& v) {
    // Fewer than four characters left means a cut escape, which is refused before any of it is
    // read.
    if (at + 4 > in.size()) return false;
    v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        int h = hexValue(in[at + k]);
        if (h < 0) return false;
        v = v << 4 | static_cast<std::uint32_t>(h);
    }
    return true;
}

void appendUTF8(std::string& out, std::uint32_t r) {
    // One to four bytes by the size of the code point. For example 0xE9 takes two: 0xC0 | 3 gives
    // C3, and 0x80 | 0x29 gives A9.
    if (r < 0x80) {
        out.push_back(static_cast<char>(r));
    } else if (r < 0x800) {
        out.push_back(static_cast<char>(0xC0 | r >> 6));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else if (r < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | r >> 12));
        out.push_back(static_cast<char>(0x80 | (r >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | r >> 18));
        out.push_back(static_cast<char>(0x80 | (r >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (r >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    }
}

// The content of a string token (between its quotes), escapes resolved. A
// lone surrogate is refused, as the reader always did.
bool unescape(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        std::size_t slash = in.find('\\', i);
        if (slash == std::string_view::npos) {
            out.append(in.substr(i));
            break;
        }
        out.append(in.substr(i, slash - i));
        // A backslash as the last character has nothing to escape.
        if (slash + 1 >= in.size()) return false;
        char e = in[slash + 1];
        i = slash + 2;
        switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::uint32_t r = 0;
                if (!readHex4(in, i, r)) return false;
                i += 4;
                // The second half of a pair without its first half.
                if (r >= 0xDC00 && r <= 0xDFFF) return false;
                if (r >= 0xD800 && r <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (i + 2 > in.size() || in[i] != '\\' || in[i + 1] != 'u' || !readHex4(in, i + 2, low) ||
                        low < 0xDC00 || low > 0xDFFF)
                        return false;
                    i += 6;
                    r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUTF8(out, r);
                break;
            }
            default: return false;
        }
    }
    return true;
}

// A member key from where its text starts (after the opening quote): as it
// stands when it has no escapes, else resolved into `scratch`.
bool memberKey(Cursor& c, const char* start, std::string& scratch, std::string_view& key) {
    // Keys rarely hold escapes, so the first quote is normally the end and the key can be used in
    // place, without a copy.
    const char* quote = static_cast<const char*>(std::memchr(start, '"', c.state->end - start));
    // syntaxFailed returns true for an error, so this records it and returns false.
    if (!quote) return !syntaxFailed(c, simdjson::UNCLOSED_STRING);
    std::string_view raw(start, quote - start);
    if (raw.find('\\') == std::string_view::npos) {
        key = raw;
        return true;
    }
    // The first quote may be an escaped one: find the real end.
    const char* p = start;
    while (p < c.state->end) {
        // Skipping the backslash together with the character after it keeps an escaped quote from
        // ending the key: in a\"b" the scan steps over \" and stops at the last quote.
        if (*p == '\\') {
            p += 2;
            continue;
        }
        if (*p == '"') break;
        ++p;
    }
    if (!unescape(std::string_view(start, p - start), scratch)) return !syntaxFailed(c, simdjson::STRING_ERROR);
    // This view points into scratch and lasts only until the next key with escapes is resolved
    // there.
    key = scratch;
    return true;
}

void readStringAt(Cursor& c, std::string& out) {
    std::string_view tok = token(c);
    od::raw_json_string raw;
    // This call consumes the value and checks that it is a string; the content itself is taken
    // from the token, which still points into the text.
    if (syntaxFailed(c, c.v.get_raw_json_string().get(raw))) return;
    // The size test catches a lone quote, which would otherwise count as both the opening and the
    // closing one.
    if (tok.size() < 2 || tok.back() != '"') return (void)syntaxFailed(c, simdjson::STRING_ERROR);
    std::string_view content = tok.substr(1, tok.size() - 2);
    if (content.find('\\') == std::string_view::npos) {
        out.assign(content);
        return;
    }
    if (!unescape(content, out)) syntaxFailed(c, simdjson::STRING_ERROR);
}

bool integerShaped(std::string_view tok) { return tok.find_first_of(".eE") == std::string_view::npos; }

void readNumberAt(Cursor& c, Value& out) {
    std::string_view tok = token(c);
    // A number with a fraction or an exponent becomes a double even when it is whole: 1.0 and 1e3
    // are not kept as integers.
    if (integerShaped(tok)) {
        std::int64_t i = 0;
        if (c.v.get_int64().get(i) == simdjson::SUCCESS) {
            // Non-negative integers are kept unsigned, as the tree always held them.
            out = i >= 0 ? Value(static_cast<std::uint64_t>(i)) : Value(i);
            return;
        }
        // Integers above the signed range are tried as unsigned. A failed try leaves the number
        // unconsumed for the next one, so an integer too large for 64 bits ends up as a double
        // below.
        std::uint64_t u = 0;
        if (c.v.get_uint64().get(u) == simdjson::SUCCESS) {
            out = u;
            return;
        }
    }
    double d = 0;
    if (syntaxFailed(c, c.v.get_double().get(d))) return;
    out = d;
}

// Builds a tree from a value of any kind, chosen by its first byte. It serves fields kept as they
// come, and also reads values that are to be dropped, so that damaged text inside them is still
// noticed.
void readOpaqueAt(Cursor& c, Value& out) {
    if (c.state->error) return;
    std::string_view tok = token(c);
    switch (tok.empty() ? '\0' : tok.front()) {
        case '{':
            out = Value::object();
            // A repeated key keeps its first place and its last value.
            return readMembers(c, "", &out, [](Cursor& member, void* ctx, std::string_view key) {
                Value v;
                readOpaqueAt(member, v);
                (*static_cast<Value*>(ctx))[std::string(key)] = std::move(v);
            });
        case '[':
            out = Value::array();
            // Not counted first: counting a list reads all of it, at every
            // level of a deep one.
            return readArray(
                c, "", &out, nullptr,
                [](Cursor& element, void* ctx) {
                    // The callback captures nothing, as it must convert to a plain function
                    // pointer; the list being filled comes in through ctx.
                    Value item;
                    readOpaqueAt(element, item);
                    static_cast<Value*>(ctx)->push_back(std::move(item));
                });
        case '"': {
            std::string s;
            readStringAt(c, s);
            out = std::move(s);
            return;
        }
        case 't':
        case 'f': {
            bool b = false;
            if (!syntaxFailed(c, c.v.get_bool().get(b))) out = b;
            return;
        }
        case 'n': {
            bool isNull = false;
            if (syntaxFailed(c, c.v.is_null().get(isNull))) return;
            // The token starts with n but is some other word, such as "nul", which is no JSON
            // value.
            if (!isNull) return (void)syntaxFailed(c, simdjson::N_ATOM_ERROR);
            out = nullptr;
            return;
        }
        default: readNumberAt(c, out);
    }
}

bool isNumberStart(char ch) { return ch == '-' || (ch >= '0' && ch <= '9'); }

}  // namespace

bool failed(const Cursor& c) { return c.state->error.has_value(); }

// Returns true for anything that starts with n, a malformed word included. The caller then stops
// in both cases and the error, if there is one, waits in the state.
bool takeNull(Cursor& c) {
    if (c.first() != 'n') return false;
    bool isNull = false;
    if (syntaxFailed(c, c.v.is_null().get(isNull))) return true;
    if (!isNull) syntaxFailed(c, simdjson::N_ATOM_ERROR);
    return true;
}

// null leaves a plain value alone.
bool skipNull(Cursor& c) {
    if (c.first() != 'n') return false;
    takeNull(c);
    return true;
}

void readBool(Cursor& c, bool& out, std::string_view field) {
    if (skipNull(c)) return;
    char ch = c.first();
    if (ch != 't' && ch != 'f') return mismatch(c, field, "bool");
    syntaxFailed(c, c.v.get_bool().get(out));
}

// Returns true only when out was set. After null or an error it returns false and out keeps its
// old value, so failed() is what tells the two apart.
bool readInt(Cursor& c, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view field) {
    if (skipNull(c)) return false;
    if (!isNumberStart(c.first())) return mismatch(c, field, "integer"), false;
    std::string_view tok = c.tok;
    std::int64_t v = 0;
    // A fraction, an exponent or a number beyond 64 bits fails here too, so 3.5 is reported as a
    // number that does not fit an integer field.
    if (c.v.get_int64().get(v) != simdjson::SUCCESS) return mismatch(c, field, "integer"), false;
    // The number is consumed by now, so the range error is made from the saved token without
    // reading again. With a max of 255, the value 300 ends here.
    if (v < min || v > max) return typeError(c, tok, field, "integer"), false;
    out = v;
    return true;
}

bool readUint(Cursor& c, std::uint64_t& out, std::uint64_t max, std::string_view field) {
    if (skipNull(c)) return false;
    if (!isNumberStart(c.first())) return mismatch(c, field, "integer"), false;
    std::string_view tok = c.tok;
    std::uint64_t v = 0;
    // No lower bound is needed: a negative number already fails as unsigned and is reported as a
    // mismatch.
    if (c.v.get_uint64().get(v) != simdjson::SUCCESS) return mismatch(c, field, "integer"), false;
    if (v > max) return typeError(c, tok, field, "integer"), false;
    out = v;
    return true;
}

// Whole numbers are accepted as well. As in readInt, null gives false and leaves out alone.
bool readDouble(Cursor& c, double& out, std::string_view field) {
    if (skipNull(c)) return false;
    if (!isNumberStart(c.first())) return mismatch(c, field, "number"), false;
    return !syntaxFailed(c, c.v.get_double().get(out));
}

void readString(Cursor& c, std::string& out, std::string_view field) {
    if (skipNull(c)) return;
    if (c.first() != '"') return mismatch(c, field, "string");
    readStringAt(c, out);
}

void readOpaque(Cursor& c, Value& out) { readOpaqueAt(c, out); }

// Calls each for every element in order, with ctx handed through untouched. A count callback, when
// given, learns the number of elements first; this costs an extra pass over the list, so callers
// that have no use for the number pass nullptr.
void readArray(Cursor& c, std::string_view field, void* ctx, void (*count)(void* ctx, std::size_t n),
               void (*each)(Cursor& element, void* ctx)) {
    if (c.first() != '[') return mismatch(c, field, "array");
    if (tooDeep(c)) return;
    od::array arr;
    if (syntaxFailed(c, c.v.get_array().get(arr))) return;
    if (count) {
        std::size_t n = 0;
        if (syntaxFailed(c, arr.count_elements().get(n))) return;
        count(ctx, n);
    }
    for (auto element : arr) {
        od::value v;
        if (syntaxFailed(c, std::move(element).get(v))) return;
        Cursor child(v, c.state, c.depth + 1);
        each(child, ctx);
        // The error is checked after each element, since the callbacks return nothing and report
        // only through the state.
        if (c.state->error) return;
    }
}

// Hands over the members in text order, repeated keys included; what a repeat means is up to the
// callback.
void readMembers(Cursor& c, std::string_view field, void* ctx,
                 void (*each)(Cursor& member, void* ctx, std::string_view key)) {
    if (c.first() != '{') return mismatch(c, field, "object");
    if (tooDeep(c)) return;
    od::object obj;
    if (syntaxFailed(c, c.v.get_object().get(obj))) return;
    std::string scratch;
    for (auto member : obj) {
        od::field f;
        if (syntaxFailed(c, std::move(member).get(f))) return;
        std::string_view key;
        if (!memberKey(c, f.key().raw(), scratch, key)) return;
        std::string name(key);
        Cursor child(f.value(), c.state, c.depth + 1);
        each(child, ctx, name);
        if (c.state->error) return;
    }
}

// Fills a record through its layout, with no knowledge of its type: each slot holds a key, an
// offset and a decode function. The record must be of the very type the layout was made for.
// Fields that the text does not mention keep the values they had.
void readRecord(Cursor& c, const RecordLayout& layout, void* record, std::string_view field) {
    if (c.first() != '{') return mismatch(c, field, "object");
    if (tooDeep(c)) return;
    od::object obj;
    if (syntaxFailed(c, c.v.get_object().get(obj))) return;
    const std::size_t n = layout.fields.size();
    std::size_t next = 0;  // members mostly come in the order of the fields
    std::string scratch;
    for (auto member : obj) {
        od::field f;
        if (syntaxFailed(c, std::move(member).get(f))) return;
        const char* raw = f.key().raw();
        const FieldSlot* slot = nullptr;
        std::string_view key;
        // The field that follows the last one, written as it is named: no
        // need to find where the key ends.
        if (next < n) {
            std::string_view want = layout.fields[next].key;
            // The length test comes first and leaves room for the closing quote. For the field
            // "id" the text id":7 matches, while idle" fails because the character after "id" is
            // not a quote.
            if (static_cast<std::size_t>(c.state->end - raw) > want.size() &&
                std::memcmp(raw, want.data(), want.size()) == 0 && raw[want.size()] == '"') {
                slot = &layout.fields[next];
                key = want;
            }
        }
        if (!slot) {
            if (!memberKey(c, raw, scratch, key)) return;
            // Exact names are tried over all the fields before letter case is ignored, so a field
            // that differs from another only in case still gets its own key.
            for (const FieldSlot& s : layout.fields)
                if (s.key == key) {
                    slot = &s;
                    break;
                }
            if (!slot)
                for (const FieldSlot& s : layout.fields)
                    if (equalFoldASCII(s.key, key)) {
                        slot = &s;
                        break;
                    }
        }
        Cursor child(f.value(), c.state, c.depth + 1);
        if (!slot) {
            if (!c.state->options.allowUnknownKeys) return c.state->fail("json: unknown field \"" + std::string(key) + "\"");
            // Ignored, but still read: a damaged value fails the decode.
            Value junk;
            readOpaqueAt(child, junk);
            if (c.state->error) return;
            continue;
        }
        // The guess for the next member. After the last field it equals n, which turns the
        // shortcut off, and members out of order just take the search above.
        next = static_cast<std::size_t>(slot - layout.fields.data()) + 1;
        // The slot's offset is counted in bytes from the start of the record, hence the char
        // pointer.
        slot->decode(child, static_cast<char*>(record) + slot->offset, slot->key);
        if (c.state->error) return;
    }
}

namespace {

// Where the first value of `text` ends: a request body is read no further.
std::size_t firstValueEnd(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i == text.size()) return i;
    char open = text[i];
    // Only nesting and strings are followed, without checking the syntax: in {"a":1} x the depth
    // returns to 0 at the brace and the result is 7. Whether the brackets are of matching kinds is
    // left to the parser.
    if (open == '{' || open == '[' || open == '"') {
        int depth = 0;
        bool inString = false;
        for (; i < text.size(); ++i) {
            char ch = text[i];
            if (inString) {
                // Skips the escaped character, so that \" does not end the string. Brackets inside
                // a string are not counted either.
                if (ch == '\\') ++i;
                else if (ch == '"') {
                    inString = false;
                    // Outside any object or list, the string was the whole value.
                    if (depth == 0) return i + 1;
                }
                continue;
            }
            if (ch == '"') inString = true;
            else if (ch == '{' || ch == '[') ++depth;
            else if (ch == '}' || ch == ']') {
                if (--depth <= 0) return i + 1;
            }
        }
        // The value never closed. All of the text is passed on and the parser reports the error.
        return text.size();
    }
    // A number or word ends at white space or at a structural character, so "12,3" gives 2.
    while (i < text.size() && !isSpace(text[i]) && std::string_view(",:[]{}\"").find(text[i]) == std::string_view::npos)
        ++i;
    return i;
}

// Parsers keep their buffers: a few kept between texts serve request bodies
// without allocating. Large texts (store files) get their own, freed
// afterwards unless a KeepLargeParser keeps it for the thread's next one.
//
// No thread_local here has a destructor: MinGW's runtime may free a thread's
// thread_local storage before it runs their destructors, which then read
// freed memory as the thread ends (a crash at random under Windows).
constexpr std::size_t kSharedParserLimit = 4u << 20;
// How many KeepLargeParser objects are alive on this thread.
thread_local int keepingLarge = 0;
// Owned by this thread and deleted when its last KeepLargeParser ends.
thread_local od::parser* keptLarge = nullptr;

class ParserPool {
public:
    std::unique_ptr<od::parser> take() {
        std::lock_guard lock(mu_);
        // An empty pool never makes a decode wait: it gets a new parser, which may join the pool
        // afterwards.
        if (free_.empty()) return std::make_unique<od::parser>();
        std::unique_ptr<od::parser> p = std::move(free_.back());
        free_.pop_back();
        return p;
    }
    void give(std::unique_ptr<od::parser> p) {
        std::lock_guard lock(mu_);
        // Beyond kKept the parser is dropped with its buffers, so a burst of requests does not
        // hold its memory for good.
        if (free_.size() < kKept) free_.push_back(std::move(p));
    }

private:
    static constexpr std::size_t kKept = 8;
    std::mutex mu_;
    std::vector<std::unique_ptr<od::parser>> free_;
};

// Never destroyed: a handler thread may still decode while the program ends.
ParserPool& parserPool() {
    static ParserPool* pool = new ParserPool;
    return *pool;
}

// A parser from the pool for the length of one decode.
struct PooledParser {
    std::unique_ptr<od::parser> parser = parserPool().take();
    // Being a destructor, this gives the parser back on the early returns of decodeText as well.
    ~PooledParser() { parserPool().give(std::move(parser)); }
};

}  // namespace

// Decodes one value of text into target through the given function. The capacity is how many bytes
// can be read from the start of text, which decides whether a padded copy is needed. On an error
// the target may already be partly filled.
std::expected<void, Error> decodeText(std::string_view text, std::size_t capacity, DecodeOptions options,
                                      void* target, void (*decode)(Cursor&, void* target)) {
    if (options.firstValueOnly) text = text.substr(0, firstValueEnd(text));
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start])) ++start;
    if (start == text.size()) return std::unexpected(Error{"json: unexpected end of JSON input"});
    // The parser reads a document's one value as an object or an array; a
    // lone scalar is read as the one element of an array around it.
    bool scalar = text[start] != '{' && text[start] != '[';
    std::string copy;
    std::string_view parsed = text;
    // simdjson reads in blocks that may go past the end of the text, so kParsePadding readable
    // bytes must follow it. A scalar is copied in any case, to get its brackets.
    if (scalar || capacity < text.size() + kParsePadding) {
        copy.reserve(text.size() + 2 + kParsePadding);
        if (scalar) copy.push_back('[');
        copy.append(text);
        if (scalar) copy.push_back(']');
        parsed = copy;
        capacity = copy.capacity();
    }
    std::optional<PooledParser> pooled;
    std::optional<od::parser> own;
    od::parser* parser = nullptr;
    // Three sources: the shared pool for small texts, the thread's kept parser for large ones
    // while a KeepLargeParser is alive, and otherwise one that is freed on return.
    if (parsed.size() <= kSharedParserLimit)
        parser = pooled.emplace().parser.get();
    else if (keepingLarge > 0)
        parser = keptLarge ? keptLarge : (keptLarge = new od::parser);
    else
        parser = &own.emplace();

    // The end must be that of the parsed text, which may be the copy, because key scans compare
    // their pointers with it.
    DecodeState state{options, parsed.data() + parsed.size(), std::nullopt};
    od::document doc;
    auto fail = [&](simdjson::error_code e) {
        return std::unexpected(Error{std::string("json: ") + simdjson::error_message(e)});
    };
    if (auto e = parser->iterate(parsed.data(), parsed.size(), capacity).get(doc)) return fail(e);
    od::value root;
    if (auto e = doc.get_value().get(root)) return fail(e);
    Cursor top(root, &state, 0);
    if (!scalar) {
        decode(top, target);
    } else {
        od::array arr;
        if (auto e = root.get_array().get(arr)) return fail(e);
        std::size_t seen = 0;
        for (auto element : arr) {
            od::value v;
            if (auto e = std::move(element).get(v)) return fail(e);
            // The added brackets would make "1,2" a valid list; a second element shows that the
            // text held more than one value.
            if (seen++ > 0) return fail(simdjson::TRAILING_CONTENT);
            // Depth 0 again: the list put around the scalar does not count as nesting.
            Cursor child(v, &state, 0);
            decode(child, target);
            if (state.error) break;
        }
    }
    // Comes before the check for leftover text, because a decode that stopped early leaves text
    // behind and its own error is the useful one.
    if (state.error) return std::unexpected(Error{*state.error});
    const char* rest = nullptr;
    // A location is only available while something is left to read, so success here means text
    // after the value, as in "{} {}".
    if (doc.current_location().get(rest) == simdjson::SUCCESS) return fail(simdjson::TRAILING_CONTENT);
    return {};
}

}  // namespace detail

KeepLargeParser::KeepLargeParser() { ++detail::keepingLarge; }
KeepLargeParser::~KeepLargeParser() {
    // These objects may be nested; only the outermost one frees the parser. The count belongs to
    // the thread, so each must end on the thread that made it.
    if (--detail::keepingLarge == 0) {
        delete detail::keptLarge;
        detail::keptLarge = nullptr;
    }
}

bool hasField(const Value& object, std::string_view field) {
    if (!object.is_object()) return false;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key() == field || equalFoldASCII(it.key(), field)) return true;
    return false;
}

bool allFinite(const Value& v) {
    switch (v.type()) {
        case Value::value_t::number_float: return std::isfinite(v.get<double>());
        case Value::value_t::array:
        case Value::value_t::object:
            for (const auto& item : v)
                if (!allFinite(item)) return false;
            return true;
        default: return true;
    }
}

namespace {

// The nesting of objects and lists in `v`, looked at no deeper than one
// level past `limit`.
int nestingWithin(const Value& v, int limit) {
    // A scalar counts 0 and an empty list 1, so [[1]] gives 2. With a limit of 1, [[[1]]] also
    // gives 2: the inner list is not looked into, and 2 is already past the limit.
    if (!v.is_structured()) return 0;
    int deepest = 0;
    if (limit > 0)
        for (const auto& item : v) {
            deepest = std::max(deepest, nestingWithin(item, limit - 1));
            // One more level around this item passes the limit, so the other items cannot change
            // the verdict.
            if (deepest >= limit) break;
        }
    return deepest + 1;
}

// Counts the text an encoder writes, without keeping it, and stops the
// encoder once the count has passed `limit`.
class SizeCount : public TextSink {
public:
    explicit SizeCount(std::size_t limit) : limit_(limit) {}
    std::string take(std::string piece) override {
        bytes += piece.size();
        // Failing the encoder is what stops it early, so a huge value is not written out to the
        // end just to be counted.
        if (bytes > limit_ && encoder) encoder->fail("too large");
        // Returning the emptied string lets its buffer be used again.
        piece.clear();
        return piece;
    }
    Encoder* encoder = nullptr;
    std::size_t bytes = 0;

private:
    std::size_t limit_;
};

}  // namespace

Result<void> checkKeptValue(const Value& v, std::string_view what) {
    // The depth is checked first, by a walk that is itself bounded, so the recursive encoder below
    // only meets values of limited nesting.
    if (nestingWithin(v, kKeptValueDepth) > kKeptValueDepth)
        return fail(std::string(what) + " is nested more than " + std::to_string(kKeptValueDepth) + " levels deep");
    SizeCount count(kKeptValueBytes);
    Encoder e(true, count);
    // The encoder needs its sink when it is made, so the way back to it can only be set
    // afterwards.
    count.encoder = &e;
    e.value(v);
    e.finish();
    // After an early stop the count says only that the limit was passed, not how large the value
    // is, so the message names the limit. The shift turns bytes into KiB.
    if (count.bytes > kKeptValueBytes)
        return fail(std::string(what) + " is larger than " + std::to_string(kKeptValueBytes >> 10) + " KiB");
    return {};
}

namespace detail {

// Gives the text of a value, or the encoder's error, for instance for a number that is not finite.
Result<std::string> decodableText(const Value& v) {
    Encoder e(false);
    e.markWholeFloats();
    e.value(v);
    if (e.failed()) return fail(*e.error());
    return std::move(e.out());
}

}  // namespace detail

std::expected<Value, Error> parse(std::string_view text, bool firstValueOnly) {
    Value v;
    auto r = decode(text, v, DecodeOptions{true, firstValueOnly});
    // A tree that was only partly read is dropped here; the caller gets either the whole value or
    // the error.
    if (!r) return std::unexpected(r.error());
    return v;
}

}  // namespace qmk::json
