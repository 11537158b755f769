// The decoder: text straight into the record types, keys matched without
// regard to letter case (strict mode refuses unknown ones), and the checks
// on kept opaque values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_types.h"

namespace qmk::json {

// ---- decoding ----
//
// Text is decoded straight into the record types, with no tree in between:
// each record type gets a table of its fields (key, place in the record,
// decoder) built once from its describe function, and the parser's cursor
// is handed from field to field. The parser lives in json_decode.cpp only.

// Bytes a parser may read past the end of the text; text with this much
// room after it is parsed where it is, without a copy.
inline constexpr std::size_t kParsePadding = 64;

namespace detail {

class Cursor;  // one value in the text being decoded (json_decode.cpp)

using DecodeFn = void (*)(Cursor&, void* member, std::string_view field);

struct FieldSlot {
    std::string_view key;
    std::ptrdiff_t offset;  // of the member within the record
    DecodeFn decode;
};

struct RecordLayout {
    std::vector<FieldSlot> fields;
};

bool failed(const Cursor& c);
// True (and consumed) when the value is null.
bool takeNull(Cursor& c);
// Plain values: null leaves the target alone; false when nothing was read.
void readBool(Cursor& c, bool& out, std::string_view field);
bool readInt(Cursor& c, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view field);
bool readUint(Cursor& c, std::uint64_t& out, std::uint64_t max, std::string_view field);
bool readDouble(Cursor& c, double& out, std::string_view field);
void readString(Cursor& c, std::string& out, std::string_view field);
void readOpaque(Cursor& c, Value& out);
// Arrays: `count` (if any) is told the number of elements before `each` is
// called for each of them in order.
void readArray(Cursor& c, std::string_view field, void* ctx, void (*count)(void* ctx, std::size_t n),
               void (*each)(Cursor& element, void* ctx));
// Objects with free keys (maps): `each` gets every member in order.
void readMembers(Cursor& c, std::string_view field, void* ctx,
                 void (*each)(Cursor& member, void* ctx, std::string_view key));
void readRecord(Cursor& c, const RecordLayout& layout, void* record, std::string_view field);

template <class T>
void decodeValue(Cursor& c, T& out, std::string_view field);

template <class T>
void decodeMember(Cursor& c, void* member, std::string_view field) {
    decodeValue(c, *static_cast<T*>(member), field);
}

template <class T>
struct LayoutCollector {
    const T* base;
    RecordLayout& layout;
    template <class M>
    void operator()(std::string_view key, M& member, unsigned = 0) {
        auto offset = reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(base);
        layout.fields.push_back(FieldSlot{key, offset, &decodeMember<M>});
    }
};

template <class T>
const RecordLayout& layoutOf() {
    static const RecordLayout layout = [] {
        RecordLayout l;
        T probe{};
        LayoutCollector<T> collect{&probe, l};
        describe(collect, probe);
        return l;
    }();
    return layout;
}

template <class Seq>
void decodeSequence(Cursor& c, Seq& items, std::string_view field) {
    using Item = typename Seq::value_type;
    struct Target {
        Seq& items;
        std::string_view field;  // elements report their errors under the list's name
    } target{items, field};
    items.clear();
    readArray(
        c, field, &target, [](void* ctx, std::size_t n) { static_cast<Target*>(ctx)->items.reserve(n); },
        [](Cursor& element, void* ctx) {
            auto& t = *static_cast<Target*>(ctx);
            // Built in place: rows are never moved once decoded.
            Item& item = t.items.emplace_back();
            decodeValue(element, item, t.field);
        });
}

template <class T>
void decodeValue(Cursor& c, T& out, std::string_view field) {
    if constexpr (std::is_same_v<T, Value>) {
        readOpaque(c, out);
    } else if constexpr (std::is_same_v<T, bool>) {
        readBool(c, out, field);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        std::int64_t v = 0;
        if (readInt(c, v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), field))
            out = static_cast<T>(v);
    } else if constexpr (std::is_integral_v<T>) {
        std::uint64_t v = 0;
        if (readUint(c, v, std::numeric_limits<T>::max(), field)) out = static_cast<T>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        double v = 0;
        if (readDouble(c, v, field)) out = static_cast<T>(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        readString(c, out, field);
    } else {
        if (takeNull(c)) {
            // null resets lists, maps and optionals and leaves records alone.
            if constexpr (IsList<T>::value) {
                out.items.clear();
                out.isNull = true;
            } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
                out.clear();
            } else if constexpr (IsOptional<T>::value) {
                out.reset();
            }
            return;
        }
        if constexpr (IsList<T>::value) {
            // Decoded aside, so a failed list leaves the old one whole.
            std::vector<typename T::value_type> items;
            decodeSequence(c, items, field);
            if (failed(c)) return;
            out.items = std::move(items);
            out.isNull = false;
        } else if constexpr (IsVector<T>::value) {
            T items;
            decodeSequence(c, items, field);
            if (!failed(c)) out = std::move(items);
        } else if constexpr (IsMap<T>::value) {
            struct Target {
                T& map;
                std::string_view field;
            } target{out, field};
            readMembers(c, field, &target, [](Cursor& member, void* ctx, std::string_view key) {
                auto& t = *static_cast<Target*>(ctx);
                decodeValue(member, t.map[std::string(key)], t.field);
            });
        } else if constexpr (IsOptional<T>::value) {
            out.emplace();
            decodeValue(c, *out, field);
        } else if constexpr (Record<T>) {
            readRecord(c, layoutOf<T>(), &out, field);
        } else {
            static_assert(sizeof(T) == 0, "type has no JSON form");
        }
    }
}

// Parses `text` (whose buffer holds `capacity` bytes) and hands its one value
// to `decode`; checks that nothing follows unless only the first value is
// wanted.
std::expected<void, Error> decodeText(std::string_view text, std::size_t capacity, DecodeOptions options,
                                      void* target, void (*decode)(Cursor&, void* target));

}  // namespace detail

// Whether an object has a member for the field, its key matched as decoding
// matches keys.
bool hasField(const Value& object, std::string_view field);

// False when the value holds a number no JSON text can be written for
// (infinity, NaN), at any depth.
bool allFinite(const Value& v);

// An opaque value that a record keeps (a form's draft) is bounded, so that
// one request cannot make a store file large or slow to write: at most
// kKeptValueDepth levels of objects and lists and kKeptValueBytes as the
// store file writes it (indented).
inline constexpr int kKeptValueDepth = 32;
inline constexpr std::size_t kKeptValueBytes = 256u << 10;
// Refuses a value past either bound, the message naming it as `what`.
Result<void> checkKeptValue(const Value& v, std::string_view what);

// Parses text into a value: the whole text, or only its first value.
std::expected<Value, Error> parse(std::string_view text, bool firstValueOnly = false);

namespace detail {
// A value's text as it reads back into records: a whole number that was
// read as a float keeps its fraction, so it is not taken for an integer.
Result<std::string> decodableText(const Value& v);
}  // namespace detail

// Decodes a value already read (a request body looked at before its kind is
// known) as its text would be decoded.
template <class T>
std::expected<void, Error> decodeInto(const Value& v, T& target, DecodeOptions options = Lenient) {
    auto text = detail::decodableText(v);
    if (!text) return std::unexpected(text.error());
    return decode(*text, target, DecodeOptions{options.allowUnknownKeys, false});
}

template <class T>
std::expected<void, Error> decode(std::string_view text, T& target, DecodeOptions options = Lenient) {
    return detail::decodeText(text, text.size(), options, &target,
                              [](detail::Cursor& c, void* t) { detail::decodeValue(c, *static_cast<T*>(t), ""); });
}

// While one lives on a thread, the parser of large texts (store files) is
// kept for that thread's next one instead of freed after each: a thread
// that reads several store files in turn fills the parser's memory once.
class KeepLargeParser {
public:
    KeepLargeParser();
    ~KeepLargeParser();
    KeepLargeParser(const KeepLargeParser&) = delete;
    KeepLargeParser& operator=(const KeepLargeParser&) = delete;
};

// The same for text followed by readable bytes up to `capacity` (at least
// kParsePadding past its end, as a mapped store file has): parsed in place.
template <class T>
std::expected<void, Error> decodeInPlace(std::string_view text, std::size_t capacity, T& target,
                                         DecodeOptions options = Lenient) {
    return detail::decodeText(text, capacity, options, &target,
                              [](detail::Cursor& c, void* t) { detail::decodeValue(c, *static_cast<T*>(t), ""); });
}

}  // namespace qmk::json
