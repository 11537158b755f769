// Record positions by key, for the imports' look-up of duplicates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmk {

// Record positions by key, each key's in store order. An import of many
// lines adds a key or two for each: the keys are kept in large blocks and
// the table holds its entries in place, so a line costs no allocation of
// its own and the index is freed in a few blocks.
class Buckets {
public:
    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }
    void reserve(std::size_t keys) { grow(2 * keys); }
    // Positions arrive in store order, so appending keeps the order. A key's
    // hash may be given, made ahead where the key was.
    void add(std::string_view key, std::size_t pos) { add(key, hashOf(key), pos); }
    void add(std::string_view key, std::size_t hash, std::size_t pos) { append(entryFor(key, hash), pos); }
    // The positions stay valid until the next add or move.
    std::span<const std::size_t> find(std::string_view key) const { return find(key, hashOf(key)); }
    std::span<const std::size_t> find(std::string_view key, std::size_t hash) const {
        const Entry* e = entryOf(key, hash);
        return e ? positions(*e) : std::span<const std::size_t>{};
    }
    // A record whose key changed from `from` to `to`.
    void move(std::string_view from, std::string_view to, std::size_t pos) {
        if (from == to) return;
        // A key left without positions keeps its entry; it finds nothing.
        if (Entry* e = const_cast<Entry*>(entryOf(from, hashOf(from)))) {
            if (e->list != kNoList)
                std::erase(lists_[e->list], pos);
            else if (e->count == 1 && e->one == pos)
                e->count = 0;
        }
        Entry& e = entryFor(to, hashOf(to));
        if (e.list == kNoList && (e.count == 0 || e.one == pos)) {
            e.one = pos, e.count = 1;
            return;
        }
        toList(e);
        auto& list = lists_[e.list];
        list.insert(std::lower_bound(list.begin(), list.end(), pos), pos);
    }

private:
    static constexpr std::size_t kNoList = SIZE_MAX;
    static constexpr std::size_t kBlock = 256 << 10;
    struct Entry {
        bool used = false;
        std::size_t hash = 0;
        std::string_view key;            // in blocks_ or large_
        std::size_t one = 0, count = 0;  // a key's one position
        std::size_t list = kNoList;      // or its positions in lists_
    };
    std::size_t mask() const { return table_.size() - 1; }
    // Where `key` is in the table, or the free slot it would take. The table
    // is at most half full, so every search ends.
    std::size_t slotOf(std::string_view key, std::size_t hash) const {
        std::size_t i = hash & mask();
        while (table_[i].used && !(table_[i].hash == hash && table_[i].key == key)) i = (i + 1) & mask();
        return i;
    }
    const Entry* entryOf(std::string_view key, std::size_t hash) const {
        if (table_.empty()) return nullptr;
        const Entry& e = table_[slotOf(key, hash)];
        return e.used ? &e : nullptr;
    }
    // The entry of `key`, made when there is none.
    Entry& entryFor(std::string_view key, std::size_t hash) {
        if (2 * (used_ + 1) > table_.size()) grow(2 * (used_ + 1));
        Entry& e = table_[slotOf(key, hash)];
        if (!e.used) {
            e.used = true;
            e.hash = hash;
            e.key = keep(key);
            ++used_;
        }
        return e;
    }
    std::span<const std::size_t> positions(const Entry& e) const {
        if (e.list != kNoList) return lists_[e.list];
        return {&e.one, e.count};
    }
    void toList(Entry& e) {
        if (e.list != kNoList) return;
        e.list = lists_.size();
        lists_.emplace_back(&e.one, &e.one + e.count);
    }
    void append(Entry& e, std::size_t pos) {
        if (e.list == kNoList && e.count == 0) {
            e.one = pos, e.count = 1;
            return;
        }
        toList(e);
        lists_[e.list].push_back(pos);
    }
    std::string_view keep(std::string_view key) {
        if (key.size() > kBlock / 8) return large_.emplace_back(key);
        if (key.size() > left_) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
            free_ = blocks_.back().get();
            left_ = kBlock;
        }
        char* at = free_;
        if (!key.empty()) std::memcpy(at, key.data(), key.size());
        free_ += key.size(), left_ -= key.size();
        return {at, key.size()};
    }
    void grow(std::size_t atLeast) {
        std::size_t size = 16;
        while (size < atLeast) size *= 2;
        if (size <= table_.size()) return;
        std::vector<Entry> old = std::exchange(table_, std::vector<Entry>(size));
        for (const Entry& e : old)
            if (e.used) table_[slotOf(e.key, e.hash)] = e;
    }

    std::vector<Entry> table_;
    std::size_t used_ = 0;
    std::vector<std::vector<std::size_t>> lists_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::deque<std::string> large_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace qmk
