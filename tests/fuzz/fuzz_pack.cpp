// What a data pack hands over before anything is copied: its entry names,
// cleaned into look-up keys, and its manifest, decoded leniently. The first
// byte picks the manifest type; the rest is the manifest's text, whose lines
// are tried as entry names too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "audit/pack_manifests.h"
#include "core/json.h"
#include "readers/zip_read.h"

namespace {

// A pack key is relative, inside the pack, and made of plain steps.
void checkPackName(std::string_view raw) {
    const std::string key = qmk::zipread::packEntryName(raw);
    if (key.empty()) return;
    if (key.front() == '/' || key.find('\\') != std::string::npos) __builtin_trap();
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('/', start);
        if (end == std::string::npos) end = key.size();
        const std::string_view step(key.data() + start, end - start);
        if (step.empty() || step == "." || step == "..") __builtin_trap();
        start = end + 1;
    }
    // Cleaning is idempotent.
    if (qmk::zipread::packEntryName(key) != key) __builtin_trap();
    // What the restore writes to is always a pack key as well.
    if (auto restore = qmk::zipread::cleanEntryName(raw); restore && *restore != key) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        qmk::LetterDataPack pack;
        (void)qmk::json::decode(text, pack, qmk::json::Lenient);
        for (const auto& l : pack.letters) {
            checkPackName(l.attachment);
            checkPackName(l.receivingAttachment);
        }
    } else {
        qmk::GSTDataPack pack;
        (void)qmk::json::decode(text, pack, qmk::json::Lenient);
        checkPackName(pack.gstUnit.certificateFile);
        for (const auto& b : pack.purchaseBills) checkPackName(b.attachment);
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        checkPackName(text.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
