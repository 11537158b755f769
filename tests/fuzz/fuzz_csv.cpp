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
    return 0;
}
