#include <cstddef>
#include <cstdint>

#include "readers/limits.h"
#include "readers/readers.h"
#include "readers/zip_read.h"

namespace {

bool allEntriesSound(std::string_view bytes) {
    auto archive = qmk::zipread::Archive::openMemory(bytes);
    if (!archive) return true;
    for (std::int64_t i = 0; i < archive->size(); ++i) {
        // A part past this size is treated as unsound too: reading it whole
        // here would make every run slow.
        auto e = archive->read(i, 16u << 20);
        if (e && (e->failed || e->truncated)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto book = qmk::readXLSX(bytes);
    if (book)
        for (auto& [name, rows] : *book)
            for (auto& r : rows)
                if (r.size() > qmk::kXLSXMaxColumn) __builtin_trap();
    // Within a small budget the book is the same, or the budget's refusal
    // once it is passed; never a byte more than it allows.
    auto small = qmk::zipread::InflateBudget::fixed(1u << 20);
    auto limited = qmk::readXLSX(bytes, small);
    if (small.used() > small.limit()) __builtin_trap();
    if (small.passed() ? (limited || limited.error() != small.refusal()) : limited != book) __builtin_trap();
    // Inflating large parts piece by piece must not change what is read from
    // sound entries. (Of an entry that fails to inflate, libzip hands out
    // what came before the fault in steps of the read size, so how much of a
    // damaged part survives depends on the piece size.)
    if (size > 0 && allEntriesSound(bytes)) {
        qmk::detail::XLSXLimits limits;
        limits.chunkBytes = 9 + data[size - 1] % 120;
        if (qmk::detail::readXLSX(bytes, limits) != book) __builtin_trap();
    }
    return 0;
}
