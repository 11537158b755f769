// The codec's vocabulary: the list type of every store, the decode modes,
// the depth bound, and the traits by which the encoder, the fingerprints
// and the decoder tell a field's kind.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qmk::json {

// The record a field list takes: T itself when decoding, const T when
// encoding or fingerprinting, so one list serves both without a cast.
template <class R, class T>
concept RecordOf = std::same_as<std::remove_const_t<R>, T>;

// A record carrying Base's fields, for a list shared by several records.
template <class R, class Base>
concept RecordWith = std::derived_from<std::remove_const_t<R>, Base>;

// A JSON value kept as it was read, for data this program passes through
// without interpreting it. Object members keep their order.
using Value = nlohmann::ordered_json;

// A list that remembers whether it ever held a record: it is written as null
// until then and as [] once emptied again.
template <class T>
struct List {
    using value_type = T;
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

// How deep objects and lists may nest, in text read and written alike. Every
// walk over a value recurses, so deeper text is refused as it is read,
// before it can run a thread out of stack (threads get far less of it on
// Windows than on Linux); it also stays below the parser's own 1024.
inline constexpr int kMaxDepth = 1000;
inline constexpr std::string_view kTooDeep = "json: nesting too deep";

// A kept list's text, shared by the cache and the texts made from it.
using SharedText = std::shared_ptr<const std::string>;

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

}  // namespace detail

}  // namespace qmk::json
