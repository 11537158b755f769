// Reading a document pack: entry keys, the manifest, which entries are
// taken up, and each entry streamed out within the pack's inflate budget.
// No store and no request: the import and the fuzz target share it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "readers/zip_read.h"
#include "vault/classify.h"
#include "vault/files.h"

namespace qmk {

inline constexpr std::size_t kPackManifestBytes = 5u << 20;
// Past this many entries streamed, the remaining ones count as errors. What
// they may inflate to is the archive's budget (zipread::InflateBudget).
inline constexpr std::int64_t kPackEntryBudget = 50000;

// An entry's name or a manifest path as a key: the archive path read and
// cleaned (zipread::readEntryPath). A key that climbs out keeps its leading
// "../", an absolute one its "/"; "" becomes ".".
std::string vaultPackKey(std::string_view name);
// A key that would lead outside the archive's folder.
bool packKeyLeaves(std::string_view key);
// Whether an entry's key names a manifest.json, in any case.
bool isManifestKey(std::string_view key);

struct VaultPackManifest {
    bool valid = false;
    std::string packName;
    std::unordered_map<std::string, VaultPackDocument> byKey;  // a later entry of one key wins
};

// The first manifest.json by base name, in archive order, or none: one that
// is too long, damaged, of another format or mistyped anywhere is none.
VaultPackManifest readVaultPackManifest(const zipread::Archive& archive);

struct PackEntry {
    std::int64_t index = 0;
    std::string key;
    std::string base;                           // the name it is stored under
    const VaultPackDocument* listed = nullptr;  // its manifest entry, if any
};

// The entries an import takes up, in archive order: files of the accepted
// kinds, and only those the manifest lists when it lists any.
std::vector<PackEntry> packEntriesTakenUp(const zipread::Archive& archive, const VaultPackManifest& manifest);

// How many more entries a pack may stream.
struct PackBudget {
    std::int64_t entriesLeft = kPackEntryBudget;
};

// Streams entry i to the sink, at most `limit` bytes and one more (so the
// sink sees it is too long). An entry that cannot be opened, is damaged or
// encrypted, or passes either budget is an error; past the archive's
// inflate budget the error is its refusal, and every later entry fails too.
Result<void> streamPackEntry(const zipread::Archive& archive, std::int64_t i, std::uint64_t limit,
                             PackBudget& budget, const VaultByteSink& sink);

}  // namespace qmk
