/*
 * Writes a list as JSON by copying the text of records whose fingerprints match those of the last
 * encode, and encoding only the others. keptItems is given one fingerprint per record, lines them
 * up with the kept ones, encodes what is left over, makes again the chunks that changed and passes
 * the whole run of chunks on to the output. The cache's mutex guards the kept text and the known
 * prints alike. The hashing at the end feeds the same fingerprints, under random keys that make
 * them comparable only within one process.
 */
#include "core/json.h"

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
std::atomic<bool> piecesEnabled{true};

// Folds both halves into a bucket number; a clash here costs only time, since the map still
// compares all 128 bits.
struct PrintHash {
    std::size_t operator()(const Fingerprint& f) const { return static_cast<std::size_t>(f.lo ^ (f.hi >> 7)); }
};
}  // namespace

// Relaxed order is enough, as the flag guards no other data. Turning it off makes holds() answer
// false but frees nothing, so bytes() still counts what was kept.
void PieceCache::setEnabled(bool on) { piecesEnabled.store(on, std::memory_order_relaxed); }
bool PieceCache::enabled() { return piecesEnabled.load(std::memory_order_relaxed); }

std::size_t PieceCache::bytes() {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const auto& [key, pieces] : lists_)
        for (const SharedText& chunk : pieces.chunks) n += chunk->size();
    return n;
}

void PieceCache::setKnown(std::shared_ptr<const KnownPrints> known) {
    std::lock_guard lock(mu_);
    known_ = std::move(known);
}

// Leaves `out` alone when it returns false. The size test catches only a changed count: an edit in
// place passes it, so the prints are right only if setKnown follows each change.
bool PieceCache::knownPrints(const void* list, std::size_t n, std::vector<Fingerprint>& out) {
    std::lock_guard lock(mu_);
    if (!known_) return false;
    auto it = known_->find(reinterpret_cast<std::uintptr_t>(list));
    if (it == known_->end() || it->second.size() != n) return false;
    out = it->second;
    return true;
}

void Encoder::keptItems(const void* list, std::vector<Fingerprint> prints, const void* ctx,
                        void (*encode)(const void* ctx, std::size_t i, Encoder& out)) {
    beginArray();
    if (failed()) return;
    PieceCache& cache = *pieces_;
    // Held through the encoding and the output below. The mutex is not recursive, so `encode` must
    // not call back into this cache's locking methods.
    std::lock_guard lock(cache.mu_);
    // Depth and indent change the separators and markFloats is part of the form, so each
    // combination keeps its own text.
    const PieceCache::Key key{reinterpret_cast<std::uintptr_t>(list), stack_.size(), indent_, markFloats_};
    PieceCache::Pieces& kept = cache.lists_[key];
    const std::size_t n = prints.size();
    if (!kept.made || prints != kept.prints) {
        // What goes between two records at this depth.
        std::string sep(",");
        if (indent_) sep.append("\n").append(stack_.size() * 2, ' ');
        const std::size_t had = kept.prints.size();
        // Cuts record j's text out of its chunk, without the separator. Starts point past a
        // record's own separator, so with starts 0 and 11 and a one-byte separator, the first
        // piece is bytes 0 to 9. The view lives only as long as the kept chunk.
        auto keptPiece = [&](std::size_t j) {
            const std::string_view chunk = *kept.chunks[kept.chunkOf[j]];
            const bool last = j + 1 == had || kept.chunkOf[j + 1] != kept.chunkOf[j];
            const std::size_t end = last ? chunk.size() : kept.starts[j + 1] - sep.size();
            return chunk.substr(kept.starts[j], end - kept.starts[j]);
        };
        // Where each record's piece comes from: a kept one, found where the
        // last one found says the records have moved to, or by its
        // fingerprint; or else a fresh encode.
        constexpr std::size_t kFresh = ~std::size_t{0};
        std::vector<std::size_t> from(n, kFresh), fresh;
        std::unordered_map<Fingerprint, std::size_t, PrintHash> index;
        bool indexed = false;
        // Kept position minus new position, as of the last match.
        std::ptrdiff_t shift = 0;
        // Whether record i lies at kept j, both in range.
        auto keptAt = [&](std::size_t i, std::ptrdiff_t j) {
            return i < n && j >= 0 && static_cast<std::size_t>(j) < had && kept.prints[j] == prints[i];
        };
        for (std::size_t i = 0; i < n; ++i) {
            const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + shift;
            if (keptAt(i, j)) {
                from[i] = static_cast<std::size_t>(j);
                continue;
            }
            // A save mostly edits, adds or removes a record or two: seen
            // from the neighbours, without indexing every kept print.
            if (keptAt(i + 1, j + 1) || (i + 1 == n && j >= 0 && static_cast<std::size_t>(j) + 1 == had)) {
                // Kept A B C against new A X C: C lies at 2 on both sides, so X replaces B and the
                // shift stays. A wrong guess here costs an encode, not a wrong text.
                fresh.push_back(i);  // changed where it lies
                continue;
            }
            if (keptAt(i + 1, j)) {
                // Kept A B C against new A X B C: B, next in the new list, still lies at kept 1,
                // so the shift drops to -1 and B is then looked for at 2 - 1.
                fresh.push_back(i);  // put in before kept j
                --shift;
                continue;
            }
            if (keptAt(i, j + 1)) {
                from[i] = static_cast<std::size_t>(j + 1);  // kept j is gone
                ++shift;
                continue;
            }
            // Reached when the neighbours don't explain the change, as when a block moves. From A
            // B C D E F to D E F A B C, D is found at 3 and sets the shift to 3, so E and F match
            // without a lookup; A then sets it to -3.
            if (!indexed) {
                index.reserve(had);
                for (std::size_t k = 0; k < had; ++k) index.emplace(kept.prints[k], k);
                indexed = true;
            }
            if (auto it = index.find(prints[i]); it != index.end()) {
                from[i] = it->second;
                shift = static_cast<std::ptrdiff_t>(it->second) - static_cast<std::ptrdiff_t>(i);
            } else {
                fresh.push_back(i);
            }
        }
        // The fresh records, over the cores when there are many (a first
        // save after the start).
        struct Made {
            Encoder out;
            std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset, length
        };
        // Shared by the parts, each of which writes only its own Made. `encode` may run on several
        // threads at once with the same ctx.
        struct Job {
            const std::vector<std::size_t>& fresh;
            std::vector<Made> made;
            const void* ctx;
            void (*encode)(const void* ctx, std::size_t i, Encoder& out);
        } job{fresh, {}, ctx, encode};
        const std::size_t parts = fresh.empty() ? 0 : parallel::partsFor(fresh.size());
        job.made.reserve(parts);
        // Room for the fresh text at the kept records' mean size, so a long
        // run of new records (an import) is not copied as its buffer grows.
        std::size_t keptBytes = 0;
        for (const SharedText& chunk : kept.chunks) keptBytes += chunk->size();
        const std::size_t mean = had > 0 ? keptBytes / had : 0;
        for (std::size_t p = 0; p < parts; ++p) {
            job.made.push_back(Made{Encoder(*this, Bare{}), {}});
            // The parts' bounds come from the same formula here and in the worker, so they meet
            // without gap or overlap: 10 records in 3 parts give 3, 3 and 4.
            const std::size_t count = fresh.size() * (p + 1) / parts - fresh.size() * p / parts;
            if (mean > 0) job.made.back().out.reserve(count * (mean + mean / 8) + 4096);
        }
        if (parts > 0)
            parallel::runParts(
                parts, &job,
                [](void* c, std::size_t p) {
                    auto& j = *static_cast<Job*>(c);
                    Made& m = j.made[p];
                    const std::size_t count = j.fresh.size(), all = j.made.size();
                    m.spans.reserve(count * (p + 1) / all - count * p / all);
                    for (std::size_t k = count * p / all; k < count * (p + 1) / all; ++k) {
                        m.out.bare();
                        // Spans hold offsets, not views, because the buffer can move while it
                        // grows.
                        const std::size_t at = m.out.used_;
                        j.encode(j.ctx, j.fresh[k], m.out);
                        m.spans.emplace_back(at, m.out.used_ - at);
                    }
                },
                [](void*, std::size_t) {});
        for (Made& m : job.made)
            if (m.out.failed()) {
                // Leaves before `kept` is touched, so the entry still matches its old prints and a
                // later encode can use it.
                fail(*m.out.error());
                return;
            }
        std::vector<std::string_view> pieces(n);
        // Parts cover `fresh` in order, so one running k pairs each span with its record.
        for (std::size_t p = 0, k = 0; p < parts; ++p)
            for (const auto& [at, length] : job.made[p].spans)
                pieces[fresh[k++]] = std::string_view(job.made[p].out.out_).substr(at, length);
        for (std::size_t i = 0; i < n; ++i)
            if (from[i] != kFresh) pieces[i] = keptPiece(from[i]);
        // A kept chunk is taken whole where its records follow each other
        // as they did, the first one still first or still not.
        auto reusable = [&](std::size_t i) -> std::size_t {
            if (from[i] == kFresh) return 0;
            const std::size_t j = from[i], c = kept.chunkOf[j];
            // Only a chunk's first record can start a reuse. The list's first record has no comma
            // before it, so its chunk fits nowhere but at the front, and no other chunk fits
            // there.
            if (kept.chunkStarts[c] != j || (i == 0) != (j == 0)) return 0;
            const std::size_t length = (c + 1 < kept.chunks.size() ? kept.chunkStarts[c + 1] : had) - j;
            if (i + length > n) return 0;
            for (std::size_t k = 1; k < length; ++k)
                if (from[i + k] != j + k) return 0;
            return length;
        };
        constexpr std::size_t kChunkRecords = 256;
        PieceCache::Pieces next;
        next.made = true;
        next.starts.resize(n);
        next.chunkOf.resize(n);
        // The separator without its comma: a newline and spaces when indented, otherwise nothing.
        const std::string_view first = std::string_view(sep).substr(1);
        for (std::size_t i = 0; i < n;) {
            const auto c = static_cast<std::uint32_t>(next.chunks.size());
            next.chunkStarts.push_back(i);
            if (const std::size_t length = reusable(i)) {
                const std::size_t j = from[i];
                next.chunks.push_back(kept.chunks[kept.chunkOf[j]]);
                for (std::size_t k = 0; k < length; ++k) {
                    // Starts count from the chunk's own beginning, so they hold wherever the chunk
                    // lands; only its number changes.
                    next.starts[i + k] = kept.starts[j + k];
                    next.chunkOf[i + k] = c;
                }
                i += length;
                continue;
            }
            const std::size_t begin = i;
            std::size_t bytes = 0;
            // Stops at 256 records or where a kept chunk can be taken again. With kept chunks
            // starting at 0, 256 and 512 in 600 records, one insert at 100 gives chunks of 256, 1,
            // 256 and 88: the first two are new, the others shared.
            for (std::size_t k = i; k < n && k - begin < kChunkRecords && (k == begin || !reusable(k)); ++k)
                bytes += sep.size() + pieces[k].size(), i = k + 1;
            std::string text;
            text.reserve(bytes);
            for (std::size_t k = begin; k < i; ++k) {
                text.append(k == 0 ? first : std::string_view(sep));
                next.starts[k] = text.size();
                next.chunkOf[k] = c;
                text.append(pieces[k]);
            }
            next.chunks.push_back(std::make_shared<const std::string>(std::move(text)));
        }
        next.prints = std::move(prints);
        // Drops the old chunks, so the views in `pieces` must not be read after this. Text already
        // handed out lives on through its shared pointer.
        kept = std::move(next);
    }
    if (n > 0) {
        // A file being written takes the text as it is kept: no copy.
        if (sink_ && used_ > 0) handOff();
        for (const SharedText& chunk : kept.chunks) {
            // When chunks are noted as inserts, used_ does not move, so they all carry the same
            // offset and their order in inserts_ is what keeps the records in order.
            if (sink_) sink_->takeShared(chunk);
            else if (shareKept_) inserts_.push_back(Insert{used_, chunk});
            else put(*chunk);
        }
        stack_.back().first = false;
    }
    endArray();
}

namespace detail {

namespace {
// Keys drawn once per process: which records collide cannot be known from
// outside, so no text can be made to take another's piece.
const std::uint64_t* hashKeys() {
    static const auto keys = [] {
        std::array<std::uint64_t, 6> k{};
        std::random_device rd;
        // Setting the lowest bit keeps a key from being zero.
        for (auto& w : k) w = (static_cast<std::uint64_t>(rd()) << 32 | rd()) | 1;
        return k;
    }();
    return keys.data();
}
}  // namespace

Hasher::Hasher() : k_(hashKeys()), a_(k_[4]), b_(k_[5]) {}

void Hasher::opaque(const Value& v) {
    // The type goes in first, so 1, true and 1.0 differ even where their words might agree; null
    // is told by this word alone.
    word(0x100 + static_cast<std::uint64_t>(v.type()));
    switch (v.type()) {
        case Value::value_t::boolean: word(v.get<bool>() ? 1 : 0); break;
        case Value::value_t::number_integer: word(static_cast<std::uint64_t>(v.get<std::int64_t>())); break;
        case Value::value_t::number_unsigned: word(v.get<std::uint64_t>()); break;
        case Value::value_t::number_float: {
            const double d = v.get<double>();
            std::uint64_t bits;
            // The raw bits are hashed, so 0.0 and -0.0 count as different.
            std::memcpy(&bits, &d, sizeof bits);
            word(bits);
            break;
        }
        case Value::value_t::string: bytes(v.get_ref<const std::string&>()); break;
        case Value::value_t::array:
            // The size ahead of the items keeps nested lists apart, such as [[1],2] and [[1,2]].
            word(v.size());
            for (const auto& item : v) opaque(item);
            break;
        case Value::value_t::object:
            word(v.size());
            // Members are taken in stored order, so the same members in another order give another
            // fingerprint, as their text differs too.
            for (auto it = v.begin(); it != v.end(); ++it) {
                bytes(it.key());
                opaque(it.value());
            }
            break;
        default: break;
    }
}

}  // namespace detail

}  // namespace qmk::json
