// The JSON codec of every store file and every API reply.
//
// Each record type lists its fields once, in a `describe` function found by
// argument-dependent lookup:
//
//     template <class V> void describe(V& v, User& u) {
//         v("id", u.id);
//         v("lastLogin", u.lastLogin, json::OmitEmpty);
//     }
//
// The encoder writes straight into a string: record keys in declaration
// order, map keys sorted, "<", ">" and "&" escaped, invalid UTF-8 written as
// U+FFFD, floats in their shortest round-trip form ("100", not "100.0").
// The decoder matches keys without regard to letter case; in strict mode an
// unknown key is an error, in lenient mode it is ignored.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.h"

namespace qmk::json {

// A JSON value kept as it was read, for data this program passes through
// without interpreting it. Object members keep their order.
using Value = nlohmann::ordered_json;

// A list that remembers whether it ever held a record: it is written as null
// until then and as [] once emptied again.
template <class T>
struct List {
    std::vector<T> items;
    bool isNull = true;

    List() = default;
    List(std::initializer_list<T> init) : items(init), isNull(false) {}

    std::size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    auto begin() { return items.begin(); }
    auto end() { return items.end(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
    T& operator[](std::size_t i) { return items[i]; }
    const T& operator[](std::size_t i) const { return items[i]; }
    T& front() { return items.front(); }
    T& back() { return items.back(); }

    void push_back(T v) {
        items.push_back(std::move(v));
        isNull = false;
    }
    void push_front(T v) {
        items.insert(items.begin(), std::move(v));
        isNull = false;
    }
    // Keeps the list non-null: an emptied list is written as [].
    void clear() {
        items.clear();
        isNull = false;
    }
    void truncate(std::size_t n) {
        if (items.size() > n) items.resize(n);
    }
};

enum FieldFlags : unsigned {
    None = 0,
    OmitEmpty = 1,  // left out of the output while empty, zero or false
};

struct DecodeOptions {
    bool allowUnknownKeys = true;  // lenient (files) versus strict (requests)
    bool firstValueOnly = false;   // stop after the first value (request bodies)
};

inline constexpr DecodeOptions Lenient{true, false};
inline constexpr DecodeOptions Strict{false, true};

// ---- encoding ----

class Encoder {
public:
    explicit Encoder(bool indent) : indent_(indent) {}
    // Writes into `buffer` (emptied first), reusing the memory it holds.
    Encoder(bool indent, std::string buffer) : indent_(indent), out_(std::move(buffer)) { out_.clear(); }

    void null() { prefix(); out_ += "null"; }
    void boolean(bool b) { prefix(); out_ += b ? "true" : "false"; }
    void integer(std::int64_t v);
    void unsignedInteger(std::uint64_t v);
    void number(double v);
    void string(std::string_view s);
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(std::string_view k);
    // A record's own field name: a plain identifier, written without the
    // escape scan.
    void fieldKey(std::string_view k);
    void value(const Value& v, int depth = 0);

    bool failed() const { return error_.has_value(); }
    const std::optional<std::string>& error() const { return error_; }
    void fail(std::string message) {
        if (!error_) error_ = std::move(message);
    }
    std::string& out() { return out_; }

private:
    void prefix();
    void open(char c);
    void close(char c);
    void newline();

    struct Level {
        bool first = true;
    };
    bool indent_;
    bool afterKey_ = false;
    std::vector<Level> stack_;
    std::string out_;
    std::optional<std::string> error_;
};

template <class T>
void encodeValue(Encoder& e, const T& v);

namespace detail {

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<List<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

struct DescribeProbe {
    template <class T>
    void operator()(std::string_view, T&, unsigned = 0) {}
};

template <class T>
concept Record = requires(DescribeProbe& p, T& t) { describe(p, t); };

template <class T>
bool isEmptyValue(const T& v) {
    if constexpr (std::is_same_v<T, bool>)
        return !v;
    else if constexpr (std::is_arithmetic_v<T>)
        return v == 0;
    else if constexpr (std::is_same_v<T, std::string>)
        return v.empty();
    else if constexpr (IsList<T>::value || IsVector<T>::value || IsMap<T>::value)
        return v.empty();
    else if constexpr (IsOptional<T>::value)
        return !v.has_value();
    else if constexpr (std::is_same_v<T, Value>)
        return v.is_null();
    else
        return false;  // records are never "empty"
}

struct EncodeFields {
    Encoder& e;
    template <class T>
    void operator()(std::string_view key, T& member, unsigned flags = 0) {
        if ((flags & OmitEmpty) && isEmptyValue(member)) return;
        e.fieldKey(key);
        encodeValue(e, member);
    }
};

}  // namespace detail

template <class T>
void encodeValue(Encoder& e, const T& v) {
    if (e.failed()) return;
    if constexpr (std::is_same_v<T, bool>) {
        e.boolean(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        e.integer(v);
    } else if constexpr (std::is_integral_v<T>) {
        e.unsignedInteger(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        e.number(static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        e.string(v);
    } else if constexpr (std::is_same_v<T, Value>) {
        e.value(v);
    } else if constexpr (detail::IsList<T>::value) {
        if (v.isNull) {
            e.null();
            return;
        }
        e.beginArray();
        for (const auto& item : v.items) encodeValue(e, item);
        e.endArray();
    } else if constexpr (detail::IsVector<T>::value) {
        e.beginArray();
        for (const auto& item : v) encodeValue(e, item);
        e.endArray();
    } else if constexpr (detail::IsMap<T>::value) {
        e.beginObject();
        for (const auto& [k, item] : v) {
            e.key(k);
            encodeValue(e, item);
        }
        e.endObject();
    } else if constexpr (detail::IsOptional<T>::value) {
        if (v)
            encodeValue(e, *v);
        else
            e.null();
    } else if constexpr (detail::Record<T>) {
        e.beginObject();
        detail::EncodeFields fields{e};
        // The encoder only reads; describe takes a mutable reference so one
        // field list serves both directions.
        describe(fields, const_cast<T&>(v));
        e.endObject();
    } else {
        static_assert(sizeof(T) == 0, "type has no JSON form");
    }
}

// One line, as API replies are written (the caller adds the newline).
template <class T>
std::expected<std::string, Error> encode(const T& v) {
    Encoder e(false);
    encodeValue(e, v);
    if (e.failed()) return std::unexpected(Error{*e.error()});
    return std::move(e.out());
}

// Two-space indentation, as store files are written.
template <class T>
std::expected<std::string, Error> encodeIndented(const T& v) {
    Encoder e(true);
    encodeValue(e, v);
    if (e.failed()) return std::unexpected(Error{*e.error()});
    return std::move(e.out());
}

// ---- decoding ----

struct DecodeContext {
    DecodeOptions options;
    std::optional<std::string> error;
    void fail(std::string message) {
        if (!error) error = std::move(message);
    }
};

std::string_view jsonTypeName(const Value& v);

template <class T>
void decodeValue(const Value& in, T& out, DecodeContext& ctx, std::string_view field);

namespace detail {

bool keyMatches(std::string_view jsonKey, std::string_view fieldKey);

struct DecodeFields {
    const Value& obj;
    std::vector<char>& used;
    DecodeContext& ctx;
    template <class T>
    void operator()(std::string_view key, T& member, unsigned = 0) {
        if (ctx.error) return;
        std::size_t i = 0;
        // Every member naming this field is applied in order, so the last wins.
        for (auto it = obj.begin(); it != obj.end(); ++it, ++i) {
            if (!keyMatches(it.key(), key)) continue;
            used[i] = 1;
            decodeValue(it.value(), member, ctx, key);
            if (ctx.error) return;
        }
    }
};

void failType(DecodeContext& ctx, const Value& in, std::string_view field, std::string_view type);

}  // namespace detail

template <class T>
void decodeValue(const Value& in, T& out, DecodeContext& ctx, std::string_view field) {
    if (ctx.error) return;
    if constexpr (std::is_same_v<T, Value>) {
        out = in;
        return;
    } else {
        if (in.is_null()) {
            // null leaves plain values alone and resets lists, maps and optionals.
            if constexpr (detail::IsList<T>::value) {
                out.items.clear();
                out.isNull = true;
            } else if constexpr (detail::IsVector<T>::value || detail::IsMap<T>::value) {
                out.clear();
            } else if constexpr (detail::IsOptional<T>::value) {
                out.reset();
            }
            return;
        }
        if constexpr (std::is_same_v<T, bool>) {
            if (!in.is_boolean()) return detail::failType(ctx, in, field, "bool");
            out = in.template get<bool>();
        } else if constexpr (std::is_integral_v<T>) {
            if (in.is_number_integer() && !in.is_number_unsigned()) {
                auto v = in.template get<std::int64_t>();
                if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
                    return detail::failType(ctx, in, field, "integer");
                out = static_cast<T>(v);
            } else if (in.is_number_unsigned()) {
                auto v = in.template get<std::uint64_t>();
                if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    return detail::failType(ctx, in, field, "integer");
                out = static_cast<T>(v);
            } else {
                return detail::failType(ctx, in, field, "integer");
            }
        } else if constexpr (std::is_floating_point_v<T>) {
            if (!in.is_number()) return detail::failType(ctx, in, field, "number");
            out = in.template get<T>();
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!in.is_string()) return detail::failType(ctx, in, field, "string");
            out = in.template get_ref<const std::string&>();
        } else if constexpr (detail::IsList<T>::value || detail::IsVector<T>::value) {
            if (!in.is_array()) return detail::failType(ctx, in, field, "array");
            std::vector<typename std::remove_reference_t<decltype(out.begin()[0])>> items;
            items.reserve(in.size());
            for (const auto& element : in) {
                items.emplace_back();
                decodeValue(element, items.back(), ctx, field);
                if (ctx.error) return;
            }
            if constexpr (detail::IsList<T>::value) {
                out.items = std::move(items);
                out.isNull = false;
            } else {
                out = std::move(items);
            }
        } else if constexpr (detail::IsMap<T>::value) {
            if (!in.is_object()) return detail::failType(ctx, in, field, "object");
            for (auto it = in.begin(); it != in.end(); ++it) {
                decodeValue(it.value(), out[it.key()], ctx, field);
                if (ctx.error) return;
            }
        } else if constexpr (detail::IsOptional<T>::value) {
            out.emplace();
            decodeValue(in, *out, ctx, field);
        } else if constexpr (detail::Record<T>) {
            if (!in.is_object()) return detail::failType(ctx, in, field, "object");
            std::vector<char> used(in.size(), 0);
            detail::DecodeFields fields{in, used, ctx};
            describe(fields, out);
            if (ctx.error || ctx.options.allowUnknownKeys) return;
            std::size_t i = 0;
            for (auto it = in.begin(); it != in.end(); ++it, ++i) {
                if (!used[i]) return ctx.fail("json: unknown field \"" + it.key() + "\"");
            }
        } else {
            static_assert(sizeof(T) == 0, "type has no JSON form");
        }
    }
}

// Whether an object has a member for the field, its key matched as decoding
// matches keys.
bool hasField(const Value& object, std::string_view field);

// False when the value holds a number no JSON text can be written for
// (infinity, NaN), at any depth.
bool allFinite(const Value& v);

// Parses text into a value: the whole text, or only its first value.
std::expected<Value, Error> parse(std::string_view text, bool firstValueOnly = false);

template <class T>
std::expected<void, Error> decodeInto(const Value& v, T& target, DecodeOptions options = Lenient) {
    DecodeContext ctx{options, std::nullopt};
    decodeValue(v, target, ctx, "");
    if (ctx.error) return std::unexpected(Error{*ctx.error});
    return {};
}

template <class T>
std::expected<void, Error> decode(std::string_view text, T& target, DecodeOptions options = Lenient) {
    auto v = parse(text, options.firstValueOnly);
    if (!v) return std::unexpected(v.error());
    return decodeInto(*v, target, options);
}

}  // namespace qmk::json
