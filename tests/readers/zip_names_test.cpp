// One cleaning of ZIP entry names, two verdicts: the restore writes only
// names that stay below its folder with no ".." step at all; the data packs
// look entries up by the cleaned path and ignore those that leave the pack.
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace qmk::zipread
