/*
 * Writes JSON text into one growing string and offers helpers over an already parsed value tree.
 * Each value, and each key before it, passes through prefix(), which decides from the stack of
 * open objects and lists whether a comma or a line break is due. A key sets afterKey_, so the
 * value after it follows its colon directly. Failures are recorded on the encoder instead of
 * thrown, and value() stops descending once one is there. The tree helpers name a value's kind,
 * look up fields and turn the parser's exceptions into error results.
 */
#include "core/json.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "core/text.h"

namespace qmk::json {

namespace {
constexpr int kMaxDepth = 10000;

// Bytes that a string can carry as they are.
struct PlainBytes {
    bool plain[256];
    constexpr PlainBytes() : plain() {
        // Control characters and bytes from 0x80 up stay false as well, so string() looks at those
        // one by one.
        for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
    }
};
constexpr PlainBytes kPlain;
const char kHex[] = "0123456789abcdef";
}  // namespace

void Encoder::newline() {
    out_.push_back('\n');
    // Two spaces for each level still open. open() has pushed its level before the first item
    // comes, and close() pops before it calls this, so the closing bracket lines up with the line
    // that opened it.
    out_.append(stack_.size() * 2, ' ');
}

void Encoder::prefix() {
    // The comma and line break of this member were already placed when its key was written.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (stack_.empty()) return;
    Level& level = stack_.back();
    if (!level.first) out_.push_back(',');
    level.first = false;
    if (indent_) newline();
}

void Encoder::open(char c) {
    prefix();
    if (stack_.size() >= kMaxDepth) {
        fail("json: nesting too deep");
        return;
    }
    out_.push_back(c);
    stack_.push_back(Level{});
}

void Encoder::close(char c) {
    if (stack_.empty()) return;
    // A level whose first flag is still set had no items, so an empty object stays "{}" even in
    // indented output.
    bool empty = stack_.back().first;
    stack_.pop_back();
    if (indent_ && !empty) newline();
    out_.push_back(c);
}

void Encoder::key(std::string_view k) {
    string(k);
    out_ += indent_ ? ": " : ":";
    afterKey_ = true;
}

// Writes the key as it is, with no escaping. The caller must pass a name that needs none; keys
// taken from data go through key().
void Encoder::fieldKey(std::string_view k) {
    prefix();
    out_.push_back('"');
    out_.append(k);
    out_.append(indent_ ? "\": " : "\":");
    afterKey_ = true;
}

void Encoder::integer(std::int64_t v) {
    prefix();
    // The longest results, the smallest signed and the largest unsigned 64-bit number, take 20
    // characters, so to_chars cannot run out of room here.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Encoder::unsignedInteger(std::uint64_t v) {
    prefix();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Encoder::number(double v) {
    if (!std::isfinite(v)) {
        fail("json: unsupported value: " + formatFloatV(v));
        prefix();
        // The null keeps the text well formed around the bad number; the recorded failure is what
        // tells the caller.
        out_ += "null";
        return;
    }
    prefix();
    out_ += formatFloatJSON(v);
}

void Encoder::string(std::string_view s) {
    prefix();
    out_.push_back('"');
    // The bytes from start up to i are plain and not yet copied. They are appended in one piece
    // when an escape interrupts them, or at the end.
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (kPlain.plain[b]) {
            ++i;
            continue;
        }
        if (b < 0x80) {
            out_.append(s.substr(start, i - start));
            switch (b) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                default:
                    out_ += "\\u00";
                    out_.push_back(kHex[b >> 4]);
                    out_.push_back(kHex[b & 0xF]);
            }
            start = ++i;
            continue;
        }
        DecodedRune d = decodeRune(s, i);
        if (!d.valid) {
            out_.append(s.substr(start, i - start));
            out_ += "\\ufffd";
            // Only one byte is skipped, so decoding resumes at the next one and two bad bytes in a
            // row give two replacement characters.
            start = ++i;
            continue;
        }
        // Both are legal inside JSON strings, but older JavaScript takes them as line ends within
        // a string literal.
        if (d.rune == 0x2028 || d.rune == 0x2029) {
            out_.append(s.substr(start, i - start));
            out_ += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
            i += d.size;
            start = i;
            continue;
        }
        i += d.size;
    }
    out_.append(s.substr(start));
    out_.push_back('"');
}

void Encoder::value(const Value& v, int depth) {
    // After a failure the pending calls of the recursion return here without writing more values.
    if (failed()) return;
    if (depth > kMaxDepth) return fail("json: nesting too deep");
    switch (v.type()) {
        case Value::value_t::null: null(); break;
        case Value::value_t::boolean: boolean(v.get<bool>()); break;
        case Value::value_t::number_integer: integer(v.get<std::int64_t>()); break;
        case Value::value_t::number_unsigned: unsignedInteger(v.get<std::uint64_t>()); break;
        case Value::value_t::number_float: number(v.get<double>()); break;
        case Value::value_t::string: string(v.get_ref<const std::string&>()); break;
        case Value::value_t::array:
            beginArray();
            for (const auto& item : v) value(item, depth + 1);
            endArray();
            break;
        case Value::value_t::object:
            beginObject();
            for (auto it = v.begin(); it != v.end(); ++it) {
                key(it.key());
                value(it.value(), depth + 1);
            }
            endObject();
            break;
        // The tree type also has binary and discarded values, which JSON cannot express.
        default:
            fail("json: unsupported value");
    }
}

std::string_view jsonTypeName(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::boolean: return "bool";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float: return "number";
        case Value::value_t::string: return "string";
        case Value::value_t::array: return "array";
        case Value::value_t::object: return "object";
        default: return "value";
    }
}

namespace detail {

bool keyMatches(std::string_view jsonKey, std::string_view fieldKey) {
    return jsonKey == fieldKey || equalFoldASCII(jsonKey, fieldKey);
}

void failType(DecodeContext& ctx, const Value& in, std::string_view field, std::string_view type) {
    std::string what(jsonTypeName(in));
    // A number is quoted with its value, other kinds by name only: 1.5 for an integer field
    // "count" gives "json: cannot unmarshal number 1.5 into field count of type integer".
    if (in.is_number()) what = "number " + in.dump();
    std::string message = "json: cannot unmarshal " + what + " into ";
    if (!field.empty())
        message += "field " + std::string(field) + " of type " + std::string(type);
    else
        message += "value of type " + std::string(type);
    ctx.fail(std::move(message));
}

}  // namespace detail

bool hasField(const Value& object, std::string_view field) {
    if (!object.is_object()) return false;
    // A scan instead of a lookup, because the key may differ from the field in letter case.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (detail::keyMatches(it.key(), field)) return true;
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

std::expected<Value, Error> parse(std::string_view text, bool firstValueOnly) {
    try {
        if (firstValueOnly) {
            // A stream parse stops after the first complete value.
            std::istringstream in{std::string(text)};
            Value v;
            in >> v;
            // Text after the first value is left unread here, while the full parse below refuses
            // it.
            return v;
        }
        return Value::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        std::string message = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (auto close = message.find("] "); message.starts_with("[json.exception") && close != std::string::npos)
            message.erase(0, close + 2);
        return std::unexpected(Error{message});
    }
}

}  // namespace qmk::json
