/*
 * Turns a ZIP archive into a list of entries to import and streams each one out. Entry names and
 * manifest paths are both reduced to keys by vaultPackKey, and the manifest's documents are
 * matched to entries by those keys. A caller reads the manifest first, passes it to
 * packEntriesTakenUp, then hands each index to streamPackEntry with one PackBudget shared by the
 * whole pack.
 */
#include "vault/pack_read.h"

#include "core/json.h"
#include "core/text.h"

namespace qmk {

std::string vaultPackKey(std::string_view name) { return zipread::readEntryPath(name).path; }

bool packKeyLeaves(std::string_view key) { return key.starts_with("../") || key.starts_with("/"); }

bool isManifestKey(std::string_view key) { return equalFoldASCII(lastPathElement(key), "manifest.json"); }

namespace {

struct VaultPack {
    std::string format, version, packName;
    json::List<VaultPackDocument> documents;
};

template <class V>
void describe(V& v, json::RecordOf<VaultPack> auto& p) {
    v("format", p.format);
    v("version", p.version);
    v("packName", p.packName);
    v("documents", p.documents);
}

}  // namespace

VaultPackManifest readVaultPackManifest(const zipread::Archive& archive) {
    VaultPackManifest m;
    for (std::int64_t i = 0; i < archive.size(); ++i) {
        if (archive.isDirectory(i) || !isManifestKey(vaultPackKey(archive.nameUTF8(i)))) continue;
        auto entry = archive.read(i, kPackManifestBytes);
        VaultPack pack;
        if (!entry || entry->failed || entry->truncated || !json::decode(entry->data, pack, json::Lenient) ||
            pack.format != "QMK_DOCUMENT_VAULT_PACK")
            return m;
        m.valid = true;
        m.packName = std::move(pack.packName);
        for (VaultPackDocument& d : pack.documents) {
            // The same cleaning as for entry names, or the lookup in packEntriesTakenUp would
            // miss; done before `d` is moved from.
            std::string key = vaultPackKey(d.path);
            m.byKey[std::move(key)] = std::move(d);
        }
        return m;
    }
    return m;
}

std::vector<PackEntry> packEntriesTakenUp(const zipread::Archive& archive, const VaultPackManifest& manifest) {
    // A valid manifest without documents limits nothing; it only names the pack.
    const bool listedOnly = manifest.valid && !manifest.byKey.empty();
    std::vector<PackEntry> out;
    for (std::int64_t i = 0; i < archive.size(); ++i) {
        if (archive.isDirectory(i)) continue;
        PackEntry e;
        e.index = i;
        e.key = vaultPackKey(archive.nameUTF8(i));
        e.base = lastPathElement(e.key);
        if (!supportedVaultExt(e.base) || isManifestKey(e.key)) continue;
        // `listed` points into manifest.byKey, so the manifest must outlive the returned entries.
        if (auto it = manifest.byKey.find(e.key); it != manifest.byKey.end())
            e.listed = &it->second;
        else if (listedOnly)
            continue;
        out.push_back(std::move(e));
    }
    return out;
}

Result<void> streamPackEntry(const zipread::Archive& archive, std::int64_t i, std::uint64_t limit,
                             PackBudget& budget, const VaultByteSink& sink) {
    if (budget.entriesLeft <= 0) return fail("the pack holds more than " + std::to_string(kPackEntryBudget) + " files");
    // Charged before the entry is opened, so one that fails still uses up its place.
    --budget.entriesLeft;
    if (archive.budget() && archive.budget()->passed()) return fail(archive.budget()->refusal());
    auto stream = zipread::EntryStream::open(archive, i, static_cast<std::size_t>(limit + 1));
    if (!stream) return fail(zipread::unopenedEntryMessage(archive.nameUTF8(i)));
    std::string piece;
    while (!stream->done()) {
        piece.clear();
        stream->append(piece, 1 << 16);
        if (stream->overBudget()) return fail(archive.budget()->refusal());
        // A sink that returns false ends the stream without an error from here; whoever owns the
        // sink has to report why it stopped.
        if (piece.empty() || !sink(piece.data(), piece.size())) break;
    }
    if (stream->failed()) return fail(zipread::damagedEntryMessage(archive.nameUTF8(i)));
    return {};
}

}  // namespace qmk
