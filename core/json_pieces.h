// Kept pieces: the encoded text of a store's lists, kept between encodes
// and found again by each record's fingerprint, so a save encodes only the
// records that changed. The fingerprints walk the same field lists as the
// encoder (json_encode.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/json_types.h"
#include "core/parallel.h"

namespace qmk::json {

// A record's fingerprint: 128 bits of a keyed hash of its field values, so
// two records that encode differently never share one.
struct Fingerprint {
    std::uint64_t lo = 0, hi = 0;
    bool operator==(const Fingerprint&) const = default;
};

// Every record's fingerprint of some of a store's lists, by the list's
// address, in stored order.
using KnownPrints = std::map<std::uintptr_t, std::vector<Fingerprint>>;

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
        describe(fields, v);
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

}  // namespace qmk::json
