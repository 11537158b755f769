/*
 * Turns values into JSON text held in one buffer, out_, of which the bytes up to used_ count.
 * Values start with prefix(), which writes the comma and line break due at the current level,
 * unless a key has just been written. open() and close() keep the stack of levels that prefix()
 * and the indentation depend on. With a sink, grow() hands the text over in pieces and starts
 * again at zero. A failure records its first message and leaves unusable text, so callers check
 * failed() at the end.
 */
#include "core/json.h"

#include <charconv>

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

namespace {

// Bytes that a string can carry as they are.
struct PlainBytes {
    // Bytes from 0x80 up stay false, which sends them through the UTF-8 check in string().
    bool plain[256];
    constexpr PlainBytes() : plain() {
        for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
    }
};
constexpr PlainBytes kPlain;
const char kHex[] = "0123456789abcdef";
}  // namespace

// The parent must have a list open. Copying its levels gives the part the same indentation, and
// with firstItem false its first item starts with a comma.
Encoder::Encoder(const Encoder& parent, bool firstItem) : indent_(parent.indent_), stack_(parent.stack_) {
    stack_.back().first = firstItem;
}

void Encoder::grow(std::size_t n) {
    if (sink_ && used_ > 0 && used_ + n > kPieceBytes) {
        handOff();
        if (n <= out_.size()) return;
    }
    // Without a sink the buffer doubles: an empty one asked for 24 bytes gets 256, and the next
    // growth gives 768.
    std::size_t want = std::max(used_ + n, sink_ ? kPieceBytes : out_.size() * 2 + 256);
    // Grown without filling: every byte up to used_ is written before it counts.
    out_.resize_and_overwrite(want, [](char*, std::size_t size) { return size; });
}

void Encoder::handOff() {
    // Cuts off the unwritten tail, which would otherwise go out with the piece.
    out_.resize(used_);
    out_ = sink_->take(std::move(out_));
    used_ = 0;
    out_.resize_and_overwrite(std::max(out_.capacity(), kPieceBytes), [](char*, std::size_t size) { return size; });
}

// Parts must be appended in list order, since their commas are already written. An empty part
// leaves the level's first flag alone, so an empty list still closes without a line break.
void Encoder::appendItems(Encoder& items) {
    if (items.failed()) fail(*items.error());
    if (items.used_ == 0) return;
    stack_.back().first = false;
    if (!sink_) return put(std::string_view(items.out_.data(), items.used_));
    // The part goes to the sink as it is, after what came before it.
    if (used_ > 0) handOff();
    items.out_.resize(items.used_);
    (void)sink_->take(std::move(items.out_));
    items.used_ = 0;
}

Encoder::Encoder(const Encoder& parent, Bare)
    : indent_(parent.indent_), markFloats_(parent.markFloats_), stack_(parent.stack_) {}

void Encoder::open(char c) {
    prefix();
    if (stack_.size() >= kMaxDepth) {
        fail(std::string(kTooDeep));
        return;
    }
    put(c);
    stack_.push_back(Level{});
}

void Encoder::close(char c) {
    // A refused open() pushes no level, yet its close still runs, so the stack can be empty before
    // the last close.
    if (stack_.empty()) return;
    // Taken before the line break and bracket, so neither falls inside the last member.
    if (shareKept_ && stack_.size() == 1 && !members_.empty()) members_.back().end = used_;
    bool empty = stack_.back().first;
    stack_.pop_back();
    if (indent_ && !empty) newline();
    put(c);
}

void Encoder::key(std::string_view k) {
    if (shareKept_ && stack_.size() == 1) {
        // The previous member ends before the comma: in {"a":1,"b":2} a is [1, 6) and b starts at
        // 7.
        if (!members_.empty()) members_.back().end = used_;
        // The separator goes first, so the member begins at its key.
        prefix();
        // Keeps string() from writing a second separator.
        afterKey_ = true;
        members_.push_back(Member{std::string(k), used_, used_});
    }
    string(k);
    put(indent_ ? std::string_view(": ") : std::string_view(":"));
    afterKey_ = true;
}

void Encoder::integer(std::int64_t v) {
    prefix();
    // The longest 64-bit integer takes 20 characters, so to_chars cannot run out of room.
    char* p = room(24);
    used_ = static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - out_.data());
}

void Encoder::unsignedInteger(std::uint64_t v) {
    prefix();
    char* p = room(24);
    used_ = static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - out_.data());
}

void Encoder::number(double v) {
    if (!std::isfinite(v)) {
        fail("json: unsupported value: " + formatFloatV(v));
        prefix();
        put("null");
        return;
    }
    // Whole amounts, most of what the stores hold, print as integers.
    if (v == std::trunc(v) && std::fabs(v) < 1e15 && !(v == 0 && std::signbit(v)))
        return integer(static_cast<std::int64_t>(v));
    prefix();
    put(formatFloatJSON(v));
}

void Encoder::string(std::string_view s) {
    prefix();
    // Room for the text as it is and its quotes; escapes ask for more.
    room(s.size() + 2);
    out_[used_++] = '"';
    // Start of the run not yet copied; flush() copies it in one go before an escape and at the
    // end.
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        std::memcpy(room(end - start), s.data() + start, end - start);
        used_ += end - start;
    };
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (kPlain.plain[b]) {
            ++i;
            continue;
        }
        if (b < 0x80) {
            flush(i);
            switch (b) {
                case '"': put("\\\""); break;
                case '\\': put("\\\\"); break;
                case '\n': put("\\n"); break;
                case '\r': put("\\r"); break;
                case '\t': put("\\t"); break;
                default: {
                    char esc[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
                    put(std::string_view(esc, 6));
                }
            }
            start = ++i;
            continue;
        }
        DecodedRune d = decodeRune(s, i);
        if (!d.valid) {
            flush(i);
            put("\\ufffd");
            // Skips a single byte, so decoding resumes at the very next one.
            start = ++i;
            continue;
        }
        // Legal in JSON text, but line terminators in older JavaScript string literals.
        if (d.rune == 0x2028 || d.rune == 0x2029) {
            flush(i);
            put(d.rune == 0x2028 ? "\\u2028" : "\\u2029");
            i += d.size;
            start = i;
            continue;
        }
        i += d.size;
    }
    flush(s.size());
    put('"');
}

void Encoder::value(const Value& v, int depth) {
    if (failed()) return;
    // Bounds this function's own recursion, counted from the value passed in; open() separately
    // limits the levels open in the text.
    if (depth > kMaxDepth) return fail(std::string(kTooDeep));
    switch (v.type()) {
        case Value::value_t::null: null(); break;
        case Value::value_t::boolean: boolean(v.get<bool>()); break;
        case Value::value_t::number_integer: integer(v.get<std::int64_t>()); break;
        case Value::value_t::number_unsigned: unsignedInteger(v.get<std::uint64_t>()); break;
        case Value::value_t::number_float: {
            double d = v.get<double>();
            number(d);
            // number() writes 100.0 as 100, so the fraction is added behind it; infinity and NaN,
            // written as null, are kept out.
            if (markFloats_ && std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e21) put(".0");
            break;
        }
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
        default:
            fail("json: unsupported value");
    }
}

}  // namespace qmk::json
