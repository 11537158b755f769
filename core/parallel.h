// Work over long lists spread over the processor's cores: the store codec's
// encodes and fingerprints, the imports' row reading and keys, the
// reconciliation's units.
#pragma once

#include <cstddef>

namespace qmk::parallel {

// How many parts a list of `items` is worked in: one for a short list, else
// one for each core this process may use (at most 8), each of at least
// 4,096 items.
std::size_t partsFor(std::size_t items);

// Runs `part(i)` for i in [0, parts) on as many threads, the first on this
// one, and `done(i)` here in order as each has finished.
void runParts(std::size_t parts, void* ctx, void (*part)(void* ctx, std::size_t i),
              void (*done)(void* ctx, std::size_t i));

// Calls `each(part, from, to)` for the `partsFor(items)` consecutive ranges
// that cover [0, items), all at once; `each` touches only its own range and
// what is its part's.
template <class Each>
void forRanges(std::size_t items, Each&& each) {
    struct Job {
        Each& each;
        std::size_t items, parts;
    } job{each, items, partsFor(items)};
    if (items == 0) return;
    if (job.parts == 1) return (void)each(std::size_t{0}, std::size_t{0}, items);
    runParts(
        job.parts, &job,
        [](void* ctx, std::size_t i) {
            auto& j = *static_cast<Job*>(ctx);
            j.each(i, j.items * i / j.parts, j.items * (i + 1) / j.parts);
        },
        [](void*, std::size_t) {});
}

}  // namespace qmk::parallel
