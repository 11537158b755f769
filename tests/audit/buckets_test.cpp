// The imports' index of record positions by key, held to a plain map of
// lists through adds and moves of many keys, long and empty ones among them.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "audit/buckets.h"

namespace qmk {
namespace {

using BucketsModel = std::map<std::string, std::vector<std::size_t>>;

void expectSameAsModel(const Buckets& index, const BucketsModel& model, const std::vector<std::string>& keys,
                       const std::string& when) {
    for (const std::string& key : keys) {
        const auto got = index.find(key);
        const auto it = model.find(key);
        const std::vector<std::size_t> want = it == model.end() ? std::vector<std::size_t>{} : it->second;
        EXPECT_EQ(std::vector<std::size_t>(got.begin(), got.end()), want) << when << ", key of " << key.size();
    }
}

TEST(Buckets, AgreesWithAMapOfListsThroughAddsAndMoves) {
    std::vector<std::string> keys{"", "a", "1:1:10:2025-04-01", std::string(40000, 'x'), std::string(40000, 'y')};
    for (int i = 0; i < 3000; ++i) keys.push_back("7:account" + std::to_string(i) + (i % 7 ? "" : std::string(300, 'd')));
    struct Case {
        const char* name;
        std::size_t reserved;  // 0: the table grows as keys arrive
    } cases[] = {{"grown", 0}, {"reserved", 6000}};
    for (const Case& c : cases) {
        Buckets index;
        BucketsModel model;
        index.reserve(c.reserved);
        std::mt19937 random(7);
        std::vector<std::string> keyOf;  // each position's key now
        for (std::size_t pos = 0; pos < 6000; ++pos) {
            // Every key once, then keys again at random: single and shared keys.
            const std::string& key = pos < keys.size() ? keys[pos] : keys[random() % keys.size()];
            index.add(key, pos);
            model[key].push_back(pos);
            keyOf.push_back(key);
        }
        expectSameAsModel(index, model, keys, std::string(c.name) + " after the adds");
        for (int m = 0; m < 4000; ++m) {
            const std::size_t pos = random() % keyOf.size();
            const std::string to = m % 5 ? keys[random() % keys.size()] : "new key " + std::to_string(m);
            index.move(keyOf[pos], to, pos);
            if (to != keyOf[pos]) {
                std::erase(model[keyOf[pos]], pos);
                auto& list = model[to];
                list.insert(std::lower_bound(list.begin(), list.end(), pos), pos);
                keyOf[pos] = to;
            }
            if (m % 5 == 0) keys.push_back(to);
        }
        expectSameAsModel(index, model, keys, std::string(c.name) + " after the moves");
        EXPECT_TRUE(index.find("never added").empty());
    }
}

}  // namespace
}  // namespace qmk
