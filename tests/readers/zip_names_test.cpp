// One cleaning of ZIP entry names, two verdicts: the restore writes only
// names that stay below its folder with no ".." step at all; the data packs
// look entries up by the cleaned path and ignore those that leave the pack.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "readers/zip_read.h"
#include "tests/readers/zip_builder.h"

namespace qmk::zipread {
namespace {

TEST(ZipEntryNames, RestoreAndPackVerdicts) {
    struct Case {
        std::string raw;
        std::optional<std::string> restore;
        std::string pack;
    } cases[] = {
        {"attachments/a.pdf", "attachments/a.pdf", "attachments/a.pdf"},
        {"attachments\\sub\\a.pdf", "attachments/sub/a.pdf", "attachments/sub/a.pdf"},
        {"./manifest.json", "manifest.json", "manifest.json"},
        {"a//b/./c", "a/b/c", "a/b/c"},
        {"a/../b.pdf", std::nullopt, "b.pdf"},
        {"a\\..\\..\\up.pdf", std::nullopt, ""},
        {"../evil.pdf", std::nullopt, ""},
        {"..", std::nullopt, ""},
        {"/abs.pdf", std::nullopt, ""},
        {"\\abs.pdf", std::nullopt, ""},
        {"/../x", std::nullopt, ""},
        {"C:\\win\\a.pdf", std::nullopt, "C:/win/a.pdf"},  // a key only: packs never write to it
        {"scans/", std::nullopt, "scans"},
        {".", std::nullopt, ""},
        {"./", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"scans/L-12?.pdf", "scans/L-12?.pdf", "scans/L-12?.pdf"},
        {std::string("a\0b", 3), std::nullopt, std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanEntryName(c.raw), c.restore) << c.raw;
        EXPECT_EQ(packEntryName(c.raw), c.pack) << c.raw;
    }
}

TEST(ZipEntryNames, CopyStopsAtTheCapAndLeavesNoFile) {
    const std::string bytes = testing::buildZip({{"small.pdf", "%PDF-1.4 small"}, {"big.pdf", std::string(4096, '\0')}});
    auto archive = Archive::openMemory(bytes);
    ASSERT_TRUE(archive);
    const auto dir = std::filesystem::temp_directory_path() / ("qmk-copy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string small = (dir / "small.pdf").string(), big = (dir / "big.pdf").string();

    ASSERT_TRUE(copyEntryToFile(*archive, *archive->find("small.pdf"), small, 14));
    EXPECT_EQ(testing::readFile(small), "%PDF-1.4 small");
    // Never over a file already there.
    auto again = copyEntryToFile(*archive, *archive->find("small.pdf"), small, 14);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().exists);
    auto over = copyEntryToFile(*archive, *archive->find("big.pdf"), big, 4095);
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().tooLarge);
    EXPECT_FALSE(std::filesystem::exists(big));
    EXPECT_TRUE(copyEntryToFile(*archive, *archive->find("big.pdf"), big, 4096));
    std::filesystem::remove_all(dir);
}

// An archive read where it lies inside a larger file (an upload's part in
// the request's body): the bytes around it are not the archive's.
TEST(ZipEntryNames, AnArchiveOpensWithinARangeOfAFile) {
    const std::string zip = testing::buildZip({{"manifest.json", "{}"}, {"a.pdf", std::string(5000, 'p')}});
    const std::string before = "--b0undary\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n";
    const std::string after = "\r\n--b0undary--\r\n" + zip.substr(0, 100);
    const auto path = (std::filesystem::temp_directory_path() / ("qmk-range-" + std::to_string(::getpid()))).string();
    std::ofstream(path, std::ios::binary) << before << zip << after;
    auto archive = Archive::openFileRange(path, before.size(), zip.size());
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->size(), 2);
    auto entry = archive->read(*archive->find("a.pdf"), 1 << 20);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->data, std::string(5000, 'p'));
    struct Case {
        const char* what;
        std::uint64_t offset, length;
    } refused[] = {
        {"an empty range", before.size(), 0},
        {"the archive cut short", before.size(), zip.size() - 30},
        {"a range off the archive's start", before.size() + 1, zip.size()},
    };
    for (const auto& c : refused) EXPECT_FALSE(Archive::openFileRange(path, c.offset, c.length)) << c.what;
    std::filesystem::remove(path);
}

TEST(InflateBudget, TheUploadsSizeTimesTheRatioWithinFloorAndCeiling) {
    constexpr std::uint64_t MiB = 1 << 20;
    struct Case {
        std::uint64_t upload;
        InflateRule rule;
        std::uint64_t limit;
    } cases[] = {
        {85 << 10, {32, 32 * MiB, 600 * MiB}, 32 * MiB},      // a small bomb gets the floor
        {10 * MiB, {32, 32 * MiB, 600 * MiB}, 320 * MiB},     // the ratio
        {100 * MiB, {32, 32 * MiB, 600 * MiB}, 600 * MiB},    // the ceiling
        {~0ull / 4, {32, 32 * MiB, 600 * MiB}, 600 * MiB},    // no overflow
        {0, {100, 32 * MiB, 256 * MiB}, 32 * MiB},
        {1 * MiB, {100, 32 * MiB, 256 * MiB}, 100 * MiB},
        {1 * MiB, {100, 32 * MiB, 16 * MiB}, 16 * MiB},       // a ceiling under the floor wins
    };
    for (const Case& c : cases) EXPECT_EQ(InflateBudget(c.upload, c.rule).limit(), c.limit) << c.upload;
    EXPECT_EQ(InflateBudget(0, {100, 32 * MiB, 256 * MiB}).refusal(),
              "The uploaded file unpacks to more than 32 MiB, the limit for a file of its size");
    EXPECT_EQ(InflateBudget::fixed(MiB + MiB / 2).refusal(),
              "The uploaded file unpacks to more than 1.5 MiB, the limit for a file of its size");
}

// Entries that share one stream, as bombs are made: each read takes from
// the budget, the one that passes it stops one byte past, every later one
// reads nothing, and a copy that passes it leaves no file.
TEST(InflateBudget, EveryReadOfASharedStreamTakesFromIt) {
    const std::string bomb = testing::overlappingZip({{"manifest.json", "{}"}}, {"a.pdf", "b.pdf", "c.pdf"}, 1 << 20);
    EXPECT_LT(bomb.size(), 8192u);
    auto budget = InflateBudget::fixed((5 << 19) + 2);  // 2.5 MiB and the manifest
    auto archive = Archive::openMemory(bomb, &budget);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->size(), 4);
    EXPECT_EQ(archive->read(0, 100)->data, "{}");
    for (std::int64_t i : {1, 2}) {
        auto e = archive->read(i, 2 << 20);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->data.size(), 1u << 20);
        EXPECT_FALSE(e->overBudget || e->failed || e->truncated);
    }
    EXPECT_FALSE(budget.passed());
    const auto dir = std::filesystem::temp_directory_path() / ("qmk-budget-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "c.pdf").string();
    auto copied = copyEntryToFile(*archive, 3, path, 2 << 20);
    ASSERT_FALSE(copied);
    EXPECT_TRUE(copied.error().overBudget);
    EXPECT_EQ(copied.error().message, budget.refusal());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(budget.passed());
    EXPECT_EQ(budget.left(), 0u);
    EXPECT_LE(budget.used(), budget.limit());
    auto after = archive->read(0, 100);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->overBudget);
    EXPECT_TRUE(after->data.empty());
    std::filesystem::remove_all(dir);

    // Without a budget (a caller of its own), each read has only its cap.
    auto free = Archive::openMemory(bomb);
    for (std::int64_t i : {1, 2, 3}) EXPECT_EQ(free->read(i, 2 << 20)->data.size(), 1u << 20);
}

}  // namespace
}  // namespace qmk::zipread
