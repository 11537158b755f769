// Work spread over the cores: every item in exactly one range, the ranges
// in order, each part's index its own.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <vector>

#include "core/parallel.h"
#include "platform/cores.h"

namespace qmk {
namespace {

// Each part writes its own elements of seen and the lock comes only afterwards, so the counting
// relies on the ranges not overlapping.
TEST(Parallel, RangesCoverEveryItemOnceInOrder) {
    EXPECT_GE(platform::usableCores(), 1u);
    // 8191, 8192 and 8193 sit on either side of a power of two, 0 and 1 are the smallest inputs,
    // and 1000003 does not divide evenly by 2 to 8 parts.
    for (std::size_t items : {0u, 1u, 8191u, 8192u, 8193u, 50000u, 1000003u}) {
        std::vector<int> seen(items);
        std::mutex mu;
        std::set<std::size_t> parts;
        std::vector<std::pair<std::size_t, std::size_t>> ranges(parallel::partsFor(items));
        parallel::forRanges(items, [&](std::size_t part, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) ++seen[i];
            std::lock_guard lock(mu);
            EXPECT_TRUE(parts.insert(part).second) << items;
            // Guards the write below; a failed ASSERT leaves only this callback, not the test.
            ASSERT_LT(part, ranges.size()) << items;
            ranges[part] = {from, to};
        });
        for (std::size_t i = 0; i < items; ++i) ASSERT_EQ(seen[i], 1) << items << " item " << i;
        if (items == 0) continue;
        EXPECT_EQ(parts.size(), ranges.size()) << items;
        EXPECT_EQ(ranges.front().first, 0u);
        EXPECT_EQ(ranges.back().second, items);
        // With the first start at 0 and the last end at items, touching neighbours leave no gap.
        for (std::size_t p = 1; p < ranges.size(); ++p) EXPECT_EQ(ranges[p].first, ranges[p - 1].second) << items;
    }
    EXPECT_EQ(parallel::partsFor(8191), 1u);
    EXPECT_LE(parallel::partsFor(1000000), std::min<std::size_t>(8, platform::usableCores()));
}

}  // namespace
}  // namespace qmk
