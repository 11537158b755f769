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
#include <cstring>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.h"
#include "core/parallel.h"

namespace qmk::json {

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

// ---- encoding ----

// A kept list's text, shared by the cache and the texts made from it.
using SharedText = std::shared_ptr<const std::string>;

// Where an encoder hands its text piece by piece (a file being written)
// instead of keeping it whole.
class TextSink {
public:
    virtual ~TextSink() = default;
    // Takes a finished piece and gives back a buffer for the text that
    // follows (empty, or one it has done with).
    virtual std::string take(std::string piece) = 0;
    // A kept list's text, next after the last piece; copied unless the sink
    // can keep it as it is until written.
    virtual void takeShared(const SharedText& text) { (void)take(*text); }
};

class PieceCache;

// A record's fingerprint: 128 bits of a keyed hash of its field values, so
// two records that encode differently never share one.
struct Fingerprint {
    std::uint64_t lo = 0, hi = 0;
    bool operator==(const Fingerprint&) const = default;
};

// Every record's fingerprint of some of a store's lists, by the list's
// address, in stored order.
using KnownPrints = std::map<std::uintptr_t, std::vector<Fingerprint>>;

class Encoder {
public:
    explicit Encoder(bool indent) : indent_(indent) {}
    // Hands the text to `sink` in pieces of about kPieceBytes; finish()
    // hands over the rest.
    Encoder(bool indent, TextSink& sink) : indent_(indent), sink_(&sink) {}
    static constexpr std::size_t kPieceBytes = 1u << 20;
    // Writes into `buffer` (emptied first), reusing the memory it holds.
    Encoder(bool indent, std::string buffer) : indent_(indent), out_(std::move(buffer)) { out_.clear(); }
    // Encodes the items of a list that `parent` has open, as they would
    // follow in it; the text is then added to the parent with appendItems.
    Encoder(const Encoder& parent, bool firstItem);

    void null() { prefix(); put("null"); }
    void boolean(bool b) { prefix(); put(b ? std::string_view("true") : std::string_view("false")); }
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
    void fieldKey(std::string_view k) {
        prefix();
        char* p = room(k.size() + 4);
        *p++ = '"';
        std::memcpy(p, k.data(), k.size());
        p += k.size();
        *p++ = '"';
        *p++ = ':';
        if (indent_) *p++ = ' ';
        used_ = static_cast<std::size_t>(p - out_.data());
        afterKey_ = true;
    }
    void value(const Value& v, int depth = 0);
    // Floats of kept values that hold whole numbers are written "100.0".
    void markWholeFloats() { markFloats_ = true; }
    // The text of a sub-encoder made for this one's open list.
    void appendItems(Encoder& items);

    // Lists of records that lie in `cache`'s store are written from the
    // pieces it keeps: a record whose fingerprint is unchanged is copied,
    // not encoded again.
    void keepPieces(PieceCache& cache) { pieces_ = &cache; }
    PieceCache* pieces() const { return pieces_; }
    // The list at `list`, whose records have the fingerprints `prints`:
    // `encode(ctx, i, out)` writes record i where the cache has no piece
    // for it. (For encodeValue; see detail::encodeKept.)
    void keptItems(const void* list, std::vector<Fingerprint> prints, const void* ctx,
                   void (*encode)(const void* ctx, std::size_t i, Encoder& out));
    // For a text that goes out in pieces (a state reply, kept whole): the
    // kept lists' texts are not copied in but listed, each with the place in
    // out() where it goes; and where each member of the outermost object
    // lies is noted, so a reply can carry only the members that changed.
    struct Insert {
        std::size_t at;
        SharedText text;
    };
    // A member's text is [begin, end) of out(): key, colon and value.
    struct Member {
        std::string name;
        std::size_t begin = 0, end = 0;
    };
    void shareKept() { shareKept_ = true; }
    std::vector<Insert>& inserts() { return inserts_; }
    std::vector<Member>& members() { return members_; }

    void finish() {
        if (sink_ && used_ > 0) handOff();
    }
    std::size_t size() const { return used_; }
    bool streaming() const { return sink_ != nullptr; }
    void reserve(std::size_t n) {
        if (n > out_.size()) grow(n - used_);
    }
    bool failed() const { return error_.has_value(); }
    const std::optional<std::string>& error() const { return error_; }
    void fail(std::string message) {
        if (!error_) error_ = std::move(message);
    }
    // The text so far.
    std::string& out() {
        out_.resize(used_);
        return out_;
    }

private:
    // The string is kept at its full size and written through a cursor:
    // appending piece by piece costs more than the pieces.
    char* room(std::size_t n) {
        if (used_ + n > out_.size()) grow(n);
        return out_.data() + used_;
    }
    void grow(std::size_t n);
    void handOff();
    void put(char c) {
        *room(1) = c;
        ++used_;
    }
    void put(std::string_view s) {
        std::memcpy(room(s.size()), s.data(), s.size());
        used_ += s.size();
    }
    void prefix() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (stack_.empty()) return;
        Level& level = stack_.back();
        if (!level.first) put(',');
        level.first = false;
        if (indent_) newline();
    }
    void open(char c);
    void close(char c);
    void newline() {
        std::size_t n = stack_.size() * 2;
        char* p = room(n + 1);
        *p = '\n';
        std::memset(p + 1, ' ', n);
        used_ += n + 1;
    }

    struct Level {
        bool first = true;
    };
    // Writes records one after another with no separator, each at the
    // depth of `parent`'s open list (a cache's fresh pieces).
    struct Bare {};
    Encoder(const Encoder& parent, Bare);
    void bare() { afterKey_ = true; }

    bool indent_;
    bool markFloats_ = false;
    TextSink* sink_ = nullptr;
    PieceCache* pieces_ = nullptr;
    bool shareKept_ = false;
    std::vector<Insert> inserts_;
    std::vector<Member> members_;
    bool afterKey_ = false;
    std::vector<Level> stack_;
    std::string out_;
    std::size_t used_ = 0;
    std::optional<std::string> error_;
};

template <class T>
void encodeValue(Encoder& e, const T& v);

namespace detail {

template <class T>
void encodeItems(Encoder& e, const std::vector<T>& items);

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

template <class T>
void encodeItems(Encoder& e, const std::vector<T>& items) {
    e.beginArray();
    // Only text that goes out in pieces is split: its parts are written as
    // they are, where a whole text would need them copied together.
    const std::size_t parts = Record<T> && e.streaming() ? parallel::partsFor(items.size()) : 1;
    if (parts <= 1) {
        for (const auto& item : items) encodeValue(e, item);
    } else {
        std::vector<Encoder> encoders;
        encoders.reserve(parts);
        for (std::size_t i = 0; i < parts; ++i) encoders.emplace_back(e, i == 0);
        struct Job {
            Encoder& e;
            const std::vector<T>& items;
            std::vector<Encoder>& encoders;
        } job{e, items, encoders};
        parallel::runParts(
            parts, &job,
            [](void* ctx, std::size_t i) {
                auto& j = *static_cast<Job*>(ctx);
                std::size_t n = j.items.size(), count = j.encoders.size();
                for (std::size_t k = n * i / count; k < n * (i + 1) / count; ++k)
                    encodeValue(j.encoders[i], j.items[k]);
            },
            // A file being written gets each part while the next are encoded.
            [](void* ctx, std::size_t i) {
                auto& j = *static_cast<Job*>(ctx);
                j.e.appendItems(j.encoders[i]);
            });
    }
    e.endArray();
}

}  // namespace detail

// The encoded pieces of a store's own lists, kept between encodes of one
// form (the indented file, or the one-line state): a save encodes the
// records that changed and copies the rest. Each record's piece is found by
// its fingerprint, so an edit, an insert, a removal or a new order costs
// the records it touched; a list whose records all match is copied whole.
// Only lists lying within the owner (the store's data) are kept: copies
// made for one reply are encoded as they come.
class PieceCache {
public:
    template <class Owner>
    explicit PieceCache(const Owner& owner)
        : begin_(reinterpret_cast<std::uintptr_t>(&owner)), end_(begin_ + sizeof(Owner)) {}
    PieceCache(const PieceCache&) = delete;
    PieceCache& operator=(const PieceCache&) = delete;

    bool holds(const void* list) const {
        auto at = reinterpret_cast<std::uintptr_t>(list);
        return enabled() && at >= begin_ && at < end_;
    }
    // The bytes of text kept.
    std::size_t bytes();

    // Prints of whole lists that hold for the owner as it is now, found by
    // a walk its last change made anyway: an encode takes them instead of
    // fingerprinting those lists' records again. The owner sets them under
    // its write lock and replaces them (null: none) with every change.
    void setKnown(std::shared_ptr<const KnownPrints> known);
    // The known prints of the list at `list` when it has `n` records.
    bool knownPrints(const void* list, std::size_t n, std::vector<Fingerprint>& out);

    // Every encode writes whole, as before pieces were kept: for the
    // benchmarks that show both beside each other.
    static void setEnabled(bool on);
    static bool enabled();

private:
    friend class Encoder;
    struct Key {
        std::uintptr_t list;
        std::size_t depth;
        bool indent, markFloats;
        auto operator<=>(const Key&) const = default;
    };
    // The text between [ and ] in chunks of a few hundred records, so a
    // change makes again only the chunks it touched.
    struct Pieces {
        bool made = false;
        std::vector<Fingerprint> prints;
        std::vector<std::size_t> starts;       // of each record's text in its chunk
        std::vector<std::uint32_t> chunkOf;    // each record's chunk
        std::vector<std::size_t> chunkStarts;  // each chunk's first record
        std::vector<SharedText> chunks;
    };
    std::uintptr_t begin_, end_;
    std::mutex mu_;
    std::map<Key, Pieces> lists_;
    std::shared_ptr<const KnownPrints> known_;
};

namespace detail {

// Fingerprints, by walking the same field lists the encoder walks. What it
// takes in is a run of 64-bit words (a text as its length, then its bytes),
// mixed two at a time: a record's fields cost half the mixing they would
// one by one.
class Hasher {
public:
    Hasher();
    void word(std::uint64_t w) {
        ++words_;
        if (held_) {
            mix(pending_, w);
            held_ = false;
        } else {
            pending_ = w;
            held_ = true;
        }
    }
    void bytes(std::string_view s) {
        const char* p = s.data();
        const std::size_t n = s.size();
        word(n);
        // Loads that overlap cover every byte once the length is known.
        if (n > 16) {
            std::size_t left = n;
            for (; left > 16; p += 16, left -= 16) pair(load(p), load(p + 8));
            pair(load(p + left - 16), load(p + left - 8));
        } else if (n > 8) {
            pair(load(p), load(p + n - 8));
        } else if (n >= 4) {
            word(load4(p) | (load4(p + n - 4) << 32));
        } else if (n > 0) {
            const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
            word(byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16);
        }
    }
    void opaque(const Value& v);
    // The count of words ends it, so no run is taken for a longer one.
    Fingerprint done() const {
        Hasher h = *this;
        h.mix(h.held_ ? h.pending_ : ~std::uint64_t{0}, h.words_);
        return Fingerprint{h.a_, h.b_};
    }

private:
    static std::uint64_t load(const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    static std::uint64_t load4(const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }
    static std::uint64_t mum(std::uint64_t x, std::uint64_t y) {
        unsigned __int128 r = static_cast<unsigned __int128>(x) * y;
        return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
    }
    // Two words in turn.
    void pair(std::uint64_t x, std::uint64_t y) {
        words_ += 2;
        if (held_) {
            mix(pending_, x);
            pending_ = y;
        } else {
            mix(x, y);
        }
    }
    // Two lanes that take each word on opposite sides, so no one word can
    // wipe what both have taken in.
    void mix(std::uint64_t x, std::uint64_t y) {
        const std::uint64_t a = mum(x ^ a_ ^ k_[0], y ^ k_[1]);
        b_ = mum(y ^ b_ ^ k_[2], x ^ k_[3]);
        a_ = a;
    }
    const std::uint64_t* k_;  // the process's random keys
    std::uint64_t a_, b_;
    std::uint64_t pending_ = 0;  // a word waiting for the next
    std::uint64_t words_ = 0;
    bool held_ = false;
};

template <class T>
void hashValue(Hasher& h, const T& v);

struct HashFields {
    Hasher& h;
    template <class T>
    void operator()(std::string_view, T& member, unsigned = 0) {
        hashValue(h, member);
    }
};

template <class T>
void hashValue(Hasher& h, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        h.word(v ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
        h.word(static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        const double d = static_cast<double>(v);
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        h.word(bits);
    } else if constexpr (std::is_same_v<T, std::string>) {
        h.bytes(v);
    } else if constexpr (std::is_same_v<T, Value>) {
        h.opaque(v);
    } else if constexpr (IsList<T>::value) {
        h.word(v.isNull ? ~std::uint64_t{0} : v.items.size());
        for (const auto& item : v.items) hashValue(h, item);
    } else if constexpr (IsVector<T>::value) {
        h.word(v.size());
        for (const auto& item : v) hashValue(h, item);
    } else if constexpr (IsMap<T>::value) {
        h.word(v.size());
        for (const auto& [k, item] : v) {
            h.bytes(k);
            hashValue(h, item);
        }
    } else if constexpr (IsOptional<T>::value) {
        h.word(v ? 1 : 0);
        if (v) hashValue(h, *v);
    } else if constexpr (Record<T>) {
        HashFields fields{h};
        describe(fields, const_cast<T&>(v));
    } else {
        static_assert(sizeof(T) == 0, "type has no JSON form");
    }
}

template <class T>
Fingerprint fingerprint(const T& v) {
    Hasher h;
    hashValue(h, v);
    return h.done();
}

template <class T>
const T& itemAt(const std::vector<T>& items, std::size_t i) {
    return items[i];
}
template <class T>
const T& itemAt(const std::vector<const T*>& items, std::size_t i) {
    return *items[i];
}

// Every record's fingerprint (records, or pointers to them), long lists
// over the cores.
template <class Items>
std::vector<Fingerprint> fingerprints(const Items& items) {
    std::vector<Fingerprint> prints(items.size());
    parallel::forRanges(items.size(), [&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) prints[k] = fingerprint(itemAt(items, k));
    });
    return prints;
}

// A kept list (records, or pointers to them), under the key `list`: every
// record's fingerprint, then the pieces. The prints the cache knows for the
// list serve only where `items` are the list's own records in their order.
template <class Items>
void encodeKept(Encoder& e, const void* list, const Items& items, bool stored) {
    std::vector<Fingerprint> prints;
    if (!stored || !e.pieces()->knownPrints(list, items.size(), prints)) prints = fingerprints(items);
    e.keptItems(list, std::move(prints), &items, [](const void* ctx, std::size_t i, Encoder& out) {
        encodeValue(out, itemAt(*static_cast<const Items*>(ctx), i));
    });
}

}  // namespace detail

// One fingerprint of several values in turn (a group of records), by the
// same hash as a record's.
class Fingerprinter {
public:
    template <class T>
    void add(const T& v) {
        detail::hashValue(h_, v);
    }
    // A count that keeps one run of values apart from the next.
    void count(std::size_t n) { h_.word(n); }
    // A value by the fingerprint it was found to have.
    void addPrint(const Fingerprint& p) {
        h_.word(p.lo);
        h_.word(p.hi);
    }
    Fingerprint done() const { return h_.done(); }

private:
    detail::Hasher h_;
};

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
        if constexpr (detail::Record<typename T::value_type>) {
            if (e.pieces() && e.pieces()->holds(&v)) return detail::encodeKept(e, &v, v.items, true);
        }
        detail::encodeItems(e, v.items);
    } else if constexpr (detail::IsVector<T>::value) {
        detail::encodeItems(e, v);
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

// A store's list as a reply shows it, in another order or with some
// records adjusted for the reader (copies): written as a list from the
// pieces kept for `list`.
template <class T>
void encodeKeptRecords(Encoder& e, const List<T>& list, const std::vector<const T*>& records) {
    if (e.failed()) return;
    if (e.pieces() && e.pieces()->holds(&list)) return detail::encodeKept(e, &list, records, false);
    e.beginArray();
    for (const T* r : records) encodeValue(e, *r);
    e.endArray();
}

// One member of an object being written: its key, then its value.
template <class T>
void encodeMember(Encoder& e, std::string_view key, const T& value) {
    e.key(key);
    encodeValue(e, value);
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
//
// Text is decoded straight into the record types, with no tree in between:
// each record type gets a table of its fields (key, place in the record,
// decoder) built once from its describe function, and the parser's cursor
// is handed from field to field. The parser lives in json.cpp only.

// Bytes a parser may read past the end of the text; text with this much
// room after it is parsed where it is, without a copy.
inline constexpr std::size_t kParsePadding = 64;

namespace detail {

class Cursor;  // one value in the text being decoded (json.cpp)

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
