#include <cstddef>
#include <cstdint>

#include "readers/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    auto lazy = qmk::readCSVBytes(in);
    auto strict = qmk::readCSVBytes(in, qmk::CSVOptions{.lazyQuotes = false});
    // Every byte of a cell comes from the input.
    std::size_t total = 0;
    if (lazy)
        for (auto& r : *lazy)
            for (auto& c : r) total += c.size();
    if (total > size) __builtin_trap();
    // Lazy reading never fails, and whatever strict reading accepts, lazy
    // reading reads the same way.
    if (!lazy) __builtin_trap();
    if (strict && *strict != *lazy) __builtin_trap();
    // With a cell limit the same rows come back, or the reading ends at a
    // cell past it.
    const std::size_t limit = size == 0 ? 0 : data[0] % 16;
    auto limited = qmk::readCSVBytes(in, qmk::CSVOptions{.maxCellBytes = limit});
    if (limited) {
        if (*limited != *lazy) __builtin_trap();
        for (auto& r : *limited)
            for (auto& c : r)
                if (c.size() > limit) __builtin_trap();
    } else if (limited.error().find(": a cell is longer than ") == std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
