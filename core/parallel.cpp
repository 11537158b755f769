/*
 * Splits long work into parts and runs them on short-lived threads, with the calling thread taking
 * part 0 and then finishing every part in index order.
 */
#include "core/parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/cores.h"

namespace qmk::parallel {

std::size_t partsFor(std::size_t items) {
    constexpr std::size_t kItemsPerPart = 4096;
    if (items < 2 * kItemsPerPart) return 1;
    static const std::size_t cores = platform::usableCores();
    // 10,000 items give at most 10000 / 4096 = 2 parts.
    return std::min({cores, std::size_t{8}, items / kItemsPerPart});
}

void runParts(std::size_t parts, void* ctx, void (*part)(void* ctx, std::size_t i),
              void (*done)(void* ctx, std::size_t i)) {
    // For zero parts, parts - 1 below would wrap round.
    if (parts == 0) return;
    std::vector<std::thread> helpers;
    helpers.reserve(parts - 1);
    for (std::size_t i = 1; i < parts; ++i) helpers.emplace_back(part, ctx, i);
    part(ctx, 0);
    done(ctx, 0);
    for (std::size_t i = 1; i < parts; ++i) {
        helpers[i - 1].join();
        done(ctx, i);
    }
}

}  // namespace qmk::parallel
