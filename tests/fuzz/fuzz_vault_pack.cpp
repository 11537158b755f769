// The document pack reader: an archive from outside, its manifest, the
// entries taken up and each one streamed within the archive's inflate budget.
#include <cstddef>
#include <cstdint>
#include <string>

#include "readers/zip_read.h"
#include "vault/classify.h"
#include "vault/pack_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Small, so the budget's end is reached too.
    auto inflate = qmk::zipread::InflateBudget::fixed(8u << 20);
    auto archive = qmk::zipread::Archive::openMemory(bytes, &inflate);
    if (!archive) return 0;
    const qmk::VaultPackManifest manifest = qmk::readVaultPackManifest(*archive);
    qmk::PackBudget budget;
    for (const qmk::PackEntry& e : qmk::packEntriesTakenUp(*archive, manifest)) {
        if (!qmk::supportedVaultExt(e.base) || qmk::vaultPackKey(e.key) != e.key) __builtin_trap();
        if (e.key.find('\\') != std::string::npos) __builtin_trap();
        if (qmk::packKeyLeaves(e.key)) continue;
        // A key that stays inside is clean: no empty, "." or ".." element.
        for (std::size_t start = 0; start <= e.key.size();) {
            std::size_t end = e.key.find('/', start);
            if (end == std::string::npos) end = e.key.size();
            const std::string_view part = std::string_view(e.key).substr(start, end - start);
            if (part.empty() || part == "." || part == "..") __builtin_trap();
            start = end + 1;
        }
        if (!e.listed) qmk::classifyVaultPath(e.key);
        const std::uint64_t before = inflate.used();
        const bool spent = inflate.passed();
        std::uint64_t seen = 0;
        auto r = qmk::streamPackEntry(*archive, e.index, 1u << 20, budget, [&](const char*, std::size_t n) {
            seen += n;
            return seen <= (1u << 20);
        });
        if (seen > (1u << 20) + (1u << 16) || inflate.used() < before || inflate.used() > inflate.limit())
            __builtin_trap();
        // Past the budget nothing streams, and what did took exactly what it read.
        if (r && (spent || inflate.passed() || inflate.used() - before != seen)) __builtin_trap();
        // The entry that passes it fails with the refusal.
        if (!spent && inflate.passed() && (r || r.error().message != inflate.refusal())) __builtin_trap();
    }
    return 0;
}
