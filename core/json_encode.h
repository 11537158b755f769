// The encoder: writes a value straight into text (or a sink, piece by
// piece), record keys in declaration order, map keys sorted, "<", ">" and
// "&" escaped, invalid UTF-8 as U+FFFD, floats in their shortest
// round-trip form; lists that lie in a store's PieceCache come from the
// pieces it keeps.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_pieces.h"
#include "core/json_types.h"
#include "core/parallel.h"

namespace qmk::json {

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
        describe(fields, v);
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

}  // namespace qmk::json
